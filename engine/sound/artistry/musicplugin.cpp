// The music plug-in loader and its calls (musicplugin.h). The library is
// native code named by the registry, so it is only loaded from an absolute
// path whose file and every folder above it are held by the player or root
// and writable by no one else: then no other user can plant or swap it
// between the check and the load.
#include "engine/sound/musicplugin.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/os/ospath.h"
#include "base/os/osreg.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "engine/sound/artistry/artistry.h"

namespace {

constexpr unsigned kPathChars = 512;

struct PluginInstance {
  void* module = nullptr;
  ArtistryInitializeFn initialize = nullptr;
  ArtistryDestroyFn destroy = nullptr;
  ArtistrySetLoggingFn setLogging = nullptr;
  ArtistryStartFn start = nullptr;
  ArtistryStopFn stop = nullptr;
  ArtistryGetFormatFn getFormat = nullptr;
  ArtistryGetDataFn getData = nullptr;
  ArtistryGetVolumeFn getVolume = nullptr;
};

PluginInstance s_instance;
// Written on the interactive thread, compared on the decode thread.
std::atomic<uintptr_t> s_context{0};
std::atomic<uintptr_t> s_lastContext{0};
std::atomic<uint32_t> s_status{MUSIC_PLUGIN_NONE};

uintptr_t ContextNumber(MusicPluginContext* context) { return reinterpret_cast<uintptr_t>(context); }

bool IsCurrent(MusicPluginContext* context) {
  const uintptr_t n = ContextNumber(context);
  return n != 0 && n == s_context.load(std::memory_order_acquire);
}

// A file or folder no other user can change: owned by the player or root and
// not writable by group or others; a root-owned sticky folder writable by
// others is accepted (no one else can rename what lies in it).
bool Held(const struct stat& st, bool isFile) {
  if (st.st_uid != getuid() && st.st_uid != 0) return false;
  if (!(st.st_mode & (S_IWGRP | S_IWOTH))) return true;
  return !isFile && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX);
}

// The resolved path when the file and every folder above it are held.
bool SafeLibraryPath(const char* osPath, char resolved[PATH_MAX]) {
  if (!realpath(osPath, resolved)) return false;
  struct stat st;
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode) || !Held(st, true)) return false;
  char folder[PATH_MAX];
  std::strcpy(folder, resolved);
  for (;;) {
    char* slash = std::strrchr(folder, '/');
    if (!slash) return false;
    if (slash == folder) slash[1] = 0;
    else *slash = 0;
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || !Held(st, false)) return false;
    if (folder[0] == '/' && folder[1] == 0) return true;
  }
}

void Forget() {
  s_instance = PluginInstance{};
  s_context.store(0, std::memory_order_release);
}

// Loads and initialises the library at the OS path.
bool LoadLibrary(const char* osPath) {
  char resolved[PATH_MAX];
  if (!SafeLibraryPath(osPath, resolved)) {
    LogMsgA(2, "Music plug-in '%s' refused: not a file held by this user or root", osPath);
    return false;
  }
  s_instance.module = dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
  if (!s_instance.module) return false;
  void* entries[8];
  for (unsigned i = 0; i < 8; ++i) {
    entries[i] = dlsym(s_instance.module, ARTISTRY_EXPORTS[i]);
    if (!entries[i]) return false;
  }
  s_instance.initialize = reinterpret_cast<ArtistryInitializeFn>(entries[0]);
  s_instance.destroy = reinterpret_cast<ArtistryDestroyFn>(entries[1]);
  s_instance.setLogging = reinterpret_cast<ArtistrySetLoggingFn>(entries[2]);
  s_instance.start = reinterpret_cast<ArtistryStartFn>(entries[3]);
  s_instance.stop = reinterpret_cast<ArtistryStopFn>(entries[4]);
  s_instance.getFormat = reinterpret_cast<ArtistryGetFormatFn>(entries[5]);
  s_instance.getData = reinterpret_cast<ArtistryGetDataFn>(entries[6]);
  s_instance.getVolume = reinterpret_cast<ArtistryGetVolumeFn>(entries[7]);
  return s_instance.initialize() != 0;
}

}  // namespace

bool MusicPluginLoad() {
  s_status.store(MUSIC_PLUGIN_NONE, std::memory_order_release);
  wchar folder[kPathChars] = {};
  RegReadProgramString(u"ArtistryMusic", u"MusicPath", folder, kPathChars);
  if (!folder[0]) {
    MusicPluginUnload();
    return false;
  }
  s_status.store(MUSIC_PLUGIN_FAILED, std::memory_order_release);
  wchar path[kPathChars + 32];
  char osPath[OS_PATH_BYTES];
  bool loaded = false;
  if (PathIsRelative(folder)) {
    LOG_MSG_ONCE_A(2, "Music plug-in folder is relative: refused");
  } else {
    PathCombine(path, folder, ARTISTRY_LIBRARY, kPathChars + 32);
    loaded = PathToOs(osPath, sizeof(osPath), path) && LoadLibrary(osPath);
  }
  if (!loaded) {
    MusicPluginUnload();
    return false;
  }
  s_status.store(MUSIC_PLUGIN_LOADED, std::memory_order_release);
  return true;
}

void MusicPluginUnload() {
  if (s_instance.module) {
    if (s_instance.destroy) s_instance.destroy();
    dlclose(s_instance.module);
  }
  Forget();
  if (s_status.load(std::memory_order_acquire) != MUSIC_PLUGIN_FAILED)
    s_status.store(MUSIC_PLUGIN_NONE, std::memory_order_release);
}

uint32_t MusicPluginGetStatus() { return s_status.load(std::memory_order_acquire); }

MusicPluginContext* MusicPluginStart(const uint32_t request[6]) {
  if (!s_instance.start) return nullptr;
  ArtistryRequest record;
  std::memcpy(record.values, request, sizeof(record.values));
  if (!s_instance.start(&record)) return nullptr;
  const uintptr_t n = s_lastContext.fetch_add(1, std::memory_order_acq_rel) + 1;
  s_context.store(n, std::memory_order_release);
  s_status.store(MUSIC_PLUGIN_STARTED, std::memory_order_release);
  return reinterpret_cast<MusicPluginContext*>(n);
}

void MusicPluginStop(MusicPluginContext* context) {
  uintptr_t expected = ContextNumber(context);
  if (!expected || !s_context.compare_exchange_strong(expected, 0, std::memory_order_acq_rel))
    return;
  ASSERTMSG(s_instance.stop, "s_instance.stop");
  s_instance.stop();
  s_status.store(MUSIC_PLUGIN_LOADED, std::memory_order_release);
}

bool MusicPluginGetFormat(MusicPluginContext* context, SndWaveFormat* format) {
  if (!IsCurrent(context)) return false;
  ASSERTMSG(s_instance.getFormat, "s_instance.getFormat");
  ArtistryFormat out{};
  if (!s_instance.getFormat(&out)) return false;
  static_assert(sizeof(out) == sizeof(*format));
  std::memcpy(format, &out, sizeof(out));
  return true;
}

uint32_t MusicPluginGetData(MusicPluginContext* context, void* dest, uint32_t bytes) {
  if (!IsCurrent(context)) return 0;
  ASSERTMSG(s_instance.getData, "s_instance.getData");
  auto* out = static_cast<uint8_t*>(dest);
  uint32_t written = 0;
  while (written < bytes) {
    const uint32_t asked = bytes - written;
    const int32_t ask = asked > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(asked);
    const int got = s_instance.getData(out + written, ask);
    if (got <= 0) break;
    // A plug-in answering more than it was asked for wrote past the request:
    // only what was asked for counts.
    written += uint32_t(got) > uint32_t(ask) ? uint32_t(ask) : uint32_t(got);
  }
  return written;
}

int32_t MusicPluginGetVolume(MusicPluginContext* context) {
  if (!IsCurrent(context)) return 0;
  ASSERTMSG(s_instance.getVolume, "s_instance.getVolume");
  return s_instance.getVolume();
}
