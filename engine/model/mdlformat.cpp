/*
 * Builds binary model data in a growable byte array, and checks model data that has been read
 * before its fields are used. A walk passes once over a geometry or skeleton chunk from front to
 * back, working out how long each section and record is from counts in the chunk header and in the
 * record heads. The resulting layout holds offsets and sizes, plus the reason and section of a
 * failure, which the load-code functions turn into a number. The order in which sections are
 * walked is the file order, so each step depends on the one before having consumed exactly its own
 * bytes.
 */
#include "engine/model/mdlformat.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "engine/model/mdlfvf.h"

// ------------------------------------------------------------------ writer

uint8_t* MdlWriter::Append(size_t bytes) {
  // The old count is the offset of the new bytes. Data() is read only after the growth, which may
  // move the storage, so the returned pointer must not be kept across another append.
  size_t offset = m_out->Count();
  // Written as a subtraction so that the test itself cannot wrap. It keeps offset + bytes within
  // 32 bits, which the casts to unsigned depend on.
  ASSERT(bytes <= UINT32_MAX - offset);
  m_out->GrowSetCount(unsigned(offset + bytes), unsigned(offset + bytes));
  return m_out->Data() + offset;
}

// An empty write never reaches memcpy, so data may be null when bytes is 0.
void MdlWriter::Bytes(const void* data, size_t bytes) {
  if (bytes) memcpy(Append(bytes), data, bytes);
}

void MdlWriter::Zero(size_t bytes) {
  if (bytes) memset(Append(bytes), 0, bytes);
}

// Overwrites four bytes that were already appended, which suits a size or count known only after
// later data is written. Patching never grows the output: with 10 bytes present, 6 is the last
// offset allowed.
void MdlWriter::PatchU32(size_t offset, uint32_t v) {
  ASSERT(offset + 4 <= m_out->Count());
  StoreU32(m_out->Data() + offset, v);
}

void MdlWriter::PatchU16(size_t offset, uint16_t v) {
  ASSERT(offset + 2 <= m_out->Count());
  StoreU16(m_out->Data() + offset, v);
}

void MdlWriter::PatchU8(size_t offset, uint8_t v) {
  ASSERT(offset + 1 <= m_out->Count());
  m_out->Data()[offset] = v;
}

// ------------------------------------------------------------------ pictures

bool MdlPictureIsValid(const void* data, size_t bytes, size_t* imageOffset) {
  // The size has to be checked before the loads, which read fields inside the head.
  if (bytes < MDL_PICTURE_HEAD_BYTES) return false;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t offset = LoadU32(p + 12);
  if (LoadU32(p) != 1 || LoadU32(p + 8) != 1) return false;
  // The image must begin past the head and have at least one byte, so a 100-byte picture with
  // offset 100 is refused. The optional imageOffset is written only on success.
  if (offset < MDL_PICTURE_HEAD_BYTES || offset >= bytes) return false;
  if (imageOffset) *imageOffset = offset;
  return true;
}

// ------------------------------------------------------------------ string lists

unsigned MdlStringList::Length(unsigned index) const {
  // The strings lie end to end in m_chars, each with its terminator, so a string ends where the
  // next one starts, and the last ends at the end of the array. For "ab" followed by an empty
  // string the starts are 0 and 3 and m_chars holds 4 entries, giving lengths 3 - 0 - 1 = 2 and 4
  // - 3 - 1 = 0. The index is not checked here.
  unsigned start = m_starts[index];
  unsigned end = index + 1 < m_starts.Count() ? m_starts[index + 1] : m_chars.Count();
  return end - start - 1;
}

// Only a string of exactly two characters is converted to a file id; for other lengths the result
// is 0.
uint32_t MdlStringList::FileId(unsigned index) const {
  if (Length(index) != 2) return 0;
  return FileIdFromPath(Get(index));
}

// Reads a 32-bit count, then that many zero-terminated strings of 16-bit characters. The list is
// emptied first and again when a string is cut short, so a failed read never leaves a partial
// list.
bool MdlReadStringList(MdlCursor* cursor, MdlStringList* list) {
  list->Clear();
  uint32_t count = cursor->U32();
  // With 11 bytes left at most 5 strings can fit, so a count of 6 fails at once instead of after a
  // long loop.
  if (cursor->Failed() || count > cursor->Remaining() / 2) {
    cursor->Fail();
    return false;
  }
  // The count is now known to fit the data (every string takes at least its
  // terminator), so reserving by it is bounded by the chunk's size.
  list->m_starts.GrowSetCount(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    // The start is noted before the first character is stored but pushed only after the
    // terminator, so m_starts refers to complete strings only, as Length() requires.
    unsigned start = list->m_chars.Count();
    for (;;) {
      const uint8_t* p = cursor->Take(2);
      if (!p) {
        list->Clear();
        return false;
      }
      wchar c = wchar(LoadU16(p));
      list->m_chars.Push(c);
      if (!c) break;
    }
    list->m_starts.Push(start);
  }
  return true;
}

// ------------------------------------------------------------------ record sizes

bool MdlGeosetDataBytes(const uint8_t* head, uint64_t* bytes) {
  uint64_t level1 = LoadU32(head + MDL_GEOSET_OFS_INDICES1);
  uint64_t level2 = LoadU32(head + MDL_GEOSET_OFS_INDICES2);
  uint64_t level4 = LoadU32(head + MDL_GEOSET_OFS_INDICES4);
  uint64_t vertices = LoadU32(head + MDL_GEOSET_OFS_VERTEX_COUNT);
  uint32_t fvf = LoadU32(head + MDL_GEOSET_OFS_FVF);
  uint64_t groups = LoadU32(head + MDL_GEOSET_OFS_GROUP_COUNT);
  uint64_t transforms = LoadU32(head + MDL_GEOSET_OFS_TRANSFORM_TOTAL);
  uint64_t seams = LoadU32(head + MDL_GEOSET_OFS_SEAM_COUNT);
  // The vertex size is asked for only once the format is known to be valid. On this path *bytes
  // stays unwritten.
  if (!MdlFvfIsValid(fvf)) return false;
  // A level whose index count equals that of the level before it adds no indices of its own.
  // Counts of 300, 300 and 120 give 420 indices, while 300, 120 and 300 give 720, because level 4
  // is compared with level 2 and not with level 1.
  uint64_t indices = level1;
  if (level2 != level1) indices += level2;
  if (level4 != level2) indices += level4;
  // Every factor is below 2^32 and every multiplier small: no sum can wrap 64 bits.
  *bytes = indices * MDL_INDEX_BYTES + vertices * MdlFvfGetVertexSize(fvf) +
           groups * MDL_GROUP_COUNT_BYTES + transforms * MDL_GROUP_TRANSFORM_BYTES +
           seams * MDL_SEAM_BYTES;
  return true;
}

// Computes the size of the data that follows a cloth head, under the same contract as the geoset
// version: false means the head contradicts itself and *bytes is not written.
bool MdlClothDataBytes(const uint8_t* head, uint64_t* bytes) {
  uint64_t n0 = LoadU32(head + MDL_CLOTH_OFS_N0);
  uint64_t n1 = LoadU32(head + MDL_CLOTH_OFS_N1);
  uint8_t flags = head[MDL_CLOTH_OFS_FLAGS];
  uint64_t texSets = head[MDL_CLOTH_OFS_TEXSETS];
  uint64_t vertices = LoadU16(head + MDL_CLOTH_OFS_VERTEX_COUNT);
  uint64_t indices1 = LoadU32(head + MDL_CLOTH_OFS_INDICES1);
  uint64_t locks = LoadU32(head + MDL_CLOTH_OFS_LOCK_COUNT);
  uint64_t colliders = LoadU32(head + MDL_CLOTH_OFS_COLLIDERS);
  uint64_t softLocks = LoadU16(head + MDL_CLOTH_OFS_SOFT_LOCKS);
  uint64_t springs1 = LoadU16(head + MDL_CLOTH_OFS_SPRINGS1);
  uint64_t springs2 = LoadU16(head + MDL_CLOTH_OFS_SPRINGS2);
  uint64_t vertices2 = LoadU16(head + MDL_CLOTH_OFS_VERTICES2);
  uint64_t indices2 = LoadU32(head + MDL_CLOTH_OFS_INDICES2);
  // The flag decides whether there is one 4-byte word for every vertex or only one for every lock.
  uint64_t words = (flags & MDL_CLOTH_FLAG_ALL_WORDS) ? vertices : locks;
  uint64_t total = 4 * (n0 + n1 + words) +
                   vertices * (MDL_CLOTH_VERTEX_BASE_BYTES + MDL_CLOTH_TEXSET_BYTES * texSets) +
                   indices1 * MDL_INDEX_BYTES + colliders * MDL_CLOTH_COLLIDER_BYTES +
                   softLocks * 4 + springs1 * (MDL_CLOTH_SPRING_BYTES + 4);
  // When the flag is set, the second-level counts are ignored, even if they are not zero.
  if (!(flags & MDL_CLOTH_FLAG_NO_LEVEL2)) {
    // The subtraction below is unsigned and would wrap to a huge size if vertices2 were larger.
    // With 100 vertices and vertices2 at 40, 60 transition entries are counted.
    if (vertices2 > vertices) return false;
    total += springs2 * (MDL_CLOTH_SPRING_BYTES + 4) + indices2 * MDL_INDEX_BYTES +
             (vertices - vertices2) * MDL_CLOTH_TRANSITION_BYTES;
  }
  *bytes = total;
  return true;
}

// ------------------------------------------------------------------ walkers

namespace {

// Pairs the read cursor with the layout being filled, so that any failure is recorded under the
// current section. The calls must run Header(), then Begin() and End() around each section, then
// Finish().
class Walker {
 public:
  Walker(const void* data, size_t bytes, MdlChunkLayout* layout)
      : m_cursor(data, bytes), m_layout(layout) {
    // The result starts as the version failure, so Header() can simply return on a bad version.
    // Clearing the rest lets a caller reuse one layout for several chunks.
    layout->result = MDL_WALK_VERSION;
    layout->failedSection = 0;
    for (MdlSpan& span : layout->sections) span = {0, 0};
    layout->records.Clear();
    layout->lightningSources = layout->lightningTargets = 0;
  }

  MdlCursor& Cursor() { return m_cursor; }
  MdlChunkLayout* Layout() { return m_layout; }

  // The version rule, then the header: false when either fails.
  bool Header(size_t headerBytes) {
    // The version is only peeked at, because it is also the first word of the header taken below.
    // Data under 4 bytes counts as a version failure, whereas a matching version with a truncated
    // header is a failure of section 0.
    if (m_cursor.Remaining() < 4 || LoadU32(m_cursor.Pos()) != MDL_VERSION) return false;
    Begin(0);
    if (!m_cursor.Has(headerBytes, 1)) return Fail();
    m_header = m_cursor.Take(headerBytes);
    return End();
  }
  const uint8_t* HeaderBytes() const { return m_header; }

  // Must come before any read of the section, since Fail() reports whichever section was begun
  // last.
  void Begin(unsigned section) {
    m_section = section;
    m_start = m_cursor.Offset();
  }
  // Stores the span even if nothing was consumed, so an absent section gets size 0 at the offset
  // where it would have been.
  bool End() {
    if (m_cursor.Failed()) return Fail();
    m_layout->sections[m_section] = {m_start, m_cursor.Offset() - m_start};
    return true;
  }
  // Calling this twice for one error is harmless, as the same values are stored again. Some
  // callers rely on that when they return Fail() after a failed Take().
  bool Fail() {
    m_cursor.Fail();
    m_layout->result = MDL_WALK_SECTION;
    m_layout->failedSection = m_section;
    return false;
  }
  // Takes count × bytes; false (the section failed) when they do not fit.
  bool Take(uint64_t count, uint64_t bytes) { return m_cursor.Skip(count, bytes) || Fail(); }
  // The start must be the offset before the head was taken, so that the span covers head and data
  // together.
  bool Record(size_t start) {
    if (m_cursor.Failed()) return Fail();
    MdlRecordSpan span = {m_section, start, m_cursor.Offset() - start};
    m_layout->records.Push(span);
    return true;
  }
  // This is the only place that sets the OK result, so a walk that stops early can never look
  // successful. Leftover bytes are an error even though every section was read.
  bool Finish() {
    if (!m_cursor.AtEnd()) {
      m_layout->result = MDL_WALK_TRAILING;
      return false;
    }
    m_layout->result = MDL_WALK_OK;
    return true;
  }

  // Blocks of {head, k × keyBytes}, k at kOffset in the head.
  bool KeyBlocks(uint64_t count, size_t headBytes, size_t kOffset, uint64_t keyBytes) {
    for (uint64_t i = 0; i < count; ++i) {
      // Each pass consumes a head, so an inflated count ends in failure when the data runs out. A
      // block with k = 3 and 8-byte keys is recorded as headBytes + 24 bytes.
      size_t start = m_cursor.Offset();
      const uint8_t* head = m_cursor.Take(headBytes);
      if (!head) return Fail();
      if (!Take(LoadU32(head + kOffset), keyBytes)) return false;
      if (!Record(start)) return false;
    }
    return true;
  }

 private:
  MdlCursor m_cursor;
  MdlChunkLayout* m_layout;
  // Null until Header() succeeds; afterwards it supplies the section counts for the rest of the
  // walk.
  const uint8_t* m_header = nullptr;
  unsigned m_section = 0;
  size_t m_start = 0;
};

// Optional sections are begun and ended even when their flag is clear, which gives them an empty
// span. A count in the header is ignored unless its flag is set.
bool WalkGeometrySections(Walker& w, const uint8_t* h) {
  MdlCursor& c = w.Cursor();
  uint32_t flags = LoadU32(h + MDL_GEO_OFS_FLAGS);
  // Used as a number below: when true it adds one byte to each layer and to each binary texture
  // reference.
  bool blit = LoadU32(h + MDL_GEO_OFS_TEXTURE_TRANSFORM) != 0;

  w.Begin(MDL_GEO_SECTION_LIGHTS);
  if (flags & MDL_GEO_FLAG_LIGHTS) {
    if (!w.Take(h[MDL_GEO_OFS_LIGHT_COUNT], MDL_LIGHT_BYTES)) return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_LIGHT_ANIMS);
  if (flags & MDL_GEO_FLAG_LIGHT_ANIMS) {
    unsigned count = LoadU16(h + MDL_GEO_OFS_LIGHT_ANIM_COUNT);
    for (unsigned i = 0; i < count; ++i) {
      size_t start = c.Offset();
      const uint8_t* head = c.Take(MDL_LIGHT_ANIM_HEAD_BYTES);
      if (!head) return w.Fail();
      // Four 32-bit key counts sit side by side in the head. The first is for colour keys and the
      // other three for float keys, and the key lists follow the head in that order.
      const uint8_t* keys = head + MDL_LIGHT_ANIM_OFS_KEYS;
      if (!w.Take(LoadU32(keys), MDL_LIGHT_COLOUR_KEY_BYTES) ||
          !w.Take(LoadU32(keys + 4), MDL_LIGHT_FLOAT_KEY_BYTES) ||
          !w.Take(LoadU32(keys + 8), MDL_LIGHT_FLOAT_KEY_BYTES) ||
          !w.Take(LoadU32(keys + 12), MDL_LIGHT_FLOAT_KEY_BYTES) || !w.Record(start))
        return false;
    }
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_LAYERED_MATERIALS);
  // With no materials the layer count is not looked at, so layers cannot occur by themselves. The
  // binary materials below follow the same rule.
  if (uint8_t materials = h[MDL_GEO_OFS_LAYERED_MATERIALS]) {
    if (!w.Take(materials, MDL_LAYERED_MATERIAL_BYTES) ||
        !w.Take(h[MDL_GEO_OFS_LAYERS], MDL_LAYER_BYTES + blit))
      return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_BINARY_MATERIALS);
  if (uint8_t materials = h[MDL_GEO_OFS_BINARY_MATERIALS]) {
    unsigned constants = LoadU16(h + MDL_GEO_OFS_BINARY_CONSTANTS);
    if (!w.Take(materials, MDL_BINARY_MATERIAL_BYTES) ||
        !w.Take(h[MDL_GEO_OFS_BINARY_TEXREFS], MDL_BINARY_TEXREF_BYTES + blit) ||
        !w.Take(constants, MDL_BINARY_CONSTANT_BYTES))
      return false;
    // One zero-terminated string per constant follows the fixed-size constant records. No length
    // is stored, so the bytes must be scanned to find where the values begin.
    for (unsigned i = 0; i < constants; ++i) {
      uint8_t ch;
      do {
        if (!c.ReadByte(&ch)) return w.Fail();
      } while (ch);
    }
    if (!w.Take(LoadU16(h + MDL_GEO_OFS_BINARY_VALUES), MDL_BINARY_VALUE_BYTES)) return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_CLOTHS);
  if (flags & MDL_GEO_FLAG_CLOTHS) {
    uint64_t sectionBytes = c.U32();
    uint32_t count = c.U32();
    // Unlike geosets or collision layers, cloths must not be flagged as present with a count of
    // zero.
    if (c.Failed() || !count) return w.Fail();
    // Taken after the size and count words, because the stored section size covers only the cloth
    // records.
    size_t dataStart = c.Offset();
    for (uint32_t i = 0; i < count; ++i) {
      size_t start = c.Offset();
      const uint8_t* head = c.Take(MDL_CLOTH_HEAD_BYTES);
      uint64_t data;
      if (!head || !MdlClothDataBytes(head, &data) || !w.Take(data, 1) || !w.Record(start))
        return w.Fail();
    }
    // The stored size must match the bytes walked exactly; a section that claims more or less is
    // refused.
    if (c.Offset() - dataStart != sectionBytes) return w.Fail();
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_LIGHTNING);
  if (flags & MDL_GEO_FLAG_LIGHTNING) {
    unsigned count = LoadU16(h + MDL_GEO_OFS_LIGHTNING_COUNT);
    const uint8_t* bolts = c.Take(count, MDL_LIGHTNING_BYTES);
    if (!bolts) return w.Fail();
    // All bolts come first, followed by one pool of sources and one of targets, so the counts are
    // summed before either pool is taken. A 16-bit number of 32-bit counts stays below 2^48, so
    // the sums cannot overflow.
    uint64_t sources = 0, targets = 0;
    for (unsigned i = 0; i < count; ++i) {
      sources += LoadU32(bolts + i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFS_SOURCES);
      targets += LoadU32(bolts + i * MDL_LIGHTNING_BYTES + MDL_LIGHTNING_OFS_TARGETS);
    }
    // Stored before the pools are checked against the data, so these totals may be relied on only
    // if the whole walk succeeds.
    w.Layout()->lightningSources = sources;
    w.Layout()->lightningTargets = targets;
    if (!w.Take(sources, MDL_LIGHTNING_SOURCE_BYTES) ||
        !w.Take(targets, MDL_LIGHTNING_TARGET_BYTES))
      return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_GEOSETS);
  if (flags & MDL_GEO_FLAG_GEOSETS) {
    uint32_t count = LoadU32(h + MDL_GEO_OFS_GEOSET_COUNT);
    for (uint32_t i = 0; i < count; ++i) {
      size_t start = c.Offset();
      const uint8_t* head = c.Take(MDL_GEOSET_HEAD_BYTES);
      uint64_t data;
      // Fails for a truncated head as well as for an invalid vertex format.
      if (!head || !MdlGeosetDataBytes(head, &data)) return w.Fail();
      if (!w.Take(data, 1) || !w.Record(start)) return false;
    }
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_COLLISION);
  if (flags & MDL_GEO_FLAG_COLLISION) {
    unsigned count = LoadU16(h + MDL_GEO_OFS_COLLISION_COUNT);
    for (unsigned i = 0; i < count; ++i) {
      size_t start = c.Offset();
      // The two counts are not tested right after reading, because Record() checks the cursor's
      // failed state before it stores a span.
      uint32_t indices = c.U32();
      uint32_t vertices = c.U32();
      if (!w.Take(indices, MDL_INDEX_BYTES) || !w.Take(vertices, MDL_COLLISION_VERTEX_BYTES) ||
          !w.Record(start))
        return w.Fail();
    }
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_TAGGED_COLLISION);
  if (flags & MDL_GEO_FLAG_TAGGED_COLLISION) {
    unsigned count = LoadU16(h + MDL_GEO_OFS_TAGGED_COLLISION_COUNT);
    for (unsigned i = 0; i < count; ++i) {
      size_t start = c.Offset();
      // Steps over a leading word that plain collision layers lack. It still belongs to the
      // record, as start was taken before it.
      c.U32();
      uint32_t indices = c.U32();
      uint32_t vertices = c.U32();
      if (!w.Take(indices, MDL_INDEX_BYTES) || !w.Take(vertices, MDL_COLLISION_VERTEX_BYTES) ||
          !w.Record(start))
        return w.Fail();
    }
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_STREAKS);
  if (flags & MDL_GEO_FLAG_STREAKS) {
    if (!w.Take(h[MDL_GEO_OFS_STREAK_COUNT], MDL_STREAK_BYTES) ||
        !w.Take(h[MDL_GEO_OFS_STREAK_EMITTER_COUNT], MDL_STREAK_EMITTER_BYTES))
      return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_VIS_LISTS);
  if (flags & MDL_GEO_FLAG_VIS_LISTS) {
    if (!w.KeyBlocks(LoadU32(h + MDL_GEO_OFS_VIS_LIST_COUNT), MDL_VIS_LIST_HEAD_BYTES, 0,
                     MDL_VIS_LIST_ENTRY_BYTES))
      return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_GEO_SECTION_CLOUDS);
  if (flags & MDL_GEO_FLAG_CLOUDS) {
    uint64_t bytes = LoadU32(h + MDL_GEO_OFS_CLOUD_BYTES);
    uint64_t expected = MdlCloudBlockBytes(LoadU32(h + MDL_GEO_OFS_CLOUD_COUNT),
                                           LoadU32(h + MDL_GEO_OFS_CLOUD_EMITTER_COUNT),
                                           LoadU32(h + MDL_GEO_OFS_CLOUD_OBSTACLE_COUNT));
    // The header gives the block size as well as the counts it follows from, and both must agree
    // before the block is taken as a whole.
    if (bytes != expected) return w.Fail();
    if (!w.Take(bytes, 1)) return false;
  }
  return w.End();
}

// Skeleton sections have no presence flags: each one is walked, and a zero count makes it empty.
bool WalkSkeletonSections(Walker& w, const uint8_t* h) {
  MdlCursor& c = w.Cursor();

  w.Begin(MDL_SKEL_SECTION_CYLINDERS);
  if (!w.Take(LoadU32(h + MDL_SKEL_OFS_CYLINDER_COUNT), MDL_CYLINDER_BYTES) || !w.End())
    return false;

  w.Begin(MDL_SKEL_SECTION_ACTION_POINTS);
  if (!w.Take(LoadU32(h + MDL_SKEL_OFS_ACTION_POINT_COUNT), MDL_ACTION_POINT_BYTES) || !w.End())
    return false;

  w.Begin(MDL_SKEL_SECTION_BONES);
  uint32_t bones = LoadU32(h + MDL_SKEL_OFS_BONE_COUNT);
  // The fixed heads of all bones come first, then one key block per bone. The records cover only
  // the key blocks, so record i of this section belongs to bone i.
  if (!w.Take(bones, MDL_BONE_HEAD_BYTES)) return false;
  for (uint32_t i = 0; i < bones; ++i) {
    size_t start = c.Offset();
    const uint8_t* keys = c.Take(MDL_BONE_KEYS_HEAD_BYTES);
    if (!keys) return w.Fail();
    // Three 16-bit key counts, where the middle one uses quaternion keys and the outer two use
    // vector keys. Counts of 2, 1 and 0 give two vector keys and one quaternion key, each with its
    // time.
    uint64_t t = LoadU16(keys), r = LoadU16(keys + 2), s = LoadU16(keys + 4);
    uint64_t bytes = t * (MDL_KEY_TIME_BYTES + MDL_VEC3_BYTES) +
                     r * (MDL_KEY_TIME_BYTES + MDL_QUAT_BYTES) +
                     s * (MDL_KEY_TIME_BYTES + MDL_VEC3_BYTES);
    if (!w.Take(bytes, 1) || !w.Record(start)) return false;
  }
  if (!w.End()) return false;

  w.Begin(MDL_SKEL_SECTION_VIS_TRACKS);
  if (!w.KeyBlocks(LoadU32(h + MDL_SKEL_OFS_VIS_TRACK_COUNT), MDL_VIS_TRACK_HEAD_BYTES, 4,
                   MDL_KEY_TIME_BYTES) ||
      !w.End())
    return false;

  w.Begin(MDL_SKEL_SECTION_EVENTS);
  if (!w.Take(LoadU16(h + MDL_SKEL_OFS_EVENT_COUNT), MDL_EVENT_BYTES) || !w.End()) return false;

  w.Begin(MDL_SKEL_SECTION_SEQUENCES);
  if (!w.Take(LoadU32(h + MDL_SKEL_OFS_SEQUENCE_COUNT), MDL_SEQUENCE_BYTES) || !w.End())
    return false;

  w.Begin(MDL_SKEL_SECTION_DEFORMERS);
  if (!w.KeyBlocks(LoadU16(h + MDL_SKEL_OFS_DEFORMER_COUNT), MDL_DEFORMER_HEAD_BYTES, 12, 4) ||
      !w.End())
    return false;

  w.Begin(MDL_SKEL_SECTION_SOUNDS);
  // Index and body sizes are added because both depend on the same sound count; the key table then
  // follows within the same section.
  if (!w.Take(LoadU32(h + MDL_SKEL_OFS_SOUND_COUNT), MDL_SOUND_INDEX_BYTES + MDL_SOUND_BODY_BYTES) ||
      !w.Take(LoadU32(h + MDL_SKEL_OFS_KEY_TABLE_COUNT), MDL_KEY_TABLE_BYTES) || !w.End())
    return false;

  w.Begin(MDL_SKEL_SECTION_SECONDARY);
  uint32_t secondaries = LoadU32(h + MDL_SKEL_OFS_SECONDARY_COUNT);
  // Arranged like the bones, with all heads first and then one key block each, but with two key
  // counts that share one key size.
  if (!w.Take(secondaries, MDL_SECONDARY_HEAD_BYTES)) return false;
  for (uint32_t i = 0; i < secondaries; ++i) {
    size_t start = c.Offset();
    const uint8_t* keys = c.Take(MDL_SECONDARY_KEYS_HEAD_BYTES);
    if (!keys) return w.Fail();
    uint64_t a = LoadU16(keys), b = LoadU16(keys + 2);
    if (!w.Take(a + b, MDL_KEY_TIME_BYTES + MDL_VEC3_BYTES) || !w.Record(start)) return false;
  }
  if (!w.End()) return false;

  // The remaining keyed sections differ only in count and key size, so a table drives them. Its
  // order is the order in the file and must not be rearranged.
  struct KeySection {
    unsigned section;
    uint64_t count;
    uint64_t keyBytes;
  } keySections[] = {
      {MDL_SKEL_SECTION_COLOUR_TRACKS, LoadU16(h + MDL_SKEL_OFS_COLOUR_TRACK_COUNT), MDL_KEY8_BYTES},
      {MDL_SKEL_SECTION_CLOUD_SCALES, h[MDL_SKEL_OFS_CLOUD_SCALE_COUNT], MDL_KEY8_BYTES},
      {MDL_SKEL_SECTION_SCALAR_TRACKS, h[MDL_SKEL_OFS_SCALAR_TRACK_COUNT], MDL_KEY8_BYTES},
      {MDL_SKEL_SECTION_BYTE_TRACKS, h[MDL_SKEL_OFS_BYTE_TRACK_COUNT], MDL_KEY5_BYTES},
      {MDL_SKEL_SECTION_VECTOR_TRACKS, h[MDL_SKEL_OFS_VECTOR_TRACK_COUNT], MDL_KEY20_BYTES},
  };
  for (const KeySection& k : keySections) {
    w.Begin(k.section);
    if (!w.KeyBlocks(k.count, MDL_KEY_BLOCK_HEAD_BYTES, MDL_KEY_BLOCK_OFS_COUNT, k.keyBytes) ||
        !w.End())
      return false;
  }

  w.Begin(MDL_SKEL_SECTION_ATTACHMENTS);
  return w.Take(LoadU16(h + MDL_SKEL_OFS_ATTACHMENT_COUNT), MDL_ATTACHMENT_BYTES) && w.End();
}

}  // namespace

// Returns true only if the chunk was consumed to its last byte. After false, layout->result tells
// why, and the spans gathered up to that point remain in the layout.
bool MdlWalkGeometry(const void* data, size_t bytes, MdlChunkLayout* layout) {
  Walker w(data, bytes, layout);
  if (!w.Header(MDL_GEO_HEADER_BYTES)) return false;
  if (!WalkGeometrySections(w, w.HeaderBytes())) return false;
  return w.Finish();
}

bool MdlWalkSkeleton(const void* data, size_t bytes, MdlChunkLayout* layout) {
  Walker w(data, bytes, layout);
  if (!w.Header(MDL_SKEL_HEADER_BYTES)) return false;
  if (!WalkSkeletonSections(w, w.HeaderBytes())) return false;
  return w.Finish();
}

// Maps a geometry walk to a numeric code, with 0 for success. Related sections share a code, so 14
// can mean geosets or either kind of collision layer; failedSection in the layout tells them
// apart.
unsigned MdlGeometryLoadCode(const MdlChunkLayout& layout) {
  // Indexed by section number, so the entries must stay in the order of the section constants.
  static const uint8_t kCodes[MDL_GEO_SECTIONS] = {
      3,   // header
      20,  // lights
      20,  // light animations
      11,  // layered materials
      11,  // binary materials
      16,  // cloths
      27,  // lightning
      14,  // geosets
      14,  // collision layers
      14,  // tagged collision layers
      29,  // streaks
      28,  // visibility lists
      15,  // clouds
  };
  switch (layout.result) {
    case MDL_WALK_OK: return 0;
    case MDL_WALK_VERSION: return 6;
    case MDL_WALK_TRAILING: return 4;
    case MDL_WALK_SECTION: break;
  }
  ASSERT(layout.failedSection < MDL_GEO_SECTIONS);
  return kCodes[layout.failedSection];
}

// Accepts only layouts filled by MdlWalkSkeleton(), because section numbers and codes are specific
// to the chunk kind: 15 stands for clouds in geometry but for a key block section here. Each
// skeleton section has its own code, and none equals the 0, 4 or 6 returned for the other results.
unsigned MdlSkeletonLoadCode(const MdlChunkLayout& layout) {
  static const uint8_t kCodes[MDL_SKEL_SECTIONS] = {
      3,   // header
      19,  // bounding cylinders
      9,   // action points
      12,  // bones
      17,  // visibility tracks (word-list blocks)
      23,  // events
      8,   // sequences
      33,  // deformer table
      25,  // sounds and key table
      13,  // secondary animations
      18,  // 8-byte key blocks, count at offset 80
      15,  // 8-byte key blocks, count at offset 84
      30,  // 8-byte key blocks, count at offset 85
      31,  // 5-byte key blocks
      32,  // 20-byte key blocks
      34,  // paired words
  };
  switch (layout.result) {
    case MDL_WALK_OK: return 0;
    case MDL_WALK_VERSION: return 6;
    case MDL_WALK_TRAILING: return 4;
    // Leaves the switch so that the failed section selects the code from the table.
    case MDL_WALK_SECTION: break;
  }
  ASSERT(layout.failedSection < MDL_SKEL_SECTIONS);
  return kCodes[layout.failedSection];
}
