// The skeleton lineage merge and the combination of the merged sequences.
#include "engine/model/mdllineage.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/os/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlname.h"

namespace {

constexpr unsigned kMaxWordListWords = 65535;
// Sequences past this count are cut off by MdlCombineLineage instead of failing the merge.
constexpr unsigned kMaxCombinedSequences = 65535;
// A sequence record stores its first and end event index in one byte each. An end of 255 still
// fits, so the combined table can hold 255 events but not 256.
constexpr unsigned kMaxEventIndex = 255;

// The bytes of one chunk of a chunk-file image, copied out; empty when the
// image is no chunk file (logged, false) or lacks the chunk.
bool ChunkOf(const std::vector<uint8_t>& image, uint32_t chunkId, std::vector<uint8_t>* chunk) {
  chunk->clear();
  // An empty image skips RiffOpen and takes the same failure path as one that does not open.
  HRiff riff = image.empty() ? nullptr : RiffOpen(1, unsigned(image.size()), image.data());
  if (!riff) {
    LogMsgA(2, "failed to create riff");
    return false;
  }
  unsigned bytes = 0;
  // The locked bytes are copied before the unlock and close, so the result does not depend on the
  // handle. A missing chunk still returns true with *chunk empty, and List then ignores a lineage
  // list of that kind because it is under 8 bytes.
  if (const void* data = RiffChunkLock(riff, chunkId, &bytes)) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    chunk->assign(p, p + bytes);
    RiffChunkUnlock(riff, chunkId);
  }
  HandleClose(riff);
  return true;
}

// A resolved name for the visited set: both separators as one.
std::u16string VisitKey(const wchar* resolved) {
  std::u16string key = resolved;
  // Without this, \m\a.mdl and /m/a.mdl would count as two files and a cycle could go on until the
  // depth cap. Letter case is left as it is.
  std::replace(key.begin(), key.end(), u'\\', u'/');
  return key;
}

// The state of one merge, shared by the whole recursion. List calls Name for each name, and Name
// calls List again for an accepted file, so the walk is depth first: a file's own list is finished
// before its next sibling is looked at. The model's signatures and bone count are held as copies
// to compare each file with.
struct Merge {
  const wchar* modelPath;
  bool modelIsId;
  MdlLineageResolver* resolver;
  MdlLineage* lineage;
  uint32_t modelSignature, visSignature, boneCount;
  std::set<std::u16string> visited;  // resolved names (VisitKey), compared exactly

  void Reject(const wchar* name) {
    CFileDisplayName display(name);
    LogMsgA(2, "failed to combine skeleton %S", display.Get());
  }

  // The names of list (a downloaded 3005 chunk) of the file at filePath.
  void List(const wchar* filePath, const std::vector<uint8_t>& list, unsigned depth) {
    // The list starts with a u32 that must be 1 and a u32 name count, and the names begin at byte
    // 8. Anything else, including an empty list, adds nothing and logs nothing.
    if (list.size() < 8 || LoadU32(list.data()) != 1) return;
    uint32_t n = LoadU32(list.data() + 4);
    size_t offset = 8;
    // The count n comes from the data and is not relied on for bounds. Each pass consumes at least
    // a two-byte terminator or returns, so the chunk's size limits the loop even when n is huge.
    for (uint32_t i = 0; i < n; ++i) {
      // The next 0-terminated wide string within the chunk.
      std::u16string name;
      bool terminated = false;
      // Characters are 16 bits, low byte first. An odd byte left at the end is never read, and a
      // name cut off by the end of the chunk is dropped by the return below.
      while (offset + 2 <= list.size()) {
        wchar c = wchar(list[offset] | (list[offset + 1] << 8));
        offset += 2;
        if (c == 0) {
          terminated = true;
          break;
        }
        name.push_back(c);
      }
      if (!terminated) return;
      Name(filePath, name.c_str(), depth);
    }
  }

  void Name(const wchar* filePath, const wchar* name, unsigned depth) {
    uint32_t fileId = 0;
    wchar path[MDL_NAME_MAX_PATH];
    MdlNameClass kind = MdlClassifyName(filePath, name, MDL_NAME_LINEAGE, &fileId, path);
    // The model's own list runs at depth 0, so files are accepted at depths 0 to 15. The skeletons
    // vector counts the model too: at size 256 there are 255 files, and the last lineageIndex is
    // 255, the highest value a record's byte can hold.
    if (kind == MDL_NAME_REFUSED || depth >= MDL_LINEAGE_MAX_DEPTH ||
        lineage->skeletons.size() >= MDL_LINEAGE_MAX_SKELETONS) {
      Reject(name);
      return;
    }
    wchar idPath[FILE_ID_MAX_PATH];
    if (kind == MDL_NAME_FILE_ID) FileIdToPath(fileId, idPath);
    const wchar* resolved = kind == MDL_NAME_FILE_ID ? idPath : path;
    // The key goes in before the file is read, so a file that later fails to parse or fit is also
    // refused at its next mention without another read.
    if (!visited.insert(VisitKey(resolved)).second) {
      Reject(name);
      return;
    }

    // 2, 3. The expanded form, parsed and compared with the model.
    auto entry = std::make_unique<MdlSkeletonEntry>();
    std::vector<uint8_t> image;
    bool parsed = resolver->Read(fileId, kind == MDL_NAME_PATH ? path : nullptr, MDL_LINEAGE_EXPANDED, &image) &&
                  ChunkOf(image, MDL_CHUNK_SKELETON, &entry->skeleton);
    if (parsed) {
      // The entry's pointers refer to the buffer of entry->skeleton. They stay valid when the
      // entry moves into the lineage, because only the unique_ptr moves and the entry keeps its
      // place on the heap.
      parsed = PartialSkeleton(entry->skeleton.data(), entry->skeleton.size(), entry.get());
      // A sequence id of 0 cannot be told from an empty record by the loader.
      for (unsigned s = 0; parsed && s < entry->sequenceCount; ++s) {
        const uint8_t* q = entry->sequences + size_t(s) * MDL_SEQUENCE_BYTES;
        if (q[MDL_SEQ_OFS_LINEAGE] == 0 && LoadU32(q + MDL_SEQ_OFS_ID) == 0) parsed = false;
      }
    }
    if (!parsed) {
      LogMsgA(2, "MdlBloat: Parse error");
      Reject(name);
      return;
    }
    const uint8_t* h = entry->header;
    // Only the first difference is logged, in the order model signature, bone count, visibility
    // signature.
    const char* differs = nullptr;
    if (LoadU32(h + MDL_SKEL_OFS_MODEL_SIGNATURE) != modelSignature)
      differs = "MdlBloat: Model signatures differ";
    else if (entry->boneCount != boneCount)
      differs = "MdlBloat: Animation counts differ";
    else if (LoadU32(h + MDL_SKEL_OFS_VIS_SIGNATURE) != visSignature)
      differs = "MdlBloat: Vis signatures differ";
    if (differs) {
      LogMsgA(2, "%s", differs);
      Reject(name);
      return;
    }

    // 4. Accepted: the name as recorded, relative to the model for a path.
    std::u16string recorded;
    if (kind == MDL_NAME_FILE_ID) {
      recorded = idPath;
    } else {
      wchar relative[MDL_NAME_MAX_PATH];
      // With the model at /m/model.mdl, the file /m/good.mdl is recorded as .\good.mdl. A failure
      // here comes before the lineage has been touched, so a plain Reject is enough.
      if (!PathMakeRelative(relative, 0, modelPath, 0, path, MDL_NAME_MAX_PATH)) {
        Reject(name);
        return;
      }
      recorded = relative;
    }
    entry->name = recorded;
    // Taken before the push: the model is already at position 0, so the first accepted file gets
    // 1. Rejected files use up no index, and count stays one below skeletons.size().
    entry->lineageIndex = unsigned(lineage->skeletons.size());
    lineage->skeletons.push_back(std::move(entry));
    ++lineage->count;
    for (wchar c : recorded) {
      lineage->names.push_back(uint8_t(c));
      lineage->names.push_back(uint8_t(c >> 8));
    }
    lineage->names.push_back(0);
    lineage->names.push_back(0);

    // 5. Its own lineage list, from its downloaded form; an unreadable one
    // leaves the file merged without following its list.
    image.clear();
    std::vector<uint8_t> list;
    if (!resolver->Read(fileId, kind == MDL_NAME_PATH ? path : nullptr, MDL_LINEAGE_DOWNLOADED, &image) ||
        !ChunkOf(image, MDL_CHUNK_DL_LINEAGE, &list))
      return;
    // resolved points into this call's path or idPath buffer, which stays alive during the
    // recursion. Names in the nested list are classified relative to this file, not to the model.
    List(resolved, list, depth + 1);
  }
};

}  // namespace

bool PartialSkeleton(const uint8_t* data, size_t bytes, MdlSkeletonEntry* entry) {
  MdlChunkLayout layout;
  if (!MdlWalkSkeleton(data, bytes, &layout)) return false;
  for (size_t i = 0; i < layout.records.Count(); ++i) {
    const MdlRecordSpan& r = layout.records[i];
    if (r.section != MDL_SKEL_SECTION_VIS_TRACKS) continue;
    if (LoadU32(data + r.offset + 4) > kMaxWordListWords) {
      LogMsgA(2, "PartialSkeleton decomp error");
      return false;
    }
  }
  // The pointers are set before the event ranges are checked through them, so a false return can
  // leave the entry filled. Callers must go by the result, not by the pointers.
  entry->header = data;
  entry->bones = data + layout.sections[MDL_SKEL_SECTION_BONES].offset;
  entry->events = data + layout.sections[MDL_SKEL_SECTION_EVENTS].offset;
  entry->sequences = data + layout.sections[MDL_SKEL_SECTION_SEQUENCES].offset;
  entry->boneCount = LoadU32(data + MDL_SKEL_OFS_BONE_COUNT);
  entry->eventCount = LoadU16(data + MDL_SKEL_OFS_EVENT_COUNT);
  entry->sequenceCount = LoadU32(data + MDL_SKEL_OFS_SEQUENCE_COUNT);
  for (unsigned s = 0; s < entry->sequenceCount; ++s) {
    const uint8_t* q = entry->sequences + size_t(s) * MDL_SEQUENCE_BYTES;
    // Borrowed sequences are skipped because MdlCombineLineage never takes their records or copies
    // their events.
    if (q[MDL_SEQ_OFS_LINEAGE] != 0) continue;
    unsigned first = q[MDL_SEQ_OFS_FIRST_EVENT], end = q[MDL_SEQ_OFS_END_EVENT];
    // The range is half open, so first == end means no events, and end may equal the event count.
    if (first > end || end > entry->eventCount) return false;
  }
  return true;
}

bool MdlMergeLineage(const wchar* modelPath, const uint8_t* modelSkeleton, size_t modelSkeletonBytes,
                     const uint8_t* lineageChunk, size_t lineageBytes, MdlLineageResolver* resolver,
                     MdlLineage* lineage) {
  // Cleared before the model is checked, so a false return leaves no skeletons, a count of 0 and
  // four zero bytes in names.
  lineage->skeletons.clear();
  lineage->names.assign(4, 0);
  lineage->count = 0;
  auto model = std::make_unique<MdlSkeletonEntry>();
  model->skeleton.assign(modelSkeleton, modelSkeleton + modelSkeletonBytes);
  if (!PartialSkeleton(model->skeleton.data(), model->skeleton.size(), model.get())) return false;
  MdlMergeLineageWith(modelPath, std::move(model), lineageChunk, lineageBytes, resolver, lineage);
  return true;
}

void MdlMergeLineageWith(const wchar* modelPath, std::unique_ptr<MdlSkeletonEntry> model,
                         const uint8_t* lineageChunk, size_t lineageBytes, MdlLineageResolver* resolver,
                         MdlLineage* lineage) {
  // Reset here as well, since callers with a ready-made entry come straight to this function. The
  // four bytes in names keep room for the count stored at the end.
  lineage->skeletons.clear();
  lineage->names.assign(4, 0);
  lineage->count = 0;
  model->lineageIndex = 0;
  model->name.clear();
  const uint8_t* h = model->header;
  Merge merge{modelPath,
              modelPath && FileIdFromPath(modelPath) != 0,
              resolver,
              lineage,
              LoadU32(h + MDL_SKEL_OFS_MODEL_SIGNATURE),
              LoadU32(h + MDL_SKEL_OFS_VIS_SIGNATURE),
              model->boneCount,
              {}};
  // The model's own resolved name, so that a file naming it is refused.
  if (merge.modelIsId) {
    wchar idPath[FILE_ID_MAX_PATH];
    FileIdToPath(FileIdFromPath(modelPath), idPath);
    // The id is turned back into its path form because Name builds its visited keys from
    // FileIdToPath as well.
    merge.visited.insert(VisitKey(idPath));
  } else if (modelPath) {
    merge.visited.insert(VisitKey(modelPath));
  }
  // The model must be in place before List runs, because Name derives each file's index from the
  // size of this vector.
  lineage->skeletons.push_back(std::move(model));
  std::vector<uint8_t> list;
  if (lineageChunk && lineageBytes) list.assign(lineageChunk, lineageChunk + lineageBytes);
  merge.List(modelPath ? modelPath : u"", list, 0);
  StoreU32(lineage->names.data(), lineage->count);
}

bool MdlCombineLineage(const MdlLineage& lineage, TArray<uint8_t>* sequences, unsigned* sequenceCount,
                       TArray<uint8_t>* events, unsigned* eventCount) {
  struct Entry {
    const MdlSkeletonEntry* skeleton;
    const uint8_t* record;
    uint32_t id;
  };
  std::vector<Entry> entries;
  for (const auto& s : lineage.skeletons) {
    for (unsigned i = 0; i < s->sequenceCount; ++i) {
      const uint8_t* q = s->sequences + size_t(i) * MDL_SEQUENCE_BYTES;
      // A file's borrowed sequences are left out. They can still arrive from the file that owns
      // them, if the merge reaches it through the lists.
      if (q[MDL_SEQ_OFS_LINEAGE] == 0) entries.push_back({s.get(), q, LoadU32(q + MDL_SEQ_OFS_ID)});
    }
  }
  // Stable: one skeleton's variants of an id keep their file order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.id != b.id) return a.id < b.id;
    return a.skeleton->lineageIndex < b.skeleton->lineageIndex;
  });
  // Within a run of one id only the entries of the run's first skeleton stay.
  std::vector<Entry> kept;
  const MdlSkeletonEntry* runSkeleton = nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i].id != entries[i - 1].id) runSkeleton = entries[i].skeleton;
    if (entries[i].skeleton == runSkeleton) kept.push_back(entries[i]);
  }
  // The entries are sorted by id, so the cut removes those with the highest ids.
  if (kept.size() > kMaxCombinedSequences) {
    LogMsgA(2, "skeleton exceeds maximum sequences after combination");
    kept.resize(kMaxCombinedSequences);
  }

  std::vector<uint32_t> times;
  std::vector<uint8_t> kinds;
  sequences->Clear();
  MdlWriter w(sequences);
  for (const Entry& e : kept) {
    const uint8_t* q = e.record;
    unsigned first = q[MDL_SEQ_OFS_FIRST_EVENT], end = q[MDL_SEQ_OFS_END_EVENT];
    const MdlSkeletonEntry* s = e.skeleton;
    // Repeats the check in PartialSkeleton, because an entry handed directly to
    // MdlMergeLineageWith has not been through it.
    if (first > end || end > s->eventCount) return false;
    size_t newFirst = times.size(), newEnd = newFirst + (end - first);
    // Ranges are renumbered into the combined table. After 100 copied events, a range [0, 200)
    // would become [100, 300), which does not fit a byte and fails the combination. A sequence
    // without events gets newFirst == newEnd.
    if (newEnd > kMaxEventIndex) return false;
    for (unsigned k = first; k < end; ++k) {
      times.push_back(LoadU32(s->events + size_t(k) * 4));
      // The kinds follow all of the skeleton's times, so kind k is at eventCount * 4 + k. Times
      // and kinds are gathered apart because the output uses the same layout.
      kinds.push_back(s->events[size_t(s->eventCount) * 4 + k]);
    }
    // The record's fields add up to 1 + 4 + 8 + 1 + 1 + 8 = 23 bytes. Only the lineage byte and
    // the two event indices differ from the source record.
    w.U8(uint8_t(s->lineageIndex));
    w.U32(e.id);
    w.Bytes(q + MDL_SEQ_OFS_START, 8);  // start, end
    w.U8(uint8_t(newFirst));
    w.U8(uint8_t(newEnd));
    w.Bytes(q + MDL_SEQ_OFS_LOOP_START, 8);  // loop start, value
  }
  events->Clear();
  MdlWriter ev(events);
  for (uint32_t t : times) ev.U32(t);
  if (!kinds.empty()) ev.Bytes(kinds.data(), kinds.size());
  *sequenceCount = unsigned(kept.size());
  *eventCount = unsigned(times.size());
  return true;
}
