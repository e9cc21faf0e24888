// The file client: fills the local content archive from the file servers.
//
// Callers ask for content by base id; the dependency list (fcdep.h) maps each
// base id to the file id of its current version and the base ids it needs. A
// request makes a task; its base ids expand into (file id, base id) pairs, each
// pair not yet in the archive becomes a request, requests go to the current file
// server in batches (fcserver.cpp), downloads are checked and stored by the
// archive store (fcstore.cpp), and the task completes when all its files are
// stored. The caller polls the task's state or waits for the task's signal (or
// posted event 35) on its event context.
//
// Nothing here writes out, marks executable or starts downloaded code: the
// program file is stored byte for byte as downloaded; callers check it with
// CodeVerify (base/crypt/codeverify.h) before any use.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CExeArchive;
struct PropContext;

// Fixed base ids.
constexpr uint32_t FC_BASE_DEPLIST_OLD = 4096;  // an older form of the list; stored as a plain file
constexpr uint32_t FC_BASE_DEPLIST = 4097;
constexpr uint32_t FC_BASE_PROGRAM = 4102;
constexpr uint32_t FC_FILE_ID_PROFILE = 1;  // the profile holding the file-server port

// The archive's files that the client writes itself, never fetched from a file
// server: the file-server port profile (1), the authentication state (2), the
// local preferences (3), the mission version cache (5), the data file of the
// authentication server (10) and the mission reconnect record (11). A file
// server naming one of them (as its dependency list, its program, or in an
// entry of its list) is refused: the client neither deletes such a file nor
// stores what a server sends under its id.
constexpr uint32_t FC_LOCAL_FILE_IDS[] = {FC_FILE_ID_PROFILE, 2, 3, 5, 10, 11};
constexpr bool FcIsLocalFileId(uint32_t fileId) {
  for (uint32_t id : FC_LOCAL_FILE_IDS)
    if (id == fileId) return true;
  return false;
}

constexpr unsigned FILECLI_NUM_PRIORITY = 3;

// States (results of the state queries).
enum : unsigned {
  FILECLI_STATE_LOOKUP = 0,           // host lookups pending, no server known
  FILECLI_STATE_CONNECTING = 1,       // servers known, none chosen
  FILECLI_STATE_CONNECTED = 2,        // a current server is in use
  FILECLI_STATE_COMPLETE = 3,         // the task (or all work) is finished
  // Nothing is under way and no known server answered its last attempt (or
  // none is known): no lookup pending, no attempt running.
  FILECLI_STATE_CONNECT_FAILURE = 4,
};

// FcRequest flags (bits 0..1: the priority, 0 low .. 2 high).
enum : unsigned {
  // Post event 35 {code 0, source 0, data: u32 task id, u32 failed} on completion;
  // failed counts the task's files stored unexpanded and, when the dependency
  // list was refused on two downloads, its base ids (FcProgress::expandFailed).
  FC_REQUEST_POST = 0x10,
  FC_REQUEST_NO_EXPAND = 0x20,  // the base ids are not expanded through their dependencies
  FC_REQUEST_ALL = 0x40,        // request every file of the dependency list
};

// FcSetMode bits.
enum : unsigned {
  FC_MODE_THRESHOLD_MASK = 3,         // store priority threshold
  FC_MODE_DEFER = 0x40000000,         // leave deferrable expansions to later polls
  FC_MODE_SMALL_CHUNKS = 0x80000000,  // the small-chunk transfer profile
};

struct FcProgress {
  uint32_t bytesReceived;  // of the file being transferred (0 when none)
  uint32_t bytesTotal;     // its compressed size (0 when none)
  uint32_t downloadIndex;  // requests settled
  uint32_t alreadyIndex;   // requests settled without a transfer
  uint32_t bloatIndex;     // requests released
  uint32_t indexTotal;     // requests created
  uint32_t totalBytes;     // bytes received since start
  uint32_t waiting;        // 1 while totals are not final
  // Files whose store-time expansion failed on two downloads and that were
  // stored as downloaded (not fetched again) since start; and, when the
  // dependency list was refused on two downloads, the list and every requested
  // base id that could not be looked up (a request for all files counts once).
  uint32_t expandFailed;
};

// Starts the client on the calling event context (the client context): the
// archive (kept referenced by the caller), the host override ("name" or
// "name:port"; null: the twelve numbered host names of the settings' base
// domain) and whether host names are fully qualified.
void FcStart(CExeArchive* archive, const wchar* hostOverride, unsigned fqdn);
// Stops everything, saving held downloads for the next start. Call after the
// client context's event 6 (or with no client context registered).
void FcShutdown();

uint32_t FcRequest(const uint32_t* baseIds, unsigned count, unsigned flags);
uint32_t FcRequestProgram();
void FcCancelTask(uint32_t taskId);
unsigned FcGetTaskState(uint32_t taskId);
unsigned FcGetProgress(FcProgress* progress);
unsigned FcGetProgramFileId(uint32_t* fileId);
unsigned FcGetServerPort();
void FcSetMode(unsigned mode);
// Every frame on the client context: one piece of foreground store work.
unsigned FcPoll();
PropContext* FcGetModuleContext();

// Store-time expansion of downloads, set by the download layer.
// needs(bytes, data) -> kind: bit 0 must run on the client context, bit 1 may be
// deferred and run in slices.
using FcBloatNeedsProc = unsigned (*)(unsigned bytes, const void* data);
// file(file id, bytes, data, out corrupt, out new data, incremental state or
// null): a non-null *incremental on return means more slices remain; new data
// with a non-zero count replaces the file as stream 0.
using FcBloatFileProc = void (*)(uint32_t fileId, unsigned bytes, const void* data,
                                 unsigned* corrupt, TArray<uint8_t>* newData, void** incremental);
// Null restores the defaults below (the download layer sets its own).
void FcSetBloatHooks(FcBloatNeedsProc needs, FcBloatFileProc file);
// The least defaults: needs gives 3 for a map chunk file, else 0; file expands
// nothing.
unsigned FcBloatNeedsDefault(unsigned bytes, const void* data);
void FcBloatFileDefault(uint32_t fileId, unsigned bytes, const void* data, unsigned* corrupt,
                        TArray<uint8_t>* newData, void** incremental);
