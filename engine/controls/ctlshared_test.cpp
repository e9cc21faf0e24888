#include "engine/controls/ctlshared.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctldef.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtext.h"
#include "testing/testdir.h"

namespace {

// A control on CtlDefProc whose text is one coded-text array; it paints a
// flat rectangle on layer 3.
struct TextState {
  CtlCodedText text;
  int messages = 0;  // every message 54
  int arrivals = 0;  // those taken
};
std::map<FrameId, TextState*> g_states;

uintptr_t TextProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = CtlDefProc;
      return 0;
    case FRAME_MSG_CREATE: {
      auto* state = new TextState();
      *hdr->param = reinterpret_cast<uintptr_t>(state);
      g_states[hdr->frameId] = state;
      break;
    }
    case FRAME_MSG_DESTROY:
      g_states.erase(hdr->frameId);
      delete reinterpret_cast<TextState*>(*hdr->param);
      *hdr->param = 0;
      break;
    case FRAME_MSG_DECODED_TEXT: {
      auto* state = reinterpret_cast<TextState*>(*hdr->param);
      ++state->messages;
      if (state->text.OnDecoded(static_cast<const FrameMsgDecodedText*>(param))) ++state->arrivals;
      return 0;
    }
    case FRAME_MSG_EX:  // the query of the sender tests: its value plus one
      if (reply) *static_cast<uint32_t*>(reply) = uint32_t(reinterpret_cast<uintptr_t>(param)) + 1;
      return 0;
    case FRAME_MSG_PAINT:
      CtlAddColorRect(hdr->frameId, {0, 0, 10, 10}, 0x80FF0000, 3);
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

class CodedTextTest : public CtlFixture {
 protected:
  void SetUp() override {
    CtlFixture::SetUp();
    UseStrings({u"zero", u"one", u"two", u"three"});
    m_frame = Placed("text", 0, 0, 100, 50, 0, 0, TextProc);
    m_state = g_states[m_frame];
  }
  std::string Decoded() { return Narrow(m_state->text.Decoded()); }
  void Arrive(uint32_t key, const wchar* text) {
    // As the frame's message 54 hands it to the control.
    FrameMsgDecodedText msg{key, text};
    if (m_state->text.OnDecoded(&msg)) ++m_state->arrivals;
  }

  FrameId m_frame = 0;
  TextState* m_state = nullptr;
};

TEST_F(CodedTextTest, DecodedTextIsEmptyUntilItArrives) {
  // A string of the file that is not there yet (a present one may complete
  // inside the request).
  std::u16string coded = Id(4).c_str();
  m_state->text.SetCoded(m_frame, coded.c_str(), 0);
  EXPECT_TRUE(m_state->text.IsAwaited());
  EXPECT_EQ(Decoded(), "");
  EXPECT_EQ(std::u16string(m_state->text.Coded()), coded);
  WriteLateStrings({u"four"});
  ASSERT_TRUE(PumpUntil([&] { return m_state->messages == 1; }));
  EXPECT_EQ(m_state->arrivals, 1);
  EXPECT_EQ(Decoded(), "four");
  EXPECT_EQ(m_state->text.DecodedStart(), int32_t(coded.size() + 1));
  EXPECT_EQ(std::u16string(m_state->text.Coded()), coded);
}

TEST_F(CodedTextTest, CachedStringArrivesInsideTheRequest) {
  std::u16string coded = Id(1).c_str();
  m_state->text.SetCoded(m_frame, coded.c_str(), 0);
  ASSERT_TRUE(PumpUntil([&] { return m_state->messages == 1; }));
  // Cached now: the second request completes before it returns.
  m_state->text.SetCoded(m_frame, coded.c_str(), 1);
  EXPECT_EQ(m_state->messages, 2);
  EXPECT_EQ(Decoded(), "one");
  EXPECT_EQ(std::u16string(m_state->text.Coded()), coded);
  // A language change through its message record asks again with the flag.
  FrameMsgLanguage change{0, 1};
  EXPECT_TRUE(m_state->text.OnLanguageMessage(m_frame, &change));
  EXPECT_EQ(m_state->text.Key(), 1u);
  EXPECT_EQ(m_state->messages, 3);
  EXPECT_EQ(Decoded(), "one");
}

TEST_F(CodedTextTest, LiteralIsItsOwnCodedAndDecodedText) {
  std::u16string coded = Id(1).c_str();
  m_state->text.SetCoded(m_frame, coded.c_str(), 0);
  m_state->text.SetLiteral(u"plain");
  EXPECT_EQ(Narrow(m_state->text.Coded()), "plain");
  EXPECT_EQ(Decoded(), "plain");
  EXPECT_EQ(m_state->text.DecodedStart(), 0);
  // The earlier request's answer no longer replaces it, nor does a language change.
  Arrive(0, u"one");
  EXPECT_EQ(Decoded(), "plain");
  EXPECT_FALSE(m_state->text.OnLanguage(m_frame, 1));
  EXPECT_EQ(Decoded(), "plain");
}

TEST_F(CodedTextTest, OnlyTheLatestRequestsAnswerIsTaken) {
  std::u16string late = Id(5).c_str();  // in the file that is not there yet
  m_state->text.SetCoded(m_frame, late.c_str(), 0);
  // A language change asks again with its flag as the key.
  EXPECT_TRUE(m_state->text.OnLanguage(m_frame, 1));
  EXPECT_EQ(m_state->text.Key(), 1u);
  Arrive(0, u"old language");
  EXPECT_EQ(Decoded(), "");
  Arrive(1, u"new language");
  EXPECT_EQ(Decoded(), "new language");
  // Nothing is awaited any more: a second answer does not stack or replace.
  Arrive(1, u"again");
  EXPECT_EQ(Decoded(), "new language");
  // A further change empties the text and cuts back to the coded string.
  EXPECT_TRUE(m_state->text.OnLanguage(m_frame, 0));
  EXPECT_EQ(Decoded(), "");
  Arrive(0, u"third");
  EXPECT_EQ(Decoded(), "third");
  EXPECT_EQ(std::u16string(m_state->text.Coded()), late);
  EXPECT_EQ(m_state->text.DecodedStart(), int32_t(late.size() + 1));
}

TEST_F(CodedTextTest, StaleAnswersFromTheServiceAreIgnored) {
  // The request of key 1 waits for the late file; the string is replaced by
  // one asked with key 0, whose answer comes first.
  std::u16string replaced = Id(5), current = Id(2);
  m_state->text.SetCoded(m_frame, replaced.c_str(), 1);
  m_state->text.SetCoded(m_frame, current.c_str(), 0);
  ASSERT_TRUE(PumpUntil([&] { return m_state->messages == 1; }));
  EXPECT_EQ(Decoded(), "two");
  // The replaced request's answer then arrives, after the latest one.
  WriteLateStrings({u"four", u"five", u"six", u"seven"});
  ASSERT_TRUE(PumpUntil([&] { return m_state->messages == 2; }));
  EXPECT_EQ(Decoded(), "two");
  EXPECT_EQ(m_state->arrivals, 1);
}

TEST_F(CodedTextTest, EmptyAndNullTextsAreEmpty) {
  m_state->text.SetLiteral(nullptr);
  EXPECT_TRUE(m_state->text.IsEmpty());
  EXPECT_EQ(Decoded(), "");
  EXPECT_FALSE(m_state->text.OnLanguage(m_frame, 0));
  m_state->text.Clear();
  EXPECT_EQ(Narrow(m_state->text.Coded()), "");
}

TEST_F(CodedTextTest, ColorRectIsOneFlatModelAndTheBackgroundIsNotDrawn) {
  Update();
  ASSERT_EQ(LayerCount(m_frame, 3), 1u);
  EXPECT_EQ(ModelColor(Layer(m_frame, 3)[0]), 0x80FF0000u);
  // The frame system's background request (kind 0, layer 0) is consumed.
  EXPECT_EQ(LayerCount(m_frame, 0), 0u);
}

TEST_F(CodedTextTest, SendersReachTheTopClassAndSkinsAnswerFirst) {
  EXPECT_EQ(CtlQueryWord(m_frame, FRAME_MSG_EX, 41), 42u);
  FrameAddClass(m_frame, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
  g_skin[FRAME_MSG_EX] = [](const FrameMsgHeader*, void*, void* reply) {
    *static_cast<uint32_t*>(reply) = 7;
    return uintptr_t(0);
  };
  EXPECT_EQ(CtlQueryWord(m_frame, FRAME_MSG_EX, 41), 7u);
  g_skin.clear();
  EXPECT_EQ(CtlQuery<uint32_t>(m_frame, FRAME_MSG_EX, 1), 2u);
}

TEST_F(CodedTextTest, ParentLogsNotifications) {
  FrameId parent = Parent("parent", 0, 100, 50, 50);
  FrameId child = FrameCreate(parent, 0, 12, TextProc, 0, nullptr);
  FrameNotifyParent(child, FRAME_NOTIFY_EX + 1, 5, 0);
  EXPECT_EQ(g_notifications, (std::vector<std::string>{"2 12 0", "7 12 5"}));
}

TEST_F(CodedTextTest, FixtureTextIsFixedWidth) {
  EXPECT_EQ(FrameTextStyleGetHeight(0), 16);
  Vec2 size = FrameMeasureText(m_frame, u"abc", uint32_t(-1), {0, 0, 500, 100}, 0x10, 0, 0,
                               nullptr);
  EXPECT_EQ(size.x, 12);
  EXPECT_EQ(size.y, 16);
}

using SenderDeathTest = CodedTextTest;

TEST_F(SenderDeathTest, SendersAssertTheirArguments) {
  EXPECT_ASSERTS(CtlSend(0, FRAME_MSG_EX), "frameId");
  const wchar* codedText = nullptr;
  EXPECT_ASSERTS(CTL_ASSERT_ARG(codedText), "codedText");
}

}  // namespace
