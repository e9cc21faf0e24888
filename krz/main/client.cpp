// The client's start routine, the interactive context's create handler, its
// active state and the shutdown sequence.
//
// ClientStart runs on the main thread: it prepares the process, loads the
// settings, parses the options, checks the installation, opens the content
// archive, loads the preferences and creates the interactive context. The
// create handler then starts the download, the server connections, the device,
// sound and the UI on that context's thread. Every early end goes through
// EventQuit, and both shutdown steps undo only what was done.
#include "krz/main/client.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/os/datadir.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/install/install.h"
#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/ossysinfo.h"
#include "base/os/thread.h"
#include "base/rtl/assert.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/random.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/url.h"
#include "engine/agent/agent.h"
#include "engine/event/event.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/model/model.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/composite/composite.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constprogram.h"
#include "krz/const/consttxtemb.h"
#include "krz/download/dnapi.h"
#include "krz/main/clientcalls.h"
#include "krz/main/settings.h"
#include "krz/net/cli/gcapi.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "net/diaglib/diaglib.h"
#include "net/filecli/filecli.h"
#include "platform/window/window.h"

namespace {

constexpr unsigned kPathChars = 260;

// The sound occlusion's line of sight: the map's query over three-float
// points; *hit is the fraction of a..b where the sight is blocked.
bool SoundQuerySight(const float* a, const float* b, uint32_t flags, float* hit, float radius) {
  return MapQuerySight(Vec3{a[0], a[1], a[2]}, Vec3{b[0], b[1], b[2]}, flags, hit, radius);
}

// Events of the interactive context.
constexpr unsigned kEventAppActivate = 0;
constexpr unsigned kEventTick = 1;
constexpr unsigned kEventQuit = 6;
constexpr unsigned kEventFocusLost = 27;
constexpr unsigned kEventFocusGained = 36;

// Embedded texts: the crash dialog's ten, the install layer's fifteen.
constexpr unsigned kTextCrashDialog = 42;
constexpr unsigned kTextInstall = 27;
constexpr unsigned kInstallTexts = 15;

// The program's application id, handed to the install layer.
constexpr uint8_t kApplicationId[16] = {0x6b, 0x72, 0x7a, 0x31, 0x9e, 0x4d, 0x41, 0xc8,
                                        0xa3, 0x27, 0x5f, 0x0b, 0xd1, 0x64, 0x2e, 0x90};

// Secure string ids of the text service.
constexpr uint32_t kTextStrings = 100298;
uint32_t s_secureBits[(kTextStrings + 31) / 32];

// Content files of the sound start.
constexpr uint32_t kFileSoundCategories = 175192;
constexpr uint32_t kFileRoomEffects = 175191;

// Sound parameters the options set.
constexpr uint32_t kSndParamAsio = 0x30027BEA;
constexpr uint32_t kSndParamWinMm = 0x30311CD0;
constexpr uint32_t kSndParamFastBuffer = 0x636FFF0F;

// The value preference "Territory".
constexpr unsigned kPrefValueTerritory = 21;

const ClientCalls kRealCalls = {
#define CLIENT_CALL_REAL(name) ::name,
    CLIENT_CALLS(CLIENT_CALL_REAL)
#undef CLIENT_CALL_REAL
};
ClientCalls s_calls = kRealCalls;
const ClientCalls& Calls() { return s_calls; }

LogQueue* s_logQueue;
bool s_downloadInitialized;
// Main thread only before the context exists, the context's thread after.
bool s_compositeInitialized;
bool s_gcApiInitialized;
bool s_uiCreated;
uint32_t s_clientActive;
std::atomic<bool (*)(uint32_t)> s_keyState{nullptr};

bool KeyIsDown(uint32_t key) {
  bool (*proc)(uint32_t) = s_keyState.load();
  return proc ? proc(key) : OsInputKeyIsDown(key);
}

// The preference with that name in a table (the ids follow the tables' order).
template <typename Info>
unsigned FindPref(const Info* (*get)(unsigned), unsigned count, const char* name) {
  for (unsigned i = 0; i < count; ++i) {
    const Info* info = get(i);
    if (info && info->name && !StrCmpIA(info->name, name)) return i;
  }
  ASSERTMSG(false, name);
  return 0;
}
uint32_t Flag(const char* name) {
  return PrefGetFlag(FindPref(PrefGetFlagInfo, PREF_FLAGS, name));
}
int32_t Enum(const char* name) {
  return PrefGetEnum(FindPref(PrefGetEnumInfo, PREF_ENUMS, name));
}
uint32_t Value(const char* name) {
  return PrefGetValue(FindPref(PrefGetValueInfo, PREF_VALUES, name));
}
const wchar* String(const char* name) {
  return PrefGetString(FindPref(PrefGetStringInfo, PREF_STRINGS, name));
}

// Ends the start early. The first cause told is the one the program's last
// line gives (a lower layer may have told a closer one already).
void EndStart(int code, const char* why) {
  ExeSetExitStatus(code, why);
  Calls().EventQuit();
}

void Wipe(void* data, size_t bytes) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (bytes--) *p++ = 0;
}

}  // namespace

const ClientCalls& ClientRealCalls() { return kRealCalls; }

void ClientSetCalls(const ClientCalls* calls) { s_calls = calls ? *calls : kRealCalls; }

// --- the login record

void ClientSetKeyStateProc(bool (*isDown)(uint32_t key)) { s_keyState = isDown; }

void ClientInitLoginRecord(ClientLoginRecord* record) {
  std::memset(record, 0, sizeof(*record));
  record->soundEax = Flag("SoundEax");
  record->soundOptimizeStereo = Flag("SoundOptimizeStereo");
  const wchar* email = ParamGetString(PARAM_STRING_EMAIL);
  if (!email || !*email) email = String("Email");
  ASSERTMSG(email, "email");
  StrCopy(record->email, email, UI_LOGIN_TEXT_CHARS);
  record->safeVideoMode = KeyIsDown(KEY_ALT) && KeyIsDown(KEY_CTRL) && KeyIsDown(KEY_SHIFT);
  record->postProcess = Flag("PostProcess");
  record->soundGlobalFocus = Flag("SoundGlobalFocus");
  record->soundHardware3d = Flag("SoundHardware3d");
  const wchar* password = ParamGetString(PARAM_STRING_PASSWORD);
  StrCopy(record->password, password ? password : u"", UI_LOGIN_TEXT_CHARS);
  const wchar* name = ParamGetString(PARAM_STRING_CHARACTER);
  if (!name || !*name) name = String("SecurityCharacterName");
  ASSERTMSG(name, "securityCharacterName");
  StrCopy(record->securityCharacterName, name, UI_LOGIN_NAME_CHARS);
  record->reflections = Enum("Reflections");
  record->shadowQuality = Enum("ShadowQuality");
  record->terrainQuality = Enum("TerrainQuality");
  record->textureLod = Value("TextureLod");
  record->noLod = Flag("NoLod");
  record->volMaster = Value("VolMaster");
  record->volMusic = Value("VolMusic");
  record->volBackground = Value("VolBackground");
  record->volDialog = Value("VolDialog");
  record->volEffect = Value("VolEffect");
  record->volUi = Value("VolUi");
  record->soundQuality = Value("SoundQuality");
}

// --- the start routine

void ClientSetInstallTexts() {
  const char* texts[kInstallTexts];
  for (unsigned i = 0; i < kInstallTexts; ++i) texts[i] = ConstTxtEmbGet(kTextInstall + i);
  Calls().InstallInit(texts, kApplicationId);
}

void ClientStart() {
  Calls().PathSetCurrentToProgramDir();
  Calls().UrlSetLanguage(int(OsGetUserLanguage()));
  for (unsigned i = 0; i < ERR_DIALOG_TEXTS; ++i)
    Calls().ErrSetDialogText(i, ConstTxtEmbGet(kTextCrashDialog + i));
  s_logQueue = Calls().LogQueueCreate(0);
  Calls().ThreadWatchdogStart(1, 0);
  // The deployment settings: after the log reader, so a refused value reaches
  // the crash report, and before anything connects.
  Calls().ClientLoadProgramSettings();
  Calls().ParamParse();
  if (ParamHelpRequested()) {
    fputs(ParamHelpText().c_str(), stdout);
    fflush(stdout);
    Calls().EventQuit();
    return;
  }
  if (ParamGetFlag(PARAM_FLAG_EXIT)) {
    Calls().EventQuit();
    return;
  }
  ClientSetInstallTexts();
  wchar dataPath[kPathChars];
  Calls().InstallGetUserDataPath(dataPath, kPathChars);
  Calls().DataDirSet(dataPath);
  if (ParamGetFlag(PARAM_FLAG_DIAG)) {
    wchar logPath[kPathChars];
    PathCombine(logPath, dataPath, DiagGetLogName(), kPathChars);
    Calls().DiagRun(logPath);
    Calls().EventQuit();
    return;
  }
  if (!Calls().ClientCheckInstall()) {
    EndStart(1, "the installation check ended the start");
    return;
  }
  const wchar* authsrv = ParamGetString(PARAM_STRING_AUTHSRV);
  if (authsrv && *authsrv && !Calls().GcApiSetAuthServer(authsrv))
    LogMsg(1, u"Client: the authentication server '%s' was refused; the default stays.",
           authsrv);
  s_downloadInitialized = true;
  Calls().DownloadInitialize(true);
  if (!Calls().DownloadOpenArchive()) {
    EndStart(1, "the content archive was not opened");
    return;
  }
  Calls().PrefInitialize();
  ClientLoginRecord record;
  ClientInitLoginRecord(&record);
  // The install choice, the repair and error windows and the diagnostic ran on
  // this thread: once the last window is gone the window layer ends its video
  // use, and the interactive context starts it again on its own thread.
  ASSERTMSG(!WinCount(), "main-thread windows are closed before the client context starts");
  Calls().EventContextCreate(ClientOnContextCreate, sizeof(record), &record, nullptr);
  // The context holds its own copy: the password leaves this stack now.
  Wipe(&record, sizeof(record));
}

// --- the create handler

void ClientSeedWords(uint64_t fileTime, uint32_t* seed0, uint32_t* seed1) {
  uint32_t lo = uint32_t(fileTime), hi = uint32_t(fileTime >> 32);
  uint32_t a = ((hi << 22) | (lo >> 10)) ^ ~lo;
  uint32_t b = ~hi ^ lo;
  uint8_t bytes[4];
  for (unsigned i = 0; i < 4; ++i) bytes[i] = uint8_t(a >> (8 * i));
  *seed0 = ByteHash(bytes, 4);
  for (unsigned i = 0; i < 4; ++i) bytes[i] = uint8_t(b >> (8 * i));
  *seed1 = ByteHash(bytes, 4);
}

void ClientApplySoundOptions() {
  if (ParamGetFlag(PARAM_FLAG_NOSOUND)) {
    SndSetDeviceType(4);
  } else if (ParamGetFlag(PARAM_FLAG_MUTE)) {
    SndSetDeviceType(3);
  } else if (ParamGetFlag(PARAM_FLAG_DSOUND)) {
    SndSetDeviceType(2);
  } else if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
    SndSetParam(kSndParamAsio, 1);
    SndSetDeviceType(1);
  } else if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
    SndSetParam(kSndParamWinMm, 1);
    SndSetDeviceType(1);
  } else if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
    SndSetParam(kSndParamFastBuffer, 1);
  }
}

void ClientOnContextCreate(const EventInfo* info, const void* data) {
  Calls().EventHandlerRegister(kEventQuit, ClientOnShutdown, 0);
  Calls().EventHandlerRegister(kEventAppActivate, ClientOnAppActivate, 0);
  Calls().EventHandlerRegister(kEventFocusGained, ClientOnFocusGained, 0);
  Calls().EventHandlerRegister(kEventFocusLost, ClientOnFocusLost, 0);
  Calls().EventHandlerRegister(kEventTick, ClientOnTick, 0);
  Calls().EventSetFrameRate(60);

  uint32_t seed0, seed1;
  ClientSeedWords(Calls().TimeGetFileTime(), &seed0, &seed1);
  Calls().RandomSeed(seed0, seed1);

  std::memcpy(s_secureBits, ConstTextGetEncryptedMask(), (kTextStrings + 7) / 8);
  Calls().TextSetSecureStrings(kTextStrings, s_secureBits);
  ModelSetKeepUnusedData(1);

  int32_t territory = Calls().InstallGetTerritory();
  if (territory < 0 || territory > 6)
    Calls().InstallSetTerritory(int32_t(PrefGetValue(kPrefValueTerritory)));

  // Read before the connection layer rewrites the flag.
  uint32_t fqdn = ParamGetFlag(PARAM_FLAG_FQDN);
  bool disc = ParamGetFlag(PARAM_FLAG_UPDATE) || ParamGetFlag(PARAM_FLAG_REPAIR);
  const bool image = ParamGetFlag(PARAM_FLAG_IMAGE) != 0;
  if (!Calls().DownloadStart(!ClientIsInstalledCopy(), image, disc, 0, fqdn)) {
    if (image)
      EndStart(0, "the image download ended (-image)");
    else
      EndStart(1, "the start-time download ended before the content was ready (its window was "
                  "closed, or see the lines above)");
    return;
  }
  s_compositeInitialized = true;
  // A missing or corrupt composite data file ends the run (a corrupt one is
  // deleted, so the next start fetches it again).
  if (!CompositeInitialize()) {
    char why[160];
    snprintf(why, sizeof(why), "content file %u (the composite data) is missing or damaged",
             unsigned(COMPOSITE_DATA_FILE_ID));
    EndStart(1, why);
    return;
  }
  bool connected = Calls().GcApiInitialize(Calls().FcGetServerPort());
  // A refused initialisation made nothing the shutdown would have to undo.
  s_gcApiInitialized = connected || Calls().GcApiIsInitialized();
  if (!connected) {
    EndStart(1, "the connection layer did not start");
    return;
  }

  // The login record follows the create event's 16-byte header. The UI takes
  // its own copy; the password then leaves the event's copy.
  ASSERT(info->bytes >= sizeof(EventClockStart) + sizeof(ClientLoginRecord));
  auto* record = reinterpret_cast<ClientLoginRecord*>(
      const_cast<uint8_t*>(static_cast<const uint8_t*>(data) + sizeof(EventClockStart)));
  s_uiCreated = true;
  bool created = UiCreateDevice(record);
  Wipe(record->password, sizeof(record->password));
  if (!created) {
    // The UI has said why and closes the context itself.
    ExeSetExitStatus(1, "the game window or its graphics device could not be created");
    return;
  }

  ClientApplySoundOptions();
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kFileSoundCategories, path);
  SndLoadCategories(path);
  FileIdToPath(kFileRoomEffects, path);
  SndLoadRoomEffects(path);
  // The occlusion asks the map through these (the map links the sound
  // library, not the other way round).
  SndSetMapCalls(MapIsCreated, SoundQuerySight);
  SndInit(0);
  UiStart();
  if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
    ModelSetFullDetailForced(1);
    ModelSetImpostorsSuppressed(1);
  }
  Calls().DownloadCloseSplash();
}

// --- active state

void ClientSetActive(uint32_t active) {
  uint32_t a = active != 0;
  if (s_clientActive == a) return;
  s_clientActive = a;
  SndSetActive(a);
  UiSetFrameRateLimit(a ? 0 : 60);
}

uint32_t ClientIsActive() { return s_clientActive; }

void ClientOnFocusGained(const EventInfo*, const void*) { ClientSetActive(1); }

void ClientOnFocusLost(const EventInfo*, const void*) { ClientSetActive(0); }

void ClientOnAppActivate(const EventInfo* info, const void* data) {
  // Only full screen follows the application's activation; in windowed modes
  // the focus events alone decide.
  if (!GrDeviceExists() || GrDeviceGetMode(nullptr) != 0) return;
  uint32_t flag = 0;
  if (info->bytes >= sizeof(flag)) std::memcpy(&flag, data, sizeof(flag));
  ClientSetActive(flag);
}

void ClientOnTick(const EventInfo*, const void*) { UiSetFrameRateLimit(s_clientActive ? 0 : 60); }

// --- shutdown

void ClientOnShutdown(const EventInfo*, const void*) {
  // The splash belongs to this thread: a start that ended early, or a download
  // that quit with it open, would otherwise leave it to the main thread.
  Calls().DownloadCloseSplash();
  Calls().PrefShutdown();
  if (s_uiCreated) {
    s_uiCreated = false;
    UiShutdown();
  }
  Calls().AgentRemoveAll(1);
  if (s_gcApiInitialized) {
    s_gcApiInitialized = false;
    Calls().GcApiShutdown();
  }
  if (s_compositeInitialized) {
    s_compositeInitialized = false;
    CompositeShutdown();
  }
  ModelShutdown();
  SndShutdown();
}

void ClientShutdown() {
  if (s_downloadInitialized) {
    s_downloadInitialized = false;
    Calls().DownloadShutdown();
  }
  if (s_logQueue) {
    Calls().LogQueueDestroy(s_logQueue);
    s_logQueue = nullptr;
  }
  if (ParamGetFlag(PARAM_FLAG_MCE)) Calls().OsRelaunchMediaCenter();
  Calls().InstallRunPending();
}
