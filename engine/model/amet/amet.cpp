/*
 * Loads model effect tables from files and answers lookups in them. ModelEffectsSetup empties and
 * refills the two shared tables; for each file, ModelEffectsInitialize copies the bytes, has
 * CChecker test them, converts layer ops and flags in place, checks again and then creates the
 * textures. The lookups find a key by bisection and read the bytes without further bounds tests,
 * so they depend on that order. Records and entries handed to callers point into a table's bytes
 * and die when it is cleared.
 */
#include "engine/model/amet/amet.h"

#include <cstdlib>
#include <cstring>

#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/model/mdlname.h"
#include "engine/model/mdlmtlset.h"

namespace {

// Header words by byte position.
enum : uint32_t {
  // Words that name an array hold an offset relative to their own position: 100 stored at byte 20
  // names byte 120. Keys, records and blocks run in parallel, H_COUNT of each.
  H_TAG = 0,
  H_TYPE = 4,
  H_LENGTH = 8,
  H_FLAGS = 12,
  H_COUNT = 16,
  H_KEYS = 20,
  H_RECORDS = 28,
  H_NAME_COUNT = 32,
  H_NAMES = 36,
  H_BLOCKS = 40,
  H_CONST_NAMES = 48,
  H_TEX_COUNT = 52,
  H_TEXTURES = 56,
  H_COLOR_COUNT = 60,
  H_COLORS = 64,
  H_VALUES = 72,
};
constexpr uint32_t AMET_TAG = 0x54454d41;  // "AMET"
// Seven words: flags, layer count, then self-relative offsets to the ops, types, indices, layer
// flags and coordinate sources.
constexpr uint32_t RECORD_BYTES = 28;

// Engine op of each stored op 0..12.
constexpr uint8_t kOpTable[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
// Engine bit of each stored bit 0..16.
constexpr uint32_t kFlagMap[17] = {0x1,   0x2,    0x8,    0x20,    0x200000, 0x40000,
                                   0x800, 0x80,   0x100,  0x200,   0x400,    0x10,
                                   0x40,  0x4000, 0x8000, 0x20000, 0x80000};

// Slot 0 is filled from a file id and slot 1 from a path.
MdlEffectTable s_tables[2];
wchar s_artRoot[MDL_ART_ROOT_CHARS] = u"C:\\art\\";

// Goes through memcpy because positions in the file need not be aligned.
inline uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline void Write32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// Positions inside a table's bytes, for a table whose header was checked.
struct CView {
  const uint8_t* base;
  uint32_t size;

  // Tests no bound: the position must lie in bytes CChecker has passed.
  uint32_t Word(uint32_t pos) const { return Read32(base + pos); }
  // The target of the self-relative offset stored at pos.
  uint32_t Target(uint32_t pos) const { return pos + Word(pos); }
};

// The view borrows the table's bytes and is stale once they are resized or freed.
CView ViewOf(const MdlEffectTable* table) { return {table->bytes.Data(), table->bytes.Count()}; }

// --- reading checks -----------------------------------------------------

// Every offset and count of the file, checked once: the readers below then use
// them unchecked.
class CChecker {
 public:
  // `converted` checks a table whose layer ops and flags were already converted
  // to the engine's values.
  CChecker(const uint8_t* bytes, uint32_t size, bool converted = false)
      : m_p(bytes), m_size(size), m_converted(converted) {}

  // The size test comes first since the header words are read unchecked. Then the outer arrays are
  // bounded before their elements are followed. Keys and colors need no more than that, because
  // their words are plain values and not offsets.
  bool Check() {
    if (m_size < MDL_EFFECT_HEADER_BYTES) return false;
    const uint32_t n = W(H_COUNT), m = W(H_NAME_COUNT);
    const bool ids = (W(H_FLAGS) & MDL_EFFECT_FILE_IDS) != 0;
    const uint32_t texCount = W(H_TEX_COUNT), colorCount = W(H_COLOR_COUNT);
    uint32_t keys, records, names, blocks, textures, colors;
    if (!Array(H_KEYS, n, 4, &keys) || !Array(H_RECORDS, n, 4, &records) ||
        !Array(H_NAMES, m, 4, &names) || !Array(H_BLOCKS, n, 4, &blocks) ||
        !Array(H_TEXTURES, texCount, 4, &textures) || !Array(H_COLORS, colorCount, 4, &colors))
      return false;
    (void)keys;
    (void)colors;
    for (uint32_t i = 0; i < n; ++i)
      if (!CheckRecord(records + 4 * i, texCount, colorCount)) return false;
    // With MDL_EFFECT_FILE_IDS set, names and textures are ids stored in place, so there are no
    // strings to follow.
    if (!ids)
      for (uint32_t i = 0; i < m; ++i)
        if (!String16(names + 4 * i)) return false;
    if (!ids)
      for (uint32_t i = 0; i < texCount; ++i)
        if (!String16(textures + 4 * i)) return false;
    // Each key has its own block with one entry per name: 3 keys and 10 names make three blocks of
    // ten entries.
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t block;
      if (!Array(blocks + 4 * i, m, MDL_EFFECT_ENTRY_BYTES, &block)) return false;
      for (uint32_t e = 0; e < m; ++e)
        if (!CheckEntry(block + e * MDL_EFFECT_ENTRY_BYTES, ids, texCount)) return false;
    }
    return true;
  }

 private:
  uint32_t W(uint32_t pos) const { return Read32(m_p + pos); }
  // Adds in 64 bits, so a target near 2^32 cannot wrap round to a small sum and pass.
  bool Fits(uint64_t target, uint64_t bytes) const { return target + bytes <= m_size; }
  // The self-relative offset at pos names count records of size bytes.
  bool Array(uint32_t pos, uint32_t count, uint32_t size, uint32_t* target) const {
    if (!Fits(pos, 4)) return false;
    // The wrap lets an offset point backwards: 0xFFFFFFF0 stored at 100 names byte 84.
    const uint32_t t = pos + W(pos);  // modulo 2^32
    // The product needs 64 bits too: a count of 0x40000000 times 4 would be 0 in 32 bits and would
    // fit anywhere.
    if (!Fits(t, uint64_t(count) * size)) return false;
    *target = t;
    return true;
  }
  // A UTF-16 string named by the offset at pos, terminated inside the file.
  bool String16(uint32_t pos) const {
    if (!Fits(pos, 4)) return false;
    // Wrapped to 32 bits like the readers do, then held in 64 so that the scan below ends at the
    // file's size.
    uint64_t t = uint32_t(pos + W(pos));
    for (; Fits(t, 2); t += 2)
      if (!m_p[t] && !m_p[t + 1]) return true;
    return false;
  }
  bool String8(uint32_t pos) const {
    if (!Fits(pos, 4)) return false;
    uint64_t t = uint32_t(pos + W(pos));
    for (; Fits(t, 1); ++t)
      if (!m_p[t]) return true;
    return false;
  }
  bool CheckRecord(uint32_t slot, uint32_t texCount, uint32_t colorCount) const {
    // The slot itself was bounded by Check, so its word can be read; the record it names is still
    // untested.
    const uint32_t record = slot + W(slot);
    if (!Fits(record, RECORD_BYTES)) return false;
    const uint32_t l = W(record + 4);
    uint32_t arrays[5];
    for (uint32_t a = 0; a < 5; ++a)
      if (!Array(record + 8 + 4 * a, l, 4, &arrays[a])) return false;
    for (uint32_t i = 0; i < l; ++i) {
      const uint32_t type = W(arrays[1] + 4 * i), index = W(arrays[2] + 4 * i);
      const int32_t source = int32_t(W(arrays[4] + 4 * i));
      // Type 0 takes a color, 1 a texture and 2 neither, which is why the index of type 2 has no
      // limit.
      if (type > 2) return false;
      if (type == 0 && index >= colorCount) return false;
      if (type == 1 && index >= texCount) return false;
      if (source < -3) return false;
      // Converted flags the device would assert on (an identity texture
      // without an operation argument).
      const uint32_t stored = W(arrays[3] + 4 * i);
      const uint32_t flags = m_converted ? stored : MdlEffectConvertLayerFlags(stored);
      if (GrTexFlagsValidate(1, &flags)) return false;
      // Tested only after conversion, since a stored op of any value converts to a known one.
      if (m_converted && !IsEngineOp(W(arrays[0] + 4 * i))) return false;
    }
    return true;
  }
  bool CheckEntry(uint32_t entry, bool ids, uint32_t texCount) const {
    const uint32_t replacement = W(entry);
    if (!replacement) return true;  // no entry: nothing else is read
    if (!ids && !String16(entry)) return false;
    // An entry holds the replacement, the texture count with its two arrays, and at byte 16 the
    // constant count with its three arrays.
    const uint32_t t = W(entry + 4), c = W(entry + 16);
    uint32_t kinds, indices, constNames, constKinds, constValues;
    if (!Array(entry + 8, t, 4, &kinds) || !Array(entry + 12, t, 4, &indices) ||
        !Array(entry + 20, c, 4, &constNames) || !Array(entry + 24, c, 4, &constKinds) ||
        !Array(entry + 28, c, 4, &constValues))
      return false;
    for (uint32_t i = 0; i < t; ++i) {
      const uint32_t kind = W(kinds + 4 * i), index = W(indices + 4 * i);
      if (kind != 1 && kind != 2) return false;
      if (kind == 1 && index >= texCount) return false;
    }
    for (uint32_t i = 0; i < c; ++i) {
      // The constant-name slot and the string it names.
      uint32_t nameTable;
      const uint32_t nameIndex = W(constNames + 4 * i);
      // The file stores no length for the constant names, so a count of 0 merely bounds the start,
      // and each slot used is then tested by itself. The value table below is handled the same
      // way.
      if (!Array(H_CONST_NAMES, 0, 0, &nameTable)) return false;
      const uint64_t slot = uint64_t(nameTable) + uint64_t(nameIndex) * 4;
      if (!Fits(slot, 4) || !String8(uint32_t(slot))) return false;
      if (W(constKinds + 4 * i) == MDL_EFFECT_CONST_VALUE) {
        uint32_t values;
        if (!Array(H_VALUES, 0, 0, &values)) return false;
        // A value is four words: index 5 covers bytes 80 to 95 of the table.
        if (!Fits(uint64_t(values) + uint64_t(W(constValues + 4 * i)) * 16, 16)) return false;
      }
    }
    return true;
  }

  // Accepts 0 to 10, 13 and 14, the ops kOpTable can yield.
  static bool IsEngineOp(uint32_t op) {
    for (uint8_t known : kOpTable)
      if (op == known) return true;
    return false;
  }

  const uint8_t* m_p;
  uint32_t m_size;
  bool m_converted;
};

void ReadArtRoot() {
  // An empty variable counts as unset. Read again on each successful load, and MdlEffectFindEntry
  // later builds its names against the same root.
  const char* env = getenv("ArtRoot");
  if (env && *env)
    StrAnsiToWide(s_artRoot, env, MDL_ART_ROOT_CHARS);
  else
    StrCopy(s_artRoot, u"C:\\art\\", MDL_ART_ROOT_CHARS);
}

// A UTF-16LE string of the table (checked terminated) into dst.
void CopyString16(const uint8_t* p, wchar* dst, unsigned chars) {
  unsigned i = 0;
  // Stops one short of chars to leave room for the terminator, so a longer name is cut. The buffer
  // must hold at least one character.
  for (; i + 1 < chars; ++i) {
    const wchar c = wchar(p[2 * i] | p[2 * i + 1] << 8);
    if (!c) break;
    dst[i] = c;
  }
  dst[i] = 0;
}

// Names the effects file gives follow the rules of a downloaded model's names:
// an encoded file id or a relative path without "..", root or drive.
bool ResolveName(const wchar* fileName, const wchar* name, wchar path[MDL_NAME_MAX_PATH]) {
  wchar idModel[FILE_ID_MAX_PATH];
  // The name is classified as if a model with a file id had asked for it, which brings in the
  // rules for downloaded models.
  FileIdToPath(MDL_EFFECT_FILE_ID, idModel);
  uint32_t fileId = 0;
  wchar relative[MDL_NAME_MAX_PATH];
  const MdlNameClass kind = MdlClassifyName(idModel, name, MDL_NAME_DATA, &fileId, relative);
  if (kind == MDL_NAME_FILE_ID) {
    FileIdToPath(fileId, path);
    return true;
  }
  if (kind == MDL_NAME_REFUSED) {
    CFileDisplayName display(fileName);
    LogMsg(2, u"ModelEffects: refused name '%s' in '%s'", name, display.Get());
    return false;
  }
  PathCombine(path, s_artRoot, relative, MDL_NAME_MAX_PATH);
  return true;
}

void MakeTextures(MdlEffectTable* table, const wchar* fileName) {
  const CView v = ViewOf(table);
  const bool ids = (v.Word(H_FLAGS) & MDL_EFFECT_FILE_IDS) != 0;
  const uint32_t texCount = v.Word(H_TEX_COUNT), colorCount = v.Word(H_COLOR_COUNT);
  const uint32_t textures = v.Target(H_TEXTURES), colors = v.Target(H_COLORS);
  // One slot per file entry, filled even when a name is refused, so the indices checked earlier
  // still match.
  table->textures.SetCount(texCount);
  for (uint32_t i = 0; i < texCount; ++i) {
    wchar path[MDL_NAME_MAX_PATH];
    bool ok;
    if (ids) {
      const uint32_t id = v.Word(textures + 4 * i);
      // Id 0 names no file and takes the missing texture below.
      ok = id != 0;
      if (ok) FileIdToPath(id, path);
    } else {
      wchar name[MDL_NAME_MAX_PATH];
      CopyString16(v.base + v.Target(textures + 4 * i), name, MDL_NAME_MAX_PATH);
      ok = ResolveName(fileName, name, path);
    }
    if (ok) {
      table->textures[i] = GrTextureCreateFromFile(path, 0);
    } else {
      // A refused name draws as a missing texture.
      const uint32_t missing = 0xff300000;
      table->textures[i] = GrBuildColorTexture(&missing);
    }
  }
  table->colors.SetCount(colorCount);
  // Each color becomes a texture of its own, so layers of type 0 and type 1 both end up with a
  // texture handle.
  for (uint32_t i = 0; i < colorCount; ++i) {
    const uint32_t argb = v.Word(colors + 4 * i);
    table->colors[i] = GrBuildColorTexture(&argb);
  }
}

// The position of entry `index` of the array named by the offset at pos.
inline uint32_t Element(const CView& v, uint32_t pos, uint32_t index) {
  return v.Target(pos) + 4 * index;
}

}  // namespace

MdlEffectTable* MdlEffectGetTable(unsigned which) {
  ASSERT(which < 2);
  return &s_tables[which];
}

const wchar* MdlEffectGetArtRoot() { return s_artRoot; }

// Stored 6 becomes 13; values from 13 up become 0. Not repeatable, as 1 becomes 3 and a second
// pass would make that 5.
uint32_t MdlEffectConvertOp(uint32_t storedOp) { return storedOp < 13 ? kOpTable[storedOp] : 0; }

// Moves bits 0 to 16 to their engine places and drops higher ones. Pairs that exclude each other
// are then cleared together, and last the 0x3 and 0x78 groups are kept only if both are present.
// Stored 0xD maps to 0x29, loses 0x28 as a conflicting pair, is left with 0x1 alone and ends as 0.
uint32_t MdlEffectConvertLayerFlags(uint32_t stored) {
  uint32_t f = 0;
  for (uint32_t bit = 0; bit < 17; ++bit)
    if (stored & (1u << bit)) f |= kFlagMap[bit];
  if ((f & 0x3) == 0x3) f &= ~0x3u;
  if ((f & 0x28) == 0x28) f &= ~0x28u;
  if ((f & 0x50) == 0x50) f &= ~0x50u;
  if (!(f & 0x3)) f &= ~0x78u;
  if (!(f & 0x78)) f &= ~0x3u;
  return f;
}

// Closes the texture handles before freeing the arrays that hold them. Pointers from
// MdlEffectApplyLayers or MdlEffectFindEntry into this table dangle afterwards.
void ModelEffectsClear(MdlEffectTable* table) {
  ASSERT(table);
  for (HGrTexture t : table->textures)
    if (t) HandleClose(t);
  for (HGrTexture t : table->colors)
    if (t) HandleClose(t);
  table->textures.Free();
  table->colors.Free();
  table->valid = false;
  table->bytes.Free();
}

// Run once per load: the bytes change in place and converting twice gives other ops. It does
// nothing on a table not marked valid.
void ModelConvertEffectStages(MdlEffectTable* table) {
  if (!table->valid) return;
  // Positions and stored values come from the checked bytes as read: arrays
  // that overlap (two records sharing one, or one array over another's offsets)
  // then convert each stored value once and never write through an offset an
  // earlier conversion changed.
  TArray<uint8_t> stored;
  stored.SetCount(table->bytes.Count());
  if (stored.Count()) memcpy(stored.Data(), table->bytes.Data(), stored.Count());
  uint8_t* p = table->bytes.Data();
  const CView v{stored.Data(), stored.Count()};
  const uint32_t n = v.Word(H_COUNT);
  for (uint32_t k = 0; k < n; ++k) {
    // Positions come from the copy and writes go to the table at those same positions, which lie
    // inside arrays the first check bounded.
    const uint32_t record = v.Target(Element(v, H_RECORDS, k));
    const uint32_t l = v.Word(record + 4);
    const uint32_t ops = v.Target(record + 8), flags = v.Target(record + 20);
    for (uint32_t i = 0; i < l; ++i) {
      Write32(p + ops + 4 * i, MdlEffectConvertOp(v.Word(ops + 4 * i)));
      Write32(p + flags + 4 * i, MdlEffectConvertLayerFlags(v.Word(flags + 4 * i)));
      // Coordinate sources stay; the read refused any below -3.
    }
  }
}

// Leaves the table either fully loaded or empty and invalid. A file that cannot be opened or
// locked yields no bytes and fails the same test as a damaged one.
bool ModelEffectsInitialize(MdlEffectTable* table, const wchar* fileName) {
  ASSERTMSG(fileName, "filename");
  ASSERTMSG(table, "dataBuffer");
  ModelEffectsClear(table);
  unsigned error = 0;
  if (HFile file = FileOpen(fileName, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error)) {
    unsigned bytes = 0;
    if (const void* data = FileLock(file, &bytes)) {
      table->bytes.SetCount(bytes);
      if (bytes) memcpy(table->bytes.Data(), data, bytes);
      FileUnlock(file, data);
    }
    HandleClose(file);
  }
  const uint8_t* p = table->bytes.Data();
  const uint32_t size = table->bytes.Count();
  // The size comes first, so that the three header words after it are read only when present.
  bool valid = size > 12 && Read32(p + H_TAG) == AMET_TAG && Read32(p + H_TYPE) == 1 &&
               Read32(p + H_LENGTH) < size;
  // The file is downloaded: every offset and limit is checked before use.
  if (valid) valid = CChecker(p, size).Check();
  if (!valid) {
    CFileDisplayName display(fileName);
    LogMsgA(2, "ModelEffectsInitialize() failed on file '%S'", display.Get());
    table->valid = false;
    table->bytes.Free();
    return false;
  }
  // Set before converting, because ModelConvertEffectStages returns at once on an invalid table.
  table->valid = true;
  ModelConvertEffectStages(table);
  // A conversion that wrote over the file's own offsets, counts or texture
  // indices (overlapping arrays) is checked again on what it left.
  if (!CChecker(p, size, true).Check()) {
    CFileDisplayName display(fileName);
    LogMsgA(2, "ModelEffectsInitialize() failed on file '%S': its layer arrays overlap",
            display.Get());
    table->valid = false;
    table->bytes.Free();
    return false;
  }
  // The root must be read before MakeTextures, which resolves relative names against it.
  ReadArtRoot();
  MakeTextures(table, fileName);
  return true;
}

void ModelEffectsSetup(uint32_t fileId, const wchar* path) {
  // Material sets point into the tables: free ones go now, and one that a
  // model still holds would be left pointing into a refilled table.
  MdlMtlSetPurge();
  ASSERTMSG(!MdlMtlSetLiveCount(), "no material set may live while the effects tables are refilled");
  ModelEffectsClear(&s_tables[0]);
  ModelEffectsClear(&s_tables[1]);
  // Id 0 or a null path leaves that table empty. A failed load is not reported here; lookups in it
  // find nothing.
  if (fileId) {
    wchar idPath[FILE_ID_MAX_PATH];
    FileIdToPath(fileId, idPath);
    ModelEffectsInitialize(&s_tables[0], idPath);
  }
  if (path) ModelEffectsInitialize(&s_tables[1], path);
}

// Bisects for the first key not below the wanted one, so keys must be ascending and the first of
// equal keys wins. With keys 3, 7, 9 and key 7 the search narrows to index 1. Gives -1 for a null
// or invalid table or an unknown key.
int32_t MdlEffectFindKey(const MdlEffectTable* table, uint32_t key) {
  if (!table || !table->valid) return -1;
  const CView v = ViewOf(table);
  const uint32_t n = v.Word(H_COUNT), keys = v.Target(H_KEYS);
  uint32_t low = 0, high = n;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (v.Word(keys + 4 * mid) < key)
      low = mid + 1;
    else
      high = mid;
  }
  if (low < n && v.Word(keys + 4 * low) == key) return int32_t(low);
  return -1;
}

uint32_t MdlEffectRecordFlags(const uint8_t* record) { return record ? Read32(record) : 0; }

// Appends the key's layers after those already in the caller's arrays, which need room for 16. An
// unknown key returns false and leaves the arrays and count as they were.
bool MdlEffectApplyLayers(const MdlEffectTable* table, uint32_t key, HGrTexture* textures,
                          uint32_t* ops, uint32_t* layerFlags, int32_t* texArray, int32_t* values,
                          uint32_t* count, int32_t projection, uint32_t* setFlags,
                          const uint8_t** record) {
  *record = nullptr;
  const int32_t index = MdlEffectFindKey(table, key);
  if (index < 0) return false;
  const CView v = ViewOf(table);
  const uint32_t pos = v.Target(Element(v, H_RECORDS, uint32_t(index)));
  const uint32_t flags = v.Word(pos), l = v.Word(pos + 4);
  const uint32_t opArray = v.Target(pos + 8), typeArray = v.Target(pos + 12);
  const uint32_t indexArray = v.Target(pos + 16), flagArray = v.Target(pos + 20);
  const uint32_t sourceArray = v.Target(pos + 24);
  // Layers past 16 are dropped: starting at 14, a record of 4 adds 2.
  for (uint32_t i = 0; i < l && *count < 16; ++i) {
    const uint32_t type = v.Word(typeArray + 4 * i), texIndex = v.Word(indexArray + 4 * i);
    HGrTexture texture;
    switch (type) {
      case 0:
        texture = table->colors[texIndex];
        break;
      case 1:
        texture = table->textures[texIndex];
        break;
      case 2:
        // The layer keeps its place with no texture of its own.
        texture = nullptr;
        break;
      default:
        return false;  // refused when read; kept for a table filled otherwise
    }
    const uint32_t n = (*count)++;
    textures[n] = texture;
    ops[n] = v.Word(opArray + 4 * i);
    layerFlags[n] = v.Word(flagArray + 4 * i);
    texArray[n] = int32_t(v.Word(sourceArray + 4 * i));
    // The projection applies to the record as a whole, so each of its layers gets the same value.
    values[n] = (flags & MDL_EFFECT_PROJECTION) ? projection : 0;
  }
  if (flags & MDL_EFFECT_TAKES_COLOR) *setFlags |= 0x1000;
  if (flags & MDL_EFFECT_PROJECTION) *setFlags |= 0x800;
  *record = v.base + pos;
  return true;
}

// Finds the entry for a key and a material, by file id or by path as the table's flags say.
// Returns null when the key, the name or the replacement is missing. The names must be sorted, by
// id or without regard to case.
const uint8_t* MdlEffectFindEntry(const MdlEffectTable* table, uint32_t key, const wchar* modelPath,
                                  const wchar* name) {
  const int32_t index = MdlEffectFindKey(table, key);
  if (index < 0) {
    LogMsgA(2, "no effect found for 0x%x", key);
    return nullptr;
  }
  const CView v = ViewOf(table);
  const uint32_t m = v.Word(H_NAME_COUNT), names = v.Target(H_NAMES);
  const uint32_t block = v.Target(Element(v, H_BLOCKS, uint32_t(index)));
  const bool ids = (v.Word(H_FLAGS) & MDL_EFFECT_FILE_IDS) != 0;
  int32_t found = -1;
  uint32_t fileId = 0;
  wchar relative[MDL_NAME_MAX_PATH] = {};
  if (ids) {
    fileId = FileIdFromPath(name);
    uint32_t low = 0, high = m;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (v.Word(names + 4 * mid) < fileId)
        low = mid + 1;
      else
        high = mid;
    }
    if (low < m && v.Word(names + 4 * low) == fileId) found = int32_t(low);
  } else {
    // The material's path relative to the art root, less its first two
    // characters (".\"), lower-cased.
    wchar folder[MDL_NAME_MAX_PATH], joined[MDL_NAME_MAX_PATH], full[MDL_NAME_MAX_PATH];
    wchar rel[MDL_NAME_MAX_PATH], root[MDL_NAME_MAX_PATH];
    PathGetDirectory(folder, modelPath ? modelPath : u"", MDL_NAME_MAX_PATH);
    // A joined path that does not fit would name another file: no key.
    const bool fits = StrLen(folder) + StrLen(name) + 2 <= MDL_NAME_MAX_PATH;
    if (fits) PathCombine(joined, folder, name, MDL_NAME_MAX_PATH);
    if (!fits || !PathFromString(full, joined, MDL_NAME_MAX_PATH) ||
        !PathFromString(root, s_artRoot, MDL_NAME_MAX_PATH) ||
        !PathMakeRelative(rel, PATH_REL_FOLDER, root, 0, full, MDL_NAME_MAX_PATH)) {
      CFileDisplayName display(modelPath ? modelPath : u"");
      LogMsg(1, u"unable to create effect key for model %s", display.Get());
      return nullptr;
    }
    // With the root C:\art\, a material bark.amat beside C:\art\props\tree.mdl gives
    // .\props\bark.amat and so the key props\bark.amat.
    StrCopy(relative, StrLen(rel) >= 2 ? rel + 2 : u"", MDL_NAME_MAX_PATH);
    StrLower(relative);
    wchar entryName[MDL_NAME_MAX_PATH];
    uint32_t low = 0, high = m;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      CopyString16(v.base + v.Target(names + 4 * mid), entryName, MDL_NAME_MAX_PATH);
      if (StrCmpI(entryName, relative) < 0)
        low = mid + 1;
      else
        high = mid;
    }
    if (low < m) {
      // Read again because the last name compared need not be the one the search ended on.
      CopyString16(v.base + v.Target(names + 4 * low), entryName, MDL_NAME_MAX_PATH);
      // The final match is exact and the key is lower-cased, so an entry name with capitals is not
      // found.
      if (!StrCmp(entryName, relative)) found = int32_t(low);
    }
  }
  const uint8_t* entry =
      found < 0 ? nullptr : v.base + block + uint32_t(found) * MDL_EFFECT_ENTRY_BYTES;
  bool empty = !entry || !Read32(entry);
  if (!empty && !ids) {
    // With paths the first word is an offset, so a replacement can also be missing by naming an
    // empty string.
    const uint8_t* s = entry + Read32(entry);
    empty = !s[0] && !s[1];
  }
  if (empty) {
    if (ids)
      LogMsgA(1, "binary material 0x%x lacks effect entry for for 0x%x", fileId, key);
    else
      LogMsg(1, u"binary material '%s' lacks effect entry for 0x%x", relative, key);
    return nullptr;
  }
  return entry;
}

// Fills both readings of the first word; the table's flags tell which one holds. In a table of ids
// the name pointer is not a string. The entry must not be null.
void MdlEffectGetEntry(const uint8_t* entry, MdlEffectEntryInfo* info) {
  const uint32_t replacement = Read32(entry);
  info->replacementId = replacement;
  info->replacementName = entry + replacement;
  info->texCount = Read32(entry + 4);
  info->constCount = Read32(entry + 16);
}

// Offsets count from their own fields, at bytes 8 and 12 of the entry. The index i must be below
// the entry's texCount.
void MdlEffectGetEntryTexture(const uint8_t* entry, uint32_t i, uint32_t* kind, uint32_t* index) {
  const uint8_t* kinds = entry + 8 + Read32(entry + 8);
  const uint8_t* indices = entry + 12 + Read32(entry + 12);
  *kind = Read32(kinds + 4 * i);
  *index = Read32(indices + 4 * i);
}

// The stored name is an index: it picks a slot in the table's constant names, and that slot's
// offset leads to the 8-bit string. The entry must belong to this table, since both steps use the
// table's header.
void MdlEffectGetEntryConst(const MdlEffectTable* table, const uint8_t* entry, uint32_t i,
                            const char** name, uint32_t* kind, uint32_t* value) {
  const uint8_t* names = entry + 20 + Read32(entry + 20);
  const uint8_t* kinds = entry + 24 + Read32(entry + 24);
  const uint8_t* values = entry + 28 + Read32(entry + 28);
  const CView v = ViewOf(table);
  const uint32_t slot = v.Target(H_CONST_NAMES) + 4 * Read32(names + 4 * i);
  *name = reinterpret_cast<const char*>(v.base + v.Target(slot));
  *kind = Read32(kinds + 4 * i);
  *value = Read32(values + 4 * i);
}

// Has no bounds test. Indices the load has checked are those of constants of kind
// MDL_EFFECT_CONST_VALUE.
void MdlEffectGetValue(const MdlEffectTable* table, uint32_t index, uint32_t value[4]) {
  const CView v = ViewOf(table);
  const uint32_t pos = v.Target(H_VALUES) + 16 * index;
  for (uint32_t i = 0; i < 4; ++i) value[i] = v.Word(pos + 4 * i);
}
