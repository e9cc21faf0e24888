// The skeleton lineage merge: a skeleton may borrow sequences from other model
// files. Downloaded chunk 3005 names them, and each may name further files.
// The files that fit the model (same model signature, bone count and
// visibility signature) are collected in acceptance order, their names go to
// chunk 4008, and their sequence tables and events are combined into the
// model's own 4001 chunk.
//
// Lineage names are downloaded data: every name passes MdlClassifyName, the
// recursion is capped at MDL_LINEAGE_MAX_DEPTH, a file already visited (the
// model included) is refused, and the lineage index of a sequence record is a
// single byte, so at most 255 files are accepted. A refused or unreadable name
// logs "failed to combine skeleton %S" and the merge goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr unsigned MDL_LINEAGE_MAX_DEPTH = 16;
constexpr unsigned MDL_LINEAGE_MAX_SKELETONS = 256;  // the model and 255 files

enum MdlLineageForm : unsigned {
  MDL_LINEAGE_EXPANDED,    // stream 2 of an id, or the plain file: chunk 4001
  MDL_LINEAGE_DOWNLOADED,  // stream 0 of an id, or the plain file: chunk 3005
};

// Reads lineage files for the merge: the driver reads the archive and plain
// files, tests and the fuzz target serve bytes from memory. A resolver logs its
// own "unable to find" and "unable to lock" messages.
class MdlLineageResolver {
 public:
  virtual ~MdlLineageResolver() = default;
  // The whole chunk-file image of the file (an archive id when fileId is not 0,
  // else the plain path) into image. False when it cannot be read.
  virtual bool Read(uint32_t fileId, const wchar* path, MdlLineageForm form, std::vector<uint8_t>* image) = 0;
};

// One skeleton of the merge: the model itself (index 0) or an accepted file.
struct MdlSkeletonEntry {
  std::u16string name;            // as recorded in chunk 4008; empty for the model
  std::vector<uint8_t> skeleton;  // own copy of the expanded 4001 chunk
  const uint8_t* header = nullptr;
  const uint8_t* bones = nullptr;
  const uint8_t* events = nullptr;     // eventCount times, then eventCount kinds
  const uint8_t* sequences = nullptr;  // sequenceCount × 23 bytes
  unsigned boneCount = 0, eventCount = 0, sequenceCount = 0;
  unsigned lineageIndex = 0;
};

// Checks an expanded 4001 chunk by the skeleton walker, plus its own rules: a
// word-list block of more than 65535 words logs "PartialSkeleton decomp error",
// and a sequence of the skeleton's own (lineage byte 0) whose events
// [first, end) do not lie within the event count fails. Fills the entry's
// pointers into data, which must outlive them. True when the layout checks out.
bool PartialSkeleton(const uint8_t* data, size_t bytes, MdlSkeletonEntry* entry);

struct MdlLineage {
  std::vector<std::unique_ptr<MdlSkeletonEntry>> skeletons;  // [0] is the model
  std::vector<uint8_t> names;  // chunk 4008: {u32 count, names with terminators}
  unsigned count = 0;          // accepted files
};

// Merges the lineage list lineageChunk (downloaded 3005) of the model at
// modelPath (an encoded file id or a plain path), whose own skeleton is the
// expanded 4001 chunk in modelSkeleton. False only when the model's own
// skeleton fails PartialSkeleton; failing lineage files are left out.
bool MdlMergeLineage(const wchar* modelPath, const uint8_t* modelSkeleton, size_t modelSkeletonBytes,
                     const uint8_t* lineageChunk, size_t lineageBytes, MdlLineageResolver* resolver,
                     MdlLineage* lineage);

// The same with the model's own skeleton given as an entry whose header, event
// and sequence pointers (and counts) are set; the skeleton expansion builds it
// from the sections it is writing.
void MdlMergeLineageWith(const wchar* modelPath, std::unique_ptr<MdlSkeletonEntry> model,
                         const uint8_t* lineageChunk, size_t lineageBytes, MdlLineageResolver* resolver,
                         MdlLineage* lineage);

// Combines the sequences of every skeleton of the merge: the skeletons' own
// sequences sorted stably by (id, skeleton position), each id keeping only the
// variants of its first skeleton, with their events copied behind each other.
// sequences receives the 23-byte records, events all times then all kinds.
// False when a first or end event index would pass 255.
bool MdlCombineLineage(const MdlLineage& lineage, TArray<uint8_t>* sequences, unsigned* sequenceCount,
                       TArray<uint8_t>* events, unsigned* eventCount);
