// The rising text's motion and alpha ramps, its frame over an agent (climb,
// side-steps, off-screen time), the name's distance fade and the bubble's
// tail position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/agentview/avnotice.h"
#include "krz/ui/game/agenttext/atfloat.h"
#include "krz/ui/game/agenttext/atmonolog.h"
#include "krz/ui/game/agenttext/atname.h"
#include "krz/ui/game/agenttext/attest.h"
#include "testing/testdir.h"

namespace {

TEST(AtFloatMotion, RowZeroClimbsFor125SecondsWithItsRamps) {
  const AtFloatMotion& fast = AtFloatGetMotion(0);
  // From -15 up 50 units at 40 units per second.
  EXPECT_FLOAT_EQ(fast.length / fast.speed, 1.25f);
  const struct {
    float p;
    uint32_t alpha;
  } cases[] = {{0, 0},      {0.025f, 128}, {0.05f, 255}, {0.3f, 255},
               {0.5f, 255}, {0.75f, 128},  {0.9f, 51},   {1, 0}};
  for (const auto& c : cases) EXPECT_EQ(AtFloatAlpha(fast, c.p), c.alpha) << c.p;
  const AtFloatMotion& slow = AtFloatGetMotion(1);
  EXPECT_EQ(AtFloatAlpha(slow, 0.125f), 128u);
  EXPECT_EQ(AtFloatAlpha(slow, 0.6f), 255u);
  EXPECT_EQ(AtFloatAlpha(slow, 0.875f), 128u);
}

TEST(AtNameFade, ByDistance) {
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(2000.0f * 2000.0f), 0.83125f);
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(900.0f * 900.0f), 1.0f);
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(5000.0f * 5000.0f), 0.55f);
  EXPECT_FLOAT_EQ(AtNameDistanceOpacity(NAN), 1.0f);
}

TEST(AtMonologTail, StaysInsideTheBubble) {
  // A 100-wide bubble whose text is 92 wide; origin at x = 50.
  EXPECT_FLOAT_EQ(AtMonologTailPosition(0, 50, 92, 100), 4);     // speaker far left
  EXPECT_FLOAT_EQ(AtMonologTailPosition(400, 50, 92, 100), 88);  // far right: width - 12
  EXPECT_FLOAT_EQ(AtMonologTailPosition(100, 50, 92, 100), 46);  // over the middle
}

}  // namespace

namespace {

// The rising text's frame over a test agent, made as the game view makes it.
class AtFloatFrameTest : public AtTest {
 protected:
  // One string file of language 0, so that the text controls decode.
  void SetUp() override {
    AtTest::SetUp();
    static int s_folder = 0;
    const std::string dir = TestMakeDir("atfloat" + std::to_string(++s_folder));
    std::string records;
    for (int i = 0; i < 4; ++i) records += RecordUtf16(u"Hit");
    TestWriteFile(dir + "/0.dat", records);
    TextSetDownloadFunc([](uint32_t) {}, 4);
    const std::u16string path = TestWidePath(dir + "/0.dat");
    const wchar* paths[] = {path.c_str()};
    TextSetLanguageFiles(0, 1, paths);
  }
  // A rising text over the agent (fast: row 0).
  FrameId Make(uint32_t agent, bool fast = true) {
    AvNoticeFloat record{agent, 0, TextEncode(1), 0xFF112233u, 0, fast ? 1u : 0u, 0, 0, 0, 0};
    return FrameCreate(m_view, 0, int32_t(0x1000000 + agent), AtFloatFrameProc,
                       reinterpret_cast<uintptr_t>(&record), nullptr);
  }
  // Decodes the float's text once, so that every float measures its text
  // at creation.
  void WarmText() {
    const FrameId text = FrameCreate(m_view, AT_FLOAT_TEXT_STYLES, 99, CtlTextProc,
                                     reinterpret_cast<uintptr_t>(TextEncode(1)), nullptr);
    EXPECT_TRUE(TextPumpUntil([&] {
      TArray<wchar> decoded;
      CtlTextGetDecodedText(text, &decoded);
      return decoded.Count() > 1;
    }));
    FrameDestroy(text);
  }
  static void Frame(float seconds) {
    FrameMsgRender render{seconds, seconds, nullptr};
    CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
  }
  static std::vector<AtFloat*> Floats() {
    std::vector<AtFloat*> floats;
    for (AtFloat* f = AtFloatGetList()->Head(); f; f = AtFloatGetList()->Next(f)) floats.push_back(f);
    return floats;
  }
};

TEST_F(AtFloatFrameTest, RowZeroEndsAfterClimbingFiftyUnits) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1);
  ASSERT_TRUE(frame);
  ASSERT_EQ(Floats().size(), 1u);
  AtFloat* text = Floats()[0];
  EXPECT_EQ(text->row, 0u);
  EXPECT_FLOAT_EQ(text->offset.y, -15);
  EXPECT_TRUE(text->flags & AT_FLAG_ABOVE_HEAD);
  EXPECT_FALSE(FrameIsEnabled(frame));
  ASSERT_TRUE(FrameGetChild(frame, AT_FLOAT_CHILD_TEXT));
  EXPECT_TRUE(FrameTestStyles(FrameGetChild(frame, AT_FLOAT_CHILD_TEXT), AT_FLOAT_TEXT_STYLES));
  for (int i = 0; i < 5; ++i) Frame(0.25f);  // 1.25 s: exactly at the top
  ASSERT_TRUE(FrameIsValid(frame));
  EXPECT_FLOAT_EQ(text->offset.y, 35);
  EXPECT_FALSE(text->flags & AT_FLAG_HIDDEN);
  Frame(0.01f);
  EXPECT_FALSE(FrameIsValid(frame));
  EXPECT_TRUE(Floats().empty());
}

TEST_F(AtFloatFrameTest, RowOneClimbsSlower) {
  AddView(1, 10, 0);
  Make(1, false);
  AtFloat* text = Floats()[0];
  EXPECT_EQ(text->row, 1u);
  Frame(1.0f);
  EXPECT_FLOAT_EQ(text->offset.y, 10);
  EXPECT_FLOAT_EQ(text->rect.y0 + text->rect.y1, 2 * (text->anchor.y + 10));
}

TEST_F(AtFloatFrameTest, ThreeFloatsInOneFrameStepToEitherSide) {
  AddView(1, 10, 0);
  WarmText();
  Make(1);
  Make(1);
  Make(1);
  const std::vector<AtFloat*> floats = Floats();
  ASSERT_EQ(floats.size(), 3u);
  const FrameRect& first = floats[0]->rect;
  EXPECT_FLOAT_EQ(floats[0]->offset.x, 0);
  EXPECT_GT(first.x1, first.x0);
  // The second to the right and the third to the left, each a gap of 4 clear.
  EXPECT_FLOAT_EQ(floats[1]->rect.x0, first.x1 + AT_FLOAT_SIDE_GAP);
  EXPECT_FLOAT_EQ(floats[2]->rect.x1, first.x0 - AT_FLOAT_SIDE_GAP);
  EXPECT_GT(floats[1]->offset.x, 0);
  EXPECT_LT(floats[2]->offset.x, 0);
  // The offsets hold on the next frame.
  Frame(0.1f);
  EXPECT_FLOAT_EQ(floats[1]->rect.x0, floats[0]->rect.x1 + AT_FLOAT_SIDE_GAP);
  EXPECT_FLOAT_EQ(floats[2]->rect.x1, floats[0]->rect.x0 - AT_FLOAT_SIDE_GAP);
}

TEST_F(AtFloatFrameTest, KeepsItsTimeWhileItsAgentIsOffScreen) {
  AddView(1, 10, 0);
  const FrameId frame = Make(1, false);
  AtFloat* text = Floats()[0];
  Frame(0.2f);
  EXPECT_FALSE(text->flags & AT_FLAG_HIDDEN);
  SetViewDivisor(-1);  // the agent leaves the view
  Frame(0.2f);
  EXPECT_TRUE(text->flags & AT_FLAG_HIDDEN);
  EXPECT_FALSE(FrameIsShown(frame));
  SetViewDivisor(1);
  Frame(0.2f);
  ASSERT_TRUE(FrameIsValid(frame));
  EXPECT_EQ(Floats()[0], text);
  EXPECT_FALSE(text->flags & AT_FLAG_HIDDEN);
  EXPECT_TRUE(FrameIsShown(frame));
  // 0.6 s at 25 units per second from -15.
  EXPECT_FLOAT_EQ(text->offset.y, 0);
  EXPECT_FLOAT_EQ((text->rect.x0 + text->rect.x1) / 2, ExpectedAnchor(10, 0).x);
  EXPECT_FLOAT_EQ((text->rect.y0 + text->rect.y1) / 2, text->anchor.y);
}

}  // namespace
