// The client's handlers against recording fakes of the subsystems not built
// yet (UI entry layer, sound, models, composites): the active state and frame
// cap, the login record and the shutdown handler's guarded order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exe.h"
#include "engine/event/event.h"
#include "engine/model/model.h"
#include "engine/sound/sound.h"
#include "krz/composite/composite.h"
#include "krz/main/client.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prtest_util.h"

namespace {
std::vector<std::string> s_calls;
void Call(const std::string& what) { s_calls.push_back(what); }
}  // namespace

// --- recording fakes
bool UiCreateDevice(const UiLoginRecord*) {
  Call("UiCreateDevice");
  return false;
}
const UiLoginRecord* UiGetLoginRecord() { return nullptr; }
void UiStart() { Call("UiStart"); }
void UiShutdown() { Call("UiShutdown"); }
void UiSetFrameRateLimit(uint32_t request) { Call("UiSetFrameRateLimit " + std::to_string(request)); }
void SndSetDeviceType(uint32_t type) { Call("SndSetDeviceType " + std::to_string(type)); }
uint32_t SndGetDeviceType() { return 0; }
void SndSetParam(uint32_t, uint32_t) { Call("SndSetParam"); }
uint32_t SndGetParam(uint32_t) { return 0; }
void SndLoadCategories(const wchar*) { Call("SndLoadCategories"); }
void SndLoadRoomEffects(const wchar*) { Call("SndLoadRoomEffects"); }
void SndInit(uint32_t) { Call("SndInit"); }
void SndSetActive(uint32_t active) { Call("SndSetActive " + std::to_string(active)); }
uint32_t SndIsActive() { return 0; }
void SndShutdown() { Call("SndShutdown"); }
void ModelSetKeepUnusedData(uint32_t) { Call("ModelSetKeepUnusedData"); }
uint32_t ModelGetKeepUnusedData() { return 0; }
void ModelSetFullDetailForced(uint32_t) { Call("ModelSetFullDetailForced"); }
bool ModelIsFullDetailForced() { return false; }
void ModelSetImpostorsSuppressed(uint32_t) { Call("ModelSetImpostorsSuppressed"); }
bool ModelAreImpostorsSuppressed() { return false; }
void ModelShutdown() { Call("ModelShutdown"); }
void CompositeInitialize() { Call("CompositeInitialize"); }
void CompositeShutdown() { Call("CompositeShutdown"); }

namespace {

TEST(ClientActive, FocusSwitchesAndTicksReapplyTheCap) {
  s_calls.clear();
  ClientOnFocusGained(nullptr, nullptr);
  ClientOnFocusGained(nullptr, nullptr);  // already active: nothing
  ClientOnTick(nullptr, nullptr);
  ClientOnFocusLost(nullptr, nullptr);
  ClientOnFocusLost(nullptr, nullptr);
  ClientOnTick(nullptr, nullptr);
  std::vector<std::string> want = {"SndSetActive 1",        "UiSetFrameRateLimit 0",
                                   "UiSetFrameRateLimit 0", "SndSetActive 0",
                                   "UiSetFrameRateLimit 60", "UiSetFrameRateLimit 60"};
  EXPECT_EQ(s_calls, want);
}

TEST(ClientActive, ActivationWithoutAFullScreenDeviceChangesNothing) {
  s_calls.clear();
  ClientOnFocusLost(nullptr, nullptr);
  s_calls.clear();
  uint32_t flag = 1;
  EventInfo info = {EVENT_MODE_LIVE, 0, sizeof(flag), nullptr, nullptr};
  ClientOnAppActivate(&info, &flag);
  EXPECT_TRUE(s_calls.empty());
  EXPECT_EQ(ClientIsActive(), 0u);
}

// Runs the shutdown handler on an interactive context, where it always runs.
void ShutdownInContext(const EventInfo*, const void*) {
  ClientOnShutdown(nullptr, nullptr);
  EventQuit();
}

TEST(ClientShutdownHandler, AfterAStartThatNeverConnectedOnlyTheAlwaysStepsRun) {
  // No create handler ran: no UI, connections or composites to undo.
  s_calls.clear();
  EventContextCreate(ShutdownInContext, 0, nullptr, nullptr);
  ExeWaitForQuit();
  std::vector<std::string> want = {"ModelShutdown", "SndShutdown"};
  EXPECT_EQ(s_calls, want);
}

TEST(ClientLoginRecordTest, OptionsOverridePreferencesAndEmptyOptionsFallBack) {
  PrefTestInstall();
  PrefInitialize();
  PrefSetString(0, u"saved@example.test");
  PrefSetString(2, u"Saved Name");
  struct Case {
    const char16_t* email;
    const char16_t* character;
    const char16_t* password;
    const char16_t* wantEmail;
    const char16_t* wantName;
  } cases[] = {
      {u"given@example.test", u"Given", u"secret", u"given@example.test", u"Given"},
      {u"", u"", u"", u"saved@example.test", u"Saved Name"},
  };
  for (const Case& c : cases) {
    ParamSetString(PARAM_STRING_EMAIL, c.email);
    ParamSetString(PARAM_STRING_CHARACTER, c.character);
    ParamSetString(PARAM_STRING_PASSWORD, c.password);
    ClientLoginRecord record;
    ClientInitLoginRecord(&record);
    EXPECT_EQ(std::u16string(record.email), c.wantEmail);
    EXPECT_EQ(std::u16string(record.securityCharacterName), c.wantName);
    EXPECT_EQ(std::u16string(record.password), c.password);  // no fallback
    EXPECT_EQ(record.flags, 0u);
  }
  // Every preference field, and the safe video mode from the key state.
  PrefSetValue(39, 77);  // VolMaster
  PrefSetValue(19, 2);   // SoundQuality
  ClientSetKeyStateProc([](uint32_t) { return true; });
  ClientLoginRecord record;
  ClientInitLoginRecord(&record);
  EXPECT_EQ(record.safeVideoMode, 1u);
  EXPECT_EQ(record.volMaster, 77u);
  EXPECT_EQ(record.soundQuality, 2u);
  EXPECT_EQ(record.volMusic, PrefGetValue(27));
  EXPECT_EQ(record.textureLod, PrefGetValue(22));
  EXPECT_EQ(record.shadowQuality, PrefGetEnum(4));
  ClientSetKeyStateProc([](uint32_t key) { return key != 1; });  // no Ctrl
  ClientInitLoginRecord(&record);
  EXPECT_EQ(record.safeVideoMode, 0u);
  ClientSetKeyStateProc(nullptr);
  PrefShutdown();
  PrefTestCloseArchive();
}

}  // namespace
