// The pregame frame and its scene on a recording graphics device, with
// recording forms of its neighbours (uipregame_testfakes.h): the sub-states,
// the child notifications, the character slots, the deferred parts, the
// creation slot, and the camera's framings and input.
#include "krz/ui/uipregame.h"

#include <gtest/gtest.h>

#include <cmath>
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
#include "engine/model/mdlobject.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uipregame_internal.h"
#include "krz/ui/uipregame_testfakes.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t NONE = UI_PREGAME_NONE;
constexpr float kPi = std::numbers::pi_v<float>;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      g_fakes.calls.push_back("notify " + std::to_string(n->code) + " " +
                              std::to_string(n->value1));
      return 0;
    }
    case UI_MSG_GET_STATE:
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

std::string Path(uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  std::string out;
  for (const wchar* p = path; *p; ++p) out += char(*p);
  return out;
}

class UiPregame : public CtlFixture {
 protected:
  void SetUp() override {
    // Models are read by file id from the default archive: an empty one (each
    // scene model is missing and draws a placeholder).
    static int s_count = 0;
    const std::string dir = TestMakeDir("uipregame" + std::to_string(++s_count));
    unsigned error = 0;
    m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    CtlFixture::SetUp();
    // Time moves only by the steps a test takes.
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    g_fakes.Reset();
    UiPregameSetHasFileForTest([](uint32_t id) { return g_fakes.present.count(id) != 0; });
    m_handles = HandleLiveCount();
    m_liveModels = ModelGetLiveCount();
    m_game = Placed("game", 0, 0, 1024, 768, 0, 0, GameProc);
    FrameRegisterMessage(m_game, UI_MSG_GET_STATE);
    FrameRegisterMessage(m_game, UI_MSG_RETURN_TO_LOGIN);
  }
  void TearDown() override {
    if (m_pregame && FrameIsValid(m_pregame)) FrameDestroy(m_pregame);
    EXPECT_EQ(UiPregameGetScene(), nullptr);
    // Every model the test made is back to the test's own reference.
    for (UiChModel* model : m_models) {
      EXPECT_EQ(model->GetRefCount(), 1u);
      model->Release();
    }
    EXPECT_EQ(g_fakes.liveModels, 0);
    EXPECT_EQ(ModelGetLiveCount(), m_liveModels);
    FrameDestroy(m_game);
    FrameReleaseIds();
    EXPECT_EQ(HandleLiveCount(), m_handles);
    UiPregameSetHasFileForTest(nullptr);
    GrDeviceFlush(m_device);
    CtlFixture::TearDown();
    TimeUseOsClock();
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }

  FrameId Create(uintptr_t param) {
    m_pregame = FrameCreate(m_game, FRAME_STYLE_PARENT_CLIENT, 5, UiPregameFrameProc, param,
                            nullptr);
    Update();
    return m_pregame;
  }
  uint32_t State() {
    uint32_t state = 0;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_GET_STATE, nullptr, &state);
    return state;
  }
  FrameId Child(int32_t code) { return FrameGetChild(m_pregame, code); }
  unsigned ChildrenOfCode(int32_t code) {
    unsigned n = 0;
    for (FrameId c = FrameGetRelative(m_pregame, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_pregame, FRAME_REL_NEXT_SIBLING, c))
      n += FrameGetChildCode(c) == code && !FrameIsDestroying(c);
    return n;
  }
  void Notify(int32_t code, uint32_t notification, uintptr_t value = 0) {
    ASSERT_TRUE(Child(code));
    FrameNotifyParent(Child(code), notification, value, 0);
  }
  uintptr_t Send(uint32_t msg, uintptr_t param = 0, void* reply = nullptr) {
    return FrameSendMessage(m_pregame, msg, reinterpret_cast<void*>(param), reply);
  }
  UiChModel* NewModel() {
    auto* model = new UiChModel;
    model->AddRef();
    m_models.push_back(model);
    return model;
  }
  // A character-list entry whose summary holds the test layout's words (none:
  // a summary that fails).
  void AddSlot(const std::u16string& name, UiChModel* model, std::vector<uint32_t> words = {}) {
    uint8_t entry[UI_CH_ENTRY_BYTES] = {};
    const uint32_t count = uint32_t(words.size() * 4);
    memcpy(entry + UI_CH_ENTRY_SUMMARY_COUNT, &count, 4);
    memcpy(entry + UI_CH_ENTRY_NAME, name.c_str(), std::min<size_t>(name.size(), 20) * 2);
    memcpy(entry + UI_CH_ENTRY_SUMMARY, words.data(), std::min<size_t>(count, 64));
    UiChSelectSlotRecord record = {entry, model};
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_ADD_SLOT,
           reinterpret_cast<uintptr_t>(&record));
  }
  void AddEmptySlot() {
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, UI_CH_SELECT_NOTIFY_ADD_SLOT, 0);
  }
  void NotifyName(uint32_t code, const char16_t* name) {
    Notify(UI_PREGAME_CHILD_CHAR_SELECT, code, reinterpret_cast<uintptr_t>(name));
  }
  UiPregameScene* S() { return UiPregameGetScene(); }
  std::u16string SlotName(unsigned i) { return S()->charSlots[i].name; }

  HArchive m_archive = nullptr;
  FrameId m_game = 0;
  FrameId m_pregame = 0;
  std::vector<UiChModel*> m_models;
  uint32_t m_handles = 0;
  unsigned m_liveModels = 0;
};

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

}  // namespace
