// The pregame frame and its scene on a recording graphics device, with
// recording forms of its neighbours (uipregame_testfakes.h): the sub-states,
// the child notifications, the character slots, the deferred parts, the
// creation slot, and the camera's framings and input.
#include "krz/ui/uipregame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/controls/controls_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grdevice.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uipregame_internal.h"
#include "krz/ui/uipregame_testfakes.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Slot indices in the scene, such as selected and charCreation, hold this value when they name no
// slot, so a check against it must come before either is used to index charSlots.
constexpr uint32_t NONE = UI_PREGAME_NONE;
constexpr float kPi = std::numbers::pi_v<float>;

// Stands in for the game frame above the pregame. Notifications and return notices are written
// into g_fakes.calls as text, such as "notify 11 11" (code, then value1) or "return 0 0" (its two
// words), so a test can check their order along with the neighbours' calls. Other messages fall
// through to the default procedure.
uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      g_fakes.calls.push_back("notify " + std::to_string(n->code) + " " +
                              std::to_string(n->value1));
      return 0;
    }
    case UI_MSG_GET_STATE:
      // With no state set, the reply is left unwritten and the asker keeps the value it started
      // with. Setting g_fakes.uiState to the store state is how the wheel test closes the camera
      // to input.
      if (g_fakes.uiState != UI_STATE_NONE) *static_cast<uint32_t*>(reply) = g_fakes.uiState;
      return 0;
    case UI_MSG_RETURN_TO_LOGIN: {
      const auto* words = static_cast<const uintptr_t*>(param);
      g_fakes.calls.push_back("return " + std::to_string(words[0]) + " " +
                              std::to_string(words[1]));
      return 0;
    }
    default: return FrameDefProc(hdr, param, reply);
  }
}

// The messages of the capture that contain part.
size_t LogCount(TestLogCapture& log, const std::u16string& part) {
  // Counts messages, not occurrences: a message that holds the text twice counts once. The tests
  // of messages logged once compare the result with 1.
  const std::vector<std::u16string>& messages = log.Messages();
  return size_t(std::count_if(messages.begin(), messages.end(), [&](const std::u16string& m) {
    return m.find(part) != std::u16string::npos;
  }));
}

// Builds the text of a file's path as the recorded sound calls show it. Each wide character is cut
// to one byte, which is enough for plain ASCII paths, and the loop relies on the terminator that
// FileIdToPath writes.
std::string Path(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  std::string out;
  for (const wchar* p = path; *p; ++p) out += char(*p);
  return out;
}

// Runs the real pregame procedure under GameProc with recording neighbours. SetUp takes counts of
// live handles and models before any frame exists, and TearDown compares them after the frames are
// gone, so each test also checks for leaks. A test usually calls Create first, since the helpers
// send to m_pregame and S() needs a live scene.
class UiPregame : public CtlFixture {
 protected:
  void SetUp() override {
    // Models are read by file id from the default archive: an empty one (each
    // scene model is missing and draws a placeholder).
    static int s_count = 0;
    // The counter is static, so each test run in this process gets a directory of its own
    // (uipregame1, uipregame2 and so on) and a model written by one test cannot appear in
    // another's archive.
    const std::string dir = TestMakeDir("uipregame" + std::to_string(++s_count));
    unsigned error = 0;
    m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    // Has to come before the pregame is created: its models are looked up by file id in the
    // default archive at that point. WriteStage also writes there.
    FileArchiveSetDefault(m_archive);
    CtlFixture::SetUp();
    // Time moves only by the steps a test takes.
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    g_fakes.Reset();
    // The hook reads g_fakes.present at each call, so inserting an id in the middle of a test is
    // how a file arrives. The lambda captures nothing; g_fakes is global.
    UiPregameSetHasFileForTest([](uint32_t id) { return g_fakes.present.count(id) != 0; });
    // Both baselines are taken before the game frame and the pregame exist; taken later, they
    // would already include what TearDown has to see released.
    m_handles = HandleLiveCount();
    m_liveModels = ModelGetLiveCount();
    m_game = Placed("game", 0, 0, 1024, 768, 0, 0, GameProc);
    FrameRegisterMessage(m_game, UI_MSG_GET_STATE);
    FrameRegisterMessage(m_game, UI_MSG_RETURN_TO_LOGIN);
  }
  // The order matters: the pregame goes first, so its scene and its references to the models are
  // gone when the counts are checked. The game frame and the frame ids follow, and only then are
  // the handles compared with the baseline.
  void TearDown() override {
    // The frame may already be gone, because a test can destroy it itself, as the one that runs
    // two rows in a loop does. Its id then stays in m_pregame and must be checked before it is
    // used.
    if (m_pregame && FrameIsValid(m_pregame)) FrameDestroy(m_pregame);
    EXPECT_EQ(UiPregameGetScene(), nullptr);
    // Every model the test made is back to the test's own reference.
    for (UiChModel* model : m_models) {
      // The one reference left is the AddRef of NewModel. A higher count means a slot kept its
      // reference after the pregame was destroyed; the Release below then ends the model.
      EXPECT_EQ(model->GetRefCount(), 1u);
      model->Release();
    }
    // Comes after the releases above, and so also covers the models that the pregame made itself
    // for a creation, which are not in m_models.
    EXPECT_EQ(g_fakes.liveModels, 0);
    EXPECT_EQ(ModelGetLiveCount(), m_liveModels);
    FrameDestroy(m_game);
    FrameReleaseIds();
    EXPECT_EQ(HandleLiveCount(), m_handles);
    // The hook outlives the fixture, so it is taken out here; otherwise code that runs later would
    // still be answered from this test's list of files.
    UiPregameSetHasFileForTest(nullptr);
    GrDeviceFlush(m_device);
    CtlFixture::TearDown();
    TimeUseOsClock();
    FileArchiveSetDefault(nullptr);
    // The archive stops being the default before its handle is closed, so that no lookup can go to
    // a closed archive.
    HandleCloseSafe(m_archive);
  }

  // A nonzero param opens the login screen and is passed on to the login frame (42 gives "login
  // create 42"); 0 goes straight to character selection. Only the last frame made is remembered,
  // so a test that calls this twice destroys the first one itself.
  FrameId Create(uintptr_t param) {
    m_pregame = FrameCreate(m_game, FRAME_STYLE_PARENT_CLIENT, 5, UiPregameFrameProc, param,
                            nullptr);
    Update();
    return m_pregame;
  }
  // The state starts at 0, which is what the caller gets if the message is not answered.
  uint32_t State() {
    uint32_t state = 0;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_GET_STATE, nullptr, &state);
    return state;
  }
  FrameId Child(int32_t code) { return FrameGetChild(m_pregame, code); }
  // Child() gives one frame for a code and cannot show a duplicate, so this walks all the siblings
  // and counts. A frame already on its way out is skipped, since it may still hang under the
  // pregame with the same code as its successor.
  unsigned ChildrenOfCode(int32_t code) {
    unsigned n = 0;
    for (FrameId c = FrameGetRelative(m_pregame, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_pregame, FRAME_REL_NEXT_SIBLING, c))
      n += FrameGetChildCode(c) == code && !FrameIsDestroying(c);
    return n;
  }
  // Sends a notification upward as the child itself would, so the child with that code must exist
  // at this moment. The ASSERT leaves only this helper: the test goes on after a failure here.
  void Notify(int32_t code, uint32_t notification, uintptr_t value = 0) {
    ASSERT_TRUE(Child(code));
    FrameNotifyParent(Child(code), notification, value, 0);
  }
  // The param goes out as a pointer whatever it means to the message: a plain number for an
  // appearance or a camera mode, an address for a record. Records on the caller's stack are enough
  // for the length of the call.
  uintptr_t Send(uint32_t msg, uintptr_t param = 0, void* reply = nullptr) {
    return FrameSendMessage(m_pregame, msg, reinterpret_cast<void*>(param), reply);
  }
  // The fixture's own reference keeps the model alive when a slot lets go of it, so a test can
  // still read its count. The recorded calls name models m1, m2 and so on in the order they are
  // made, counting those the pregame makes itself.
  UiChModel* NewModel() {
    auto* model = new UiChModel;
    model->AddRef();
    m_models.push_back(model);
    return model;
  }
  // A character-list entry whose summary holds the test layout's words (none:
  // a summary that fails).
  void AddSlot(const std::u16string& name, UiChModel* model, std::vector<uint32_t> words = {}) {
    // The entry is zeroed, so a short name ends in a terminator and an omitted summary has a count
    // of 0. It lives on this stack frame, which is long enough because the notification is handled
    // before Notify returns.
    uint8_t entry[UI_CH_ENTRY_BYTES] = {};
    // The count is in bytes. The words are the appearance, the chapter, a word that switches the
    // class filter, the number of items, then three words for each item. Three items give 4 + 9 =
    // 13 words, or 52 bytes, which fits the 64 bytes of the summary.
    const uint32_t count = uint32_t(words.size() * 4);
    memcpy(entry + UI_CH_ENTRY_SUMMARY_COUNT, &count, 4);
    // At most 20 characters are copied. A name of exactly 20 therefore gets no terminator from
    // this copy, which is the case AddingSlots uses to check where the slot cuts the name.
    memcpy(entry + UI_CH_ENTRY_NAME, name.c_str(), std::min<size_t>(name.size(), 20) * 2);
    // The test for zero is needed because data() of an empty vector may be null, and memcpy must
    // not be given a null pointer even for no bytes.
    if (count) memcpy(entry + UI_CH_ENTRY_SUMMARY, words.data(), std::min<size_t>(count, 64));
    UiChSelectSlotRecord record = {entry, model};
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_ADD_SLOT,
           reinterpret_cast<uintptr_t>(&record));
  }
  // A null record adds a slot that holds no character and has an empty name: the place where a new
  // character can go.
  void AddEmptySlot() {
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_ADD_SLOT, 0);
  }
  // The name travels as the notification's value, so this serves the codes that take one (select
  // and remove). Clearing the slots goes the same way with a null name.
  void NotifyName(uint32_t code, const char16_t* name) {
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, code, reinterpret_cast<uintptr_t>(name));
  }
  // The scene lives as long as the pregame frame and is null after it, as TearDown checks. A
  // pointer kept from here is dead once the frame is destroyed, so fetch it again after a new
  // Create.
  UiPregameScene* S() { return UiPregameGetScene(); }
  // A frame-system message straight to the procedure (as the input and render
  // passes deliver them).
  uintptr_t Deliver(uint32_t msgId, void* param) {
    // A header built by hand with the pregame as its frame. The procedure is called directly, with
    // no routing or hit testing before it, so param must be the record that msgId expects.
    FrameMsgHeader hdr = {m_pregame, msgId, nullptr, 0, 0, 0};
    return UiPregameFrameProc(&hdr, param, nullptr);
  }
  std::u16string SlotName(unsigned i) { return S()->charSlots[i].name; }

  HArchive m_archive = nullptr;
  FrameId m_game = 0;
  // The frame under test. The id is not cleared when a test destroys the frame itself, hence the
  // validity check in TearDown.
  FrameId m_pregame = 0;
  // Models made by NewModel, each with one reference held by the fixture until TearDown.
  std::vector<UiChModel*> m_models;
  uint32_t m_handles = 0;
  unsigned m_liveModels = 0;
};

// The list is compared as a whole, so the order counts too: old sounds and effects stop before the
// login frame is made, and the music starts last. "select" is in the filter to show that no
// selection frame is created beside the login.
TEST_F(UiPregame, CreateWithAccountOpensLoginAndSetsUpTheScene) {
  Create(42);
  EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
  std::vector<std::string> calls = g_fakes.Take({"SndStopAll", "PostProcReset", "Download",
                                                 "SndPlay", "login", "select", "dnstat"});
  const std::vector<std::string> want = {
      "SndStopAll 500",
      "PostProcResetEffects",
      "login create 42 style 128",
      "dnstat create 0 style 0",
      "DownloadRequest 134812 flags 17",
      "SndPlay " + Path(96693) + " 65"};
  EXPECT_EQ(calls, want);
  EXPECT_NE(Child(UI_PREGAME_CHILD_DNSTAT), 0u);
  EXPECT_EQ(S()->cameraMode, UI_PREGAME_CAMERA_LOGIN);
  EXPECT_EQ(S()->stageFacing.y, 1.0f);
}

// The login frame is skipped altogether, so the selection frame has to be made at creation and the
// camera has to start with the selection framing. The pitch is the one the camera mode table below
// gives for the modes other than login.
TEST_F(UiPregame, CreateWithZeroGoesStraightToCharacterSelection) {
  Create(0);
  EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
  EXPECT_EQ(Child(UI_PREGAME_CHILD_LOGIN), 0u);
  EXPECT_EQ(g_fakes.Take({"login", "select"}),
            (std::vector<std::string>{"select create 0 style 128"}));
  EXPECT_EQ(S()->cameraMode, UI_PREGAME_CAMERA_SELECT);
  EXPECT_FLOAT_EQ(S()->pitch.target, 0.0190058f);
}

// 1 -> 2 -> 3 -> 2 -> 1, then 3 -> 1 on the return notice.
TEST_F(UiPregame, SubStatesFollowTheChildren) {
  Create(7);
  EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
  Send(UI_PREGAME_MSG_LOGIN_DONE);
  EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
  // Leaving the login only starts its fade: the state has changed already, but the frame stays for
  // a while. The count of 0 comes after both steps, 0.4 seconds in all.
  Step(0.3f);  // the login frame fades out and goes
  Step(0.1f);
  EXPECT_EQ(ChildrenOfCode(UI_PREGAME_CHILD_LOGIN), 0u);
  AddEmptySlot();
  // The value is the index of the picked slot, here the empty slot just added. The selection frame
  // is hidden and not destroyed, so going back can show it again with its list.
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
  EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
  EXPECT_EQ(S()->cameraMode, UI_PREGAME_CAMERA_LOGIN);
  Notify(UI_PREGAME_CHILD_CHOICE, 6);  // back
  EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
  EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
  EXPECT_EQ(S()->cameraMode, UI_PREGAME_CAMERA_SELECT);
  g_fakes.Take();
  // Going back from the selection also ends the session: the chat log is cleared, the logout is
  // sent, and the slots are dropped before a new login frame with param 0 appears.
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_BACK);
  EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
  EXPECT_EQ(g_fakes.Take({"ChatLogClear", "GcApiLogout", "login"}),
            (std::vector<std::string>{"ChatLogClear", "GcApiLogout", "login create 0 style 128"}));
  EXPECT_EQ(S()->charSlots.Count(), 0u);

  // Goes down to the creation state a second time, so that the return notice arrives while both
  // the hidden selection frame and the choice pane exist and has to remove the two of them.
  Send(UI_PREGAME_MSG_LOGIN_DONE);
  AddEmptySlot();
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  ASSERT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
  // The first word decides whether the pregame acts on the notice: with 1 it returns to the login,
  // with 0 (see the logout test) it stays where it is.
  uintptr_t words[2] = {1, 0};
  FrameBroadcast(UI_MSG_RETURN_TO_LOGIN, words, nullptr);
  EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
  EXPECT_EQ(Child(UI_PREGAME_CHILD_CHAR_SELECT), 0u);
  EXPECT_EQ(Child(UI_PREGAME_CHILD_CHOICE), 0u);
  EXPECT_EQ(ChildrenOfCode(UI_PREGAME_CHILD_LOGIN), 1u);
}

// A return notice on the login screen itself replaces the login frame: two
// children of code 0 would leave the new one unreachable.
TEST_F(UiPregame, ReturnToLoginKeepsOneLoginFrame) {
  // Comparing the ids shows that the frame was replaced: a count of 1 alone would also hold if the
  // notice had been ignored.
  Create(7);
  const FrameId first = Child(UI_PREGAME_CHILD_LOGIN);
  uintptr_t words[2] = {1, 0};
  FrameBroadcast(UI_MSG_RETURN_TO_LOGIN, words, nullptr);
  EXPECT_EQ(ChildrenOfCode(UI_PREGAME_CHILD_LOGIN), 1u);
  EXPECT_NE(Child(UI_PREGAME_CHILD_LOGIN), first);
}

// The request comes back through the game frame as a return notice with both words 0. A first word
// of 0 does not act, so the selection stays open, and the empty result for "login" shows that no
// login frame was made.
TEST_F(UiPregame, LogoutRequestBecomesAnIgnoredReturnNotice) {
  Create(0);
  g_fakes.Take();
  FrameBroadcast(UI_MSG_LOGOUT_REQUEST, nullptr, nullptr);
  EXPECT_EQ(g_fakes.Take({"return", "login"}), (std::vector<std::string>{"return 0 0"}));
  EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
}

// The codes are translated on the way up, not passed through. Login 6, 7 and 8 become 11, 6 and 9;
// selection 6, 12, 14 and 16 become 7, 10, 12 and 13; choice 7 becomes 14. Two of them, login 8
// and selection 6, lose their value and arrive with 0.
TEST_F(UiPregame, NotificationsGoUpToTheGameFrame) {
  Create(7);
  g_fakes.Take();
  Notify(UI_PREGAME_CHILD_LOGIN, 6, 11);
  Notify(UI_PREGAME_CHILD_LOGIN, 7, 12);
  Notify(UI_PREGAME_CHILD_LOGIN, 8, 13);
  Send(UI_PREGAME_MSG_LOGIN_DONE);
  // Adding 20 to the code gives each notification its own value, so a mixed-up translation shows
  // in the expected list: 12 sends 32, which arrives under code 10.
  for (uint32_t code : {6u, 12u, 14u, 16u}) Notify(UI_PREGAME_CHILD_CHAR_SELECT, code, 20 + code);
  AddEmptySlot();
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  Notify(UI_PREGAME_CHILD_CHOICE, 7, 1);
  EXPECT_EQ(g_fakes.Take({"notify"}),
            (std::vector<std::string>{"notify 11 11", "notify 6 12", "notify 9 0", "notify 7 0",
                                      "notify 10 32", "notify 12 34", "notify 13 36",
                                      "notify 14 1"}));
}

// Follows the ways into the slot array: a null record, an entry without a model, and an entry with
// a model but a bad summary. All three take a slot, so the indices keep matching the order of the
// notifications.
TEST_F(UiPregame, AddingSlots) {
  Create(0);
  AddEmptySlot();
  UiChModel* a = NewModel();
  {
    // An entry without a model counts as an empty slot: it takes index 1, but neither the model
    // nor the name is filled in.
    uint8_t entry[UI_CH_ENTRY_BYTES] = {};
    UiChSelectSlotRecord noModel = {entry, nullptr};
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_ADD_SLOT,
           reinterpret_cast<uintptr_t>(&noModel));
  }
  g_fakes.Take();
  TestLogCapture log;
  AddSlot(u"A name of twenty one", a);  // no summary: it fails
  ASSERT_EQ(S()->charSlots.Count(), 3u);
  EXPECT_EQ(S()->charSlots[0].model, nullptr);
  EXPECT_EQ(S()->charSlots[1].model, nullptr);
  EXPECT_EQ(SlotName(1), u"");
  EXPECT_EQ(S()->charSlots[2].model, a);
  // One reference is the fixture's and the other the slot's.
  EXPECT_EQ(a->GetRefCount(), 2u);
  EXPECT_EQ(SlotName(2), u"A name of twenty on");  // 19 characters and the terminator
  EXPECT_EQ(log.Severity(u"Character summary invalid for 'A name of twenty on'.  Please log in "
                         u"with this character to correct the problem."),
            2);
  // A failed summary does not lose the character: the model is still placed at the stage point,
  // here the origin facing +y, set moving, and given appearance 0.
  EXPECT_EQ(g_fakes.Take({"m"}),
            (std::vector<std::string>{"m1 SetPlacement 0.000000 0.000000 0.000000 / 0.000000 "
                                      "1.000000 0.000000",
                                      "m1 SetSequences 1 1 2307259448", "m1 RandomizeStart",
                                      "m1 SetAppearance 0"}));
  // An appearance whose slot 4 is 3 or more is not used.
  UiChModel* b = NewModel();
  UiChModel* c = NewModel();
  // The summary here is valid but lists no items. B's second number is 2, the highest accepted,
  // and its appearance is used as given; C's is 3 and falls back to 0.
  AddSlot(u"B", b, {FakeAppearance(2, 2), 1, 0, 0});
  AddSlot(u"C", c, {FakeAppearance(2, 3), 1, 0, 0});
  EXPECT_EQ(g_fakes.Take({"m2 SetAppearance", "m3 SetAppearance"}),
            (std::vector<std::string>{"m2 SetAppearance " + std::to_string(FakeAppearance(2, 2)),
                                      "m3 SetAppearance 0"}));
}

// A summary count above the entry's 64 bytes is refused, not read.
TEST_F(UiPregame, OversizedSummaryCountIsRefused) {
  // The entry is built by hand because AddSlot derives the count from real words. 0x10000 is 65536
  // bytes against the 64 that the entry holds. The slot is still added, as for any other bad
  // summary.
  Create(0);
  UiChModel* a = NewModel();
  uint8_t entry[UI_CH_ENTRY_BYTES] = {};
  const uint32_t count = 0x10000;
  memcpy(entry + UI_CH_ENTRY_SUMMARY_COUNT, &count, 4);
  memcpy(entry + UI_CH_ENTRY_NAME, u"X", 2);
  UiChSelectSlotRecord record = {entry, a};
  TestLogCapture log;
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_ADD_SLOT,
         reinterpret_cast<uintptr_t>(&record));
  EXPECT_EQ(log.Severity(u"Character summary invalid for 'X'"), 2);
  EXPECT_EQ(S()->charSlots.Count(), 1u);
}

// The two characters list the same three items and differ only in the third summary word. With 0
// the items that have a class here, 102 and 103, are left off and only 101 is put on; with 1 all
// three are, and 102 is linked as well. The files of all three are requested in both cases.
TEST_F(UiPregame, PresentPartsDressAtOnceWithTheClassFilter) {
  Create(0);
  g_fakes.items = {101, 102, 103};
  g_fakes.classes = {{102, 17}, {103, 19}};
  g_fakes.itemFor = {{102, 2}};
  // With every file there, nothing is deferred and the items go on during the notification itself,
  // without a time step.
  g_fakes.present = {FakeManifestFile(101), FakeManifestFile(102), FakeManifestFile(103)};
  AddSlot(u"A", NewModel(), {FakeAppearance(2, 0), 1, 0, 3, 101, 5, 6, 102, 7, 8, 103, 9, 10});
  AddSlot(u"B", NewModel(), {FakeAppearance(2, 0), 1, 1, 3, 101, 5, 6, 102, 7, 8, 103, 9, 10});
  EXPECT_EQ(g_fakes.Take({"m1 SetItem", "m2 SetItem", "m1 Link", "m2 Link", "DownloadRequest 501"}),
            (std::vector<std::string>{
                "DownloadRequest 50101 50102 50103 flags 16", "m1 SetItem 101 5 6",
                "DownloadRequest 50101 50102 50103 flags 16", "m2 SetItem 101 5 6",
                "m2 SetItem 102 7 8", "m2 Link 102", "m2 SetItem 103 9 10"}) );
}

// One missing file holds back the whole character. Item 101 is present, but "m1 SetItem" is
// missing from the first result because A also needs 102; until then the model wears the starter
// dress of its chapter, which is 1 for A and B and 4 for C.
TEST_F(UiPregame, MissingPartsWaitWithStarterDress) {
  Create(0);
  g_fakes.items = {101, 102};
  g_fakes.classes = {{102, 19}};
  g_fakes.present = {FakeManifestFile(101)};
  // Chapter 0 and a profession without a chapter in the (empty) table: chapter
  // 1. A profession beyond the table is not looked up.
  AddSlot(u"A", NewModel(), {FakeAppearance(2, 0), 0, 0, 2, 101, 5, 6, 102, 7, 8});
  AddSlot(u"B", NewModel(), {FakeAppearance(15, 0), 0, 0, 1, 102, 1, 1});
  AddSlot(u"C", NewModel(), {FakeAppearance(2, 0), 4, 0, 1, 102, 1, 1});
  EXPECT_EQ(g_fakes.Take({"m1 Dress", "m2 Dress", "m3 Dress", "m1 SetItem"}),
            (std::vector<std::string>{"m1 DressStarter 1 14", "m2 DressStarter 1 14",
                                      "m3 DressStarter 4 14"}));
  EXPECT_EQ(S()->listDeferred.Count(), 3u);
  // A timer look that finds the files still missing has to leave the models alone and keep them on
  // the list.
  Step(1.0f);
  EXPECT_EQ(g_fakes.Take({"m"}), std::vector<std::string>{});
  // Slot C goes before its files arrive; the others are dressed without the
  // class filter.
  NotifyName(UI_CH_SELECT_NOTIFY_REMOVE, u"C");
  g_fakes.present.insert(FakeManifestFile(102));
  Step(1.0f);
  // The starter dress comes off before the real items go on, which is why each model gets
  // ClearItems first. C has left the list with its slot, so m3 gets nothing although its file has
  // arrived too.
  EXPECT_EQ(g_fakes.Take({"m"}),
            (std::vector<std::string>{"m1 ClearItems", "m1 SetItem 101 5 6",
                                      "m1 SetItem 102 7 8", "m2 ClearItems",
                                      "m2 SetItem 102 1 1"}));
  EXPECT_EQ(S()->listDeferred.Count(), 0u);
  Step(3.0f);  // timer 1 is gone: nothing more (and no empty-list assertion)
  EXPECT_EQ(g_fakes.Take({"m"}), std::vector<std::string>{});
}

TEST_F(UiPregame, RemovingTheLastDeferredSlotStopsTimer1) {
  Create(0);
  g_fakes.items = {101};
  // One item, 101, whose file is not present, puts this slot on the deferred list as its only
  // entry.
  AddSlot(u"A", NewModel(), {0, 1, 0, 1, 101, 0, 0});
  NotifyName(UI_CH_SELECT_NOTIFY_REMOVE, u"A");
  EXPECT_EQ(S()->listDeferred.Count(), 0u);
  Step(2.0f);  // a live timer 1 would assert on the empty list
  NotifyName(UI_CH_SELECT_NOTIFY_CLEAR_SLOTS, nullptr);
  EXPECT_EQ(S()->charSlots.Count(), 0u);
}

// Clearing the slots leaves no index naming a slot that is gone (a later
// message 74 or draw would read past the array).
TEST_F(UiPregame, ClearingTheSlotsForgetsTheirIndices) {
  Create(0);
  AddSlot(u"A", NewModel());
  AddEmptySlot();
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"A");
  // The value 1 picks the empty slot, so the creation model ends up in slot 1 while slot 0 is
  // selected. The clear then has two different indices to forget.
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 1);
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  ASSERT_EQ(S()->charCreation, 1u);
  NotifyName(UI_CH_SELECT_NOTIFY_CLEAR_SLOTS, nullptr);
  EXPECT_EQ(S()->selected, NONE);
  EXPECT_EQ(S()->charCreation, NONE);
  // Starts at 0, not at NONE, so the check fails if the message leaves the reply unwritten.
  uint32_t creation = 0;
  Send(UI_PREGAME_MSG_GET_CREATION, 0, &creation);
  EXPECT_EQ(creation, NONE);
}

// The creation slot's name is empty: a removal by the empty name that finds it
// ends the creation model with it.
TEST_F(UiPregame, RemovingTheCreationSlotEndsTheCreation) {
  Create(0);
  AddSlot(u"A", NewModel());
  AddEmptySlot();
  // Slot 0 is picked although it holds A; the creation still goes to slot 1, since an empty slot
  // comes before the picked one.
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  ASSERT_EQ(S()->charCreation, 1u);
  NotifyName(UI_CH_SELECT_NOTIFY_REMOVE, u"");
  // The slot itself stays in the array and only loses its model, so the indices of the other slots
  // do not move.
  EXPECT_EQ(S()->charSlots[1].model, nullptr);
  EXPECT_EQ(S()->charCreation, NONE);
}

// The server rebuilds the character list (here shorter) while the choice pane
// is open: the picked slot 4 is forgotten with the old list, and the creation
// go-ahead places the new character in the first empty slot, or in a new one
// when every slot holds a character (logged once). The old index reached an
// assertion.
TEST_F(UiPregame, GoAheadAfterTheListShrankTakesAnEmptyOrANewSlot) {
  // Both rows start with A to D and an empty slot 4, which is picked, and then shrink to two
  // slots. With A and an empty one the model goes to index 1 and the count stays 2; with A and B
  // both full a slot is added, giving index 2 and a count of 3.
  struct Row {
    bool secondEmpty;
    uint32_t creation;
    unsigned slots;
  } rows[] = {{true, 1, 2}, {false, 2, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.secondEmpty);
    // Messages logged once remember that they were logged for the life of the process. Without
    // this the second row would count 0.
    LogMsgOnceForgetForTest();
    Create(0);
    for (const char16_t* name : {u"A", u"B", u"C", u"D"}) AddSlot(name, NewModel());
    AddEmptySlot();
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 4);
    ASSERT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    NotifyName(UI_CH_SELECT_NOTIFY_CLEAR_SLOTS, nullptr);
    AddSlot(u"A", NewModel());
    if (r.secondEmpty) AddEmptySlot();
    else AddSlot(u"B", NewModel());
    TestLogCapture log;
    g_fakes.Take();
    Send(UI_PREGAME_MSG_PREPARE_CREATION);
    EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHOICE)));
    EXPECT_EQ(S()->charCreation, r.creation);
    ASSERT_EQ(S()->charSlots.Count(), r.slots);
    const UiChModel* model = S()->charSlots[r.creation].model;
    ASSERT_NE(model, nullptr);
    // Model numbers run on through both rows, so the name is looked up by pointer and not written
    // out. The lookup also proves that the model in the slot is the one that received the calls.
    const std::string name = g_fakes.modelNames[model];
    EXPECT_EQ(g_fakes.Take({"m"}).at(0), name + " MakeCurrent");
    EXPECT_EQ(LogCount(log, u"picked creation slot is gone"), 1u);
    // The creation screens reach the new model.
    Send(UI_PREGAME_MSG_SET_APPEARANCE, 77);
    EXPECT_EQ(g_fakes.Take({(name + " SetAppearance").c_str()}),
              std::vector<std::string>{name + " SetAppearance 77"});
    // The next row creates a new pregame over m_pregame, so this one has to go first. The last
    // row's frame is destroyed here as well, and TearDown skips it.
    FrameDestroy(m_pregame);
    Update();
  }
}

// Back at the login the picked slot names nothing: a late go-ahead makes no
// creation model (the old index reached an assertion over the empty list).
TEST_F(UiPregame, GoAheadAfterTheReturnToLoginMakesNothing) {
  // Picks slot 1, returns to the login, which empties the list, and enters the selection again
  // with no slots. A go-ahead now differs from the one after a shrunken list: the pick is gone, so
  // it must not add a slot either.
  Create(0);
  AddSlot(u"A", NewModel());
  AddEmptySlot();
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 1);
  uintptr_t words[2] = {1, 0};
  FrameBroadcast(UI_MSG_RETURN_TO_LOGIN, words, nullptr);
  ASSERT_EQ(State(), UI_STATE_PREGAME_LOGIN);
  Send(UI_PREGAME_MSG_LOGIN_DONE);
  g_fakes.Take();
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  EXPECT_EQ(S()->charCreation, NONE);
  EXPECT_EQ(S()->charSlots.Count(), 0u);
  EXPECT_EQ(g_fakes.Take({"m"}), std::vector<std::string>{});
}

// A list rebuilt during the creation releases the creation model with the
// other slots: the creation screens' appearance and item messages find none
// and are ignored (logged), and the next go-ahead makes the model again.
TEST_F(UiPregame, CreationMessagesWithoutACreationModelAreIgnored) {
  // The two messages checked below are logged once in the life of the process, so an earlier test
  // that caused them would otherwise leave their counts at 0.
  LogMsgOnceForgetForTest();
  Create(0);
  AddEmptySlot();
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  ASSERT_EQ(S()->charCreation, 0u);
  // The list goes while the creation is under way, and the creation model m1 with it. The empty
  // slot added next has the same index 0, so a kept index would look valid but lead to a slot
  // without a model.
  NotifyName(UI_CH_SELECT_NOTIFY_CLEAR_SLOTS, nullptr);
  AddEmptySlot();
  g_fakes.Take();
  TestLogCapture log;
  Send(UI_PREGAME_MSG_SET_APPEARANCE, 77);
  uintptr_t slotRecord[2] = {900, 4};
  Send(UI_PREGAME_MSG_SET_ITEM_SLOT, reinterpret_cast<uintptr_t>(slotRecord));
  EXPECT_EQ(g_fakes.Take({"m"}), std::vector<std::string>{});
  EXPECT_EQ(LogCount(log, u"appearance without a creation model"), 1u);
  EXPECT_EQ(LogCount(log, u"item slot without a creation model"), 1u);
  // The creation must be left before the go-ahead works again. It then makes a second model, m2,
  // in slot 0, and that one receives appearance 78; the earlier 77 is not replayed.
  Send(UI_PREGAME_MSG_CREATION_BACK);
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  EXPECT_EQ(S()->charCreation, 0u);
  Send(UI_PREGAME_MSG_SET_APPEARANCE, 78);
  EXPECT_EQ(g_fakes.Take({"m2 SetAppearance"}),
            (std::vector<std::string>{"m2 SetAppearance 78"}));
}

// Walks a whole creation: go-ahead, appearance and item, selection, and back. Slot 0 is picked but
// taken, so the model goes into slot 1, the first empty one, and A and B keep their slots.
TEST_F(UiPregame, CreationSlotTakesTheFirstEmptySlot) {
  Create(0);
  UiChModel* a = NewModel();
  AddSlot(u"A", a);
  AddEmptySlot();
  AddSlot(u"B", NewModel());
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  g_fakes.Take();
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHOICE)));
  uint32_t creation = 0;
  Send(UI_PREGAME_MSG_GET_CREATION, 0, &creation);
  EXPECT_EQ(creation, 1u);
  // The new model is m3, after A's and B's. It is made current before it is placed, and it gets no
  // appearance yet: that comes later by message from the creation screens.
  EXPECT_EQ(g_fakes.Take({"m3"}),
            (std::vector<std::string>{"m3 MakeCurrent",
                                      "m3 SetPlacement 0.000000 0.000000 0.000000 / 0.000000 "
                                      "1.000000 0.000000",
                                      "m3 SetSequences 1 1 2307259448", "m3 RandomizeStart"}));
  // Two references mean that A still sits in its slot; the creation did not displace it.
  EXPECT_EQ(a->GetRefCount(), 2u);
  // A second 71 makes nothing.
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  EXPECT_EQ(g_fakes.Take({"m4"}), std::vector<std::string>{});
  // 74-76 reach the creation model.
  Send(UI_PREGAME_MSG_SET_APPEARANCE, 77);
  uintptr_t slotRecord[2] = {900, 4};
  Send(UI_PREGAME_MSG_SET_ITEM_SLOT, reinterpret_cast<uintptr_t>(slotRecord));
  EXPECT_EQ(g_fakes.Take({"m3 Set"}),
            (std::vector<std::string>{"m3 SetAppearance 77", "m3 SetItemSlot 900 4"}));
  EXPECT_EQ(ModelGetScale(S()->models[UI_PREGAME_MODEL_BASE]), 1.5f);
  Send(UI_PREGAME_MSG_SELECT_CREATION, 1);
  EXPECT_EQ(S()->selected, 1u);
  // 70 with the choice pane: the pane comes back and the creation model goes.
  Send(UI_PREGAME_MSG_CREATION_BACK);
  EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHOICE)));
  // The pregame made this model itself and the fixture holds no reference to it, so releasing the
  // slot destroys it at once. Slot 1 stays behind, empty, for the next attempt.
  EXPECT_EQ(g_fakes.Take({"m3 destroyed"}), (std::vector<std::string>{"m3 destroyed"}));
  EXPECT_EQ(S()->charCreation, NONE);
  EXPECT_EQ(S()->selected, NONE);
  EXPECT_EQ(S()->charSlots[1].model, nullptr);
}

// Every slot full: the picked slot's character gives way, with its deferred
// parts (which would otherwise dress the new model).
TEST_F(UiPregame, CreationSlotWhenEverySlotIsFull) {
  Create(0);
  g_fakes.items = {101};
  UiChModel* a = NewModel();
  // The file of item 101 is not present, so A is on the deferred list by its slot when the
  // creation takes that slot over.
  AddSlot(u"A", a, {0, 1, 0, 1, 101, 0, 0});
  AddSlot(u"B", NewModel());
  ASSERT_EQ(S()->listDeferred.Count(), 1u);
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  EXPECT_EQ(S()->charCreation, 0u);
  // Only the fixture's reference is left: the slot released A before it took the new model.
  EXPECT_EQ(a->GetRefCount(), 1u);
  EXPECT_EQ(S()->listDeferred.Count(), 0u);
  // The file arrives after the change. An entry left on the list would now dress m3, the new
  // character, in A's items, so the step must bring no item calls for it.
  g_fakes.present = {FakeManifestFile(101)};
  g_fakes.Take();
  Step(2.0f);
  EXPECT_EQ(g_fakes.Take({"m3 ClearItems", "m3 SetItem"}), std::vector<std::string>{});
}

// 70 without a choice pane runs the return from it.
TEST_F(UiPregame, CreationBackWithoutChoicePane) {
  Create(0);
  AddSlot(u"A", NewModel());
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  // Removes the pane behind the pregame's back, so the back message cannot simply show it again
  // and has to return to the selection itself.
  FrameDestroy(Child(UI_PREGAME_CHILD_CHOICE));
  g_fakes.selectReply = 0;
  g_fakes.Take();
  Send(UI_PREGAME_MSG_CREATION_BACK);
  // A's model becomes the current one again, but the selected index still ends as NONE: making a
  // model current and selecting its slot are separate things.
  EXPECT_EQ(g_fakes.Take({"m1"}), (std::vector<std::string>{"m1 MakeCurrent"}));
  EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
  EXPECT_EQ(S()->selected, NONE);  // always -1 afterwards
}

// Names need not be unique. Select, rename and remove act on the first slot whose name matches
// exactly, so with two slots named Bob only index 1 is touched and index 2 keeps its name.
TEST_F(UiPregame, FindRenameAndSelectByName) {
  Create(0);
  AddSlot(u"Ann", NewModel());
  AddSlot(u"Bob", NewModel());
  AddSlot(u"Bob", NewModel());
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"Bob");
  EXPECT_EQ(S()->selected, 1u);  // the first match
  UiChSelectRenameRecord rename = {};
  // The sizes are bytes of two-byte characters with the terminator: Bob is 4 characters or 8
  // bytes, Cyrus 6 or 12.
  memcpy(rename.oldName, u"Bob", 8);
  memcpy(rename.newName, u"Cyrus", 12);
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_RENAME,
         reinterpret_cast<uintptr_t>(&rename));
  EXPECT_EQ(SlotName(1), u"Cyrus");
  EXPECT_EQ(SlotName(2), u"Bob");
  // A name that is not in the list changes nothing, for a rename as for a removal. Selecting such
  // a name is different: it clears the selection.
  memcpy(rename.oldName, u"Zed", 8);
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_RENAME,
         reinterpret_cast<uintptr_t>(&rename));
  NotifyName(UI_CH_SELECT_NOTIFY_REMOVE, u"Zed");
  NotifyName(UI_CH_SELECT_NOTIFY_REMOVE, u"bob");  // exact comparison
  EXPECT_EQ((std::vector<std::u16string>{SlotName(0), SlotName(1), SlotName(2)}),
            (std::vector<std::u16string>{u"Ann", u"Cyrus", u"Bob"}));
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"Zed");
  EXPECT_EQ(S()->selected, NONE);
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"Ann");
  // Removing the selected slot also clears the selection, so no index is left pointing at a slot
  // without a model. The slot stays in the array.
  NotifyName(UI_CH_SELECT_NOTIFY_REMOVE, u"Ann");
  EXPECT_EQ(S()->selected, NONE);
  EXPECT_EQ(S()->charSlots[0].model, nullptr);
}

// Hiding the screen sets selected to NONE so that no character is shown, but the index 1 is
// remembered and comes back with the screen.
TEST_F(UiPregame, ShowScreenHidesAndRestoresTheSelection) {
  Create(0);
  AddSlot(u"A", NewModel());
  AddSlot(u"B", NewModel());
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"B");
  Send(UI_PREGAME_MSG_SHOW_SCREEN, 0);
  EXPECT_EQ(S()->selected, NONE);
  EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
  Send(UI_PREGAME_MSG_SHOW_SCREEN, 1);
  EXPECT_EQ(S()->selected, 1u);
  EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
}

TEST_F(UiPregame, CreationMeasuresWithoutCreationSlotAreZero) {
  Create(0);
  // Starts at a value other than 0, as the extent below does, so the check fails if the pregame
  // leaves the reply unwritten.
  float height = 5;
  Send(UI_PREGAME_MSG_CREATION_HEIGHT, 0, &height);
  EXPECT_EQ(height, 0.0f);
  float extent[2] = {5, 5};
  Send(UI_PREGAME_MSG_CREATION_EXTENT, 0, extent);
  EXPECT_EQ(extent[0], 0.0f);
  EXPECT_EQ(extent[1], 0.0f);
  // With a creation model of measures (0, 0) too; with real measures the
  // extent is ordered.
  AddEmptySlot();
  Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_CREATE_SLOT, 0);
  Send(UI_PREGAME_MSG_PREPARE_CREATION);
  Send(UI_PREGAME_MSG_CREATION_HEIGHT, 0, &height);
  EXPECT_EQ(height, 0.0f);
  // Until here the fake measured (0, 0), which has to give 0 even with a creation model. Now the
  // height is the total, 75, and the extent must come out with its smaller value first.
  g_fakes.measurePair[0] = 60;
  g_fakes.measurePair[1] = 90;
  g_fakes.measureTotal = 75;
  Send(UI_PREGAME_MSG_CREATION_HEIGHT, 0, &height);
  EXPECT_EQ(height, 75.0f);
  Send(UI_PREGAME_MSG_CREATION_EXTENT, 0, extent);
  EXPECT_LT(extent[0], extent[1]);
}

// The message carries a pointer to the caller's record, and the password has to reach the login
// frame while the record is still alive, that is, within the Send.
TEST_F(UiPregame, CredentialsPassThePasswordToTheLoginFrame) {
  Create(7);
  UiPregameCredentials credentials = {u"account", u"secret", u"character"};
  Send(UI_PREGAME_MSG_CREDENTIALS, reinterpret_cast<uintptr_t>(&credentials));
  EXPECT_TRUE(g_fakes.passwordReceived);
  EXPECT_EQ(g_fakes.password, u"secret");
}

TEST_F(UiPregame, WheelIsRefusedWhileTheStoreIsOpen) {
  Create(0);
  Send(UI_PREGAME_MSG_CAMERA_MODE, UI_PREGAME_CAMERA_CLOSE);
  const float before = S()->distance.value;
  // The wheel delta is a signed number kept in an unsigned field: -120, one notch back, moves the
  // camera 13.75 away. The second delivery is the same record, so only the state reported by
  // GameProc differs.
  FrameMsgMouse wheel = {uint32_t(-120), 0, 0, 0, 1, 0, 0};
  Deliver(FRAME_MSG_MOUSE_WHEEL, &wheel);
  EXPECT_FLOAT_EQ(S()->distance.value, before + 13.75f);
  g_fakes.uiState = UI_STATE_STORE;
  Deliver(FRAME_MSG_MOUSE_WHEEL, &wheel);
  EXPECT_FLOAT_EQ(S()->distance.value, before + 13.75f);
}

TEST_F(UiPregame, EnableReachesEveryChild) {
  Create(7);
  FrameEnable(m_pregame, 0);
  EXPECT_FALSE(FrameIsEnabledInTree(Child(UI_PREGAME_CHILD_LOGIN)));
  FrameEnable(m_pregame, 1);
  EXPECT_TRUE(FrameIsEnabledInTree(Child(UI_PREGAME_CHILD_LOGIN)));
  EXPECT_TRUE(FrameIsEnabledInTree(Child(UI_PREGAME_CHILD_DNSTAT)));
}

// --- the scene

TEST(UiPregameCamera, EyeAndTargetFromTheSprings) {
  // Yaw 0 looks along y, and up is negative z. The target is the stage point moved by offset.x
  // along the yaw direction and raised by offset.y; the eye lies the distance further out, tilted
  // by the pitch. In the third case the target is (1, 2, 3 - 35) and the eye about (1, 2 + 86.6,
  // -32 - 50).
  struct Case {
    float yaw, pitch, distance, ox, oy;
    Vec3 stage, eye, target;
  };
  const float c = std::cos(kPi / 6), sn = std::sin(kPi / 6);
  const Case cases[] = {
      {0, 0, 100, -50, 75, {0, 0, 0}, {0, 50, -75}, {0, -50, -75}},
      {kPi / 2, 0, 100, -50, 75, {0, 0, 0}, {50, 0, -75}, {-50, 0, -75}},
      {0, kPi / 6, 100, 0, 35, {1, 2, 3}, {1, 2 + 100 * c, -32 - 100 * sn}, {1, 2, -32}},
  };
  for (const Case& k : cases) {
    for (bool fromTargets : {false, true}) {
      UiPregameScene scene;
      scene.stagePoint = k.stage;
      MathSpring1& yaw = scene.yaw;
      (fromTargets ? yaw.target : yaw.value) = k.yaw;
      (fromTargets ? scene.pitch.target : scene.pitch.value) = k.pitch;
      (fromTargets ? scene.distance.target : scene.distance.value) = k.distance;
      (fromTargets ? scene.offset.target : scene.offset.value) = {k.ox, k.oy};
      // The other set holds values that would show if read.
      (fromTargets ? yaw.value : yaw.target) = 2;
      (fromTargets ? scene.distance.value : scene.distance.target) = 7;
      Vec3 eye, target;
      UiPregameComputeEyeTarget(&scene, fromTargets, &eye, &target);
      EXPECT_NEAR(eye.x, k.eye.x, 1e-3f);
      EXPECT_NEAR(eye.y, k.eye.y, 1e-3f);
      EXPECT_NEAR(eye.z, k.eye.z, 1e-3f);
      EXPECT_NEAR(target.x, k.target.x, 1e-3f);
      EXPECT_NEAR(target.y, k.target.y, 1e-3f);
      EXPECT_NEAR(target.z, k.target.z, 1e-3f);
    }
  }
}

TEST_F(UiPregame, CameraModesFromEachPreviousMode) {
  Create(0);
  // Targets (pitch, distance, fov, yaw, blend); -1: unchanged from the marks.
  const float mark[5] = {0.5f, 200, 1.0f, 0.7f, 0.25f};
  // Indexed by new mode, previous mode, then target. The angles are radians: 1.3089970 is 75
  // degrees and 0.8726647 is 50. Only the rows for mode 3 depend on the previous mode: from the
  // login it sets pitch, distance and yaw, from the others it keeps what the user has turned to.
  const float want[4][4][5] = {
      // to 0 (login): yaw unchanged
      {{0, 100, 1.3089970f, -1, 1}, {0, 100, 1.3089970f, -1, 1}, {0, 100, 1.3089970f, -1, 1},
       {0, 100, 1.3089970f, -1, 1}},
      // to 1
      {{0.0190058f, 120.00001f, 1.3089970f, -1, 0}, {0.0190058f, 120.00001f, 1.3089970f, -1, 0},
       {0.0190058f, 120.00001f, 1.3089970f, -1, 0}, {0.0190058f, 120.00001f, 1.3089970f, -1, 0}},
      // to 2
      {{0.0190058f, 85, 0.8726647f, 0, 0}, {0.0190058f, 85, 0.8726647f, 0, 0},
       {0.0190058f, 85, 0.8726647f, 0, 0}, {0.0190058f, 85, 0.8726647f, 0, 0}},
      // to 3: pitch, distance and yaw only from mode 0
      {{0.0190058f, 100, 1.3089970f, 0, 0}, {-1, -1, 1.3089970f, -1, 0},
       {-1, -1, 1.3089970f, -1, 0}, {-1, -1, 1.3089970f, -1, 0}},
  };
  for (uint32_t mode = 0; mode < 4; ++mode) {
    for (uint32_t previous = 0; previous < 4; ++previous) {
      UiPregameScene* s = S();
      // Written straight into the scene, so the message sees this previous mode without a real
      // change having run and moved the targets first.
      s->cameraMode = previous;
      float* targets[5] = {&s->pitch.target, &s->distance.target, &s->fov.target, &s->yaw.target,
                           &s->blend.target};
      for (int i = 0; i < 5; ++i) *targets[i] = mark[i];
      Send(UI_PREGAME_MSG_CAMERA_MODE, mode);
      EXPECT_EQ(s->cameraMode, mode);
      for (int i = 0; i < 5; ++i) {
        // -1 can mark an unchanged target because no target in the table really is -1. The marks
        // differ from all the wanted values, so a target that was written by mistake shows.
        const float expected = want[mode][previous][i] == -1 ? mark[i] : want[mode][previous][i];
        EXPECT_FLOAT_EQ(*targets[i], expected) << "mode " << mode << " from " << previous
                                               << " target " << i;
      }
    }
  }
}

TEST_F(UiPregame, DragWrapsYawBothWaysAndClampsPitch) {
  Create(0);
  UiPregameScene* s = S();
  FrameMsgMouse drag = {0, 0, 0, 0, 1, 4, 0};
  s->cameraMode = UI_PREGAME_CAMERA_SELECT;
  s->yaw.value = s->yaw.target = 3.1f;
  drag.x = 100;  // +0.1396 rad
  Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
  // 100 units at 0.0013962634 radians each (0.08 degrees) turn 3.1 into 3.2396, which is past pi,
  // so 2 pi comes off: -3.0436. The next drag goes the other way, from -3.3793 to 2.9039.
  EXPECT_NEAR(s->yaw.value, 3.1f + 0.13962634f - 2 * kPi, 1e-5f);
  // Value and target must wrap together. If only one did, the spring would swing the camera nearly
  // a full turn to catch up.
  EXPECT_NEAR(s->yaw.target, s->yaw.value, 1e-6f);
  drag.x = -200;
  s->yaw.value = s->yaw.target = -3.1f;
  Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
  EXPECT_NEAR(s->yaw.value, -3.1f - 0.27925268f + 2 * kPi, 1e-5f);
  drag.x = 0;
  // Large enough to run past either limit: dragging up stops at the maximum pitch and dragging
  // down at the minimum, again for value and target alike.
  drag.y = -1000;
  Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
  EXPECT_FLOAT_EQ(s->pitch.value, UI_PREGAME_PITCH_MAX);
  EXPECT_FLOAT_EQ(s->pitch.target, UI_PREGAME_PITCH_MAX);
  drag.y = 1000;
  Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
  EXPECT_FLOAT_EQ(s->pitch.value, UI_PREGAME_PITCH_MIN);
  // Mode 1 turns only; mode 0 not at all.
  s->cameraMode = UI_PREGAME_CAMERA_WIDE;
  s->pitch.value = 0.1f;
  drag.x = 10;
  drag.y = 10;
  s->yaw.value = 0;
  Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
  EXPECT_FLOAT_EQ(s->pitch.value, 0.1f);
  EXPECT_NEAR(s->yaw.value, 0.013962634f, 1e-6f);
  s->cameraMode = UI_PREGAME_CAMERA_LOGIN;
  // The same drag once more in the login mode: the yaw keeps the 0.0139626 that mode 1 gave it.
  Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
  EXPECT_NEAR(s->yaw.value, 0.013962634f, 1e-6f);
}

TEST_F(UiPregame, ZoomPerMode) {
  Create(0);
  UiPregameScene* s = S();
  FrameMsgMouse drag = {0, 0, 0, 0, 1, 2, 0};  // bit 2: zoom by -dy * 750
  struct Case {
    uint32_t mode;
    float dy, start, want;
  };
  // Traced through -dy * 750: in mode 2, -0.01 adds 7.5 to 100, and 0.01 takes 90 to 82.5, which
  // is held at 85. In mode 3 a whole unit runs into the limits, 250 outward and 85 inward. Modes 0
  // and 1 do not zoom by dragging.
  const Case cases[] = {{0, -0.01f, 100, 100}, {1, -0.01f, 100, 100}, {2, -0.01f, 100, 107.5f},
                        {3, -1, 100, 250},     {3, 1, 100, 85},         {2, 0.01f, 90, 85}};
  for (const Case& k : cases) {
    s->cameraMode = k.mode;
    s->distance.value = s->distance.target = k.start;
    drag.y = k.dy;
    Deliver(FRAME_MSG_MOUSE_MOVE_RELATIVE, &drag);
    EXPECT_FLOAT_EQ(s->distance.value, k.want) << "mode " << k.mode << " dy " << k.dy;
    EXPECT_FLOAT_EQ(s->distance.target, k.want);
  }
  // The wheel is refused in mode 0.
  s->cameraMode = UI_PREGAME_CAMERA_LOGIN;
  FrameMsgMouse wheel = {uint32_t(-120), 0, 0, 0, 1, 0, 0};
  Deliver(FRAME_MSG_MOUSE_WHEEL, &wheel);
  // 85 is what the last case left behind, so the wheel moved nothing.
  EXPECT_FLOAT_EQ(s->distance.value, 85);
}

// The login screen's drift wraps only past +pi.
TEST_F(UiPregame, YawDriftWrapsAtPlusPiOnly) {
  Create(7);
  UiPregameScene* s = S();
  // One second of drift is 0.01 radians. From pi - 0.005 that passes pi by 0.005 and wraps to -pi
  // + 0.005; from -pi - 0.5 it only moves on to -pi - 0.49, since there is no wrap at the lower
  // end.
  FrameMsgLayoutDone step = {1.0f};
  s->yaw.value = s->yaw.target = kPi - 0.005f;
  Deliver(FRAME_MSG_LAYOUT_DONE, &step);
  EXPECT_NEAR(s->yaw.value, -kPi + 0.005f, 1e-5f);
  s->yaw.value = s->yaw.target = -kPi - 0.5f;
  Deliver(FRAME_MSG_LAYOUT_DONE, &step);
  EXPECT_NEAR(s->yaw.value, -kPi - 0.49f, 1e-5f);
}

TEST_F(UiPregame, FramingFollowsTheMeasures) {
  Create(0);
  AddSlot(u"A", NewModel());
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"A");
  UiPregameScene* s = S();
  // A pair (0, 0) frames 70 units.
  EXPECT_EQ(s->measures[0], 70.0f);
  EXPECT_EQ(s->measures[1], 70.0f);
  EXPECT_EQ(s->measures[2], 70.0f);
  // A short character fits: half its height; a tall one does not: its height
  // less half the visible height.
  g_fakes.measurePair[0] = 1;
  g_fakes.measurePair[1] = 1;
  g_fakes.measureTotal = 1;
  UiPregameFrameCharacter(s, false);
  EXPECT_FLOAT_EQ(s->offset.target.x, 0);
  EXPECT_FLOAT_EQ(s->offset.target.y, 0.5f);
  g_fakes.measureTotal = 10000;
  UiPregameFrameCharacter(s, false);
  // Turns the framing around: for a tall character offset.y is the height less half the visible
  // height, so twice the difference gives back the visible height. It has to lie between the two
  // heights tried, as one fitted and the other did not.
  const float visible = 2 * (10000 - s->offset.target.y);
  EXPECT_GT(visible, 1);
  EXPECT_LT(visible, 10000);
  // Mode 1 frames the second height with 0.8 of the visible height.
  g_fakes.measurePair[1] = 10000;
  Send(UI_PREGAME_MSG_CAMERA_MODE, UI_PREGAME_CAMERA_WIDE);
  EXPECT_LT(s->offset.target.y, 10000);
  EXPECT_GT(s->offset.target.y, 5000);
  // Mode 0 frames the login screen.
  Send(UI_PREGAME_MSG_CAMERA_MODE, UI_PREGAME_CAMERA_LOGIN);
  EXPECT_FLOAT_EQ(s->offset.target.x, -50);
  EXPECT_FLOAT_EQ(s->offset.target.y, 75);
}

// Reads the position stored in the model itself, and not what the scene meant to set. The handle
// must be that of a live model.
Vec3 Position(HModel model) {
  const CModel* m = ModelFromHandle(model);
  return {m->m_position[0], m->m_position[1], m->m_position[2]};
}
Vec3 Forward(HModel model) {
  const CModel* m = ModelFromHandle(model);
  return {m->m_forward[0], m->m_forward[1], m->m_forward[2]};
}

// Writes the stage model (file 301007) with its action point at the position.
void WriteStage(float x, float y, float z) {
  MdlTestExpandedSkeleton skeleton = MdlModelFixture::Skeleton();
  // The position lies 4 bytes into the 24-byte point record as three floats. They are copied as
  // bit patterns, so an infinity arrives in the file unchanged. Call this before Create, because
  // the pregame loads the stage while it is created.
  std::array<uint8_t, 24> point = MdlTestActionPoint(36543);
  const uint32_t words[3] = {MdlTestBits(x), MdlTestBits(y), MdlTestBits(z)};
  memcpy(point.data() + 4, words, sizeof(words));
  skeleton.actionPoints.push_back(point);
  skeleton.bones[0].flags = 1u << MDL_BONE_ACTION_POINT_SHIFT;  // the bone carries the point
  // One material whose texture never arrives: the model builds.
  wchar texture[FILE_ID_MAX_PATH];
  FileIdToPath(0x900, texture);
  MdlModelFixture::WriteStream(
      301007, MDL_STREAM_EXPANDED,
      MdlModelFixture::Image(
          MdlTestBuildOneMaterialGeometry(MdlModelFixture::Geometry()),
          MdlModelFixture::Build(skeleton),
          {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
}

// A stage without its action point places the base at the origin facing +y,
// with no complaint about the direction.
TEST_F(UiPregame, StageWithoutActionPointFacesPlusY) {
  // The capture starts before Create because the models are placed during creation; a complaint
  // about the direction would come then.
  TestLogCapture log;
  Create(0);
  const Vec3 f = Forward(S()->models[UI_PREGAME_MODEL_BASE]);
  EXPECT_EQ(f.x, 0.0f);
  EXPECT_EQ(f.y, 1.0f);
  EXPECT_EQ(f.z, 0.0f);
  EXPECT_FALSE(log.Contains(u"Invalid forward"));
}

// Action points come from model files: a part that is not finite makes the
// position (or the heading) missing, logged once, and the defaults hold; a
// large finite heading still gives its direction.
TEST_F(UiPregame, MarkerAtTheCharactersActionPoint) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  LogMsgOnceForgetForTest();
  Create(0);
  AddSlot(u"A", NewModel());
  AddSlot(u"B", NewModel());
  struct Case {
    std::vector<float> positions, directions;
    Vec3 position, forward;
  };
  // Headings are flattened to the ground and brought to length 1: (-3, 0, 2) gives (-1, 0, 0).
  // Position and heading fail separately, so an infinite position falls back to (0, 0, -60) and
  // still keeps its heading. An infinite z spoils the heading although z is not used in it. 1e30
  // squared exceeds a float, yet the direction must survive.
  const Case cases[] = {
      {{}, {}, {0, 0, -60}, {0, 1, 0}},
      {{3, 4, 5}, {0, 0, -1}, {3, 4, 5}, {0, 1, 0}},  // straight down: no heading
      {{3, 4, 5}, {0, 2, 7}, {3, 4, 5}, {0, 1, 0}},
      {{1, 1, 1}, {-3, 0, 2}, {1, 1, 1}, {-1, 0, 0}},
      {{inf, 4, 5}, {-3, 0, 2}, {0, 0, -60}, {-1, 0, 0}},
      {{3, nan, 5}, {}, {0, 0, -60}, {0, 1, 0}},
      {{3, 4, -inf}, {0, 2, 7}, {0, 0, -60}, {0, 1, 0}},
      {{3, 4, 5}, {inf, 0, 0}, {3, 4, 5}, {0, 1, 0}},
      {{3, 4, 5}, {-3, nan, 0}, {3, 4, 5}, {0, 1, 0}},
      {{3, 4, 5}, {1, 2, inf}, {3, 4, 5}, {0, 1, 0}},
      {{1, 1, 1}, {1e30f, 0, 0}, {1, 1, 1}, {1, 0, 0}},
  };
  TestLogCapture log;
  for (const Case& k : cases) {
    g_fakes.markerPositions = k.positions;
    g_fakes.markerDirections = k.directions;
    // The marker is placed again when the selection changes, so each case selects the other of the
    // two slots. The first one takes A, as nothing is selected yet.
    NotifyName(UI_CH_SELECT_NOTIFY_SELECT, S()->selected == 0 ? u"B" : u"A");
    const Vec3 p = Position(S()->models[UI_PREGAME_MODEL_MARKER]);
    const Vec3 f = Forward(S()->models[UI_PREGAME_MODEL_MARKER]);
    EXPECT_EQ((std::vector<float>{p.x, p.y, p.z, f.x, f.y, f.z}),
              (std::vector<float>{k.position.x, k.position.y, k.position.z, k.forward.x,
                                  k.forward.y, k.forward.z}))
        << &k - cases;
  }
  // Three cases have a bad position and three a bad heading; each kind is logged at its first case
  // only.
  EXPECT_EQ(LogCount(log, u"position that is not finite"), 1u);
  EXPECT_EQ(LogCount(log, u"direction that is not finite"), 1u);
  EXPECT_FALSE(log.Contains(u"Invalid forward"));
}

// A stage whose action point is not finite keeps the default stage point: the
// base, the characters and the camera stay where numbers are.
TEST_F(UiPregame, NonFiniteStagePointCountsAsMissing) {
  // Only x is infinite, but the whole point is refused: y must come out as 0 and not as 20.
  WriteStage(std::numeric_limits<float>::infinity(), 20, 0);
  LogMsgOnceForgetForTest();
  TestLogCapture log;
  Create(0);
  // Makes sure the stage was really loaded; otherwise the default point could come from a missing
  // model and the test would prove nothing about the bad number.
  ASSERT_EQ(ModelIsLoaded(S()->models[UI_PREGAME_MODEL_STAGE]), 1u);
  EXPECT_EQ((std::vector<float>{S()->stagePoint.x, S()->stagePoint.y, S()->stagePoint.z}),
            (std::vector<float>{0, 0, 0}));
  const Vec3 base = Position(S()->models[UI_PREGAME_MODEL_BASE]);
  EXPECT_EQ((std::vector<float>{base.x, base.y, base.z}), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(LogCount(log, u"position that is not finite"), 1u);
  AddSlot(u"A", NewModel());
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"A");
  // Lets the camera's springs move for a step, so both sets are checked below: the moving values
  // and the targets they run to.
  Step(0.1f);
  for (bool fromTargets : {false, true}) {
    Vec3 eye, target;
    UiPregameComputeEyeTarget(S(), fromTargets, &eye, &target);
    for (float v : {eye.x, eye.y, eye.z, target.x, target.y, target.z})
      EXPECT_TRUE(std::isfinite(v)) << fromTargets;
  }
}

// The file is the one that Create requests for download. While it is missing, the steps stay
// silent; the first look after its arrival plays it, and the 3 seconds after that show that the
// look has stopped and the sound is not started twice.
TEST_F(UiPregame, SecondSoundWaitsForItsFile) {
  Create(7);
  g_fakes.Take();
  const std::string play = "SndPlay " + Path(134812) + " 67";
  Step(0.01f);
  Step(1.0f);
  EXPECT_EQ(g_fakes.Take({"SndPlay"}), std::vector<std::string>{});
  g_fakes.present.insert(134812);
  Step(1.0f);
  EXPECT_EQ(g_fakes.Take({"SndPlay"}), std::vector<std::string>{play});
  Step(3.0f);
  EXPECT_EQ(g_fakes.Take({"SndPlay"}), std::vector<std::string>{});
}

TEST_F(UiPregame, DrawRendersTheSceneThroughPostProcessing) {
  Create(0);
  AddSlot(u"A", NewModel());
  g_fakes.Take();
  FrameMsgDraw draw = {{0, 0, 1, 1}, 0.016f};
  Deliver(FRAME_MSG_DRAW, &draw);
  // A is in a slot but not selected. The filter includes "m1" to show that such a character is not
  // drawn: only the listener and the render call appear, the listener first.
  std::vector<std::string> calls = g_fakes.Take({"PostProcRender", "SndSetListener", "m1"});
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "SndSetListener");
  // The mirror has no texture: its list stays empty; the clear colour is the fog's.
  EXPECT_EQ(calls[1].substr(calls[1].size() - 15), " 0 1 4279309603");
  // Selecting A is all that changes before the second draw, and now its model is asked for its
  // parts.
  NotifyName(UI_CH_SELECT_NOTIFY_SELECT, u"A");
  Deliver(FRAME_MSG_DRAW, &draw);
  EXPECT_EQ(g_fakes.Take({"m1 Collect"}), std::vector<std::string>{"m1 CollectModels"});
}

// The stage's action point gives the stage point: the base stands there, and
// so do the characters.
TEST_F(UiPregame, StageActionPointPlacesTheBaseAndTheCharacters) {
  // The point differs from the default of (0, 0, 0), so a value that was not read from the model
  // would show. The facing is still +y.
  WriteStage(10, 20, 0);
  Create(0);
  EXPECT_EQ(ModelIsLoaded(S()->models[UI_PREGAME_MODEL_STAGE]), 1u);
  EXPECT_EQ((std::vector<float>{S()->stagePoint.x, S()->stagePoint.y, S()->stagePoint.z}),
            (std::vector<float>{10, 20, 0}));
  EXPECT_EQ((std::vector<float>{S()->stageFacing.x, S()->stageFacing.y, S()->stageFacing.z}),
            (std::vector<float>{0, 1, 0}));
  const Vec3 base = Position(S()->models[UI_PREGAME_MODEL_BASE]);
  EXPECT_EQ((std::vector<float>{base.x, base.y, base.z}), (std::vector<float>{10, 20, 0}));
  g_fakes.Take();
  AddSlot(u"A", NewModel());
  // A character added later is placed from the same stage point and facing as the base, so all of
  // them stand at (10, 20, 0).
  EXPECT_EQ(g_fakes.Take({"m1 SetPlacement"}),
            (std::vector<std::string>{"m1 SetPlacement 10.000000 20.000000 0.000000 / 0.000000 "
                                      "1.000000 0.000000"}));
}

}  // namespace
