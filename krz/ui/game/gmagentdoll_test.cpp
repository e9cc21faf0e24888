// The agent label: the professions-and-level text and the label's lines.
#include <gtest/gtest.h>

#include <string>

#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/text/text.h"
#include "krz/agentview/avchar.h"
#include "krz/const/constdata.h"
#include "krz/ui/game/agenttext/attexttest.h"
#include "krz/ui/game/gmagentdoll.h"

namespace {

// Checks the profession-and-level formatters against texts encoded by hand, and the label frame
// against its creation styles. The agent formatter is tested through the plain one: professions
// and level are read from the view, given to the plain formatter, and both texts must match. The
// exact texts are therefore pinned down in one place, the table test.
std::u16string Abbrev(uint32_t profession) {
  return TextEncode(ConstCharGetProfessionAbbrevId(profession));
}

class GmAgentLabelTest : public AtTextTest {
 protected:
  FrameId Make(uint32_t styles) {
    return FrameCreate(m_view, styles, 1, GmAgentNameProfProc, 0, nullptr);
  }
};

TEST_F(GmAgentLabelTest, FormatProfessionLevelTable) {
  const std::u16string a = Abbrev(1), b = Abbrev(3);
  // Level -1 leaves the number parameter out of the encoded text instead of encoding a number, so
  // the two branches differ in their parameter list and not just in a value.
  const auto Segments2 = [&](int32_t level) {
    return level == -1 ? std::u16string(TextEncodeParams(826, TEXT_PARAM_SEGMENT_1, a.c_str(),
                                                         TEXT_PARAM_SEGMENT_1 + 1, b.c_str(), 0))
                       : std::u16string(TextEncodeParams(826, TEXT_PARAM_SEGMENT_1, a.c_str(),
                                                         TEXT_PARAM_SEGMENT_1 + 1, b.c_str(),
                                                         TEXT_PARAM_NUMBER_1, uint32_t(level), 0));
  };
  struct Case {
    uint32_t primary, secondary;
    int32_t level;
    // Held as an owned string, because the encoder hands out scratch text that later encodings in
    // this table may reuse.
    std::u16string expected;
  } cases[] = {
      {1, 3, 20, Segments2(20)},
      {1, 3, -1, Segments2(-1)},
      {1, 0, 7, TextEncodeParams(825, TEXT_PARAM_SEGMENT_1, a.c_str(), TEXT_PARAM_NUMBER_1, 7u, 0)},
      {1, 0, -1, TextEncodeParams(825, TEXT_PARAM_SEGMENT_1, a.c_str(), 0)},
      {0, 0, 12, TextEncodeParams(705, TEXT_PARAM_NUMBER_1, 12u, 0)},
      {0, 0, -1, TextEncode(1)},
      // Professions outside the table are the server's: shown as none.
      {200, 0, 5, TextEncodeParams(705, TEXT_PARAM_NUMBER_1, 5u, 0)},
      {1, 0xFFFFFFFF, -1, TextEncodeParams(825, TEXT_PARAM_SEGMENT_1, a.c_str(), 0)},
  };
  // The streamed inputs name the failing row, for example "1 3 20".
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(GmFormatProfessionLevel(c.primary, c.secondary, c.level)), c.expected)
        << c.primary << " " << c.secondary << " " << c.level;
}

TEST_F(GmAgentLabelTest, NoNameStyleHasOnlyTheProfessionLine) {
  const FrameId plain = Make(0);
  EXPECT_TRUE(FrameGetChild(plain, GM_AGENT_LABEL_CHILD_NAME));
  EXPECT_TRUE(FrameGetChild(plain, GM_AGENT_LABEL_CHILD_PROFESSIONS));
  // Make gives each label the child code 1 under m_view, so the first has to go before the second
  // is made.
  FrameDestroy(plain);
  const FrameId noName = Make(GM_AGENT_LABEL_STYLE_NO_NAME);
  EXPECT_FALSE(FrameGetChild(noName, GM_AGENT_LABEL_CHILD_NAME));
  EXPECT_TRUE(FrameGetChild(noName, GM_AGENT_LABEL_CHILD_PROFESSIONS));
}

TEST_F(GmAgentLabelTest, FadedStyleHalvesTheOpacity) {
  EXPECT_FLOAT_EQ(FrameGetOpacity(Make(GM_AGENT_LABEL_STYLE_FADED)), 0.5f);
}

TEST_F(GmAgentLabelTest, AgentFormatLeavesOutTheLevelWithFlag1) {
  AddView(1, 10, 0);
  AvCharSetLevel(1, 20);
  uint32_t primary = 0, secondary = 0;
  // Read back from the view, so the test holds whatever professions AddView gives the agent.
  AvGetCharProfessions(1, &primary, &secondary);
  const int32_t level = int32_t(AvGetCharLevel(1));
  EXPECT_EQ(std::u16string(GmFormatAgentProfessionLevel(1, GM_FORMAT_NO_LEVEL)),
            std::u16string(GmFormatProfessionLevel(primary, secondary, -1)));
  EXPECT_EQ(std::u16string(GmFormatAgentProfessionLevel(1, 0)),
            std::u16string(GmFormatProfessionLevel(primary, secondary, level)));
}

// The agent's level as the view holds it: 255 is the level before the server
// sent one and shows as none.
TEST_F(GmAgentLabelTest, AgentFormatLevelTable) {
  AddView(1, 10, 0);
  uint32_t primary = 0, secondary = 0;
  AvGetCharProfessions(1, &primary, &secondary);
  const struct {
    uint32_t level;
    // What the plain formatter is given: 254 is still a real level, 255 turns into -1, the value
    // for no level.
    int32_t shown;
  } cases[] = {{20, 20}, {0, 0}, {254, 254}, {255, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    AvCharSetLevel(1, c.level);
    // Proves that the view hands out the raw 255, so the change to -1 must happen in the
    // formatter.
    ASSERT_EQ(AvGetCharLevel(1), c.level);
    EXPECT_EQ(std::u16string(GmFormatAgentProfessionLevel(1, 0)),
              std::u16string(GmFormatProfessionLevel(primary, secondary, c.shown)));
  }
}

}  // namespace
