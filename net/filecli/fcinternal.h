// What the three layers of the file client call of each other, and the test
// seams. Lock order: file client -> dependency, server, store; store ->
// dependency. The server and store layers never call the file-client functions
// below with their own lock held.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/filecli/fcdep.h"
#include "net/filecli/filecli.h"

struct NetAddress;

// --- file client (filecli.cpp)
void FcServerInfo(uint32_t programFileId, uint32_t depListFileId, uint32_t third);
// Takes over data (allocated with ALLOC) in every case; 0 when no request for the
// file id is in flight (the server layer then drops the connection).
unsigned FcStoreDownload(uint32_t fileId, uint32_t crc, uint32_t outputBytes,
                         uint32_t compressedBytes, void* data);
void FcServerReset(uint32_t fileId);
// The current server went (closed, fell silent, refused a message) with
// requests in flight; serversKnown: the servers the layer knows. Each request
// in flight counts a failed round; a file that failed FC_FILE_ROUNDS rounds
// over every known server is given up (the tasks holding it count it as a
// failed file, logged once). Called before FcServerInfo(0, 0, 0).
constexpr unsigned FC_FILE_ROUNDS = 3;
void FcServerLost(unsigned serversKnown);
// Fetches a file again, whole. badCopy: its data proved bad (CRC, saved
// trailer); a second bad copy drops the server. Otherwise only its expansion
// failed, which says nothing of the server.
void FcRerequest(uint32_t fileId, uint32_t baseId, bool badCopy);
// A file whose store-time expansion failed on two downloads is being stored as
// downloaded: counted, and every task waiting for it is told. Called by the
// store with its lock released, while the file's record is still being worked
// on (so no task completes before it is told).
void FcExpandFailed(uint32_t fileId);
void FcKick(unsigned complete);
// A stored dependency list was loaded (error 0) or refused: a refused list
// leaves the archive (committed) and is logged. True when the store is to fetch
// it once more (the first refused download of this run); after a second one the
// client goes on without a list (waiting base ids count as failed files).
bool FcDepListStored(uint32_t fileId, uint32_t baseId, unsigned error);
// Set by FcShutdown before anything stops: the server layer makes no call into
// the file client from then on.
extern std::atomic<bool> g_fcShuttingDown;

// --- server layer (fcserver.cpp)
void FcSrvStart(CExeArchive* archive, const wchar* hostOverride, unsigned fqdn);
void FcSrvStop();
unsigned FcSrvGetState();
void FcSrvSendRequests(unsigned count, const FcPair* pairs);  // {file id, delta base}
void FcSrvCancelAll();
void FcSrvSetProfile(unsigned profile);
void FcSrvSetBusy(bool busy);
void FcSrvDropCurrent();
void FcSrvGetProgress(uint32_t* received, uint32_t* total, uint32_t* totalBytes);
unsigned FcSrvGetPort();

// Chunk adaptation of one connection, kept apart so it can be checked as a table.
struct FcChunkState {
  uint32_t fast;
  uint32_t slow;
  uint32_t sent;      // the size last sent in message 16
  uint32_t sizes[2];  // per transfer profile
};
void FcChunkReset(FcChunkState* state);
// Adapts to one reply round; true when message 16 {4, sizes[profile]} is due
// (state->sent is then updated).
bool FcChunkAdapt(FcChunkState* state, unsigned profile, int32_t roundMs);

// The choice among the known servers, kept apart for the same reason: one view
// per server; the index of the server to make current, or -1 for no change.
struct FcSrvView {
  uint32_t dataCentre;   // 0..2
  bool ready;            // its information message arrived
  uint32_t latency;      // ms, when ready
  int32_t sinceAttempt;  // ms since its last attempt or loss
};
int FcChooseServer(const FcSrvView* servers, unsigned count, int currentIndex);

// --- archive store (fcstore.cpp)
struct FcDepState;
void FcStoreStart(CExeArchive* archive);
void FcStoreRegisterClient();
void FcStoreStop();
// Whether a (file id, base id) is stored, with nothing written: the older
// versions and wrong names under the base id are changed by the store's
// worker, which then kicks the client (FcKick). downloaded: its download is
// held or saved; deltaBase: the older version to ask a delta against.
enum : unsigned {
  FC_STORE_MISSING = 0,    // to be asked for (unless downloaded)
  FC_STORE_STORED = 1,
  FC_STORE_PREPARING = 2,  // not to be asked for before the worker's walk of its names
};
unsigned FcStoreCheck(FcDepState** state, unsigned priority, uint32_t fileId, uint32_t baseId,
                      uint32_t* deltaBase, unsigned* downloaded);
void FcStorePut(uint32_t fileId, uint32_t deltaBase, uint32_t crc, uint32_t outputBytes,
                uint32_t compressedBytes, void* data);
void FcStoreLowerAll();
void FcStoreSetMode(unsigned threshold, bool defer);
// The loaded list's retirement of the older versions the archive holds, done
// by the store's worker.
void FcStoreApplyDependencies();
// One foreground pass (FcPoll): -1 when the worker is busy, else the pass result
// (3: a record finished).
int FcStorePollForeground();
unsigned FcStorePendingCount();

// The trailer of a saved download (stream 255): the size of the data before it,
// or 0 when the trailer cannot describe this stream (then the file is fetched
// again). Sizes are held to the limits of the file header message.
uint32_t FcStoreParseTrailer(const uint8_t* image, unsigned bytes, uint32_t* crc,
                             uint32_t* outputBytes, uint32_t* compressedBytes);

// --- test seams
// Parses server data as the socket layer would deliver it, in pieces of the
// given sizes (the rest in one piece), on a detached server that is current;
// bytes left unconsumed stay for the next piece. No file client need run.
void FcSrvParseForTest(const uint8_t* data, unsigned bytes, const unsigned* pieces,
                       unsigned pieceCount);
// The millisecond clock of every protocol decision (null: ExeTimeGetMs).
using FcClockProc = uint32_t (*)();
void FcTestSetClock(FcClockProc clock);
uint32_t FcNowMs();
// Called before each connection attempt with a copy of the address to dial
// (which it may change: the server keeps its own); false refuses the attempt,
// which then fails as a refused connection would (no socket is made).
using FcConnectHook = bool (*)(NetAddress* address);
void FcTestSetConnectHook(FcConnectHook hook);
// Called by the store after a file's stream 0 is written and linked.
using FcStoredHook = void (*)(uint32_t fileId, uint32_t baseId);
void FcTestSetStoredHook(FcStoredHook hook);
