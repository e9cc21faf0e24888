// The model expansion: the downloaded form of a model file (stream 0) into the
// expanded form, the collision data and the pictures. So far the pieces of the
// chunk map: the geometry expansion with its detail levels and cloth, the
// skeleton chunk with its lineage merge (mdllineage.h), the simple
// chunks, the class flags, the failure report and the per-id turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "base/services/riff.h"
#include "engine/model/mdllineage.h"

// The expansion of one model file, kept by the download between its two calls.
struct MdlBloatState;

// Expands stream 0 of fileId (data, locked by the caller) into streams 2 and 11
// and, for chunk-file type 5, the pictures of streams 1 and 12. With a caller
// state (the download): the first call writes 2 and 11 and, for type 5, keeps
// the state for the second call, which writes the pictures and clears it.
// Without one (the loader) everything happens in one call. A file that is not
// a model (type other than 2 and 5) or whose streams cannot be opened returns
// true unexpanded; every file and chunk file a call opened is released by the
// call that ends the expansion. Returns false when a chunk failed (its report
// is logged; the other chunks are still written). Expansions of one id are
// serialised (MdlBloatTurnBegin): a call without caller state that had to
// wait returns true without expanding.
bool MdlBloat(uint32_t fileId, const void* data, unsigned bytes, MdlBloatState** callerState);
// Copies the pictures from stream 0 of fileId; true when it holds chunk 4003.
bool IMdlDecompUnpackUiImpostor(uint32_t fileId);

// Reads lineage files as the driver does: by file id from the default archive
// (stream 2 for the expanded form, stream 0 for the downloaded one), by path
// from the plain file, which holds both forms' chunks. Logs "unable to find"
// and "unable to lock" messages of its own.
class MdlFileLineageResolver : public MdlLineageResolver {
 public:
  bool Read(uint32_t fileId, const wchar* path, MdlLineageForm form, std::vector<uint8_t>* image) override;
};

// The chunk map: every chunk step from source into the expanded and collision
// chunk files, reporting each failed chunk. False when any chunk failed. The
// lineage list (3005) of the model at modelPath is merged through resolver
// into 4001 and 4008; without a resolver no lineage file is read.
bool MdlBloatMapChunks(HRiff source, HRiff expanded, HRiff collision, const wchar* displayName,
                       const wchar* modelPath = nullptr, MdlLineageResolver* resolver = nullptr);

// The most indices a reduced list may hold; a longer result (only a full list
// of 65535 indices or more can give one) keeps the full list for that level.
constexpr unsigned MDLEXP_GEOSET_MAX_TRIS = 65534;

// Chunk 3000 into chunk 4000, appended to out; classFlags receives the class
// flags read so far (0 before the header). A source of fewer than 5 bytes
// succeeds with nothing appended. False when the chunk must fail: out may then
// hold a partial chunk, which the caller drops.
bool MdlExpandGeometry(const uint8_t* data, size_t bytes, TArray<uint8_t>* out, uint32_t* classFlags);

// What the skeleton expansion needs to merge the lineage: the path of the
// model (an encoded file id or a plain path), its downloaded chunk 3005, the
// reader of lineage files and where chunk 4008 goes (left empty when no file
// was accepted).
struct MdlLineageInput {
  const wchar* modelPath = nullptr;
  const uint8_t* list = nullptr;
  size_t listBytes = 0;
  MdlLineageResolver* resolver = nullptr;
  std::vector<uint8_t>* names = nullptr;
};

// Chunk 3001 into chunk 4001, appended to out, merging the lineage when given:
// the key times and rotations unpacked, the sequences widened, the sounds
// matched to the sequences (a sound naming no sequence variant is logged with
// displayName and dropped) and sorted stably by (index, time). classFlags
// receives the class flags, cylinders the bounding cylinders for chunk 4007. A
// source of 4 bytes or less succeeds with nothing appended. False when the
// chunk must fail, including a count that does not fit its expanded field.
bool MdlExpandSkeleton(const uint8_t* data, size_t bytes, const wchar* displayName, TArray<uint8_t>* out,
                       uint32_t* classFlags, TArray<uint8_t>* cylinders,
                       const MdlLineageInput* lineage = nullptr);

// Chunks 3003, 3004, 3008, 3009 (and 3006 with keepVersion: the target starts
// with u32 1): an empty source gives nothing; at least 4 bytes with first word
// 1 give the bytes after it; anything else fails.
bool MdlExpandVersioned(const uint8_t* data, size_t bytes, bool keepVersion, TArray<uint8_t>* out);
// Chunk 3002 into 4004: shorter than 8 bytes gives nothing (and succeeds);
// first word not 2, or shapes past the chunk, fail.
bool MdlExpandShapes(const uint8_t* data, size_t bytes, TArray<uint8_t>* out);
// Chunk 3007 into 4011: 4 bytes or less give nothing; else version 1, n not 0
// and n plane sets inside the chunk, or failure.
bool MdlExpandPlanes(const uint8_t* data, size_t bytes, TArray<uint8_t>* out);
// Chunk 4012: {u32 1, geometry class flags, skeleton class flags}.
void MdlWriteClassFlags(uint32_t geometryFlags, uint32_t skeletonFlags, TArray<uint8_t>* out);

// The checksum of the failure report: h = 0xA20B56F5, then per byte c
// h = ((h ^ c ^ (c << 2)) << 1) mod 2^32.
uint32_t MdlBloatChecksum(const uint8_t* data, size_t bytes);
// Logs the failure report of a chunk: the display name, the source chunk id,
// its size and the class flags, then the checksum of its bytes.
void MdlBloatReport(const wchar* displayName, uint32_t chunkId, const uint8_t* data, size_t bytes,
                    uint32_t classFlags);

// --- turns: expansions of one file id run one at a time
//
// A download's expansion (file client thread) and an on-demand expansion (the
// loader on the interactive thread) of the same id would both write streams 2
// and 11; the one that finishes last would win. A process-wide table of the ids
// in progress serialises them. A turn covers one call: a download does not keep
// it between its two calls, so the interactive thread never waits on that gap.
// Nothing calls back into a caller while the table's lock is held.

// Waits until no expansion of fileId is in progress. Returns true when the
// caller now holds the turn and must expand (and then call MdlBloatTurnEnd):
// always for a download; for an on-demand expansion only when it did not have
// to wait. An on-demand caller that waited gets false and expands nothing: the
// expansion it waited for wrote its streams from the newest stream 0, so it
// opens the stream it wanted again.
bool MdlBloatTurnBegin(uint32_t fileId, bool download);
void MdlBloatTurnEnd(uint32_t fileId);
// How many callers are waiting for fileId's turn (for tests).
unsigned MdlBloatTurnWaiters(uint32_t fileId);
// Test seam: called with the file id by every caller that took a turn, right
// after taking it and outside the table's lock (null for none), so that a test
// can hold one expansion while another one of the same id arrives.
using MdlBloatTurnHook = void (*)(uint32_t fileId);
void MdlBloatSetTurnHook(MdlBloatTurnHook hook);
