// The parse of the expanded skeleton (4001) and geometry (4000) chunks into the
// shared data objects, with every check of the cross-references that later
// code relies on. The layout walkers of mdlformat.h have already checked that
// every section fits; here each record is copied field by field and refused
// with its section's load code when its contents break a contract.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/endian.h"
#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmatconst.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/amet/amet.h"
#include "engine/model/mdlload.h"
#include "engine/model/mdlmtlconvert.h"
#include "engine/model/mdlpose.h"

namespace {

// Skeleton codes.
constexpr unsigned kCodeSequences = 8;
// These codes double as the error results of the parse functions, and 0 means success, so a new
// code must be nonzero.
constexpr unsigned kCodeBones = 12;
constexpr unsigned kCodeSecondary = 13;
constexpr unsigned kCodeCloudScales = 15;
constexpr unsigned kCodeVisTracks = 17;
constexpr unsigned kCodeScalarTracks = 30;
constexpr unsigned kCodeVectorTracks = 32;
constexpr unsigned kCodeDeformers = 33;
constexpr unsigned kCodeSounds = 25;
constexpr unsigned kCodeAttachments = 34;
// Geometry codes.
constexpr unsigned kCodeMaterials = 11;
// The geometry codes are a number space of their own: 15 means clouds here and cloud scales in a
// skeleton, so a code says nothing without knowing which chunk was being parsed.
constexpr unsigned kCodeGeosets = 14;
constexpr unsigned kCodeClouds = 15;
constexpr unsigned kCodeCloths = 16;
constexpr unsigned kCodeLights = 20;
constexpr unsigned kCodeLightning = 27;
constexpr unsigned kCodeVisLists = 28;
constexpr unsigned kCodeStreaks = 29;

// Deepest level the bone program may reach while a bone is being added, enforced by
// BoneProgramRuns.
constexpr unsigned kMaxBoneDepth = 24;
constexpr unsigned kMaxVisTracks = 32;
// Exclusive limit for transform numbers in geosets, cloths, streaks and clouds; 65535 is the
// highest accepted.
constexpr uint32_t kMaxTransform = 65536;
// Vertex positions beyond this (or not finite) are refused: the graphics
// layer's bounds square coordinate differences, which must stay finite.
constexpr float kMaxCoordinate = 1.0e18f;

// Whether count positions (three floats at offset, every stride bytes) are
// finite and within kMaxCoordinate.
bool PositionsUsable(const uint8_t* p, uint32_t count, size_t stride, size_t offset) {
  for (uint32_t v = 0; v < count; ++v) {
    float xyz[3];
    // The copy goes through memcpy because the offset and stride come from a byte buffer and need
    // not suit a direct float read.
    memcpy(xyz, p + size_t(v) * stride + offset, sizeof(xyz));
    // The comparison is written as a negated <= so that a NaN, for which every comparison is
    // false, is refused together with the infinities and the oversized values.
    for (float c : xyz)
      if (!(std::fabs(c) <= kMaxCoordinate)) return false;
  }
  return true;
}
// Limit for the source count and for the target count of one lightning, each taken separately.
constexpr uint32_t kMaxLightningEnds = 32;
// Upper bound for the quotient life / drop of a streak emitter.
constexpr uint32_t kMaxStreakRing = 0x3FFFFF;

bool Finite(float v) { return std::isfinite(v); }

// An empty run passes, so callers need no special case for a count of zero. The count is 64-bit so
// that callers can multiply a 32-bit count by the floats per value without overflow.
bool FiniteFloats(const uint8_t* p, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i)
    if (!Finite(MdlLoadF32(p + 4 * i))) return false;
  return true;
}

// Appends bytes (a multiple of 4) to a word array; returns the first word's index.
uint32_t AppendWords(std::vector<uint32_t>* words, const uint8_t* p, size_t bytes) {
  // The result is an index and not a pointer because a later resize may move the array. Everything
  // that refers to the words must therefore keep the index and look it up again.
  uint32_t index = uint32_t(words->size());
  // The count rounds up, and the resize fills with zeros, so a byte list may be passed too: 5
  // bytes take (5 + 3) / 4 = 2 words and the last 3 bytes stay zero.
  size_t count = (bytes + 3) / 4;
  words->resize(words->size() + count, 0);
  // With nothing to copy, the array may still be empty and its data pointer null, so memcpy is
  // skipped.
  if (bytes) memcpy(words->data() + index, p, bytes);
  return index;
}

// The destination array's length decides how much is read, so the caller must have 4 * N bytes at
// p. Changing the length of such an array in the shared objects changes what is read from the
// file.
template <size_t N>
void ReadWords(const uint8_t* p, std::array<uint32_t, N>* out) {
  for (size_t i = 0; i < N; ++i) (*out)[i] = LoadU32(p + 4 * i);
}

// The records of one section, in file order.
std::vector<MdlRecordSpan> Records(const MdlChunkLayout& layout, unsigned section) {
  std::vector<MdlRecordSpan> out;
  for (const MdlRecordSpan& r : layout.records)
    if (r.section == section) out.push_back(r);
  return out;
}

// ------------------------------------------------------------------ skeleton

unsigned ParseKeyBlocks(CModelSkeleton* s, const uint8_t* d, const MdlChunkLayout& layout,
                        unsigned section, size_t valueBytes, unsigned floatsPerValue,
                        unsigned code, std::vector<MdlKeyBlock>* out) {
  // A record is a key, a count, all the times and then all the values. Times and values go into
  // the word array as two separate runs, each with its own start index in the block. On a refusal
  // the blocks already stored stay in the output.
  for (const MdlRecordSpan& r : Records(layout, section)) {
    const uint8_t* p = d + r.offset;
    MdlKeyBlock block;
    block.key = LoadU32(p);
    block.count = LoadU32(p + 4);
    const uint8_t* times = p + MDL_KEY_BLOCK_HEAD_BYTES;
    const uint8_t* values = times + 4 * size_t(block.count);
    // A floatsPerValue of 0 marks values that are not floats, such as colours or bytes, whose bit
    // patterns must not be tested for being finite.
    if (floatsPerValue && !FiniteFloats(values, uint64_t(block.count) * floatsPerValue)) return code;
    block.times = AppendWords(&s->m_words, times, 4 * size_t(block.count));
    block.values = AppendWords(&s->m_words, values, valueBytes * block.count);
    out->push_back(block);
  }
  return 0;
}

// The bone program of a skeleton whose bone flags hold stack codes: every code
// n needs n <= d + 1 and d + 1 <= 24 at depth d, which becomes d + 1 - n; the
// final pop count must return the stack to the last depth.
bool BoneProgramRuns(const std::vector<MdlBone>& bones, int32_t finalPops) {
  // Each bone adds one level and then drops n. For example, the codes 0, 0, 2 take the depth from
  // 0 to 1, to 2, and then to 2 + 1 - 2 = 1, so the final pop count has to be 1.
  unsigned depth = 0;
  for (const MdlBone& bone : bones) {
    unsigned n = bone.flags & 0xFF;
    // The test comes before the subtraction because the depth is unsigned: a code larger than
    // depth + 1 would wrap round to a huge depth.
    if (n > depth + 1 || depth + 1 > kMaxBoneDepth) return false;
    depth = depth + 1 - n;
  }
  // Just the low byte of the final pop count takes part. A value of -1 reads as 255, which no
  // depth can equal because the depth stays at or below 24.
  return (uint32_t(finalPops) & 0xFF) == depth;
}

}  // namespace

// Fills s from the skeleton chunk and returns 0, or the load code of the first section that is
// refused. The lineage, sound and attachment names must already be in s, because their counts
// bound the indices read here. After a refusal s keeps whatever was stored up to that point, so
// the caller must not use it as a complete skeleton.
unsigned ModelParseSkeleton(CModelSkeleton* s, const uint8_t* d, size_t n) {
  MdlChunkLayout layout;
  MdlWalkSkeleton(d, n, &layout);
  // This has to come before any section is read: the code below takes offsets and counts from the
  // layout and the header without testing them against n again.
  if (unsigned code = MdlSkeletonLoadCode(layout)) return code;
  const uint8_t* h = d;
  const uint32_t fileFlags = LoadU32(h + MDL_SKEL_OFS_FLAGS);
  s->m_fileFlags = fileFlags;
  s->m_modelSignature = LoadU32(h + MDL_SKEL_OFS_MODEL_SIGNATURE);
  s->m_visSignature = LoadU32(h + MDL_SKEL_OFS_VIS_SIGNATURE);
  s->m_classFlags = LoadU32(h + MDL_SKEL_OFS_CLASS_FLAGS);
  s->m_impostorDistance = MdlLoadF32(h + MDL_SKEL_OFS_IMPOSTOR_DISTANCE);
  s->m_linkId = LoadU32(h + MDL_SKEL_OFS_LINK_ID);
  s->m_scale = MdlLoadF32(h + MDL_SKEL_OFS_SCALE);
  s->m_finalPops = int32_t(LoadU32(h + MDL_SKEL_OFS_FINAL_POPS));
  s->m_secondaryWord = LoadU32(h + MDL_SKEL_OFS_SECONDARY_WORD);

  // Bounding cylinders: slot j takes the next record when its slot is j, else
  // the first record's values.
  {
    const uint8_t* p = d + layout.sections[MDL_SKEL_SECTION_CYLINDERS].offset;
    uint32_t count = LoadU32(h + MDL_SKEL_OFS_CYLINDER_COUNT);
    uint32_t next = 0;
    for (uint32_t j = 0; j < 3; ++j) {
      // Records are consumed in order, so they match only when their slots ascend. With the slots
      // 0 and 2 in the file, slot 1 finds record 2 waiting, takes the first record's values
      // instead, and slot 2 then gets its own record.
      const uint8_t* rec = nullptr;
      if (next < count && LoadU32(p + next * MDL_CYLINDER_BYTES) == j)
        rec = p + (next++) * MDL_CYLINDER_BYTES;
      else if (count)
        rec = p;
      // Without any record in the file the cylinders keep the values that s already had.
      if (rec)
        s->m_cylinders[j] = {MdlLoadF32(rec + 4), MdlLoadF32(rec + 8), MdlLoadF32(rec + 12)};
    }
  }

  // Action points.
  const uint32_t actionPoints = LoadU32(h + MDL_SKEL_OFS_ACTION_POINT_COUNT);
  {
    const uint8_t* p = d + layout.sections[MDL_SKEL_SECTION_ACTION_POINTS].offset;
    s->m_actionPoints.resize(actionPoints);
    for (uint32_t i = 0; i < actionPoints; ++i) ReadWords(p + i * MDL_ACTION_POINT_BYTES, &s->m_actionPoints[i]);
  }

  // Bones.
  const uint32_t boneCount = LoadU32(h + MDL_SKEL_OFS_BONE_COUNT);
  // At least one bone is required; the flag code at the end of this function reads bone 0 without
  // another test.
  if (!boneCount) return kCodeBones;
  {
    const uint8_t* heads = d + layout.sections[MDL_SKEL_SECTION_BONES].offset;
    // Bone heads have a fixed size and lie side by side, while the key blocks vary in length and
    // are found through the layout. Head i and key record i describe the same bone, so the pairing
    // depends on one key record per bone in file order.
    std::vector<MdlRecordSpan> keys = Records(layout, MDL_SKEL_SECTION_BONES);
    s->m_bones.resize(boneCount);
    uint64_t pointsUsed = 0;
    for (uint32_t i = 0; i < boneCount; ++i) {
      MdlBone& bone = s->m_bones[i];
      const uint8_t* head = heads + i * MDL_BONE_HEAD_BYTES;
      for (int k = 0; k < 3; ++k) bone.pivot[k] = MdlLoadF32(head + 4 * k);
      bone.flags = LoadU32(head + 12);
      // Bits 8 to 12 of the flags hold how many action points the bone uses, and the low byte
      // holds its stack code. Flags of 0x0302 mean 3 action points and a stack code of 2.
      pointsUsed += (bone.flags >> 8) & 0x1F;
      const uint8_t* p = d + keys[i].offset;
      bone.translationCount = LoadU16(p);
      bone.rotationCount = LoadU16(p + 2);
      bone.scaleCount = LoadU16(p + 4);
      // The key data is times then values, for translations, rotations and scales in turn. With 2
      // translations and 1 rotation, the translations start at byte 8, the rotation times at 32,
      // the rotation at 36 and the scale times at 52.
      const uint8_t* data = p + MDL_BONE_KEYS_HEAD_BYTES;
      const uint8_t* translations = data + 4 * size_t(bone.translationCount);
      const uint8_t* rotationTimes = translations + 12 * size_t(bone.translationCount);
      const uint8_t* rotations = rotationTimes + 4 * size_t(bone.rotationCount);
      const uint8_t* scaleTimes = rotations + 16 * size_t(bone.rotationCount);
      const uint8_t* scales = scaleTimes + 4 * size_t(bone.scaleCount);
      if (!FiniteFloats(translations, 3 * uint64_t(bone.translationCount)) ||
          !FiniteFloats(rotations, 4 * uint64_t(bone.rotationCount)))
        return kCodeBones;
      // The world stack asserts scales above 0.
      for (uint64_t k = 0; k < 3 * uint64_t(bone.scaleCount); ++k) {
        float v = MdlLoadF32(scales + 4 * k);
        if (!Finite(v) || !(v > 0)) return kCodeBones;
      }
      // The whole key block is copied as one run with a single start index, so readers find each
      // list by repeating the offset arithmetic above from the three counts. The shared times are
      // worked out last, when the counts, the keys and the words they refer to are all in place.
      bone.keys = AppendWords(&s->m_words, data, keys[i].bytes - MDL_BONE_KEYS_HEAD_BYTES);
      bone.sharedTimes = MdlBoneSharedTimes(s, bone);
    }
    // The bones draw on one common list of action points, so it is the sum over all bones that
    // must fit, not each bone's number by itself.
    if (pointsUsed > actionPoints) return kCodeBones;
    // Impostor files are exempt from the stack check, so code that runs the bone program cannot
    // count on it for them.
    if (!(fileFlags & MDL_SKEL_FLAG_IMPOSTOR) && !BoneProgramRuns(s->m_bones, s->m_finalPops))
      return kCodeBones;
  }

  // Visibility tracks.
  {
    std::vector<MdlRecordSpan> records = Records(layout, MDL_SKEL_SECTION_VIS_TRACKS);
    if (records.size() > kMaxVisTracks) return kCodeVisTracks;
    for (const MdlRecordSpan& r : records) {
      const uint8_t* p = d + r.offset;
      MdlVisTrack track;
      track.word = LoadU32(p);
      track.count = LoadU32(p + 4);
      track.defaultState = LoadU32(p + 8);
      track.times = AppendWords(&s->m_words, p + MDL_VIS_TRACK_HEAD_BYTES, 4 * size_t(track.count));
      s->m_visTracks.push_back(track);
    }
  }

  // Events: the times, then the kinds.
  const uint32_t eventCount = LoadU16(h + MDL_SKEL_OFS_EVENT_COUNT);
  {
    const uint8_t* p = d + layout.sections[MDL_SKEL_SECTION_EVENTS].offset;
    s->m_events.resize(eventCount);
    // The kind bytes start after all the times: with 3 events they begin at byte 12. Times are
    // stored in units of a hundred-thousandth of a second and become seconds, so 150000 gives 1.5.
    for (uint32_t i = 0; i < eventCount; ++i)
      s->m_events[i] = {p[4 * eventCount + i], float(LoadU32(p + 4 * i)) * 0.00001f};
  }

  // Sequences.
  {
    const uint32_t count = LoadU32(h + MDL_SKEL_OFS_SEQUENCE_COUNT);
    if (!count) return kCodeSequences;
    const uint8_t* p = d + layout.sections[MDL_SKEL_SECTION_SEQUENCES].offset;
    s->m_sequences.resize(count);
    for (uint32_t i = 0; i < count; ++i, p += MDL_SEQUENCE_BYTES) {
      MdlSequence& q = s->m_sequences[i];
      q.lineage = p[MDL_SEQ_OFS_LINEAGE];
      q.id = LoadU32(p + MDL_SEQ_OFS_ID);
      q.start = int32_t(LoadU32(p + MDL_SEQ_OFS_START));
      q.end = int32_t(LoadU32(p + MDL_SEQ_OFS_END));
      // The event range is a pair of single bytes, so a sequence can refer only to events up to
      // index 254. The end is exclusive: 4 and 7 give a first event of 4 and a count of 3, and
      // equal bytes mean a sequence without events.
      uint32_t first = p[MDL_SEQ_OFS_FIRST_EVENT], end = p[MDL_SEQ_OFS_END_EVENT];
      q.loopStart = int32_t(LoadU32(p + MDL_SEQ_OFS_LOOP_START));
      q.value = MdlLoadF32(p + MDL_SEQ_OFS_VALUE);
      // The range test also protects the subtraction below, which would wrap for an end before the
      // start. A sequence may have zero length, since start may equal end.
      if (q.start > q.end || q.lineage > s->m_lineageNames.Count() || first > end || end > eventCount)
        return kCodeSequences;
      q.firstEvent = first;
      q.eventCount = end - first;
    }
  }

  // Deformers: bone numbers 1..bone count, each once per entry.
  {
    // One extra element lets the one-based bone numbers index the array directly; element 0 stays
    // unused.
    std::vector<uint8_t> seen(size_t(boneCount) + 1);
    for (const MdlRecordSpan& r : Records(layout, MDL_SKEL_SECTION_DEFORMERS)) {
      const uint8_t* p = d + r.offset;
      MdlDeformer deformer;
      deformer.word = LoadU32(p);
      deformer.sequenceId = LoadU32(p + 4);
      deformer.subId = LoadU32(p + 8);
      deformer.count = LoadU32(p + 12);
      // The array is shared by all the deformers, so it is cleared for each one. The same bone may
      // appear in several deformers, but not twice in one.
      std::fill(seen.begin(), seen.end(), 0);
      for (uint32_t i = 0; i < deformer.count; ++i) {
        uint32_t bone = LoadU32(p + MDL_DEFORMER_HEAD_BYTES + 4 * i);
        // The two range tests must stand before the lookup, because they are what keeps seen[bone]
        // inside the array.
        if (bone < 1 || bone > boneCount || seen[bone]) return kCodeDeformers;
        seen[bone] = 1;
      }
      // The numbers are copied as they are in the file, so they are still one-based in the word
      // array and a reader must subtract 1 to index the bones.
      deformer.bones = AppendWords(&s->m_words, p + MDL_DEFORMER_HEAD_BYTES, 4 * size_t(deformer.count));
      s->m_deformers.push_back(deformer);
    }
  }

  // Sounds: sequence indices, bodies, key table; names index chunk 4006.
  {
    const uint8_t* p = d + layout.sections[MDL_SKEL_SECTION_SOUNDS].offset;
    const uint32_t sounds = LoadU32(h + MDL_SKEL_OFS_SOUND_COUNT);
    const uint32_t keys = LoadU32(h + MDL_SKEL_OFS_KEY_TABLE_COUNT);
    const unsigned names = s->m_soundNames.Count();
    s->m_soundSequences.resize(sounds);
    s->m_soundBodies.resize(sounds);
    for (uint32_t i = 0; i < sounds; ++i) s->m_soundSequences[i] = LoadU32(p + 4 * i);
    // This one pointer runs through the bodies and on into the key table, so the second loop
    // relies on the first having advanced it over every body.
    const uint8_t* body = p + 4 * size_t(sounds);
    for (uint32_t i = 0; i < sounds; ++i, body += MDL_SOUND_BODY_BYTES) {
      MdlSoundBody& b = s->m_soundBodies[i];
      b.time = int32_t(LoadU32(body + MDL_SOUND_OFS_TIME));
      b.path = LoadU32(body + MDL_SOUND_OFS_PATH);
      b.distance = MdlLoadF32(body + MDL_SOUND_OFS_DISTANCE);
      // The offsets are signed 16-bit numbers; without the cast a stored 0xFFFF would become 65535
      // instead of -1.
      for (int k = 0; k < 3; ++k) b.offset[k] = int16_t(LoadU16(body + MDL_SOUND_OFS_OFFSET + 2 * k));
      if (b.path >= names) return kCodeSounds;
    }
    s->m_keyTable.resize(keys);
    for (uint32_t i = 0; i < keys; ++i, body += MDL_KEY_TABLE_BYTES) {
      s->m_keyTable[i] = {LoadU32(body), LoadU32(body + 4), LoadU32(body + 8)};
      if (s->m_keyTable[i].name >= names) return kCodeSounds;
    }
  }

  // Secondary animations.
  {
    const uint8_t* heads = d + layout.sections[MDL_SKEL_SECTION_SECONDARY].offset;
    std::vector<MdlRecordSpan> keys = Records(layout, MDL_SKEL_SECTION_SECONDARY);
    // As with the bones, head i belongs to key record i. The number of entries comes from the
    // records the layout holds.
    for (size_t i = 0; i < keys.size(); ++i) {
      const uint8_t* head = heads + i * MDL_SECONDARY_HEAD_BYTES;
      MdlSecondary a;
      for (int k = 0; k < 3; ++k) a.base[k] = MdlLoadF32(head + 4 * k);
      a.flags = LoadU32(head + 12);
      a.key = LoadU32(head + 16);
      const uint8_t* p = d + keys[i].offset;
      a.translationCount = LoadU16(p);
      a.scaleCount = LoadU16(p + 2);
      const uint8_t* data = p + MDL_SECONDARY_KEYS_HEAD_BYTES;
      const uint8_t* translations = data + 4 * size_t(a.translationCount);
      // Translations are followed by the scale times and then the scales, so both have to be
      // stepped over. With 2 translations and 3 scales, the scales start 24 + 12 = 36 bytes after
      // the translations.
      const uint8_t* scales = translations + 12 * size_t(a.translationCount) + 4 * size_t(a.scaleCount);
      // Scales need only be finite here, unlike those of the bones, which must also be above 0.
      if (!FiniteFloats(translations, 3 * uint64_t(a.translationCount)) ||
          !FiniteFloats(scales, 3 * uint64_t(a.scaleCount)))
        return kCodeSecondary;
      a.keys = AppendWords(&s->m_words, data, keys[i].bytes - MDL_SECONDARY_KEYS_HEAD_BYTES);
      s->m_secondaries.push_back(a);
    }
  }

  // Tracks.
  if (unsigned code = ParseKeyBlocks(s, d, layout, MDL_SKEL_SECTION_COLOUR_TRACKS, 4, 0, 18, &s->m_colourTracks))
    return code;
  // The two numbers after the section are the bytes per value and the floats per value. They must
  // agree with each other, 4 bytes for each float, or the finite check would cover a different
  // span from the one copied.
  if (unsigned code = ParseKeyBlocks(s, d, layout, MDL_SKEL_SECTION_CLOUD_SCALES, 4, 1, kCodeCloudScales,
                                     &s->m_cloudScales))
    return code;
  if (unsigned code = ParseKeyBlocks(s, d, layout, MDL_SKEL_SECTION_SCALAR_TRACKS, 4, 1, kCodeScalarTracks,
                                     &s->m_scalarTracks))
    return code;
  // One byte per value and no float check. The values are packed four to a word, so they must be
  // read back as bytes from the start index.
  if (unsigned code = ParseKeyBlocks(s, d, layout, MDL_SKEL_SECTION_BYTE_TRACKS, 1, 0, 31, &s->m_byteTracks))
    return code;
  if (unsigned code = ParseKeyBlocks(s, d, layout, MDL_SKEL_SECTION_VECTOR_TRACKS, 16, 4, kCodeVectorTracks,
                                     &s->m_vectorTracks))
    return code;

  // Attachment events: the times, then {skip, file index into chunk 4014}.
  {
    const uint8_t* p = d + layout.sections[MDL_SKEL_SECTION_ATTACHMENTS].offset;
    const uint32_t count = LoadU16(h + MDL_SKEL_OFS_ATTACHMENT_COUNT);
    s->m_attachments.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      // The pairs begin after all the times: with 2 entries the first pair is at byte 8 and the
      // second at byte 16.
      const uint8_t* pair = p + 4 * size_t(count) + 8 * size_t(i);
      s->m_attachments[i] = {int32_t(LoadU32(p + 4 * i)), LoadU32(pair), LoadU32(pair + 4)};
      if (s->m_attachments[i].file >= s->m_attachmentNames.Count()) return kCodeAttachments;
    }
  }

  // Flags.
  if (fileFlags & 0x1) s->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
  if (fileFlags & 0x6) s->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
  // The animated flag is set for every skeleton and taken away again below for one that cannot
  // change, so a new kind of animated data has to be added to the conditions there.
  s->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;
  // The negated test also catches a NaN, so a missing, negative or unusable distance is replaced
  // by one computed from the first cylinder. The cylinders must be filled by then.
  if (!(s->m_impostorDistance > 0)) s->m_impostorDistance = ModelCalcImpostorDistance(s->m_cylinders[0]);
  const MdlBone& first = s->m_bones[0];
  // A skeleton counts as still only with one sequence, one bone without keys, and no visibility
  // tracks, colour tracks or secondary animations. The final pop count must also not be negative
  // as a full signed word, whereas the stack check looks at its low byte alone.
  if (s->m_sequences.size() == 1 && s->m_visTracks.empty() && s->m_bones.size() == 1 &&
      !first.translationCount && !first.rotationCount && !first.scaleCount &&
      int32_t(LoadU32(h + MDL_SKEL_OFS_FINAL_POPS)) >= 0 && s->m_colourTracks.empty() &&
      s->m_secondaries.empty())
    s->m_skeletonFlags &= ~uint32_t(MODEL_SKELETON_FLAG_ANIMATED);
  return 0;
}

// The size is the larger of the cylinder's diameter and its top, multiplied by about 6.79 and held
// between 3000 and 16000. A size of 1000 gives about 6788; sizes below about 442 end at the lower
// limit and those above about 2357 at the upper one.
float ModelCalcImpostorDistance(const MdlCylinder& c) {
  float size = std::max(2 * c.radius, c.top);
  float distance = size * 5.2083335f / 0.767327f;
  if (distance < 3000.0f) distance = 3000.0f;
  if (distance > 16000.0f) distance = 16000.0f;
  return distance;
}

// ------------------------------------------------------------------ geometry

namespace {

// Parses one geometry chunk into one CModelGeometry. Run calls the section methods in a fixed
// order, and they share their results through the target object: later sections check their
// indices against what earlier ones stored. The parser keeps a pointer to the data and a reference
// to the layout, so both must outlive it, and the layout must already have been accepted.
class GeometryParser {
 public:
  GeometryParser(CModelGeometry* g, const uint8_t* d, const MdlChunkLayout& layout)
      : m_g(g), m_d(d), m_h(d), m_layout(layout) {}

  unsigned Run();

 private:
  const uint8_t* Section(unsigned section) const { return m_d + m_layout.sections[section].offset; }
  void UseGroup(int64_t group) {
    // A negative group stands for the root. It raises a flag in the geometry and adds nothing to
    // the group count.
    if (group < 0) {
      m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ROOT_GROUP;
      m_maxGroup = std::max<int64_t>(m_maxGroup, 0);
    } else {
      // The maximum is kept as one past the highest group, which makes it usable as a count: group
      // 7 alone gives 8, including the seven unused groups below it.
      m_maxGroup = std::max<int64_t>(m_maxGroup, group + 1);
    }
  }
  // Materials are numbered across both lists, the layered ones first and the binary ones after
  // them. The total is right only after Materials has run.
  size_t MaterialCount() const { return m_g->m_materials.layered.Count() + m_g->m_materials.binary.Count(); }
  // A transform index word: -1 (the root slot) or below 65536.
  static bool TransformOk(uint32_t word) { return word == 0xFFFFFFFF || word < kMaxTransform; }

  unsigned Lights();
  unsigned Materials();
  unsigned Cloths();
  unsigned Lightnings();
  unsigned Geosets();
  unsigned Collision();
  unsigned Streaks();
  unsigned VisLists();
  unsigned Clouds();
  // Converts a blit byte as the layers and texture references store it.
  uint32_t Blit(const uint8_t* p, uint32_t path) const;

  CModelGeometry* m_g;
  const uint8_t* m_d;
  const uint8_t* m_h;
  const MdlChunkLayout& m_layout;
  // One past the highest group seen so far, raised by UseGroup and stored as the group count at
  // the end of Run.
  int64_t m_maxGroup = 0;
};

unsigned GeometryParser::Run() {
  const uint32_t classFlags = LoadU32(m_h + MDL_GEO_OFS_CLASS_FLAGS);
  m_g->m_modelSignature = LoadU32(m_h + MDL_GEO_OFS_MODEL_SIGNATURE);
  m_g->m_visSignature = LoadU32(m_h + MDL_GEO_OFS_VIS_SIGNATURE);
  m_g->m_classFlags = classFlags;
  if (classFlags & 0x8000) m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
  if (classFlags & 0x10000) m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
  if (classFlags & 0x1000) m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
  unsigned code;
  // The first nonzero code ends the chain. The order matters: Cloths and Clouds need the material
  // count, VisLists needs the lights, cloths and geosets, and Clouds changes materials that
  // Materials has stored. A section moved ahead of what it checks against would refuse good files.
  if ((code = Lights()) || (code = Materials()) || (code = Cloths()) || (code = Lightnings()) ||
      (code = Geosets()) || (code = Collision()) || (code = Streaks()) || (code = VisLists()) ||
      (code = Clouds()))
    return code;
  // This waits for all the sections because it looks at what was really stored; a cloud section
  // that is empty leaves the cloud count alone and does not raise the flag through it.
  if (!m_g->m_cloths.empty() || !m_g->m_lightnings.empty() || m_g->m_cloudCount)
    m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
  // The group count is stored before the world slots are updated, when every section has reported
  // its groups.
  m_g->m_groupCount = uint32_t(m_maxGroup);
  MdlGeometryUpdateWorldSlotCount(m_g);
  return 0;
}

unsigned GeometryParser::Lights() {
  const uint32_t flags = LoadU32(m_h + MDL_GEO_OFS_FLAGS);
  // Without the flag the light list gets nothing from the file, and a light animation is then
  // refused below because its id has no light to name.
  if (flags & MDL_GEO_FLAG_LIGHTS) {
    const uint8_t* p = Section(MDL_GEO_SECTION_LIGHTS);
    m_g->m_lights.resize(m_h[MDL_GEO_OFS_LIGHT_COUNT]);
    for (size_t i = 0; i < m_g->m_lights.size(); ++i) ReadWords(p + i * MDL_LIGHT_BYTES, &m_g->m_lights[i]);
  }
  // Light animations: times from seconds to units, lights by one-based id.
  for (const MdlRecordSpan& r : Records(m_layout, MDL_GEO_SECTION_LIGHT_ANIMS)) {
    const uint8_t* p = m_d + r.offset;
    MdlLightAnim a;
    a.lightId = LoadU32(p);
    a.word = LoadU32(p + 4);
    if (a.lightId < 1 || a.lightId > m_g->m_lights.size()) return kCodeLights;
    for (int k = 0; k < 4; ++k) a.counts[k] = LoadU32(p + MDL_LIGHT_ANIM_OFS_KEYS + 4 * k);
    const uint8_t* q = p + MDL_LIGHT_ANIM_HEAD_BYTES;
    // The four key lists lie one after another, each with its times first. List 0 is followed by 3
    // colour bytes per key, the other three by one float per key, and q has to move over both
    // parts to reach the next list.
    for (int k = 0; k < 4; ++k) {
      a.times[k] = uint32_t(m_g->m_words.size());
      for (uint32_t i = 0; i < a.counts[k]; ++i) {
        // A time of 1.5 seconds becomes 150000 units; the conversion to an integer below drops any
        // fraction.
        float units = MdlLoadF32(q + 4 * i) * 100000.0f;
        // Converting a float outside the integer's range is undefined in C++, so the range is
        // tested first. The upper test is >= because 2147483648 is exact as a float but one more
        // than an int32_t can hold.
        if (!Finite(units) || units < -2147483648.0f || units >= 2147483648.0f) return kCodeLights;
        m_g->m_words.push_back(uint32_t(int32_t(units)));
      }
      q += 4 * size_t(a.counts[k]);
      if (k == 0) {
        a.colours = uint32_t(m_g->m_bytes.size());
        // Colours go to the byte array, not the word array, so a.colours is a byte index while
        // a.times and a.values are word indices.
        m_g->m_bytes.insert(m_g->m_bytes.end(), q, q + 3 * size_t(a.counts[0]));
        q += 3 * size_t(a.counts[0]);
      } else {
        if (!FiniteFloats(q, a.counts[k])) return kCodeLights;
        a.values[k - 1] = AppendWords(&m_g->m_words, q, 4 * size_t(a.counts[k]));
        q += 4 * size_t(a.counts[k]);
      }
    }
    m_g->m_lightAnims.push_back(a);
  }
  return 0;
}

uint32_t GeometryParser::Blit(const uint8_t* p, uint32_t path) const {
  // Without a texture transform in the header the records hold no blit byte, and p then points at
  // whatever follows the record. This return must come before the byte is read.
  if (!LoadU32(m_h + MDL_GEO_OFS_TEXTURE_TRANSFORM)) return 6;
  static const uint8_t kMap[7] = {6, 0, 1, 2, 3, 4, 5};
  const uint8_t b = *p;
  const uint32_t raw = b & 0x1F;
  // The low five bits go through the table and bit 0x20 is carried over: 0x23 has the raw value 3,
  // which maps to 2, and the result is 0x22. Raw values of 7 and above become 6.
  uint32_t blit = raw < 7 ? kMap[raw] : 6;
  // Raw value 5 is accepted only with bit 0x80 set in the path and otherwise falls back to 6.
  if (raw == 5 && !(path & 0x80)) blit = 6;
  return blit | (b & 0x20);
}

unsigned GeometryParser::Materials() {
  const uint32_t layered = m_h[MDL_GEO_OFS_LAYERED_MATERIALS];
  const uint32_t layers = m_h[MDL_GEO_OFS_LAYERS];
  const uint32_t binary = m_h[MDL_GEO_OFS_BINARY_MATERIALS];
  const uint32_t texTransform = LoadU32(m_h + MDL_GEO_OFS_TEXTURE_TRANSFORM);
  if (layered == 255 || binary == 255 || layers > 127 || texTransform > 7) return kCodeMaterials;
  // Each layer and texture reference is one byte longer when the header has a texture transform.
  // Every step over these records must add this, or all that follows is read one byte off.
  const size_t blitBytes = texTransform ? 1 : 0;
  const unsigned textures = m_g->m_textureNames.Count();
  // The low seven bits of a path are the texture index and bit 0x80 is separate, so 0x83 names
  // texture 3. Layers with flag 0x200000 skip the test, so their index may lie outside the texture
  // names.
  auto pathOk = [&](uint32_t path, uint32_t layerFlags) {
    return (layerFlags & 0x200000) || (path & 0x7F) < textures;
  };

  // Layered materials and their layers.
  if (layered) {
    static const uint8_t kSort[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
    const uint8_t* p = Section(MDL_GEO_SECTION_LAYERED_MATERIALS);
    // The layers of all the materials form one run behind the last material record. This pointer
    // is not reset between materials, so each takes up where the one before stopped.
    const uint8_t* layer = p + layered * MDL_LAYERED_MATERIAL_BYTES;
    uint32_t total = 0;
    for (uint32_t i = 0; i < layered; ++i, p += MDL_LAYERED_MATERIAL_BYTES) {
      MdlLayeredMtl m{};
      MdlConvertMaterialFlags(p[0], &m.flags, &m.flags2);
      uint32_t sort = p[1] & 0x7F;
      m.sortOrder = sort < 11 ? kSort[sort] : 0;
      m.texAnimKey = LoadU32(p + 2);
      m.pixelShaderId = p[6];
      m.shaderCount = p[7];
      if (m.pixelShaderId > 2 || m.shaderCount >= MDLEXP_MAX_MTL_SHADERS) return kCodeMaterials;
      total += m.shaderCount;
      // The running total is tested before this material's layers are read, which keeps the layer
      // pointer within the number of layers the header declares.
      if (total > layers) return kCodeMaterials;
      for (uint32_t k = 0; k < m.shaderCount; ++k, layer += MDL_LAYER_BYTES + blitBytes) {
        const uint32_t flags = MdlEffectConvertLayerFlags(LoadU16(layer));
        // The source is a signed byte: 0xFF is -1, and the lowest value accepted is -3.
        const int32_t source = int8_t(layer[2]);
        const uint32_t key = LoadU32(layer + 3);
        const uint32_t op = MdlEffectConvertOp(layer[7]);
        const uint32_t path = layer[8];
        if (source < -3 || !pathOk(path, flags)) return kCodeMaterials;
        // A negative source without flag 0x800 may not have a key, and it makes the geometry
        // reserve the projection transform.
        if (source < 0 && !(flags & 0x800)) {
          if (key) return kCodeMaterials;
          m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        if (flags & 0x60) m.flags2 |= 0x1;
        MdlMaterials& mm = m_g->m_materials;
        // The seven arrays run in parallel, with one entry per layer at the same index in each. A
        // layer must be added to all of them or to none, since the materials find their layers by
        // position.
        mm.layerBlit.Add(Blit(layer + MDL_LAYER_BYTES, path));
        mm.layerFlags.Add(flags);
        mm.layerTexArray.Add(source);
        mm.layerKey.Add(key);
        mm.layerValue.Add(0);
        mm.layerOp.Add(op);
        mm.layerPath.Add(path);
      }
      m_g->m_materials.layered.Add(m);
    }
    if (total != layers) return kCodeMaterials;
  }

  // Binary materials, their texture references, constants and values.
  if (binary) {
    const uint32_t texRefs = m_h[MDL_GEO_OFS_BINARY_TEXREFS];
    const uint32_t constants = LoadU16(m_h + MDL_GEO_OFS_BINARY_CONSTANTS);
    const uint32_t values = LoadU16(m_h + MDL_GEO_OFS_BINARY_VALUES);
    const uint8_t* p = Section(MDL_GEO_SECTION_BINARY_MATERIALS);
    uint32_t sumRefs = 0, sumConsts = 0, sumValues = 0;
    for (uint32_t i = 0; i < binary; ++i, p += MDL_BINARY_MATERIAL_BYTES) {
      MdlBinaryMtl m{};
      MdlConvertMaterialFlags(p[0], &m.flags, &m.flags2);
      m.flags2 |= 0x1;
      m.nameIndex = p[1];
      m.texAnimKey = LoadU32(p + 2);
      m.texRefCount = p[6];
      // The constants of a material are the half-open range from constFirst to constEnd. Two
      // materials with 2 and 3 constants get 0 to 2 and 2 to 5.
      m.constFirst = sumConsts;
      m.constEnd = sumConsts + p[7];
      m.valueCount = p[8];
      if (m.nameIndex >= m_g->m_materialNames.Count()) return kCodeMaterials;
      sumRefs += m.texRefCount;
      sumConsts += p[7];
      sumValues += m.valueCount;
      m_g->m_materials.binary.Add(m);
    }
    // The reads below use the header's totals, while the materials divide the lists by their own
    // counts. Equal sums ensure that every entry belongs to a material and that no range runs past
    // the end.
    if (sumRefs != texRefs || sumConsts != constants || sumValues != values) return kCodeMaterials;
    for (uint32_t i = 0; i < texRefs; ++i, p += MDL_BINARY_TEXREF_BYTES + blitBytes) {
      const uint32_t flags = MdlEffectConvertLayerFlags(LoadU16(p));
      const uint32_t path = p[2];
      if (!pathOk(path, flags)) return kCodeMaterials;
      m_g->m_materials.texRefs.Add({flags, path, Blit(p + MDL_BINARY_TEXREF_BYTES, path)});
    }
    // The names are packed strings behind the fixed constant records. Two pointers advance
    // together, p by a fixed size and names by each string's length plus its terminator, so name i
    // goes with constant i.
    const uint8_t* names = p + constants * MDL_BINARY_CONSTANT_BYTES;
    for (uint32_t i = 0; i < constants; ++i, p += MDL_BINARY_CONSTANT_BYTES) {
      // The walker found every name's terminator inside the section.
      const char* name = reinterpret_cast<const char*>(names);
      names += strlen(name) + 1;
      m_g->m_materials.consts.Add({LoadU32(p), LoadU32(p + 4), GrMatConstGetId(name), 0});
    }
    // The values start right after the last name, a place known only once all the names have been
    // walked.
    p = names;
    for (uint32_t i = 0; i < values; ++i, p += MDL_BINARY_VALUE_BYTES) {
      MdlBinaryValue v{LoadU32(p), 0, LoadU32(p + 4)};
      // A value without a key makes the geometry reserve the identity transform.
      if (!v.key) m_g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
      m_g->m_materials.values.Add(v);
    }
  }
  return 0;
}

// The contracts of the graphics cloth: every index within its level, the
// vertex words naming groups, the groups' transform counts adding up to the
// second word list, colliders of a known type, a usable mass and rigidness.
bool ClothValid(const uint8_t* p) {
  const uint32_t n0 = LoadU32(p + MDL_CLOTH_OFS_N0);
  const uint32_t n1 = LoadU32(p + MDL_CLOTH_OFS_N1);
  const uint8_t flags = p[MDL_CLOTH_OFS_FLAGS];
  const float mass = MdlLoadF32(p + MDL_CLOTH_OFS_MASS);
  const uint8_t rigidness = p[MDL_CLOTH_OFS_RIGIDNESS];
  const uint32_t texSets = p[MDL_CLOTH_OFS_TEXSETS];
  const uint32_t v = LoadU16(p + MDL_CLOTH_OFS_VERTEX_COUNT);
  const uint32_t indices1 = LoadU32(p + MDL_CLOTH_OFS_INDICES1);
  const uint32_t locks = LoadU32(p + MDL_CLOTH_OFS_LOCK_COUNT);
  const uint32_t colliders = LoadU32(p + MDL_CLOTH_OFS_COLLIDERS);
  const uint32_t softLocks = LoadU16(p + MDL_CLOTH_OFS_SOFT_LOCKS);
  const uint32_t springs1 = LoadU16(p + MDL_CLOTH_OFS_SPRINGS1);
  const bool level2 = !(flags & MDL_CLOTH_FLAG_NO_LEVEL2);
  // A cloth without a second level has its level 2 counts read as 0 here, whatever the head
  // contains.
  const uint32_t springs2 = level2 ? LoadU16(p + MDL_CLOTH_OFS_SPRINGS2) : 0;
  const uint32_t v2 = LoadU16(p + MDL_CLOTH_OFS_VERTICES2);
  const uint32_t indices2 = level2 ? LoadU32(p + MDL_CLOTH_OFS_INDICES2) : 0;
  if (rigidness < 1 || rigidness > 31 || !Finite(mass) || !(mass > 0) || locks > v) return false;
  // Soft locks are either absent or given for every vertex that is not locked: with 10 vertices
  // and 4 locks the count must be 0 or 6. The lock test above keeps this subtraction from
  // wrapping.
  if (softLocks && softLocks != v - locks) return false;
  // One group word is stored for every vertex when the flag is set, otherwise just for the locked
  // ones.
  const uint32_t words = (flags & MDL_CLOTH_FLAG_ALL_WORDS) ? v : locks;
  if (!words || !n0) return false;
  // From here q walks the lists in their file order, and each step must leave it exactly at the
  // start of the next list. A check that is added, removed or moved must keep the advance of q
  // intact.
  const uint8_t* q = p + MDL_CLOTH_HEAD_BYTES;
  uint64_t transforms = 0;
  for (uint32_t i = 0; i < n0; ++i, q += 4) {
    uint32_t count = LoadU32(q);
    if (count < 1 || count > 4) return false;
    transforms += count;
  }
  // Each group has 1 to 4 transforms and together they must use up the second list: counts of 1, 2
  // and 4 need n1 to be 7.
  if (transforms != n1) return false;
  for (uint32_t i = 0; i < n1; ++i, q += 4)
    if (LoadU32(q) >= kMaxTransform) return false;
  for (uint32_t i = 0; i < words; ++i, q += 4)
    if (LoadU32(q) >= n0) return false;
  q += size_t(v) * (MDL_CLOTH_VERTEX_BASE_BYTES + MDL_CLOTH_TEXSET_BYTES * texSets);
  // The lambda holds q by reference and moves it past the indices it has checked, so after a
  // success q stands at the next list. After a failure it stops midway, and every caller returns
  // at once.
  auto indicesBelow = [&q](uint64_t count, uint32_t limit) {
    for (uint64_t i = 0; i < count; ++i, q += 2)
      if (LoadU16(q) >= limit) return false;
    return true;
  };
  if (!indicesBelow(indices1, v)) return false;
  for (uint32_t i = 0; i < colliders; ++i, q += MDL_CLOTH_COLLIDER_BYTES)
    if (LoadU32(q) > 2) return false;
  q += 4 * size_t(softLocks);
  // A spring list is two 16-bit vertex indices per spring, followed by 4 bytes per spring that are
  // stepped over.
  if (!indicesBelow(2 * uint64_t(springs1), v)) return false;
  q += 4 * size_t(springs1);
  if (!level2) return true;
  if (!indicesBelow(2 * uint64_t(springs2), v2)) return false;
  q += 4 * size_t(springs2);
  if (!indicesBelow(indices2, v2)) return false;
  // The vertices beyond level 2 have 12 bytes each, stepped over, and then three indices each into
  // level 2. With 10 vertices and 6 in level 2 that is 48 bytes and 12 indices.
  q += 12 * size_t(v - v2);
  return indicesBelow(3 * uint64_t(v - v2), v2);
}

unsigned GeometryParser::Cloths() {
  for (const MdlRecordSpan& r : Records(m_layout, MDL_GEO_SECTION_CLOTHS)) {
    const uint8_t* p = m_d + r.offset;
    if (LoadU32(p + MDL_CLOTH_OFS_MATERIAL) >= MaterialCount() || !ClothValid(p)) return kCodeCloths;
    // The offset is taken before the append, which makes it the start of this cloth. It is kept in
    // bytes although the storage is words; a pointer would be lost when the next cloth makes the
    // array grow.
    size_t byteOffset = m_g->m_clothWords.size() * 4;
    AppendWords(&m_g->m_clothWords, p, r.bytes);
    m_g->m_cloths.push_back({byteOffset, r.bytes});
  }
  return 0;
}

unsigned GeometryParser::Lightnings() {
  const uint32_t flags = LoadU32(m_h + MDL_GEO_OFS_FLAGS);
  if (!(flags & MDL_GEO_FLAG_LIGHTNING)) return 0;
  const uint32_t count = LoadU16(m_h + MDL_GEO_OFS_LIGHTNING_COUNT);
  const uint8_t* p = Section(MDL_GEO_SECTION_LIGHTNING);
  uint32_t sources = 0, targets = 0;
  for (uint32_t i = 0; i < count; ++i, p += MDL_LIGHTNING_BYTES) {
    MdlLightning l;
    for (int k = 0; k < 12; ++k) l.words[k] = LoadU32(p + 4 * k);
    // Words 10 and 11 are the numbers of sources and targets. The limit on each also keeps the
    // 32-bit running totals small: at most 65535 lightnings with 32 ends each.
    if (l.words[10] > kMaxLightningEnds || l.words[11] > kMaxLightningEnds) return kCodeLightning;
    // Each lightning gets the index of its first entry in the common lists. Source counts of 2 and
    // 3 give first sources of 0 and 2.
    l.firstSource = sources;
    l.firstTarget = targets;
    sources += l.words[10];
    targets += l.words[11];
    m_g->m_lightnings.push_back(l);
  }
  m_g->m_lightningSources.resize(sources);
  // The loop above left p behind the last lightning, where all the sources lie, followed by all
  // the targets.
  for (uint32_t i = 0; i < sources; ++i, p += MDL_LIGHTNING_SOURCE_BYTES) ReadWords(p, &m_g->m_lightningSources[i]);
  m_g->m_lightningTargets.resize(targets);
  for (uint32_t i = 0; i < targets; ++i, p += MDL_LIGHTNING_TARGET_BYTES) ReadWords(p, &m_g->m_lightningTargets[i]);
  if (count) UseGroup(-1);
  return 0;
}

unsigned GeometryParser::Geosets() {
  if (LoadU32(m_h + MDL_GEO_OFS_GEOSET_COUNT) > MDL_MAX_GEOSETS) return kCodeGeosets;
  for (const MdlRecordSpan& r : Records(m_layout, MDL_GEO_SECTION_GEOSETS)) {
    const uint8_t* h = m_d + r.offset;
    MdlGeoset g;
    g.material = LoadU16(h + MDL_GEOSET_OFS_MATERIAL);
    g.flags = LoadU16(h + MDL_GEOSET_OFS_FLAGS);
    g.indexCounts[0] = LoadU32(h + MDL_GEOSET_OFS_INDICES1);
    g.indexCounts[1] = LoadU32(h + MDL_GEOSET_OFS_INDICES2);
    g.indexCounts[2] = LoadU32(h + MDL_GEOSET_OFS_INDICES4);
    g.vertexCount = LoadU32(h + MDL_GEOSET_OFS_VERTEX_COUNT);
    const uint32_t fileFvf = LoadU32(h + MDL_GEOSET_OFS_FVF);
    g.groupCount = LoadU32(h + MDL_GEOSET_OFS_GROUP_COUNT);
    g.transformTotal = LoadU32(h + MDL_GEOSET_OFS_TRANSFORM_TOTAL);
    g.seamCount = LoadU32(h + MDL_GEOSET_OFS_SEAM_COUNT);
    if (!MdlFvfIsValid(fileFvf) || !g.indexCounts[0] || !g.vertexCount || !g.groupCount ||
        !g.transformTotal)
      return kCodeGeosets;
    // The converted format describes the vertices from now on, while the stride is computed from
    // the file's format. Both describe the same bytes, because the vertices are copied without
    // being rearranged.
    g.fvf = MdlConvertFileFvf(fileFvf);
    g.stride = MdlFvfGetVertexSize(fileFvf);
    // With several groups each vertex has to say which one it uses, so the format must have the
    // group component; with a single group it may be left out.
    if (g.groupCount > 1 && !(g.fvf & GR_FVF_GROUP)) return kCodeGeosets;
    const uint8_t* p = h + MDL_GEOSET_HEAD_BYTES;
    // Index lists: level 2 only when its count differs from level 1, level 4
    // only when it differs from level 2.
    for (int level = 0; level < 3; ++level) {
      // A skipped level leaves its index list empty, and the equal counts tell a reader to use the
      // level before it. Counts of 300, 300 and 120 read 300 indices, skip the second level and
      // read 120 for the third.
      if (level && g.indexCounts[level] == g.indexCounts[level - 1]) continue;
      const uint32_t count = g.indexCounts[level];
      if (count % 3) return kCodeGeosets;
      g.indices[level].resize(count);
      for (uint32_t i = 0; i < count; ++i) {
        g.indices[level][i] = LoadU16(p + 2 * i);
        if (g.indices[level][i] >= g.vertexCount) return kCodeGeosets;
      }
      p += 2 * size_t(count);
    }
    const size_t vertexBytes = size_t(g.vertexCount) * g.stride;
    // The position offset comes from the converted format, and the check runs before any of the
    // vertices are stored.
    if (!PositionsUsable(p, g.vertexCount, g.stride, GrFvfGetComponentOffset(g.fvf, GR_FVF_POSITION)))
      return kCodeGeosets;
    g.vertices.assign(p, p + vertexBytes);
    if (g.fvf & GR_FVF_GROUP) {
      const unsigned groupOffset = GrFvfGetComponentOffset(g.fvf, GR_FVF_GROUP);
      for (uint32_t v = 0; v < g.vertexCount; ++v)
        if (LoadU32(p + size_t(v) * g.stride + groupOffset) >= g.groupCount) return kCodeGeosets;
    }
    p += vertexBytes;
    g.groupCounts.resize(g.groupCount);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < g.groupCount; ++i) {
      g.groupCounts[i] = LoadU32(p + 4 * i);
      if (g.groupCounts[i] < 1 || g.groupCounts[i] > 4) return kCodeGeosets;
      sum += g.groupCounts[i];
    }
    // The groups divide the transform list between them, so their counts must add up to it
    // exactly.
    if (sum != g.transformTotal) return kCodeGeosets;
    p += 4 * size_t(g.groupCount);
    g.transforms.resize(g.transformTotal);
    for (uint32_t i = 0; i < g.transformTotal; ++i) {
      g.transforms[i] = LoadU32(p + 4 * i);
      if (g.transforms[i] >= kMaxTransform) return kCodeGeosets;
      // The value is below 65536 by now, so a geoset only raises the group count and does not ask
      // for the root group.
      UseGroup(g.transforms[i]);
    }
    p += 4 * size_t(g.transformTotal);
    // There are three words for each seam, copied without any check of their values.
    g.seams.resize(3 * size_t(g.seamCount));
    for (size_t i = 0; i < g.seams.size(); ++i) g.seams[i] = LoadU32(p + 4 * i);
    m_g->m_geosets.push_back(std::move(g));
  }
  return 0;
}

unsigned GeometryParser::Collision() {
  for (const MdlRecordSpan& r : Records(m_layout, MDL_GEO_SECTION_COLLISION)) {
    const uint8_t* p = m_d + r.offset;
    const uint32_t indexCount = LoadU32(p);
    const uint32_t vertexCount = LoadU32(p + 4);
    if (indexCount % 3) return kCodeGeosets;
    // Indices and positions are first copied into typed arrays, because the create call takes
    // typed pointers and the file data is plain bytes.
    std::vector<uint16_t> indices(indexCount);
    for (uint32_t i = 0; i < indexCount; ++i) {
      indices[i] = LoadU16(p + MDL_COLLISION_HEAD_BYTES + 2 * i);
      if (indices[i] >= vertexCount) return kCodeGeosets;
    }
    std::vector<float> positions(3 * size_t(vertexCount));
    const uint8_t* v = p + MDL_COLLISION_HEAD_BYTES + 2 * size_t(indexCount);
    if (!PositionsUsable(v, vertexCount, 12, 0)) return kCodeGeosets;
    if (!positions.empty()) memcpy(positions.data(), v, 4 * positions.size());
    HandleRec* geoset = GrGeosetCreate(vertexCount, GR_FVF_POSITION, positions.data(), indexCount,
                                       indices.data(), 0);
    if (!geoset) return kCodeGeosets;
    // The handle is stored at once, so if a later record is refused, those created before it are
    // still in the geometry's list and can be found there.
    m_g->m_collision.push_back(geoset);
  }
  // The tagged collision layers that follow are stepped over by their sizes
  // (the walker did): nothing reads them.
  return 0;
}

unsigned GeometryParser::Streaks() {
  const uint32_t flags = LoadU32(m_h + MDL_GEO_OFS_FLAGS);
  if (!(flags & MDL_GEO_FLAG_STREAKS)) return 0;
  const uint32_t streaks = m_h[MDL_GEO_OFS_STREAK_COUNT];
  const uint32_t emitters = m_h[MDL_GEO_OFS_STREAK_EMITTER_COUNT];
  if (!streaks || !emitters || streaks > MDL_MAX_STREAKS) return kCodeStreaks;
  const uint8_t* p = Section(MDL_GEO_SECTION_STREAKS);
  m_g->m_streaks.resize(streaks);
  for (uint32_t i = 0; i < streaks; ++i, p += MDL_STREAK_BYTES) {
    ReadWords(p, &m_g->m_streaks[i]);
    // Word 2 is the transform. The file's 0xFFFFFFFF is turned into -1 below, as UseGroup tells
    // the root by a negative number and would otherwise take it for a huge group.
    const uint32_t group = m_g->m_streaks[i][2];
    if (!TransformOk(group)) return kCodeStreaks;
    UseGroup(group == 0xFFFFFFFF ? -1 : int64_t(group));
  }
  m_g->m_streakEmitters.resize(emitters);
  std::vector<uint32_t> perStreak(streaks);
  for (uint32_t i = 0; i < emitters; ++i, p += MDL_STREAK_EMITTER_BYTES) {
    auto& e = m_g->m_streakEmitters[i];
    ReadWords(p, &e);
    const uint32_t streak = e[1];
    if (streak >= streaks) return kCodeStreaks;
    // Counts the emitters of each streak for the check after the loop, which cannot be made here
    // because a streak's emitters may lie anywhere in the list.
    ++perStreak[streak];
    float life, drop;
    // Words 17 and 18 are floats kept in a word array, so their bits are copied instead of
    // converting the integer value.
    memcpy(&life, &e[17], 4);
    memcpy(&drop, &e[18], 4);
    // Both must be finite and above 0, tested before the division. A life of 2 with a drop of 0.5
    // gives 4, which is compared with the ring limit.
    if (!Finite(life) || !Finite(drop) || !(life > 0) || !(drop > 0) || life / drop > float(kMaxStreakRing))
      return kCodeStreaks;
  }
  // Each emitter's index within its streak names one of that streak's emitters.
  for (const auto& e : m_g->m_streakEmitters)
    if (e[2] >= perStreak[e[1]]) return kCodeStreaks;
  m_g->m_streakCount = streaks;
  return 0;
}

unsigned GeometryParser::VisLists() {
  for (const MdlRecordSpan& r : Records(m_layout, MDL_GEO_SECTION_VIS_LISTS)) {
    const uint8_t* p = m_d + r.offset;
    const uint32_t count = LoadU32(p);
    std::vector<std::array<uint32_t, 2>> list(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t type = LoadU32(p + 4 + 8 * size_t(i));
      const uint32_t index = LoadU32(p + 8 + 8 * size_t(i));
      list[i] = {type, index};
      // The limit starts at the largest size, so a type that sets none, such as 3, has its index
      // accepted here and must be checked by whoever uses it.
      size_t limit = SIZE_MAX;
      switch (type) {
        case 0:
        case 5: limit = m_g->m_geosets.size(); break;
        case 1: limit = m_g->m_lights.size(); break;
        case 2:  // the clouds follow: their count when the section is there
          limit = (LoadU32(m_h + MDL_GEO_OFS_FLAGS) & MDL_GEO_FLAG_CLOUDS) ? LoadU32(m_h + MDL_GEO_OFS_CLOUD_COUNT) : 0;
          break;
        case 3: break;  // an action point: the skeleton's, checked against it by the pose
        case 4: limit = m_g->m_cloths.size(); break;
        default: return kCodeVisLists;
      }
      if (index >= limit) return kCodeVisLists;
    }
    m_g->m_visLists.push_back(std::move(list));
  }
  return 0;
}

unsigned GeometryParser::Clouds() {
  const uint32_t flags = LoadU32(m_h + MDL_GEO_OFS_FLAGS);
  if (!(flags & MDL_GEO_FLAG_CLOUDS)) return 0;
  const uint32_t clouds = LoadU32(m_h + MDL_GEO_OFS_CLOUD_COUNT);
  const uint32_t emitters = LoadU32(m_h + MDL_GEO_OFS_CLOUD_EMITTER_COUNT);
  const uint32_t obstacles = LoadU32(m_h + MDL_GEO_OFS_CLOUD_OBSTACLE_COUNT);
  // The flag may be set while the section is empty; that is accepted as a geometry without clouds,
  // whatever counts the header gives.
  if (!m_layout.sections[MDL_GEO_SECTION_CLOUDS].bytes) return 0;
  if (!clouds || !emitters || emitters > MDL_MAX_CLOUD_EMITTERS) return kCodeClouds;
  const uint8_t* p = Section(MDL_GEO_SECTION_CLOUDS);
  const size_t materials = MaterialCount();
  m_g->m_clouds.resize(clouds);
  uint64_t emittersOwned = 0, obstaclesUsed = 0;
  for (uint32_t i = 0; i < clouds; ++i, p += MDL_CLOUD_BYTES) {
    auto& c = m_g->m_clouds[i];
    ReadWords(p, &c);
    float scale, lifeMin, lifeMax;
    memcpy(&scale, &c[4], 4);
    memcpy(&lifeMin, &c[13], 4);
    memcpy(&lifeMax, &c[14], 4);
    // The scale and the lower life are tested in negated form, which refuses a NaN as well. A
    // finite upper life that is not below the lower one bounds both.
    if (!TransformOk(c[1]) || !(scale >= 0) || !(lifeMin > 0) || lifeMin > lifeMax || !Finite(lifeMax))
      return kCodeClouds;
    // Word 15 decides about the next four: when it is 0 they must all be 0, and when it is not,
    // words 16 and 18 must both be nonzero.
    if (c[15] == 0 ? (c[16] | c[17] | c[18] | c[19]) != 0 : (c[16] == 0 || c[18] == 0)) return kCodeClouds;
    if (c[2] >= materials) return kCodeClouds;
    // Emitters record their cloud in a byte.
    if (c[20] && i > 0xFF) return kCodeClouds;
    emittersOwned += c[20];
    obstaclesUsed += c[21];
    UseGroup(c[1] == 0xFFFFFFFF ? -1 : int64_t(c[1]));
  }
  // This must precede the loop that assigns emitters to clouds, since it keeps that loop's index
  // within the arrays. The sums are 64-bit so that large counts cannot wrap and pass.
  if (emittersOwned > emitters || obstaclesUsed > obstacles) return kCodeClouds;
  // Emitters: re-ordered by their byte at offset 16, equal bytes in file order;
  // each records its cloud and its index among that cloud's emitters.
  std::vector<std::array<uint32_t, 20>> fileOrder(emitters);
  std::vector<uint8_t> cloudOf(emitters, 0), indexInCloud(emitters, 0);
  {
    uint32_t e = 0;
    for (uint32_t i = 0; i < clouds; ++i)
      for (uint32_t k = 0; k < m_g->m_clouds[i][20]; ++k, ++e) {
        cloudOf[e] = uint8_t(i);
        indexInCloud[e] = uint8_t(k);
      }
  }
  for (uint32_t i = 0; i < emitters; ++i, p += MDL_CLOUD_EMITTER_BYTES) ReadWords(p, &fileOrder[i]);
  std::vector<uint32_t> order(emitters);
  for (uint32_t i = 0; i < emitters; ++i) order[i] = i;
  // The indices are sorted, not the records, so that the cloud and the index of each emitter can
  // follow it. The sort must be stable to keep equal bytes in file order: the bytes 2, 0, 2, 1
  // give the order 1, 3, 0, 2.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return (fileOrder[a][4] & 0xFF) < (fileOrder[b][4] & 0xFF);
  });
  for (uint32_t i : order) {
    // These three arrays run in parallel in the sorted order, so a change of order later has to
    // move all three.
    m_g->m_cloudEmitters.push_back(fileOrder[i]);
    m_g->m_emitterCloud.push_back(cloudOf[i]);
    m_g->m_emitterIndex.push_back(indexInCloud[i]);
  }
  m_g->m_obstacles.resize(obstacles);
  // The obstacle records, 20 bytes each, come first and all their types follow as one list of
  // words.
  for (uint32_t i = 0; i < obstacles; ++i, p += 20) ReadWords(p, &m_g->m_obstacles[i]);
  m_g->m_obstacleTypes.resize(obstacles);
  for (uint32_t i = 0; i < obstacles; ++i, p += 4) {
    uint32_t type = LoadU32(p);
    // Unknown obstacle types are not refused but become type 0.
    m_g->m_obstacleTypes[i] = type > 3 ? 0 : type;
  }
  // The clouds' materials.
  for (const auto& c : m_g->m_clouds) {
    const uint32_t layered = m_g->m_materials.layered.Count();
    // The index runs over the layered materials first, so what remains after subtracting their
    // count indexes the binary ones. Its range was checked when the cloud was read.
    if (c[2] < layered) {
      MdlLayeredMtl& m = m_g->m_materials.layered[c[2]];
      m.flags2 |= 8;
      // A layered material used by a cloud moves to sort order 15 if it had 0 or 11; other orders
      // are kept. Several clouds may share a material, and repeating the change does no harm.
      if (m.sortOrder == 0 || m.sortOrder == 11) m.sortOrder = 15;
    } else {
      m_g->m_materials.binary[c[2] - layered].flags2 |= 8;
    }
  }
  m_g->m_cloudCount = clouds;
  return 0;
}

}  // namespace

// Fills g from the geometry chunk and returns 0 or the load code of the first refused section. The
// texture and material names must already be in g, because the material checks use their counts. A
// refusal leaves g partly filled, with any collision geosets already created still in its list.
unsigned ModelParseGeometry(CModelGeometry* g, const uint8_t* d, size_t n) {
  MdlChunkLayout layout;
  MdlWalkGeometry(d, n, &layout);
  if (unsigned code = MdlGeometryLoadCode(layout)) return code;
  GeometryParser parser(g, d, layout);
  return parser.Run();
}
