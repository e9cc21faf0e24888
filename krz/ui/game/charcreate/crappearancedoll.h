// The creation doll (frame "Doll", CrDollFrameProc in crcontext.h): keeps the
// pregame scene's creation model in step with the creation context. It hands
// the pregame frame the appearance word and the items the server equipped on
// the creation character, each only once every file of the item has arrived;
// its child "Download" (crdownload.h) shows the pieces still downloading.
//
// The files are tracked by a download cache that outlives the doll: each file
// is requested once and polled until ready. The cache keeps a file's handle
// open only until it is ready, and the doll closes every handle still open
// when it goes (with the creation frame); an entry without a handle opens its
// file again on its next check. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

constexpr int32_t CR_DOLL_CHILD_DOWNLOAD = 0;
// The global query the creation frame answers (reply word non-zero while its
// play request is pending).
constexpr uint32_t CR_DOLL_QUERY_PLAY_PENDING = 0x10000168;
// An item's data flag: its file id is a composite whose manifest lists its files.
constexpr uint32_t CR_DOLL_ITEM_COMPOSITE = 0x4;

// Whether a content file is ready: requested for download on the first ask,
// then opened and polled. File id 0 is never ready.
bool CrDollFileReady(uint32_t fileId);
// Whether every file of a known item is ready (an unknown item: true, so that
// putting it on refuses it).
bool CrDollItemFilesReady(uint32_t item);
// Closes every handle the cache holds; the entries and their ready flags stay.
void CrDollCacheCloseHandles();
// The cache's entries and open handles (tests), and emptying it (tests).
unsigned CrDollCacheCount();
unsigned CrDollCacheOpenHandles();
void CrDollCacheReset();
// Test seam: decides whether an open file is ready (null: FileIsReady).
struct HandleRec;
void CrDollCacheSetReadyProbe(bool (*probe)(HandleRec* file));
