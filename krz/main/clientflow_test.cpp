// The client's start routine and handlers against recording fakes: the
// subsystems not built yet (UI entry layer, sound, models, composites) are
// replaced at link time, the landed modules the start drives through the call
// table. The start order and its early ends, the create handler's order and
// arguments, the active state and frame cap, the login record and the shutdown
// handler's guarded order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/event/eventpriv.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/dx9/dx9.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "platform/window/sdl/windowsdl.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/model.h"
#include "engine/sound/sound.h"
#include "krz/composite/composite.h"
#include "krz/main/client.h"
#include "krz/main/clientcalls.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prtest_util.h"
#include "platform/window/window.h"
#include "testing/testdir.h"

namespace {
// Handlers run on the event system's own threads while the test body waits or reads on another, so
// Call, Calls and ClearCalls all take this lock. The two ClientActive tests read s_calls directly,
// which works because they call the handlers on their own thread.
std::mutex s_callLock;
std::vector<std::string> s_calls;
void Call(const std::string& what) {
  std::lock_guard<std::mutex> lock(s_callLock);
  s_calls.push_back(what);
}
// Returns a copy made under the lock, so a test compares a fixed snapshot even if a context thread
// could still be recording.
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(s_callLock);
  return s_calls;
}
void ClearCalls() {
  std::lock_guard<std::mutex> lock(s_callLock);
  s_calls.clear();
}
std::string Utf8(const wchar* text) {
  char out[512];
  StrToUtf8(out, text, sizeof(out));
  return out;
}
// What the fakes answer.
bool s_uiCreated = false;
// Written by the UiCreateDevice fake on the context's thread and read by the test without a lock.
// That is sound only once the wait for EventSchedulerContextCount to reach zero is over.
std::string s_uiPassword;
}  // namespace

// --- recording fakes of the UI's start calls (link time)
// The device step ends the context (its quit event follows) whatever it
// answers, so that the start routine returns after it.
bool UiCreateDevice(const UiLoginRecord* record) {
  Call("UiCreateDevice");
  // The password is copied out at the moment of the call, because the create handler has cleared
  // the record's copy by the time it returns.
  char password[64];
  StrToUtf8(password, record->password, sizeof(password));
  s_uiPassword = password;
  // This is the real EventQuit, not the entry of the call table, so no "EventQuit" line is
  // recorded here. That is why the "device refused" list goes from "UiCreateDevice" straight to
  // the shutdown calls, while the other refusals show "EventQuit".
  EventQuit();
  return s_uiCreated;
}
const UiLoginRecord* UiGetLoginRecord() { return nullptr; }
void UiStart() { Call("UiStart"); }
void UiShutdown() { Call("UiShutdown"); }
void UiSetFrameRateLimit(uint32_t request) { Call("UiSetFrameRateLimit " + std::to_string(request)); }
void SndSetDeviceType(uint32_t type) { Call("SndSetDeviceType " + std::to_string(type)); }
uint32_t SndGetDeviceType() { return 0; }
int32_t SndSetParam(uint32_t, int32_t value) {
  Call("SndSetParam");
  return value;
}
uint32_t SndGetParam(uint32_t) { return 0; }
void SndLoadCategories(const wchar* path) { Call("SndLoadCategories " + Utf8(path)); }
uint32_t SndLoadRoomEffects(const wchar* path) {
  Call("SndLoadRoomEffects " + Utf8(path));
  return 0;
}
void SndSetMapCalls(SndMapIsCreatedFn isCreated, SndMapQuerySightFn) {
  // The suffix shows that a map callback was really passed. The create handler test expects
  // "SndSetMapCalls map", so handing over null would fail the comparison.
  Call(std::string("SndSetMapCalls") + (isCreated ? " map" : ""));
}
void SndInit(uint32_t device) { Call("SndInit " + std::to_string(device)); }
void SndSetActive(uint32_t active) { Call("SndSetActive " + std::to_string(active)); }
uint32_t SndGetActive() { return 0; }
void SndShutdown() { Call("SndShutdown"); }
void ModelSetKeepUnusedData(uint32_t keep) { Call("ModelSetKeepUnusedData " + std::to_string(keep)); }
uint32_t ModelGetKeepUnusedData() { return 0; }
void ModelSetFullDetailForced(uint32_t) { Call("ModelSetFullDetailForced"); }
bool ModelIsFullDetailForced() { return false; }
void ModelSetImpostorsSuppressed(uint32_t) { Call("ModelSetImpostorsSuppressed"); }
bool ModelAreImpostorsSuppressed() { return false; }
void ModelShutdown() { Call("ModelShutdown"); }
// The map (linked through the download's map expansion) switches the models'
// material mode. The real model module is linked too (the zones' models); these
// definitions come first and win (see CMakeLists.txt).
void ModelSetMaterialMode(uint32_t) {}
uint32_t ModelGetMaterialMode() { return 0; }
// Declared here and defined further down, because the body reads s_steer. The definition has to
// sit outside the unnamed namespace, or it would be a different function from the one the client
// links against.
bool CompositeInitialize();
void CompositeShutdown() { Call("CompositeShutdown"); }

namespace {

// --- the recording call table

// What the recorders answer, and what they saw besides the calls.
struct Steer {
  std::vector<unsigned> parsedFlags;  // the options ParamParse "finds"
  bool installOk = true;
  bool archiveOk = true;
  bool downloadOk = true;
  bool gcOk = true;
  bool compositeOk = true;  // what CompositeInitialize answers
  // Stays false for tests that call ClientStart on the test's own thread, where no context exists
  // to quit. RunContext sets it to true, since there a refused step must really end the context or
  // the wait for it would run out.
  bool realQuit = false;  // EventQuit also quits (inside a context)
  // The default 3 counts as in range, so the create handler does not write it back. The values -1
  // and 7 used further down do cause a write.
  int32_t territory = 3;
  // A fixed time makes the random seeds predictable. CreateToDownload repeats the same constant to
  // work out the expected "RandomSeed" line, so the two must be changed together.
  uint64_t fileTime = 0x0123456789ABCDEFull;
  bool clockAtDownload = false;
  std::vector<uint8_t> createData;  // what EventContextCreate was handed
  HWindow leftOpen = nullptr;       // a window DownloadOpenArchive leaves open
} s_steer;
}  // namespace
bool CompositeInitialize() {
  Call("CompositeInitialize");
  return s_steer.compositeOk;
}
namespace {
// Set in SetUp and compared in the DownloadCloseSplash recorder, which marks a call from this
// thread with a longer text. The expected lists hold the plain text, so closing the splash on the
// main thread makes them differ.
std::thread::id s_mainThread;
// Only its address matters: LogQueueCreate hands it out as a LogQueue pointer and LogQueueDestroy
// compares against it. Nothing may use it as a real queue.
int s_logReader;  // stands for the log queue reader

// Option flags live in the parameter module and outlast a test. SetUp, TearDown and several case
// loops clear exactly this list, so a flag that a new test sets has to be added here or it leaks
// into the tests after it.
const unsigned kOptionFlags[] = {PARAM_FLAG_EXIT,   PARAM_FLAG_DIAG,     PARAM_FLAG_MCE,
                                 PARAM_FLAG_IMAGE,  PARAM_FLAG_UPDATE,   PARAM_FLAG_REPAIR,
                                 PARAM_FLAG_FQDN,   PARAM_FLAG_LODFULL,  PARAM_FLAG_NOSOUND,
                                 PARAM_FLAG_MUTE,   PARAM_FLAG_SNDFASTBUF};

// Starts from the real table and replaces entries one by one, so an entry not assigned below still
// calls the real function. The lambdas capture nothing; what they answer and what they observe
// goes through s_steer.
ClientCalls Recording() {
  ClientCalls c = ClientRealCalls();
  c.PathSetCurrentToProgramDir = [] { Call("PathSetCurrentToProgramDir"); };
  c.UrlSetLanguage = [](int) { Call("UrlSetLanguage"); };
  c.ErrSetDialogText = [](unsigned i, const char*) { Call("ErrSetDialogText " + std::to_string(i)); };
  c.LogQueueCreate = [](uint32_t flags) {
    Call("LogQueueCreate " + std::to_string(flags));
    return reinterpret_cast<LogQueue*>(&s_logReader);
  };
  c.ThreadWatchdogStart = [](uint32_t on, uint32_t off) {
    Call("ThreadWatchdogStart " + std::to_string(on) + " " + std::to_string(off));
  };
  c.ClientLoadProgramSettings = [] {
    Call("ClientLoadProgramSettings");
    return 0u;
  };
  c.ParamParse = [] {
    Call("ParamParse");
    // The flags are set in the real parameter module, as a parsed command line would do, so the
    // code after the parse finds them by its normal lookups.
    for (unsigned f : s_steer.parsedFlags) ParamSetFlag(f, 1);
  };
  c.InstallInit = [](const char* const*, const uint8_t*) { Call("InstallInit"); };
  c.InstallGetUserDataPath = [](wchar* out, unsigned chars) {
    Call("InstallGetUserDataPath");
    // This fixed folder is where the expected "DataDirSet \data" and "DiagRun
    // \data\NetworkDiag.log" lines come from.
    StrCopy(out, u"\\data", chars);
  };
  c.DataDirSet = [](const wchar* path) { Call("DataDirSet " + Utf8(path)); };
  c.DiagRun = [](const wchar* path) {
    Call("DiagRun " + Utf8(path));
    return 0;
  };
  c.ClientCheckInstall = [] {
    Call("ClientCheckInstall");
    return s_steer.installOk;
  };
  c.GcApiSetAuthServer = [](const wchar* text) {
    Call("GcApiSetAuthServer " + Utf8(text));
    return true;
  };
  c.DownloadInitialize = [](bool on) { Call("DownloadInitialize " + std::to_string(on)); };
  c.DownloadOpenArchive = [] {
    Call("DownloadOpenArchive");
    // The window is made on whichever thread runs ClientStart, and at most once, since leftOpen
    // then holds its handle. The environment variable carries the request into the child process
    // in which the death test runs the start.
    if (s_steer.leftOpen == nullptr && getenv("KRZ_TEST_LEAVE_WINDOW")) {
      WinCreateInfo info;
      info.title = u"Left open";
      info.proc = WinDefWindowProc;
      s_steer.leftOpen = WinCreate(info);
    }
    return s_steer.archiveOk;
  };
  c.PrefInitialize = [] { Call("PrefInitialize"); };
  c.EventContextCreate = [](EventHandler, uint32_t bytes, const void* data, const wchar*) {
    Call("EventContextCreate");
    auto* p = static_cast<const uint8_t*>(data);
    // Copies the bytes while the caller's record is still valid, and starts no context. A
    // ClientStart under this table therefore ends here, and the test can inspect the record at
    // leisure.
    s_steer.createData.assign(p, p + bytes);
  };
  c.EventQuit = [] {
    Call("EventQuit");
    if (s_steer.realQuit) EventQuit();
  };
  c.EventHandlerRegister = [](unsigned id, EventHandler handler, int32_t priority) {
    Call("EventHandlerRegister " + std::to_string(id) + " " + std::to_string(priority));
    // Registers for real after recording. Without this the quit event would not reach the client's
    // shutdown handler, and the second half of each create handler list would be missing.
    EventHandlerRegister(id, handler, priority);
  };
  c.EventSetFrameRate = [](uint32_t fps) {
    Call("EventSetFrameRate " + std::to_string(fps));
    EventSetFrameRate(fps);
  };
  c.TimeGetFileTime = [] {
    Call("TimeGetFileTime");
    return s_steer.fileTime;
  };
  c.RandomSeed = [](uint32_t a, uint32_t b) {
    Call("RandomSeed " + std::to_string(a) + " " + std::to_string(b));
  };
  c.TextSetSecureStrings = [](uint32_t count, const uint32_t*) {
    Call("TextSetSecureStrings " + std::to_string(count));
  };
  c.InstallGetTerritory = [] {
    Call("InstallGetTerritory");
    return s_steer.territory;
  };
  c.InstallSetTerritory = [](int32_t t) { Call("InstallSetTerritory " + std::to_string(t)); };
  c.DownloadStart = [](bool install, bool image, bool disc, unsigned run, unsigned fqdn) {
    // The interactive context's clock runs before the download starts.
    auto* clock = static_cast<TimeContextClock*>(PropGet(PROP_SLOT_TIME));
    s_steer.clockAtDownload = clock && clock->realTime;
    // The five arguments are joined as digits in the order install, image, disc, run, fqdn. With
    // PARAM_FLAG_IMAGE and PARAM_FLAG_UPDATE set the expected text is "11100"; with
    // PARAM_FLAG_REPAIR and PARAM_FLAG_FQDN it is "10101".
    Call("DownloadStart " + std::to_string(install) + std::to_string(image) +
         std::to_string(disc) + std::to_string(run) + std::to_string(fqdn));
    return s_steer.downloadOk;
  };
  c.FcGetServerPort = [] {
    Call("FcGetServerPort");
    // The value comes back in "GcApiInitialize 6119", which proves that the port asked for here is
    // the one passed on.
    return 6119u;
  };
  c.GcApiInitialize = [](uint32_t port) {
    Call("GcApiInitialize " + std::to_string(port));
    return s_steer.gcOk;
  };
  // Answers false in each test and records nothing. The expected lists still contain GcApiShutdown
  // after a successful GcApiInitialize and lack it after a refused one, so the shutdown handler
  // cannot be relying on this answer.
  c.GcApiIsInitialized = [] { return false; };
  c.DownloadCloseSplash = [] {
    Call(std::this_thread::get_id() == s_mainThread ? "DownloadCloseSplash on the main thread"
                                                    : "DownloadCloseSplash");
  };
  // Only records. The real preferences stay loaded after a context has ended, which
  // CreateToDownload needs when it reads a preference after RunContext; TearDown does the real
  // PrefShutdown.
  c.PrefShutdown = [] { Call("PrefShutdown"); };
  c.AgentRemoveAll = [](uint32_t flush) { Call("AgentRemoveAll " + std::to_string(flush)); };
  c.GcApiShutdown = [] { Call("GcApiShutdown"); };
  c.DownloadShutdown = [] { Call("DownloadShutdown"); };
  c.LogQueueDestroy = [](LogQueue* reader) {
    Call(reader == reinterpret_cast<LogQueue*>(&s_logReader) ? "LogQueueDestroy"
                                                              : "LogQueueDestroy (another)");
  };
  c.OsRelaunchMediaCenter = [] { Call("OsRelaunchMediaCenter"); };
  c.InstallRunPending = [] { Call("InstallRunPending"); };
  return c;
}

using CallList = std::vector<std::string>;
CallList Join(std::initializer_list<CallList> parts) {
  CallList all;
  for (const CallList& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The start up to the option parse.
CallList StartToParse() {
  CallList c = {"PathSetCurrentToProgramDir", "UrlSetLanguage"};
  // Only the index of each text is recorded, so the lists check that ten texts are set in order
  // from 0 to 9, not what they say.
  for (unsigned i = 0; i < 10; ++i) c.push_back("ErrSetDialogText " + std::to_string(i));
  CallList rest = {"LogQueueCreate 0", "ThreadWatchdogStart 1 0", "ClientLoadProgramSettings",
                 "ParamParse"};
  c.insert(c.end(), rest.begin(), rest.end());
  return c;
}
const CallList kToDataFolder = {"InstallInit", "InstallGetUserDataPath", "DataDirSet \\data"};

// Gives each test default preferences, cleared options, a default s_steer and the recording table,
// then takes the table and options away again. s_uiCreated, s_uiPassword and the password option
// are not reset here, so a test that changes them has to put them back or clear them itself.
class ClientFlow : public testing::Test {
 protected:
  void SetUp() override {
    s_mainThread = std::this_thread::get_id();
    s_steer = Steer{};
    for (unsigned f : kOptionFlags) ParamSetFlag(f, 0);
    ParamSetString(PARAM_STRING_AUTHSRV, u"");
    // Preferences with their defaults; the test module context goes at once,
    // since the scheduler counts it as a context and the tests run their own.
    PrefTestInstall();
    PrefInitialize();
    PrefTestCloseArchive();
    ClientCalls calls = Recording();
    ClientSetCalls(&calls);
    ClearCalls();
  }
  void TearDown() override {
    ClientSetCalls(nullptr);
    for (unsigned f : kOptionFlags) ParamSetFlag(f, 0);
    PrefShutdown();
  }
  // Runs the create handler on a new interactive context with a record and
  // waits until the context is gone.
  static void RunContext(const ClientLoginRecord& record) {
    // The handler's own quit has to work here, because nothing else would end a context whose
    // start is refused.
    s_steer.realQuit = true;
    std::thread([&] {
      EventContextCreate(ClientOnContextCreate, sizeof(record), &record, nullptr);
    }).join();
    // Joining the thread only shows that the context was created; its handlers run on afterwards.
    // The loop polls up to 20000 times with a 1 ms sleep, so a context that never ends fails the
    // test after at least 20 seconds instead of hanging it.
    for (int i = 0; i < 20000 && EventSchedulerContextCount(); ++i) ThreadSleep(1);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller still
    // goes on to compare its lists.
    ASSERT_EQ(EventSchedulerContextCount(), 0u);
    // Done only after the count has reached zero. It readies the scheduler for the next context,
    // which matters to the tests that call RunContext in a loop.
    EventSchedulerResetForTest();
  }
};

// --- the start routine

TEST_F(ClientFlow, StartRunsInOrderAndEachEarlyEndUndoesOnlyWhatWasDone) {
  const CallList toCheck = Join({StartToParse(), kToDataFolder, {"ClientCheckInstall"}});
  const CallList toArchive =
      Join({toCheck, {"DownloadInitialize 1", "DownloadOpenArchive"}});
  // The shutdown lists mirror how far the start came: DownloadShutdown is expected exactly in the
  // cases that reached DownloadInitialize, even when the archive was then refused. The "exit" case
  // also sets PARAM_FLAG_DIAG, yet expects neither InstallInit nor DiagRun, so the exit option has
  // to be looked at first.
  struct Case {
    const char* name;
    std::vector<unsigned> flags;
    bool installOk, archiveOk;
    const char16_t* authsrv;
    CallList start, shutdown;
  } cases[] = {
      {"exit", {PARAM_FLAG_EXIT, PARAM_FLAG_DIAG}, true, true, u"",
       Join({StartToParse(), {"EventQuit"}}), {"LogQueueDestroy", "InstallRunPending"}},
      {"diag", {PARAM_FLAG_DIAG}, true, true, u"",
       Join({StartToParse(), kToDataFolder, {"DiagRun \\data\\NetworkDiag.log", "EventQuit"}}),
       {"LogQueueDestroy", "InstallRunPending"}},
      {"install check false", {}, false, true, u"", Join({toCheck, {"EventQuit"}}),
       {"LogQueueDestroy", "InstallRunPending"}},
      {"archive refused", {}, true, false, u"", Join({toArchive, {"EventQuit"}}),
       {"DownloadShutdown", "LogQueueDestroy", "InstallRunPending"}},
      {"the whole start", {}, true, true, u"",
       Join({toArchive, {"PrefInitialize", "EventContextCreate"}}),
       {"DownloadShutdown", "LogQueueDestroy", "InstallRunPending"}},
      {"authsrv and mce", {PARAM_FLAG_MCE}, true, true, u"127.0.0.1:7000",
       Join({toCheck, {"GcApiSetAuthServer 127.0.0.1:7000", "DownloadInitialize 1",
                       "DownloadOpenArchive", "PrefInitialize", "EventContextCreate"}}),
       {"DownloadShutdown", "LogQueueDestroy", "OsRelaunchMediaCenter", "InstallRunPending"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ParamParse recorder only turns flags on, so those of the previous case would otherwise
    // still be set.
    for (unsigned f : kOptionFlags) ParamSetFlag(f, 0);
    ParamSetString(PARAM_STRING_AUTHSRV, c.authsrv);
    s_steer.parsedFlags = c.flags;
    s_steer.installOk = c.installOk;
    s_steer.archiveOk = c.archiveOk;
    ClearCalls();
    ClientStart();
    EXPECT_EQ(Calls(), c.start);
    // Splits the record, so that start and shutdown are compared separately. ClientShutdown has to
    // follow the ClientStart of the same case, because what it undoes depends on what that start
    // did.
    ClearCalls();
    ClientShutdown();
    EXPECT_EQ(Calls(), c.shutdown);
  }
}

TEST_F(ClientFlow, TheContextGetsTheLoginRecordWithThePassword) {
  ParamSetString(PARAM_STRING_PASSWORD, u"hunter2");
  ClientStart();
  ClientShutdown();
  // Has to be fatal: the memcpy below reads a whole record out of this buffer, and would run past
  // its end if fewer bytes had been handed over.
  ASSERT_EQ(s_steer.createData.size(), sizeof(ClientLoginRecord));
  ClientLoginRecord record;
  std::memcpy(&record, s_steer.createData.data(), sizeof(record));
  EXPECT_EQ(std::u16string(record.password), u"hunter2");
  // SetUp empties only the PARAM_STRING_AUTHSRV option, so the password has to be removed here to
  // keep it out of later tests.
  ParamSetString(PARAM_STRING_PASSWORD, u"");
}

TEST_F(ClientFlow, AWindowLeftOpenOnTheMainThreadStopsTheStartBeforeTheContext) {
  // The window layer ends its video use only when its last window goes; the
  // interactive context must start it again on its own thread.
  setenv("KRZ_TEST_LEAVE_WINDOW", "1", 1);
  // The start runs in a child process, so the window and the failed check stay there and this
  // process goes on. Exit code 1 alone could come from another failure, which is why the log is
  // searched for the text of this particular check.
  EXPECT_EXIT(ClientStart(), testing::ExitedWithCode(1), "");
  unsetenv("KRZ_TEST_LEAVE_WINDOW");
  // The crash report of the child, in the data folder it shares with this process.
  std::ifstream in(TestDataDir() + "/Zentharo.log", std::ios::binary);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("main-thread windows are closed"), std::string::npos) << log.str();
}

// --- the create handler

// The create handler's calls up to the download start for a stored territory.
CallList CreateToDownload(bool writeTerritory, const std::string& download) {
  uint32_t seed0 = 0, seed1 = 0;
  // Takes the seeds from the client's own function instead of fixed numbers, so the list checks
  // that both words reach RandomSeed in the right order, not how they are computed.
  ClientSeedWords(0x0123456789ABCDEFull, &seed0, &seed1);
  CallList c = {"EventHandlerRegister 6 0",  "EventHandlerRegister 0 0",
              "EventHandlerRegister 36 0", "EventHandlerRegister 27 0",
              "EventHandlerRegister 1 0",  "EventSetFrameRate 60",
              "TimeGetFileTime",           "RandomSeed " + std::to_string(seed0) + " " + std::to_string(seed1),
              "TextSetSecureStrings 100298", "ModelSetKeepUnusedData 1",
              "InstallGetTerritory"};
  // An out-of-range territory is expected to be replaced by preference value 21. It is read when
  // the list is built, so the preferences must still be loaded at that point.
  if (writeTerritory) c.push_back("InstallSetTerritory " + std::to_string(PrefGetValue(21)));
  c.push_back("DownloadStart " + download);
  return c;
}
// The end of the shutdown when neither connections nor composites were started. Where they were,
// GcApiShutdown and CompositeShutdown fall between AgentRemoveAll and ModelShutdown, so those
// lists are spelled out instead.
const CallList kAlwaysShutdown = {"AgentRemoveAll 1", "ModelShutdown", "SndShutdown"};

TEST_F(ClientFlow, CreateHandlerRunsInOrderAndTheShutdownHandlerFollowsIt) {
  s_uiCreated = true;
  s_steer.parsedFlags.clear();
  // Set directly in the parameter module before the context starts, since no ClientStart and so no
  // option parse takes place in this test.
  for (unsigned f : {PARAM_FLAG_LODFULL, PARAM_FLAG_NOSOUND}) ParamSetFlag(f, 1);
  ClientLoginRecord record;
  ClientInitLoginRecord(&record);
  RunContext(record);
  wchar categories[FILE_ID_MAX_PATH], rooms[FILE_ID_MAX_PATH];
  // The expected paths are resolved from the file ids at run time, so the test holds for whatever
  // path an id maps to.
  FileIdToPath(175192, categories);
  FileIdToPath(175191, rooms);
  // UiCreateDevice has already asked for the quit, yet the steps up to the first
  // DownloadCloseSplash still belong to the create handler. The quit event is handled after that
  // handler returns, and the second DownloadCloseSplash begins the shutdown handler's part.
  CallList want = Join({CreateToDownload(false, "10000"),
                      {"CompositeInitialize", "FcGetServerPort", "GcApiInitialize 6119",
                       "UiCreateDevice", "SndSetDeviceType 4", "SndLoadCategories " + Utf8(categories),
                       "SndLoadRoomEffects " + Utf8(rooms), "SndSetMapCalls map", "SndInit 0", "UiStart",
                       "ModelSetFullDetailForced", "ModelSetImpostorsSuppressed",
                       "DownloadCloseSplash",
                       // the quit event: the splash first, on this thread
                       "DownloadCloseSplash", "PrefShutdown", "UiShutdown", "AgentRemoveAll 1",
                       "GcApiShutdown", "CompositeShutdown", "ModelShutdown", "SndShutdown"}});
  EXPECT_EQ(Calls(), want);
  EXPECT_TRUE(s_steer.clockAtDownload);
  // This flag is not part of Steer, so SetUp would not restore it, and the "device refused" case
  // needs it to be false.
  s_uiCreated = false;
}

TEST_F(ClientFlow, CreateHandlerEndsAtEachRefusal) {
  // The lists show which refused steps still get their shutdown call. CompositeShutdown follows
  // even a CompositeInitialize that answered false, and UiShutdown follows a refused device, while
  // a refused GcApiInitialize gets no GcApiShutdown.
  struct Case {
    const char* name;
    bool downloadOk, gcOk;
    CallList rest;
    bool compositeOk = true;
  } cases[] = {
      // The device step ends the context itself and nothing after it runs.
      {"device refused", true, true,
       Join({{"CompositeInitialize", "FcGetServerPort", "GcApiInitialize 6119", "UiCreateDevice",
              "DownloadCloseSplash", "PrefShutdown", "UiShutdown", "AgentRemoveAll 1",
              "GcApiShutdown", "CompositeShutdown"},
             {"ModelShutdown", "SndShutdown"}})},
      // Nothing connected, composed or shown: those shutdowns are left out.
      {"download refused", false, true,
       Join({{"EventQuit", "DownloadCloseSplash", "PrefShutdown"}, kAlwaysShutdown})},
      {"connections refused", true, false,
       Join({{"CompositeInitialize", "FcGetServerPort", "GcApiInitialize 6119", "EventQuit",
              "DownloadCloseSplash", "PrefShutdown", "AgentRemoveAll 1", "CompositeShutdown",
              "ModelShutdown", "SndShutdown"}})},
      // A missing or corrupt composite data file: nothing connects.
      {"composite data refused", true, true,
       Join({{"CompositeInitialize", "EventQuit", "DownloadCloseSplash", "PrefShutdown",
              "AgentRemoveAll 1", "CompositeShutdown", "ModelShutdown", "SndShutdown"}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s_steer.downloadOk = c.downloadOk;
    s_steer.gcOk = c.gcOk;
    s_steer.compositeOk = c.compositeOk;
    ClearCalls();
    ClientLoginRecord record;
    ClientInitLoginRecord(&record);
    RunContext(record);
    EXPECT_EQ(Calls(), Join({CreateToDownload(false, "10000"), c.rest}));
  }
}

TEST_F(ClientFlow, DownloadStartGetsTheOptionsAndTheTerritoryIsWrittenBackWhenOutOfRange) {
  struct Case {
    int32_t stored;
    std::vector<unsigned> flags;
    bool write;
    const char* download;  // install mode, image, disc, 0, fqdn
  } cases[] = {
      {-1, {}, true, "10000"},
      {7, {PARAM_FLAG_IMAGE, PARAM_FLAG_UPDATE}, true, "11100"},
      {3, {PARAM_FLAG_REPAIR, PARAM_FLAG_FQDN}, false, "10101"},
  };
  s_steer.downloadOk = false;  // the run ends at the download start
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    for (unsigned f : kOptionFlags) ParamSetFlag(f, 0);
    for (unsigned f : c.flags) ParamSetFlag(f, 1);
    s_steer.territory = c.stored;
    ClearCalls();
    ClientLoginRecord record;
    ClientInitLoginRecord(&record);
    RunContext(record);
    CallList want = CreateToDownload(c.write, c.download);
    CallList got = Calls();
    // Guards the iterator arithmetic below, which would leave the list if fewer calls had been
    // recorded. Only the first part is compared, as the quit and shutdown calls after the download
    // start are covered by the refusal test.
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(CallList(got.begin(), got.begin() + long(want.size())), want);
  }
}

TEST_F(ClientFlow, TheDeviceGetsThePasswordAndTheEventCopyLosesIt) {
  // Earlier contexts have passed through the same UiCreateDevice fake, so an old value could
  // otherwise satisfy the check at the end.
  s_uiPassword.clear();
  ParamSetString(PARAM_STRING_PASSWORD, u"hunter2");
  ClientLoginRecord record;
  ClientInitLoginRecord(&record);
  // With the option gone again, the record is the only place from which the device step can get
  // the password.
  ParamSetString(PARAM_STRING_PASSWORD, u"");
  // The handler sees the event's copy: record what it leaves there.
  struct Probe {
    static void Create(const EventInfo* info, const void* data) {
      // The real handler has to finish first, because the check below is about what it leaves
      // behind in the event data.
      ClientOnContextCreate(info, data);
      ClientLoginRecord copy;
      // The event data begins with an EventClockStart and the caller's record follows it, so the
      // record is found at that offset. It is copied out to avoid relying on the alignment of the
      // bytes.
      std::memcpy(&copy, static_cast<const uint8_t*>(data) + sizeof(EventClockStart), sizeof(copy));
      Call(copy.password[0] ? "password kept" : "password cleared");
    }
  };
  // RunContext is tied to ClientOnContextCreate, so the Probe handler needs the same steps written
  // out: the real quit, the wait for the count to reach zero, then the scheduler reset.
  s_steer.realQuit = true;
  std::thread([&] { EventContextCreate(Probe::Create, sizeof(record), &record, nullptr); }).join();
  for (int i = 0; i < 20000 && EventSchedulerContextCount(); ++i) ThreadSleep(1);
  ASSERT_EQ(EventSchedulerContextCount(), 0u);
  EventSchedulerResetForTest();
  EXPECT_EQ(s_uiPassword, "hunter2");
  CallList got = Calls();
  EXPECT_NE(std::find(got.begin(), got.end(), "password cleared"), got.end());
}

// --- the active state

TEST_F(ClientFlow, FullScreenActivationSwitchesLikeFocusWindowedChangesNothing) {
  // A device of the Direct3D 9 back end over SDL's offscreen driver and Mesa's
  // software renderer.
  D3d9TestEnvironment();
  WinSdlUseOffscreen();
  WinSdlInstall();
  HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(GrDeviceExists());
  // The active state is kept between tests, so this forces it to inactive. Any calls it records
  // are dropped by the ClearCalls further down.
  ClientOnFocusLost(nullptr, nullptr);
  uint32_t on = 1, off = 0;
  EventInfo info = {EVENT_MODE_LIVE, 0, sizeof(on), nullptr, nullptr};

  GrDeviceSetMode(device, GR_MODE_WINDOWED);
  ClearCalls();
  ClientOnAppActivate(&info, &on);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ClientIsActive(), 0u);

  GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
  ClientOnAppActivate(&info, &on);
  EXPECT_EQ(ClientIsActive(), 1u);
  ClientOnAppActivate(&info, &off);
  EXPECT_EQ(ClientIsActive(), 0u);
  // These are the calls of the full-screen part alone, since the windowed one recorded nothing.
  // Becoming active asks for limit 0, becoming inactive for limit 60.
  CallList want = {"SndSetActive 1", "UiSetFrameRateLimit 0", "SndSetActive 0",
                 "UiSetFrameRateLimit 60"};
  EXPECT_EQ(Calls(), want);
  // The device has to be released first, since the call after it frees the Direct3D object only if
  // nothing uses it any more.
  GrDeviceRelease(device);
  IDxD3DFreeIfUnused();
}

// Needs no fixture, because the sound and UI calls reach the link-time fakes without the call
// table. The first focus gain must find the client inactive. It then gives "SndSetActive 1" and
// limit 0, the second gives nothing and the tick repeats limit 0; the focus loss, its repeat and
// the last tick do the same with 0 and 60.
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
  // Whether the focus loss above recorded calls depends on the state the previous test left, so
  // the list is emptied once more before the activation under test.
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
  // Ends the context, or the wait in the test would run out. No shutdown handler is registered on
  // this context, so quitting does not run ClientOnShutdown a second time and the expected list
  // holds one round.
  EventQuit();
}

TEST_F(ClientFlow, AfterAStartThatNeverConnectedOnlyTheAlwaysStepsRun) {
  // No create handler ran: no UI, connections or composites to undo.
  std::thread([] { EventContextCreate(ShutdownInContext, 0, nullptr, nullptr); }).join();
  for (int i = 0; i < 20000 && EventSchedulerContextCount(); ++i) ThreadSleep(1);
  ASSERT_EQ(EventSchedulerContextCount(), 0u);
  EventSchedulerResetForTest();
  CallList want = Join({{"DownloadCloseSplash", "PrefShutdown"}, kAlwaysShutdown});
  EXPECT_EQ(Calls(), want);
}

// The id of a preference by its name in a table.
template <typename Info>
unsigned PrefId(const Info* (*get)(unsigned), unsigned count, const char* name) {
  for (unsigned i = 0; i < count; ++i)
    if (get(i) && get(i)->name && !strcmp(get(i)->name, name)) return i;
  // A name that is not found fails the test but does not stop it: the caller goes on with id 0, so
  // errors that follow this one may only be its consequences.
  ADD_FAILURE() << name;
  return 0;
}

TEST(ClientLoginRecordTest, EachPreferenceFillsItsOwnField) {
  PrefTestInstall();
  PrefInitialize();
  PrefSetString(0, u"saved@example.test");
  PrefSetString(2, u"Saved Name");
  // Fixes the answer about held keys, so that safeVideoMode is the same in both records and the
  // whole-record comparison below does not depend on the keyboard.
  ClientSetKeyStateProc([](uint32_t) { return false; });
  enum Kind { FLAG, ENUM, VALUE };
  struct Case {
    Kind kind;
    const char* name;
    size_t offset;
  } cases[] = {
      {FLAG, "SoundEax", offsetof(ClientLoginRecord, soundEax)},
      {FLAG, "SoundOptimizeStereo", offsetof(ClientLoginRecord, soundOptimizeStereo)},
      {FLAG, "PostProcess", offsetof(ClientLoginRecord, postProcess)},
      {FLAG, "SoundGlobalFocus", offsetof(ClientLoginRecord, soundGlobalFocus)},
      {FLAG, "SoundHardware3d", offsetof(ClientLoginRecord, soundHardware3d)},
      {FLAG, "NoLod", offsetof(ClientLoginRecord, noLod)},
      {ENUM, "Reflections", offsetof(ClientLoginRecord, reflections)},
      {ENUM, "ShadowQuality", offsetof(ClientLoginRecord, shadowQuality)},
      {ENUM, "TerrainQuality", offsetof(ClientLoginRecord, terrainQuality)},
      {VALUE, "TextureLod", offsetof(ClientLoginRecord, textureLod)},
      {VALUE, "VolMaster", offsetof(ClientLoginRecord, volMaster)},
      {VALUE, "VolMusic", offsetof(ClientLoginRecord, volMusic)},
      {VALUE, "VolBackground", offsetof(ClientLoginRecord, volBackground)},
      {VALUE, "VolDialog", offsetof(ClientLoginRecord, volDialog)},
      {VALUE, "VolEffect", offsetof(ClientLoginRecord, volEffect)},
      {VALUE, "VolUi", offsetof(ClientLoginRecord, volUi)},
      {VALUE, "SoundQuality", offsetof(ClientLoginRecord, soundQuality)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew in each round, because changed preferences are not put back and those of earlier
    // cases are still in effect.
    ClientLoginRecord before;
    ClientInitLoginRecord(&before);
    // Change that preference alone, to another value it accepts.
    uint32_t want = 0;
    if (c.kind == FLAG) {
      unsigned id = PrefId(PrefGetFlagInfo, PREF_FLAGS, c.name);
      PrefSetFlag(id, !PrefGetFlag(id));
      want = PrefGetFlag(id);
    } else if (c.kind == ENUM) {
      unsigned id = PrefId(PrefGetEnumInfo, PREF_ENUMS, c.name);
      const PrefEnumInfo* info = PrefGetEnumInfo(id);
      int32_t now = PrefGetEnum(id);
      // Picks the first value from the preference's own list that differs from the current one, so
      // the new value is one the preference accepts.
      for (unsigned i = 0; i < info->count; ++i)
        if (info->values[i] != now) {
          PrefSetEnum(id, info->values[i]);
          break;
        }
      want = uint32_t(PrefGetEnum(id));
    } else {
      unsigned id = PrefId(PrefGetValueInfo, PREF_VALUES, c.name);
      uint32_t now = PrefGetValue(id);
      // Steps down by one, so 77 would become 76, but goes from 0 to 1 because an unsigned 0 minus
      // 1 would wrap round. The result is read back, so the record is compared with what the
      // preference module really stored.
      PrefSetValue(id, now ? now - 1 : 1);
      want = PrefGetValue(id);
    }
    ClientLoginRecord after;
    ClientInitLoginRecord(&after);
    uint32_t field = 0, old = 0;
    // Each field in the table is read as four bytes at its offset, so a field of another width
    // would need its own handling here.
    std::memcpy(&field, reinterpret_cast<const uint8_t*>(&after) + c.offset, 4);
    std::memcpy(&old, reinterpret_cast<const uint8_t*>(&before) + c.offset, 4);
    // Without this, a preference that refused the change would let the next check pass even if the
    // field were filled from the wrong place.
    EXPECT_NE(want, old) << "the preference did not change";
    EXPECT_EQ(field, want);
    // Nothing else moved.
    std::memcpy(reinterpret_cast<uint8_t*>(&before) + c.offset, &field, 4);
    // The changed field has just been copied into the old record, so the two must now match byte
    // for byte. Padding is compared too, so this counts on ClientInitLoginRecord setting the whole
    // record.
    EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(before)));
  }
  ClientSetKeyStateProc(nullptr);
  PrefShutdown();
  PrefTestCloseArchive();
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
    // Also set when the case's text is empty, since that is what removes the values of the case
    // before. The empty case comes last and so leaves no options behind for later tests.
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
  // With every key reported as held the record asked for the safe video mode; leaving out key 1
  // alone is enough to turn it off, so one held key of the combination does not suffice.
  ClientSetKeyStateProc([](uint32_t key) { return key != 1; });  // no Ctrl
  ClientInitLoginRecord(&record);
  EXPECT_EQ(record.safeVideoMode, 0u);
  ClientSetKeyStateProc(nullptr);
  PrefShutdown();
  PrefTestCloseArchive();
}

}  // namespace
