// The carousel's cards, selection and keys, and the choice pane's answers, on
// frames of a recording graphics device.
#include "krz/ui/uicharcreateprep.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/text/text.h"
#include "krz/ui/uicardselect.h"
#include "krz/ui/uilanguage.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

std::vector<std::string> UiTestTakeCalls();

namespace {

HArchive s_archive = nullptr;

class UiChoice : public CtlFixture {
 protected:
  void SetUp() override {
    static int s_count = 0;
    const std::string dir = TestMakeDir("uichoice" + std::to_string(++s_count));
    unsigned error = 0;
    s_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(s_archive, nullptr);
    FileArchiveSetDefault(s_archive);
    CtlFixture::SetUp();
    UseStrings({u"zero"});
    UiTestTakeCalls();
  }
  void TearDown() override {
    CtlFixture::TearDown();
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(s_archive);
  }
  // A carousel of cards (enabled as given) under a logging parent.
  FrameId Carousel(const std::vector<bool>& enabled) {
    static const UiCardSelectParams params{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
    const FrameId parent = Parent("parent", 0, 0, 1024, 768);
    const FrameId c = FrameCreate(parent, FRAME_STYLE_PARENT_CLIENT, 2, UiCardSelectProc,
                                  reinterpret_cast<uintptr_t>(&params), nullptr);
    FrameSetRect(c, {0, 0}, {1024, 768});
    for (bool on : enabled) {
      UiCardAddMsg add{on ? 1u : 0u, UiCardMaterialCreate(1234, on), {0, 0, 1, 1}};
      FrameSendMessage(c, UI_CARD_MSG_ADD, &add, nullptr);
      HandleClose(add.material);
    }
    Update();
    TakeNotifications(6);
    return c;
  }
  static int32_t Selected(FrameId c) {
    return int32_t(FrameSendMessage(c, UI_CARD_MSG_GET_SELECTED, nullptr, nullptr));
  }
  void Key(uint32_t key) { Feed({KeyDownRec(key), KeyUpRec(key)}); }
  uint32_t m_handles = 0;
};

TEST_F(UiChoice, KeysWrapOverDisabledCards) {
  const uint32_t handles = HandleLiveCount();
  const FrameId c = Carousel({true, false, true, false});
  EXPECT_EQ(Selected(c), -1);
  struct Step {
    uint32_t key;
    int32_t selected;
  } steps[] = {{30, 0}, {31, 2}, {30, 0}, {28, 2}, {29, 0}};
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(Selected(c), s.selected) << "key " << s.key;
  }
  // Each choice is reported as a single click on the card.
  EXPECT_EQ(TakeNotifications(7).size(), 5u);
  const FrameId parent = FrameGetParent(c);
  FrameDestroy(parent);
  EXPECT_EQ(UiCardSelectLiveCards(), 0u);
  EXPECT_EQ(HandleLiveCount(), handles);
}

TEST_F(UiChoice, KeysDoNothingWithoutAnEnabledCard) {
  const FrameId c = Carousel({false, false});
  Key(30);
  Key(28);
  EXPECT_EQ(Selected(c), -1);
  EXPECT_TRUE(TakeNotifications(7).empty());
  FrameDestroy(FrameGetParent(c));
}

TEST_F(UiChoice, DisablingTheSelectedCardMovesTheSelection) {
  const FrameId c = Carousel({true, true, false});
  FrameSendMessage(c, UI_CARD_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  EXPECT_EQ(Selected(c), 1);
  // Message 77 selects without a notification.
  EXPECT_TRUE(TakeNotifications(7).empty());
  FrameSendMessage(c, UI_CARD_MSG_DISABLE, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
  EXPECT_EQ(Selected(c), 0);
  FrameSendMessage(c, UI_CARD_MSG_DISABLE, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
  EXPECT_EQ(Selected(c), 0);  // no enabled card left: the selection stays
  FrameSendMessage(c, UI_CARD_MSG_ENABLE, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
  Key(30);
  EXPECT_EQ(Selected(c), 2);
  FrameDestroy(FrameGetParent(c));
}

TEST_F(UiChoice, InViewFollowsThePathPositions) {
  const FrameId c = Carousel({true, true, true, true, true});
  // Five cards, four visible, scroll 0: positions -1/6, 1/6, 1/2, 5/6, 7/6.
  const uint32_t want[5] = {0, 1, 1, 1, 0};
  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(FrameSendMessage(c, UI_CARD_MSG_IS_IN_VIEW, reinterpret_cast<void*>(uintptr_t(i)),
                               nullptr),
              want[i])
        << i;
  FrameDestroy(FrameGetParent(c));
}

TEST_F(UiChoice, ACaptionAnswerAfterTheCardsWentIsDropped) {
  const FrameId c = Carousel({true});
  UiCardCaptionMsg caption{0, 0, c, TextEncode(0)};
  FrameSendMessage(c, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
  FrameSendMessage(c, UI_CARD_MSG_CLEAR, nullptr, nullptr);
  EXPECT_EQ(UiCardSelectLiveCards(), 0u);
  // A new card at index 0 without a caption, and one whose caption is
  // replaced while its decode is pending.
  UiCardAddMsg add{1, UiCardMaterialCreate(1234, true), {0, 0, 1, 1}};
  FrameSendMessage(c, UI_CARD_MSG_ADD, &add, nullptr);
  FrameSendMessage(c, UI_CARD_MSG_ADD, &add, nullptr);
  HandleClose(add.material);
  UiCardCaptionMsg second{1, 0, c, TextEncode(0)};
  FrameSendMessage(c, UI_CARD_MSG_SET_CAPTION, &second, nullptr);
  second.coded = TextEncode(1);
  FrameSendMessage(c, UI_CARD_MSG_SET_CAPTION, &second, nullptr);
  for (int i = 0; i < 5; ++i) Step(0.1f);
  EXPECT_EQ(UiCardSelectLiveCards(), 2u);
  FrameDestroy(FrameGetParent(c));
  EXPECT_EQ(UiCardSelectLiveCards(), 0u);
}

TEST_F(UiChoice, PaneConfirmsTheSelectedCardAndBackNotifiesOnce) {
  const FrameId parent = Parent("pregame", 0, 0, 1024, 768);
  const FrameId pane = FrameCreate(parent, FRAME_STYLE_PARENT_CLIENT, 2,
                                   UiCharCreatePrepareFrameProc, 0, nullptr);
  FrameSetRect(pane, {0, 0}, {1024, 768});
  Update();
  EXPECT_EQ(UiCardSelectLiveCards(), 2u);
  const FrameId carousel = FrameGetChild(pane, UI_CHOICE_CHILD_CAROUSEL);
  ASSERT_NE(carousel, 0u);
  EXPECT_EQ(Selected(carousel), 0);
  TakeNotifications(6);

  // Next confirms with the selected card; a key selects without confirming.
  CtlBtnClick(FrameGetChild(pane, UI_CHOICE_CHILD_NEXT));
  EXPECT_EQ(TakeNotifications(7), (std::vector<std::string>{"7 2 0"}));
  Key(30);
  EXPECT_EQ(Selected(carousel), 1);
  EXPECT_TRUE(TakeNotifications(7).empty());
  CtlBtnClick(FrameGetChild(pane, UI_CHOICE_CHILD_NEXT));
  EXPECT_EQ(TakeNotifications(7), (std::vector<std::string>{"7 2 1"}));

  // Back disables the pane before it notifies.
  const FrameId back = FrameGetChild(pane, UI_CHOICE_CHILD_BACK);
  FrameSetRect(back, {10, 10}, {100, 30});
  Update();
  Feed({MoveRec(50, 20), DownRec(0, 50, 20, 1), UpRec(0, 50, 20, 0)});
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 2 0"}));
  EXPECT_FALSE(FrameIsEnabled(pane));
  Feed({MoveRec(50, 20), DownRec(0, 50, 20, 1), UpRec(0, 50, 20, 0)});
  EXPECT_TRUE(TakeNotifications(6).empty());

  FrameDestroy(parent);
  EXPECT_EQ(UiCardSelectLiveCards(), 0u);
}

// The product button and text keep process-wide art once made: a second pane
// made and destroyed leaves the handle count where the first left it. Work
// in flight on the file engine's threads holds a handle for a moment, so the
// first count is taken once the count stays put, and the second may take a
// moment (bounded) to come back down to it.
TEST_F(UiChoice, PaneLeavesNoHandleBehind) {
  uint32_t after[2] = {};
  const auto settled = [this] {
    uint32_t count = HandleLiveCount();
    for (int same = 0, step = 0; same < 20 && step < 500; ++step) {
      Step(0.01f);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const uint32_t now = HandleLiveCount();
      same = now == count ? same + 1 : 0;
      count = now;
    }
    return count;
  };
  for (uint32_t& count : after) {
    const FrameId pane =
        FrameCreate(0, 0, 2, UiCharCreatePrepareFrameProc, 0, nullptr);
    FrameSetRect(pane, {0, 0}, {1024, 768});
    Step(0.1f);
    // Showing it again restarts the fade without touching the cards.
    FrameShow(pane, 0);
    FrameShow(pane, 1);
    Step(0.1f);
    EXPECT_EQ(UiCardSelectLiveCards(), 2u);
    FrameDestroy(pane);
    FrameReleaseIds();
    Step(0.1f);
    EXPECT_EQ(UiCardSelectLiveCards(), 0u);
    count = &count == &after[0] ? settled() : HandleLiveCount();
    for (int step = 0; count > after[0] && step < 500; ++step) {
      Step(0.01f);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      count = HandleLiveCount();
    }
  }
  EXPECT_EQ(after[1], after[0]);
}

// The fade-in staggers the cards by 0.5 s over n - 1; a single card has
// nothing to stagger against and fades in at once.
TEST_F(UiChoice, FadeInStartsEachCardOnceAndASingleCardAtOnce) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(175326, path);
  char line[64];
  std::snprintf(line, sizeof(line), "SndPlay %04x %04x 0x2042", path[0], path[1]);
  auto cardSounds = [&line] {
    size_t n = 0;
    for (const std::string& call : UiTestTakeCalls()) n += call == line;
    return n;
  };
  auto render = [](float dt) {
    FrameMsgLayoutDone done{dt};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  };
  struct Case {
    std::vector<bool> cards;
    std::vector<size_t> soundsPerFrame;  // after each frame of 0.15 s
  } cases[] = {
      // The first frame only marks the fade's start; the clock runs from the
      // third (0.15, 0.30, 0.45, 0.60 s): cards at 0, 0.25 and 0.5 s.
      {{true}, {0, 1, 0, 0}},
      {{true, true, true}, {0, 0, 1, 1, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    const FrameId carousel = Carousel(c.cards);
    UiTestTakeCalls();
    for (size_t f = 0; f < c.soundsPerFrame.size(); ++f) {
      render(0.15f);
      EXPECT_EQ(cardSounds(), c.soundsPerFrame[f]) << c.cards.size() << " cards, frame " << f;
    }
    // Message 76 starts the fade again.
    FrameSendMessage(carousel, UI_CARD_MSG_RESTART_FADE, nullptr, nullptr);
    render(0.15f);
    render(0.15f);
    render(0.15f);
    EXPECT_EQ(cardSounds(), 1u);
    FrameDestroy(FrameGetParent(carousel));
  }
}

// The carousel's notifications as "<code> <flag> <index>" (8: "8 <index>").
std::vector<std::string> g_cardNotices;
uintptr_t CardParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* rec = static_cast<const FrameNotifyRecord*>(param);
    if (rec->code == UI_CARD_NOTIFY_SELECTED) {
      const auto* n = reinterpret_cast<const UiCardNotice*>(rec->value1);
      g_cardNotices.push_back("7 " + std::to_string(n->flag) + " " + std::to_string(n->index));
    } else if (rec->code == UI_CARD_NOTIFY_DISABLED_CLICK) {
      g_cardNotices.push_back("8 " + std::to_string(rec->value1));
    }
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(UiChoice, ClicksOnCards) {
  static const UiCardSelectParams params{0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4};
  const FrameId parent = Placed("cards", 0, 0, 1024, 768, 0, 0, CardParentProc);
  const FrameId c = FrameCreate(parent, 0, 2, UiCardSelectProc,
                                reinterpret_cast<uintptr_t>(&params), nullptr);
  FrameSetRect(c, {0, 0}, {1024, 768});
  FrameSetMouseFlags(c, 0x7, 0);
  for (bool on : {true, false}) {
    UiCardAddMsg add{on ? 1u : 0u, UiCardMaterialCreate(1234, on), {0, 0, 1, 1}};
    FrameSendMessage(c, UI_CARD_MSG_ADD, &add, nullptr);
    HandleClose(add.material);
  }
  Update();
  // Three seconds of frames: both cards have flipped in.
  for (int f = 0; f < 30; ++f) {
    FrameMsgLayoutDone done{0.1f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }
  g_cardNotices.clear();
  // Where each card's centre lands on the screen: the path at 1/3 and 2/3
  // seen from the eye with a 75-degree view (the frame is 4 : 3).
  UiCardPath path;
  UiCardPathSetup(params, {1024, 768}, &path);
  auto screenX = [&path](float p) {
    Vec3 pos, tan;
    UiCardPathEvaluate(path, p, &pos, &tan);
    const float xn = pos.x / ((pos.z - UI_CARD_EYE_Z) * std::tan(path.fov / 2));
    return (xn + 1) / 2 * 1024;
  };
  const float x0 = screenX(1.0f / 3), x1 = screenX(2.0f / 3);
  auto click = [this](float x) {
    Feed({MoveRec(x, 384), DownRec(0, x, 384, 1), UpRec(0, x, 384, 0)});
  };
  // The disabled card only notifies 8; the selection stays.
  click(x1);
  EXPECT_EQ(g_cardNotices, (std::vector<std::string>{"8 1"}));
  EXPECT_EQ(Selected(c), -1);
  g_cardNotices.clear();
  // A single click selects.
  click(x0);
  EXPECT_EQ(g_cardNotices, (std::vector<std::string>{"7 0 0"}));
  EXPECT_EQ(Selected(c), 0);
  g_cardNotices.clear();
  // A double click reports 7 {1, 0}.
  Feed({DownRec(0, x0, 384, 1, 1), UpRec(0, x0, 384, 0)});
  EXPECT_EQ(g_cardNotices, (std::vector<std::string>{"7 1 0"}));
  FrameDestroy(parent);
}

}  // namespace

namespace {

// --- captions, language changes and scrolling on a carousel of the fixture

void Render(float dt) {
  FrameMsgLayoutDone done{dt};
  CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
}

// The world matrix of a caption model as the last render placed it.
const GrMatrix& World(HandleRec* model) {
  return *IGrModelGetWorldTransform(GrModelFromHandle(model), 0);
}
Vec3 Column(const GrMatrix& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }
Vec3 Unit(const Vec3& v) {
  const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

class UiCarousel : public UiChoice {
 protected:
  void TearDown() override {
    UiLanguageResetForTest();
    UiChoice::TearDown();
  }
  // Sets card 0's caption (string id 0, or 1) and waits until it is built.
  std::vector<HandleRec*> Caption(FrameId c, uint32_t flags, uint32_t id = 0) {
    UiCardCaptionMsg caption{0, flags, c, TextEncode(id)};
    FrameSendMessage(c, UI_CARD_MSG_SET_CAPTION, &caption, nullptr);
    EXPECT_TRUE(PumpUntil([c] { return !UiCardSelectCaptionModels(c, 0).empty(); }));
    Render(0.1f);
    return UiCardSelectCaptionModels(c, 0);
  }
  // Four seconds of frames: every card has flipped in.
  static void Settle() {
    for (int f = 0; f < 40; ++f) Render(0.1f);
  }
  static bool InView(FrameId c, uint32_t i) {
    return FrameSendMessage(c, UI_CARD_MSG_IS_IN_VIEW, reinterpret_cast<void*>(uintptr_t(i)),
                            nullptr) != 0;
  }
  static std::vector<bool> View(FrameId c, uint32_t n) {
    std::vector<bool> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(InView(c, i));
    return out;
  }
};

// A caption is one line under the card; a vertical one is the same line
// turned a quarter (reading up the card); in the stacking language (7) a
// vertical caption is one
// model per glyph, upright, each below the one before by the same step.
TEST_F(UiCarousel, VerticalCaptionsTurnOrStackTheirGlyphs) {
  const FrameId c = Carousel({true});
  Settle();
  const std::vector<HandleRec*> line = Caption(c, 0);
  ASSERT_EQ(line.size(), 1u);
  const Vec3 across = Unit(Column(World(line[0]), 0)), up = Unit(Column(World(line[0]), 1));

  const std::vector<HandleRec*> turned = Caption(c, UI_CARD_CAPTION_VERTICAL);
  ASSERT_EQ(turned.size(), 1u);
  // A quarter turn: it reads up the card, its own up pointing back across.
  EXPECT_NEAR(Dot(Unit(Column(World(turned[0]), 0)), up), 1, 1e-4f);
  EXPECT_NEAR(Dot(Unit(Column(World(turned[0]), 1)), across), -1, 1e-4f);

  UiLanguageSet(7, UI_LANGUAGE_TEXT);
  ASSERT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 7);
  const std::vector<HandleRec*> stacked = Caption(c, UI_CARD_CAPTION_VERTICAL);
  ASSERT_EQ(stacked.size(), 4u);  // "zero"
  Vec3 step{};
  for (size_t k = 0; k < stacked.size(); ++k) {
    const GrMatrix& m = World(stacked[k]);
    SCOPED_TRACE(k);
    EXPECT_NEAR(Dot(Unit(Column(m, 0)), across), 1, 1e-4f);
    EXPECT_NEAR(Dot(Unit(Column(m, 1)), up), 1, 1e-4f);
    if (k == 0) continue;
    const GrMatrix& before = World(stacked[k - 1]);
    const Vec3 d{m.m[0][3] - before.m[0][3], m.m[1][3] - before.m[1][3],
                 m.m[2][3] - before.m[2][3]};
    // Straight down the card, by one glyph's height each time.
    EXPECT_NEAR(Dot(Unit(d), up), -1, 1e-4f);
    if (k > 1) {
      EXPECT_NEAR(d.x, step.x, 1e-5f);
      EXPECT_NEAR(d.y, step.y, 1e-5f);
      EXPECT_NEAR(d.z, step.z, 1e-5f);
    }
    step = d;
  }
  // A horizontal caption stays one line in that language.
  EXPECT_EQ(Caption(c, 0).size(), 1u);
  FrameDestroy(FrameGetParent(c));
}

// A language change drops every caption and asks for its text again: the new
// language's string file gives the new text.
TEST_F(UiCarousel, ALanguageChangeAsksForEveryCaptionAgain) {
  const FrameId c = Carousel({true});
  Settle();
  UiLanguageSet(7, UI_LANGUAGE_TEXT);
  // Every caption of the first language in (its string file read on the file
  // layer's threads).
  ASSERT_TRUE(TextPumpUntilSettled([] { Render(0.1f); }));
  ASSERT_EQ(Caption(c, UI_CARD_CAPTION_VERTICAL).size(), 4u);  // "zero"
  std::string file;
  for (const char16_t* text : {u"seventeen", u"", u"", u""}) file += RecordUtf16(text);
  TestWriteFile(m_dir + "/lang1.dat", file);
  const std::u16string path = TestWidePath(m_dir + "/lang1.dat");
  const wchar* paths[1] = {path.c_str()};
  TextSetLanguageFiles(1, 1, paths);
  TextSetLanguage(1);
  FrameMsgLanguage language{1, 0};
  CMsg::Broadcast(FRAME_MSG_LANGUAGE, &language, nullptr);
  // Dropped at once, then built again from the new answer; the answer may
  // already be in when the string file was read fast and a neighbour's
  // language handler ran the text service, but never the old caption.
  const size_t atOnce = UiCardSelectCaptionModels(c, 0).size();
  EXPECT_TRUE(atOnce == 0 || atOnce == 9) << atOnce;
  EXPECT_TRUE(PumpUntil([c] { return UiCardSelectCaptionModels(c, 0).size() == 9; }));
  TextSetLanguage(0);
  FrameDestroy(FrameGetParent(c));
}

// Five cards, four visible (path positions a third apart, -1/6 .. 7/6 at
// scroll 0): selecting a card outside [0.1, 0.9] scrolls so that it stands
// where the card after the first in view (or that card's third after it)
// stood; one inside that range scrolls nothing.
TEST_F(UiCarousel, SelectingACardOutOfViewScrollsItIn) {
  const FrameId c = Carousel({true, true, true, true, true});
  EXPECT_EQ(View(c, 5), (std::vector<bool>{false, true, true, true, false}));
  FrameSendMessage(c, UI_CARD_MSG_SELECT, reinterpret_cast<void*>(uintptr_t(4)), nullptr);
  Settle();
  // Card 4 moved from 7/6 to 1/2 (scroll -2/3, the clamp).
  EXPECT_EQ(View(c, 5), (std::vector<bool>{false, false, false, true, true}));
  struct Step {
    int32_t selected;
    std::vector<bool> view;
  } steps[] = {
      {3, {false, false, false, true, true}},  // at 1/6: stays
      {2, {false, true, true, true, false}},   // at -1/6: to 1/2, scroll 0
      {1, {false, true, true, true, false}},   // at 1/6: stays
      {0, {true, true, false, false, false}},  // at -1/6: to 1/2, scroll 2/3
  };
  for (const Step& step : steps) {
    Key(28);
    EXPECT_EQ(Selected(c), step.selected);
    Settle();
    EXPECT_EQ(View(c, 5), step.view) << step.selected;
  }
  FrameDestroy(FrameGetParent(c));
}

// The mouse resting near an edge of the frame scrolls toward that edge's
// cards, up to the clamp (2/3 for five cards); in the middle it scrolls
// nothing, and neither does a carousel of two (its clamp is 0).
TEST_F(UiCarousel, TheMouseAtAnEdgeScrollsTheCards) {
  struct Case {
    uint32_t cards;
    float x;  // pixels across the 1024-wide frame
    std::vector<bool> view;
  } cases[] = {
      {5, 512, {false, true, true, true, false}},
      {5, 10, {true, true, false, false, false}},
      {5, 1014, {false, false, false, true, true}},
      {2, 10, {true, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.cards << " cards at x " << k.x);
    const FrameId c = Carousel(std::vector<bool>(k.cards, true));
    FrameSetMouseFlags(c, 0x7, 0);
    Feed({MoveRec(k.x, 384)});
    Settle();
    EXPECT_EQ(View(c, k.cards), k.view);
    Feed({MoveRec(512, 900)});
    FrameDestroy(FrameGetParent(c));
  }
}

}  // namespace
