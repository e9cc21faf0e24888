// The skeleton expansion: downloaded chunk 3001 into expanded chunk 4001, with
// the key times and rotations unpacked and the sounds matched to sequences.
// With a lineage list, the sequences and events of the fitting lineage files
// are combined with the model's own before the sounds are matched.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/log.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlcodes.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdllineage.h"

namespace {

// A sound with this id is first looked up like any other. If no sequence matches, it is kept with
// the index MDL_SOUND_NO_SEQUENCE_INDEX and time 0, where another unmatched id would be dropped.
constexpr uint32_t kNoSequenceId = 0xD3BDF2C9u;

// The count is 64 bits wide so that a 32-bit count from the source times the record size can't
// wrap. A null from Take stops before anything is written. Bytes go to the end of the array, so a
// call can be mixed with a writer the caller already holds on the same array.
bool CopyBlock(MdlCursor* src, TArray<uint8_t>* out, uint64_t count, uint64_t recordBytes) {
  const uint8_t* p = src->Take(count, recordBytes);
  if (!p) return false;
  MdlWriter(out).Bytes(p, size_t(count * recordBytes));
  return true;
}

// Key times (second-order code) into the writer.
bool Times(MdlCursor* src, MdlWriter* w, size_t count) {
  // Callers pass 16-bit key counts, so this holds at most 65535 entries even when the source turns
  // out too short for them.
  std::vector<uint32_t> times(count);
  if (count && !ExpandUnsignedDeltaDeltaVLEToDword(times.data(), src, count)) return false;
  for (uint32_t t : times) w->U32(t);
  return true;
}

// Blocks {head of headBytes whose word at countOffset is k, k × keyBytes}.
bool KeyBlocks(MdlCursor* src, TArray<uint8_t>* out, uint32_t n, size_t headBytes, size_t countOffset,
               size_t keyBytes) {
  // The number of blocks isn't checked up front; a count that is too large ends at the first Take
  // that fails. With 4-byte keys, a head whose word is 3 is followed by 12 bytes of keys.
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* head = src->Take(headBytes);
    if (!head) return false;
    MdlWriter(out).Bytes(head, headBytes);
    if (!CopyBlock(src, out, LoadU32(head + countOffset), keyBytes)) return false;
  }
  return true;
}

// A sound record as read, still naming its sequence by id and by variant, the position among
// sequences sharing that id. It waits in this form because a lineage can change the sequence table
// after the sounds are read.
struct RawSound {
  uint32_t id, variant;
  int32_t time;
  uint32_t path;
  uint8_t distance[4];
  uint8_t offset[6];
};

// A matched sound: id and variant have become one index into the final sequence table. The time is
// signed, so a negative one sorts before zero.
struct SoundEntry {
  uint32_t index;
  int32_t time;
  uint32_t path;
  uint8_t distance[4];
  uint8_t offset[6];
};

}  // namespace

// Sections are read in source order into separate buffers and written out at the end, because the
// output order differs and the lineage may replace events and sequences. Output is appended to
// what the array already holds. After a false return the array can hold a partial chunk, and the
// class flags may already be set.
bool MdlExpandSkeleton(const uint8_t* data, size_t bytes, const wchar* displayName, TArray<uint8_t>* out,
                       uint32_t* classFlags, TArray<uint8_t>* cylinders, const MdlLineageInput* lineage) {
  *classFlags = 0;
  if (lineage && lineage->names) lineage->names->clear();
  cylinders->Clear();
  // Four bytes or fewer count as an empty chunk: success, nothing written, flags zero and
  // cylinders empty.
  if (bytes <= 4) return true;
  if (bytes < MDL_DL_SKEL_HEADER_BYTES) return false;
  // The header is carried over whole: a version the loader refuses fails here.
  if (LoadU32(data) != MDL_VERSION) return false;
  *classFlags = LoadU32(data + MDL_SKEL_OFS_CLASS_FLAGS);
  MdlCursor src(data, bytes);
  const uint8_t* header = src.Take(MDL_DL_SKEL_HEADER_BYTES);
  const uint32_t flags = LoadU32(header + MDL_SKEL_OFS_FLAGS);
  // Header offsets are relative to this start, not to the array's, since the array need not be
  // empty on entry.
  const size_t base = out->Count();
  MdlWriter w(out);
  w.Bytes(header, MDL_DL_SKEL_HEADER_BYTES);
  // The counts start at zero, so a section whose flag is clear reads as empty; each section read
  // below patches its own count.
  w.Zero(MDL_SKEL_COUNTS_BYTES);

  // 3. Bounding cylinders, also kept for chunk 4007.
  uint32_t cylinderCount = LoadU32(header + MDL_SKEL_OFS_CYLINDER_COUNT);
  const uint8_t* cylinderBytes = src.Take(cylinderCount, 16);
  if (!cylinderBytes) return false;
  w.Bytes(cylinderBytes, size_t(cylinderCount) * 16);
  MdlWriter(cylinders).Bytes(cylinderBytes, size_t(cylinderCount) * 16);
  // 4. Action points.
  if (flags & MDL_SKEL_FLAG_ACTION_POINTS) {
    uint32_t n = src.U32();
    if (src.Failed() || !CopyBlock(&src, out, n, MDL_ACTION_POINT_BYTES)) return false;
    w.PatchU32(base + MDL_SKEL_OFS_ACTION_POINT_COUNT, n);
  }
  // 5. Bones: a directory of bone heads, then each bone's unpacked keys.
  TArray<uint8_t> bones;
  if (flags & MDL_SKEL_FLAG_BONES) {
    uint32_t n = src.U32(), word = src.U32();
    // The source must hold all n heads before the directory of n entries is allocated, so a
    // corrupt count fails here and not in a huge allocation.
    if (src.Failed() || !src.Has(n, MDL_DL_BONE_HEAD_BYTES)) return false;
    MdlWriter b(&bones);
    b.Zero(size_t(n) * MDL_BONE_HEAD_BYTES);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* head = src.Take(MDL_DL_BONE_HEAD_BYTES);
      if (!head) return false;
      // The address is taken anew for each bone, because the keys appended for the bone before may
      // have moved the buffer.
      std::memcpy(bones.Data() + size_t(i) * MDL_BONE_HEAD_BYTES, head, MDL_BONE_HEAD_BYTES);
      // The three key counts: vectors, rotations, vectors. Counts of 3, 2 and 1 give 3 times and 3
      // vectors, 2 times and 8 floats, then 1 time and 1 vector.
      uint16_t t = LoadU16(head + 16), r = LoadU16(head + 18), s = LoadU16(head + 20);
      b.Bytes(head + MDL_BONE_HEAD_BYTES, MDL_BONE_KEYS_HEAD_BYTES);
      if (!Times(&src, &b, t) || !CopyBlock(&src, &bones, t, MDL_VEC3_BYTES)) return false;
      // The decoder fills times and quaternions together, but the output wants the whole block of
      // times before the quaternions, so both are held until decoding is done.
      std::vector<uint32_t> times(r);
      std::vector<float> quats(size_t(r) * 4);
      if (r && !MdlDecodeRotationKeys(&src, times.data(), quats.data(), r)) return false;
      for (uint32_t time : times) b.U32(time);
      for (float q : quats) b.F32(q);
      if (!Times(&src, &b, s) || !CopyBlock(&src, &bones, s, MDL_VEC3_BYTES)) return false;
    }
    w.PatchU32(base + MDL_SKEL_OFS_BONE_COUNT, n);
    w.PatchU32(base + MDL_SKEL_OFS_FINAL_POPS, word);
  }
  // 6. Events: times then kinds, as they come.
  TArray<uint8_t> events;
  if (flags & MDL_SKEL_FLAG_EVENTS) {
    uint32_t n = src.U32();
    // The header keeps this count in 16 bits. Without the limit, 65536 events would be stored as 0
    // with their records still written.
    if (src.Failed() || n > 0xFFFF || !CopyBlock(&src, &events, n, MDL_EVENT_BYTES)) return false;
    w.PatchU16(base + MDL_SKEL_OFS_EVENT_COUNT, uint16_t(n));
  }
  // 7. Sequences: 22-byte records into 23-byte ones.
  const uint32_t sequenceCount = LoadU32(header + MDL_SKEL_OFS_SEQUENCE_COUNT);
  if (sequenceCount < 1 || !src.Has(sequenceCount, MDL_DL_SEQUENCE_BYTES)) return false;
  TArray<uint8_t> sequences;
  std::vector<uint32_t> sequenceIds;
  {
    MdlWriter q(&sequences);
    for (uint32_t i = 0; i < sequenceCount; ++i) {
      // The result needs no null test, since Has covered the whole table before the loop.
      const uint8_t* rec = src.Take(MDL_DL_SEQUENCE_BYTES);
      q.U8(0);
      q.Bytes(rec, 14);        // id, start, end, first event, end event
      // The last two words change places: source bytes 18 to 21 land at 15 to 18, and source bytes
      // 14 to 17 at 19 to 22.
      q.Bytes(rec + 18, 4);    // loop start
      q.Bytes(rec + 14, 4);    // value
      sequenceIds.push_back(LoadU32(rec));
    }
  }
  // 8. Deformers.
  TArray<uint8_t> deformers;
  if (flags & MDL_SKEL_FLAG_DEFORMERS) {
    uint32_t n = src.U32();
    // Unlike the other flagged sections, this one may not be empty: the flag with a count of 0 is
    // refused.
    if (src.Failed() || n == 0 || n > 0xFFFF ||
        !KeyBlocks(&src, &deformers, n, MDL_DEFORMER_HEAD_BYTES, 12, 4))
      return false;
    w.PatchU16(base + MDL_SKEL_OFS_DEFORMER_COUNT, uint16_t(n));
  }
  // 9. Sounds: records widened to 21 bytes, matched once the sequence table is final.
  std::vector<RawSound> rawSounds;
  // Points into the source, not a copy; it is written out after the sounds, so the source data
  // must stay in place until then.
  const uint8_t* keyTable = nullptr;
  uint32_t keyTableCount = 0;
  if (flags & MDL_SKEL_FLAG_SOUNDS) {
    uint32_t countWord = src.U32();
    keyTableCount = src.U32();
    if (src.Failed()) return false;
    // Bit 16 selects the record width and the low 16 bits are the count: 0x10004 means four
    // records of 21 bytes, 84 in all, and 4 means four of 20 bytes.
    const bool wide = countWord & 0x10000;
    const size_t recordBytes = wide ? 21 : 20;
    const uint32_t count = countWord & 0xFFFF;
    const uint8_t* records = src.Take(count, recordBytes);
    keyTable = src.Take(keyTableCount, MDL_KEY_TABLE_BYTES);
    if (!records || !keyTable) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* r = records + recordBytes * i;
      // The variant starts at byte 8 and takes one byte or two, so the remaining 11 bytes start at
      // 9 or 10.
      const uint8_t* rest = r + (wide ? 10 : 9);  // path index, distance, offset
      RawSound e;
      e.time = int32_t(LoadU32(r));
      e.id = LoadU32(r + 4);
      e.variant = wide ? LoadU16(r + 8) : r[8];
      e.path = rest[0];
      std::memcpy(e.distance, rest + 1, 4);
      std::memcpy(e.offset, rest + 5, 6);
      rawSounds.push_back(e);
    }
  }
  // 10. The remaining sections, each into its own buffer.
  TArray<uint8_t> colour, secondary, scalar, byteTracks, vector, attachments, visibility, cloudScales;
  if (flags & MDL_SKEL_FLAG_COLOUR_TRACKS) {
    uint32_t n = src.U32();
    if (src.Failed() || n > 0xFFFF || !KeyBlocks(&src, &colour, n, 8, 4, MDL_KEY8_BYTES)) return false;
    w.PatchU16(base + MDL_SKEL_OFS_COLOUR_TRACK_COUNT, uint16_t(n));
  }
  if (flags & MDL_SKEL_FLAG_SECONDARY) {
    uint32_t n = src.U32(), word = src.U32();
    if (src.Failed() || !src.Has(n, MDL_DL_SECONDARY_HEAD_BYTES)) return false;
    MdlWriter b(&secondary);
    // Same scheme as the bones: zeroed directory first, filled in as each head is read, with the
    // unpacked keys appended behind it.
    b.Zero(size_t(n) * MDL_SECONDARY_HEAD_BYTES);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* head = src.Take(MDL_DL_SECONDARY_HEAD_BYTES);
      if (!head) return false;
      std::memcpy(secondary.Data() + size_t(i) * MDL_SECONDARY_HEAD_BYTES, head, MDL_SECONDARY_HEAD_BYTES);
      uint16_t a = LoadU16(head + 20), c = LoadU16(head + 22);
      b.Bytes(head + MDL_SECONDARY_HEAD_BYTES, MDL_SECONDARY_KEYS_HEAD_BYTES);
      if (!Times(&src, &b, a) || !CopyBlock(&src, &secondary, a, MDL_VEC3_BYTES) || !Times(&src, &b, c) ||
          !CopyBlock(&src, &secondary, c, MDL_VEC3_BYTES))
        return false;
    }
    w.PatchU32(base + MDL_SKEL_OFS_SECONDARY_COUNT, n);
    w.PatchU32(base + MDL_SKEL_OFS_SECONDARY_WORD, word);
  }
  struct ByteCounted {
    uint32_t flag;
    TArray<uint8_t>* buffer;
    size_t keyBytes;
    size_t countOffset;
  } byteSections[] = {
      {MDL_SKEL_FLAG_SCALAR_TRACKS, &scalar, MDL_KEY8_BYTES, MDL_SKEL_OFS_SCALAR_TRACK_COUNT},
      {MDL_SKEL_FLAG_BYTE_TRACKS, &byteTracks, MDL_KEY5_BYTES, MDL_SKEL_OFS_BYTE_TRACK_COUNT},
      {MDL_SKEL_FLAG_VECTOR_TRACKS, &vector, MDL_KEY20_BYTES, MDL_SKEL_OFS_VECTOR_TRACK_COUNT},
  };
  // The table order is the order of the sections in the source, so entries can't be rearranged.
  // Their counts are single bytes in the header, hence the limit of 0xFF.
  for (const ByteCounted& s : byteSections) {
    if (!(flags & s.flag)) continue;
    uint32_t n = src.U32();
    if (src.Failed() || n > 0xFF || !KeyBlocks(&src, s.buffer, n, 8, 4, s.keyBytes)) return false;
    w.PatchU8(base + s.countOffset, uint8_t(n));
  }
  if (flags & MDL_SKEL_FLAG_ATTACHMENTS) {
    uint32_t n = src.U32();
    const uint8_t* times = src.Take(n, 4);
    const uint8_t* skips = src.Take(n, 1);
    const uint8_t* files = src.Take(n, 1);
    // One test covers the count and the three columns; none of the pointers is used before it. Two
    // attachments take 2 × 6 = 12 source bytes and become 8 bytes of times plus two pairs of
    // words, 24 bytes.
    if (src.Failed() || n > 0xFFFF) return false;
    MdlWriter a(&attachments);
    a.Bytes(times, size_t(n) * 4);
    for (uint32_t i = 0; i < n; ++i) {
      a.U32(skips[i]);
      a.U32(files[i]);
    }
    w.PatchU16(base + MDL_SKEL_OFS_ATTACHMENT_COUNT, uint16_t(n));
  }
  if (flags & MDL_SKEL_FLAG_VIS_TRACKS) {
    uint32_t n = src.U32();
    if (src.Failed() || !KeyBlocks(&src, &visibility, n, MDL_VIS_TRACK_HEAD_BYTES, 4, 4)) return false;
    w.PatchU32(base + MDL_SKEL_OFS_VIS_TRACK_COUNT, n);
  }
  if (flags & MDL_SKEL_FLAG_CLOUD_SCALES) {
    uint32_t n = src.U32();
    if (src.Failed() || n > 0xFF || !KeyBlocks(&src, &cloudScales, n, 8, 4, MDL_KEY8_BYTES)) return false;
    w.PatchU8(base + MDL_SKEL_OFS_CLOUD_SCALE_COUNT, uint8_t(n));
  }

  // 11, 12. The lineage: merged, then combined with the model's own sequences.
  if (lineage && lineage->resolver && lineage->listBytes) {
    auto model = std::make_unique<MdlSkeletonEntry>();
    // The header is copied after the counts were patched, because the bone count is read back from
    // this copy below.
    model->skeleton.assign(out->Data() + base, out->Data() + base + MDL_SKEL_HEADER_BYTES);
    model->skeleton.insert(model->skeleton.end(), events.Data(), events.Data() + events.Count());
    model->skeleton.insert(model->skeleton.end(), sequences.Data(), sequences.Data() + sequences.Count());
    // Pointers into the vector are taken after the last insert, which could have moved its
    // storage. Moving the unique_ptr later leaves the entry, and so these pointers, in place.
    model->header = model->skeleton.data();
    model->events = model->header + MDL_SKEL_HEADER_BYTES;
    model->sequences = model->events + events.Count();
    model->boneCount = LoadU32(model->header + MDL_SKEL_OFS_BONE_COUNT);
    model->eventCount = unsigned(events.Count() / MDL_EVENT_BYTES);
    model->sequenceCount = sequenceCount;
    MdlLineage merged;
    MdlMergeLineageWith(lineage->modelPath, std::move(model), lineage->list, lineage->listBytes, lineage->resolver,
                        &merged);
    if (merged.count) {
      unsigned combinedSequences = 0, combinedEvents = 0;
      if (!MdlCombineLineage(merged, &sequences, &combinedSequences, &events, &combinedEvents)) return false;
      w.PatchU16(base + MDL_SKEL_OFS_EVENT_COUNT, uint16_t(combinedEvents));
      w.PatchU32(base + MDL_SKEL_OFS_SEQUENCE_COUNT, combinedSequences);
      // The combined table can place sequences differently, so the ids are read again; sound
      // indices must refer to the table that is written.
      sequenceIds.clear();
      for (unsigned i = 0; i < combinedSequences; ++i)
        sequenceIds.push_back(LoadU32(sequences.Data() + size_t(i) * MDL_SEQUENCE_BYTES + MDL_SEQ_OFS_ID));
      if (lineage->names) *lineage->names = merged.names;
    }
  }
  // The sounds, matched against the final sequence table and sorted stably.
  std::vector<SoundEntry> sounds;
  for (const RawSound& r : rawSounds) {
    SoundEntry e;
    e.path = r.path;
    std::memcpy(e.distance, r.distance, 4);
    std::memcpy(e.offset, r.offset, 6);
    // The binary search needs ids in ascending order, equal ones side by side. With ids {3, 5, 5},
    // id 5 variant 1 gives 1 + 1 = 2. Id 3 variant 1 gives 0 + 1 = 1, which holds id 5, so it
    // doesn't match.
    size_t pos = size_t(std::lower_bound(sequenceIds.begin(), sequenceIds.end(), r.id) - sequenceIds.begin());
    size_t index = pos + r.variant;
    if (index < sequenceIds.size() && sequenceIds[index] == r.id) {
      e.index = uint32_t(index);
      e.time = r.time;
    } else if (r.id == kNoSequenceId) {
      e.index = MDL_SOUND_NO_SEQUENCE_INDEX;
      e.time = 0;
    } else {
      LogMsgA(2, "Model (%S): Sound effect missing sequence %u:%u", displayName, unsigned(r.id),
              unsigned(r.variant));
      // An unmatched sound is left out but doesn't fail the expansion.
      continue;
    }
    sounds.push_back(e);
  }
  // Stable, so sounds with the same index and time keep their source order.
  std::stable_sort(sounds.begin(), sounds.end(), [](const SoundEntry& a, const SoundEntry& b) {
    return a.index != b.index ? a.index < b.index : a.time < b.time;
  });

  // 12. Bones, visibility tracks, events, sequences, deformers.
  for (const TArray<uint8_t>* part : {&bones, &visibility, &events, &sequences, &deformers})
    w.Bytes(part->Data(), part->Count());
  // 13. Sounds: the indices, the bodies, the key table.
  for (const SoundEntry& e : sounds) w.U32(e.index);
  // Bodies follow as a block in the same order as the indices, 4 + 4 + 4 + 6 = 18 bytes each.
  for (const SoundEntry& e : sounds) {
    w.I32(e.time);
    w.U32(e.path);
    w.Bytes(e.distance, 4);
    w.Bytes(e.offset, 6);
  }
  if (keyTableCount) w.Bytes(keyTable, size_t(keyTableCount) * MDL_KEY_TABLE_BYTES);
  // The number of sounds kept, which is below the record count when some were dropped.
  w.PatchU32(base + MDL_SKEL_OFS_SOUND_COUNT, uint32_t(sounds.size()));
  w.PatchU32(base + MDL_SKEL_OFS_KEY_TABLE_COUNT, keyTableCount);
  // 14. Secondary animations and the key sections.
  for (const TArray<uint8_t>* part : {&secondary, &colour, &cloudScales, &scalar, &byteTracks, &vector, &attachments})
    w.Bytes(part->Data(), part->Count());
  // 15. Nothing may follow.
  return src.AtEnd();
}
