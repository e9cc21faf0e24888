// The creation doll and its download indicator over a real creation context,
// a test archive whose files the tests write later, the recording download
// request of uihelp_testfakes and the recording item client of cr_testfakes.
#include "krz/ui/game/charcreate/crappearancedoll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grtexture.h"
#include "engine/text/text_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/charcreate/crdownload.h"
#include "krz/ui/uihelp_testfakes.h"
#include "krz/ui/uipregame.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// The pregame's creation model messages, "74 word", "75 item slot", "76 flag".
std::vector<std::string> s_pregame;
// The creation frame's answer to the play-request query.
bool s_playPending = false;

uintptr_t Pregame(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId) {
    const auto value = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
      case UI_PREGAME_MSG_SET_APPEARANCE: s_pregame.push_back("74 " + std::to_string(value)); return 0;
      case UI_PREGAME_MSG_SET_ITEM_SLOT: {
        const auto* words = static_cast<const uintptr_t*>(param);
        s_pregame.push_back("75 " + std::to_string(words[0]) + " " + std::to_string(words[1]));
        return 0;
      }
      case UI_PREGAME_MSG_SELECT_CREATION: s_pregame.push_back("76 " + std::to_string(value)); return 0;
      case CR_DOLL_QUERY_PLAY_PENDING:
        if (s_playPending && reply) *static_cast<uintptr_t*>(reply) = 1;
        return 0;
      default: break;
    }
  }
  return FrameDefProc(hdr, param, reply);
}

bool NeverReady(HandleRec*) { return false; }

// Items: a plain piece (its own file) and a composite piece (two manifest
// files), both for the torso (equipment slot 2, creation slot 1).
constexpr uint32_t kPlain = 500, kPlainFile = 0x7001;
constexpr uint32_t kComposite = 501, kCompositeId = 0x7100, kFileA = 0x7101, kFileB = 0x7102;

class CrDollTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    TimeUseContextClock();
    CrFakesReset();
    HelpFakesReset();
    CrDollCacheReset();
    CrDollCacheSetReadyProbe(nullptr);
    s_pregame.clear();
    s_playPending = false;
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_pregame = FrameCreate(m_root, 0, 1, Pregame, 0, u"Pregame");
    FrameRegisterMessage(m_pregame, CR_DOLL_QUERY_PLAY_PENDING);
    m_frame = FrameCreate(m_root, 0, 3, FrameDefProc, 0, u"CharCreate");
    FrameSetRect(m_frame, {0, 0}, {1024, 768});
    m_context.Init(m_pregame, 5);
    m_context.SetPvp(false);
    Item(kPlain, kPlainFile, 0, 2);
    Item(kComposite, kCompositeId, CR_DOLL_ITEM_COMPOSITE, 2);
    CrFake().manifests[kCompositeId] = {kFileA, kFileB};
  }
  void TearDown() override {
    CrDollCacheSetReadyProbe(nullptr);
    CrDollCacheReset();
    TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  static void Item(uint32_t id, uint32_t file, uint32_t flags, uint32_t equipSlot) {
    ItemData data{};
    data.fileId = file;
    data.flags = flags;
    CrFake().items[id] = data;
    CrFake().equipSlot[id] = equipSlot;
  }
  void Write(uint32_t fileId) {
    HFile out = FileOpenArchiveId(m_archive, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(out);
    FileWrite(out, "piece", 5);
    HandleClose(out);
  }
  FrameId Doll() {
    const FrameId doll = FrameCreate(m_frame, 0, 4, CrDollFrameProc, uintptr_t(&m_context), u"Doll");
    FrameSetRect(doll, {0, 0}, {400, 100});
    Step();
    return doll;
  }
  void Render(float seconds = 0.1f) {
    FrameMsgLayoutDone done{seconds};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    Step(seconds);
  }
  // Renders until the pregame got the line (bounded).
  bool RenderUntil(const std::string& line) {
    return TestWaitUntil([&] {
      Render();
      return Sent(line);
    });
  }
  static bool Sent(const std::string& line) {
    return std::find(s_pregame.begin(), s_pregame.end(), line) != s_pregame.end();
  }
  static int Requests(uint32_t file) {
    const std::string line = "DownloadRequest " + std::to_string(file) + " flags 1";
    return int(std::count(g_help.calls.begin(), g_help.calls.end(), line));
  }
  static FrameId Indicator(FrameId doll) { return FrameGetChild(doll, CR_DOLL_CHILD_DOWNLOAD); }

  FrameId m_root = 0, m_pregame = 0, m_frame = 0;
  CrContext m_context;
};

TEST_F(CrDollTest, ACompositePieceGoesOnOnlyAfterItsLastFileArrived) {
  m_context.SetState(4);
  const FrameId doll = Doll();
  EXPECT_TRUE(Sent("74 " + std::to_string(m_context.GetWord())));
  s_pregame.clear();
  m_context.OnItemEquipped(kComposite);
  // Taken off and waiting; both files requested once.
  EXPECT_EQ(s_pregame, (std::vector<std::string>{"75 0 2"}));
  EXPECT_EQ(Requests(kFileA), 1);
  EXPECT_EQ(Requests(kFileB), 1);
  EXPECT_TRUE(FrameGetChild(Indicator(doll), 2 + 1));
  Write(kFileA);
  for (int i = 0; i < 5; ++i) Render();
  EXPECT_FALSE(Sent("75 501 2"));
  Write(kFileB);
  EXPECT_TRUE(RenderUntil("75 501 2"));
  EXPECT_EQ(Requests(kFileA), 1);
  EXPECT_EQ(Requests(kFileB), 1);
  // The piece is on: the doll stops asking.
  s_pregame.clear();
  Render();
  EXPECT_TRUE(s_pregame.empty());
  EXPECT_GT(CrFake().compositeUpdates, 0);
  EXPECT_EQ(CrDollCacheOpenHandles(), 0u);
}

TEST_F(CrDollTest, WeaponsAndTheHeadOnlyInTheBodyStateTheHeadOnlyWhenShown) {
  // Ready pieces: weapon (creation 5, equipment 0), head (creation 0, 4).
  Item(600, 0x7200, 0, 0);
  Item(601, 0x7201, 0, 4);
  Write(0x7200);
  Write(0x7201);
  for (uint32_t file : {0x7200u, 0x7201u})
    ASSERT_TRUE(TestWaitUntil([file] { return CrDollFileReady(file); }));
  m_context.OnItemEquipped(600);
  m_context.OnItemEquipped(601);
  m_context.SetState(3);
  Doll();
  EXPECT_TRUE(Sent("75 0 0"));
  EXPECT_TRUE(Sent("75 0 4"));
  s_pregame.clear();
  m_context.SetState(4);
  EXPECT_TRUE(Sent("75 600 0"));
  EXPECT_TRUE(Sent("75 0 4"));
  s_pregame.clear();
  m_context.SetFlags(CR_FLAG_SHOW_HEAD);
  EXPECT_EQ(s_pregame, (std::vector<std::string>{"75 601 4"}));
  s_pregame.clear();
  m_context.ClearFlags(CR_FLAG_SHOW_HEAD);
  EXPECT_EQ(s_pregame, (std::vector<std::string>{"75 0 4"}));
  // Back in state 5 the weapon goes too.
  s_pregame.clear();
  m_context.SetFlags(CR_FLAG_SHOW_HEAD);
  m_context.SetState(5);
  EXPECT_TRUE(Sent("75 0 0"));
  EXPECT_TRUE(Sent("75 0 4"));
}

TEST_F(CrDollTest, LeavingAndReenteringTheStatesRequestsNoFileTwice) {
  m_context.OnItemEquipped(kPlain);
  m_context.SetState(3);
  FrameId doll = Doll();
  Write(kPlainFile);
  EXPECT_TRUE(RenderUntil("75 500 2"));
  for (uint32_t state : {2u, 3u, 4u, 5u, 3u}) {
    m_context.SetState(state);
    Render();
  }
  // A new doll (the creation frame made again) finds the file ready.
  FrameDestroy(doll);
  s_pregame.clear();
  doll = Doll();
  EXPECT_TRUE(Sent("75 500 2"));
  EXPECT_EQ(Requests(kPlainFile), 1);
  EXPECT_EQ(CrDollCacheCount(), 1u);
}

TEST_F(CrDollTest, NothingChangesWhileThePlayRequestIsPending) {
  m_context.SetState(4);
  Doll();
  s_pregame.clear();
  s_playPending = true;
  m_context.OnItemEquipped(kPlain);
  Write(kPlainFile);
  for (int i = 0; i < 5; ++i) Render();
  EXPECT_TRUE(s_pregame.empty());
  EXPECT_EQ(Requests(kPlainFile), 0);
  s_playPending = false;
  m_context.SetState(3);
  m_context.SetState(4);
  EXPECT_TRUE(RenderUntil("75 500 2"));
}

TEST_F(CrDollTest, AnItemTheClientForgotIsLoggedAndPutOnAsNothing) {
  m_context.SetState(4);
  Write(kPlainFile);
  ASSERT_TRUE(TestWaitUntil([] { return CrDollFileReady(kPlainFile); }));
  m_context.OnItemEquipped(kPlain);
  Doll();
  EXPECT_TRUE(Sent("75 500 2"));
  CrFake().items.erase(kPlain);
  s_pregame.clear();
  TestLogCapture log;
  m_context.SetState(3);
  EXPECT_TRUE(Sent("75 0 2"));
  EXPECT_TRUE(log.Contains(u"Invalid item id 500 set on slot 2"));
}

TEST_F(CrDollTest, TheModificationLimitIsOffWhileADollLivesAndNoHandleOutlivesIt) {
  ASSERT_TRUE(GrTextureGetModificationLimit());
  CrDollCacheSetReadyProbe(NeverReady);
  Write(kFileA);
  m_context.SetState(4);
  m_context.OnItemEquipped(kComposite);
  const FrameId doll = Doll();
  EXPECT_FALSE(GrTextureGetModificationLimit());
  Render();
  // File A is open and polled, file B is not there to open.
  EXPECT_EQ(CrDollCacheOpenHandles(), 1u);
  const uint32_t handles = HandleLiveCount();
  FrameDestroy(doll);
  EXPECT_TRUE(GrTextureGetModificationLimit());
  EXPECT_EQ(CrDollCacheOpenHandles(), 0u);
  EXPECT_LT(HandleLiveCount(), handles);
  // The entry stays and opens its file again on the next check.
  EXPECT_EQ(CrDollCacheCount(), 2u);
  CrDollCacheSetReadyProbe(nullptr);
  EXPECT_TRUE(TestWaitUntil([] { return CrDollFileReady(kFileA); }));
  EXPECT_EQ(Requests(kFileA), 1);
}

TEST_F(CrDollTest, FileZeroIsNeverReadyNorRequested) {
  EXPECT_FALSE(CrDollFileReady(0));
  EXPECT_EQ(CrDollCacheCount(), 0u);
  EXPECT_TRUE(g_help.calls.empty());
}

TEST_F(CrDollTest, ShowingAndHidingTellsThePregame) {
  m_context.SetState(4);
  const FrameId doll = Doll();
  s_pregame.clear();
  FrameShow(doll, 0);
  FrameShow(doll, 1);
  EXPECT_EQ(s_pregame, (std::vector<std::string>{"76 0", "76 1"}));
}

TEST_F(CrDollTest, ASexChangeTakesEveryPieceOffAndDressesAgain) {
  m_context.SetState(4);
  Write(kPlainFile);
  ASSERT_TRUE(TestWaitUntil([] { return CrDollFileReady(kPlainFile); }));
  m_context.OnItemEquipped(kPlain);
  Doll();
  s_pregame.clear();
  m_context.SetSex(1 - m_context.GetSex());
  std::vector<std::string> expected;
  for (int e = 0; e < 9; ++e) expected.push_back("75 0 " + std::to_string(e));
  expected.push_back("74 " + std::to_string(m_context.GetWord()));
  ASSERT_GE(s_pregame.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(s_pregame.begin(), s_pregame.begin() + 10), expected);
  EXPECT_TRUE(Sent("75 500 2"));
  // The same sex, race and profession again: only the word.
  s_pregame.clear();
  m_context.SetProperty(CR_PROP_FACE, 1);
  EXPECT_EQ(s_pregame, (std::vector<std::string>{"74 " + std::to_string(m_context.GetWord())}));
}

TEST_F(CrDollTest, APieceThatWentWhileItsFilesDownloadedLeavesTheWaitingSlots) {
  m_context.SetState(4);
  m_context.OnItemEquipped(kPlain);
  const FrameId doll = Doll();
  ASSERT_TRUE(Sent("75 0 2"));
  ASSERT_TRUE(FrameGetChild(Indicator(doll), 2 + 1));
  // The server takes the piece off before its file arrived: the slot is bare
  // once, the indicator lets its icon go, and no render sends it again.
  m_context.OnItemUnequipped(kPlain);
  Render();
  Render();
  s_pregame.clear();
  for (int i = 0; i < 5; ++i) Render();
  EXPECT_TRUE(s_pregame.empty());
  Render(0.6f);
  Render(0.6f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(Indicator(doll), 2 + 1)), 0);
  EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(Indicator(doll), CR_DOWNLOAD_CHILD_TEXT)), 0);
}

TEST_F(CrDollTest, AColourPickedForAWaitingPieceIsSentAfterTheWaitAndTheDyedPieceGoesOnOnceReady) {
  constexpr uint32_t kDyed = 502, kDyedFile = 0x7003;
  Item(kDyed, kDyedFile, 0, 2);
  m_context.SetState(4);
  m_context.OnItemEquipped(kPlain);
  Doll();
  ASSERT_TRUE(Sent("75 0 2"));
  // A first colour for the torso goes at once; the server answers with the piece.
  TimeAdvance(1000);
  m_context.SetSlotColour(1, 7);
  ASSERT_EQ(CrFake().sent, (std::vector<std::string>{"130 2 7"}));
  m_context.OnItemEquipped(kPlain);
  CrFake().sent.clear();
  s_pregame.clear();
  // A second within 500 ms (creation colour index 0, item colour 9) waits.
  m_context.SetSlotColour(1, 9);
  EXPECT_TRUE(m_context.IsSlotBusy(1));
  TimeAdvance(CR_SLOT_WAIT_MS - 1);
  m_context.Tick();
  Render();
  EXPECT_TRUE(CrFake().sent.empty());
  TimeAdvance(1);
  m_context.Tick();
  EXPECT_EQ(CrFake().sent, (std::vector<std::string>{"130 2 9"}));
  Render();
  // While the colour waits and is out the doll leaves the torso as it is.
  for (const std::string& line : s_pregame) EXPECT_NE(line.substr(line.size() - 2), " 2") << line;
  // The re-dyed piece goes on only after its file arrived.
  m_context.OnItemEquipped(kDyed);
  EXPECT_EQ(s_pregame.back(), "75 0 2");
  EXPECT_EQ(Requests(kDyedFile), 1);
  Render();
  EXPECT_FALSE(Sent("75 502 2"));
  Write(kDyedFile);
  EXPECT_TRUE(RenderUntil("75 502 2"));
}

// The indicator alone.
class CrDownloadTest : public CrDollTest {};

TEST(CrDownloadIcons, OnePerEquipmentSlotBut0And1AndARowAfterTheText) {
  const unsigned expected[] = {8, 8, 2, 3, 4, 5, 6, 2, 2, 8, 8};
  for (uint32_t e = 0; e < 11; ++e) EXPECT_EQ(CrDownloadIconOfSlot(e), expected[e]) << e;
  EXPECT_FLOAT_EQ(CrDownloadTargetX(100, 0), 104);
  EXPECT_FLOAT_EQ(CrDownloadTargetX(100, 1), 128);
  EXPECT_FLOAT_EQ(CrDownloadTargetX(100, 2), 156);
}

TEST_F(CrDownloadTest, IconsComeAndGoAndTheTextFadesOutAfterTheLast) {
  const FrameId pane = FrameCreate(m_root, 0, 9, CrDownloadFrameProc, 0, u"Download");
  FrameSetRect(pane, {0, 0}, {400, 40});
  Step();
  const FrameId text = FrameGetChild(pane, CR_DOWNLOAD_CHILD_TEXT);
  ASSERT_TRUE(text);
  EXPECT_FLOAT_EQ(FrameGetOpacity(text), 0);
  // The icons line up after the text as it measures when they come: its
  // string must have arrived (a test that runs first decodes it here).
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  for (uint32_t e : {2u, 7u, 0u, 1u, 2u})
    FrameSendMessage(pane, CR_DOWNLOAD_MSG_WAITING, reinterpret_cast<void*>(uintptr_t(e)), nullptr);
  EXPECT_TRUE(FrameGetChild(pane, 3));
  EXPECT_TRUE(FrameGetChild(pane, 8));
  EXPECT_FALSE(FrameGetChild(pane, 1));
  EXPECT_FALSE(FrameGetChild(pane, 2));
  Render(0.6f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(text), 1);
  Vec2 a, b, size, parent;
  FrameGetGeometry(FrameGetChild(pane, 3), &a, &size, &parent, nullptr);
  FrameGetGeometry(FrameGetChild(pane, 8), &b, &size, &parent, nullptr);
  EXPECT_FLOAT_EQ(b.x - a.x, 24);
  EXPECT_FLOAT_EQ(size.x, 24);
  // The first goes: the second slides into its place.
  FrameSendMessage(pane, CR_DOWNLOAD_MSG_READY, reinterpret_cast<void*>(uintptr_t(2)), nullptr);
  Render(0.6f);
  Render(0.6f);
  FrameGetGeometry(FrameGetChild(pane, 8), &b, &size, &parent, nullptr);
  EXPECT_FLOAT_EQ(b.x, CrDownloadTargetX(FrameCalcSize(text, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED}).x, 0));
  EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(pane, 3)), 0);
  EXPECT_FLOAT_EQ(FrameGetOpacity(text), 1);
  FrameSendMessage(pane, CR_DOWNLOAD_MSG_READY, reinterpret_cast<void*>(uintptr_t(7)), nullptr);
  Render(0.6f);
  EXPECT_FLOAT_EQ(FrameGetOpacity(text), 0);
  FrameDestroy(pane);
}

}  // namespace
