// The composite data file's parser and look-ups. The file comes from file
// servers, so every count and file id is checked against the bytes left before
// it is read; a corrupt file is refused, never trusted.
#include "krz/composite/data/cpsdata.h"

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "krz/const/constdata.h"

namespace {

// Indexed by file kind, the same index as CompositeEntry::file. Bit 0 marks a texture: kinds 1 to
// 4 and 6 to 9 have it, while 0, 5 and 10 do not.
constexpr uint32_t s_fileFlags[COMPOSITE_FILE_KINDS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

// One race's lists: length and start (in the shared id array) by profession and
// type. Starts are 32-bit: a file may list more than 65535 ids.
struct RaceLists {
  uint16_t count[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
  uint32_t start[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
};

// An entry's id is its index here, so file order matters. Entry 0 is stored to keep the numbering,
// but the look-ups by id treat 0 as no entry.
TArray<CompositeEntry> s_items;
TArray<RaceLists> s_type;
TArray<uint16_t> s_ids;

// Little-endian cursor over memory it does not own. Take only asserts the length, so callers test
// Left() before each read.
class CReader {
 public:
  CReader(const uint8_t* data, unsigned bytes) : m_data(data), m_left(bytes) {}
  unsigned Left() const { return m_left; }
  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return uint16_t(p[0] | p[1] << 8);
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  }

 private:
  const uint8_t* Take(unsigned n) {
    ASSERT(n <= m_left);
    const uint8_t* p = m_data;
    m_data += n;
    m_left -= n;
    return p;
  }
  const uint8_t* m_data;
  unsigned m_left;
};

// Fills the shared tables as it reads, so a false return leaves them half filled and
// CompositeDataParse must free them.
bool Parse(CReader& in) {
  if (in.Left() < 1) return false;
  const unsigned races = in.U8();
  s_type.SetCount(races);
  for (unsigned race = 0; race < races; ++race) {
    RaceLists& lists = s_type[race];
    for (unsigned profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession) {
      for (unsigned type = 0; type < COMPOSITE_TYPES; ++type) {
        if (in.Left() < 2) return false;
        const unsigned count = in.U16();
        // Compares in whole ids: with 5 bytes left only 2 ids fit, so a count of 3 is refused
        // before anything is reserved.
        if (in.Left() / 2 < count) return false;
        // An index rather than a pointer, because s_ids may move as later lists are pushed.
        lists.start[profession][type] = s_ids.Count();
        lists.count[profession][type] = uint16_t(count);
        s_ids.ReserveExtra(count);
        for (unsigned i = 0; i < count; ++i) s_ids.Push(in.U16());
      }
    }
  }
  // Entries have no count and run to the end of the data; one to three leftover bytes end the loop
  // without an error.
  while (in.Left() >= 4) {
    CompositeEntry* entry = s_items.Add(CompositeEntry{});
    entry->header = in.U32();
    // Each set bit means one file id follows, lowest bit first. Bits 0b101 read file[0], then
    // file[2]; bits &= bits - 1 clears the bit just handled.
    for (uint32_t bits = entry->header & COMPOSITE_HEADER_FILES; bits; bits &= bits - 1) {
      if (in.Left() < 4) return false;
      entry->file[__builtin_ctz(bits)] = in.U32();
    }
  }
  return true;
}

}  // namespace

void CompositeDataFree() {
  s_items.Free();
  s_type.Free();
  s_ids.Free();
}

// Replaces the loaded tables even when parsing fails, so pointers from the look-ups below do not
// survive this call.
bool CompositeDataParse(const void* data, unsigned bytes) {
  CompositeDataFree();
  CReader in(static_cast<const uint8_t*>(data), bytes);
  if (Parse(in)) return true;
  CompositeDataFree();
  return false;
}

bool CompositeDataLoad(uint32_t fileId) {
  CompositeDataFree();
  unsigned error = 0;
  HFile file = FileOpenId(fileId, FILE_OPEN_READ, &error);
  if (!file) {
    LogMsg(3, u"Failed to open composite data file");
    return false;
  }
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  const bool parsed = CompositeDataParse(data, bytes);
  FileUnlock(file, data);
  HandleClose(file);
  if (parsed) return true;
  // Delete the damaged file and commit, so the next start fetches it again.
  if (!FileArchiveDelete(nullptr, fileId))
    LogMsg(2, u"Composite data file %u could not be deleted", fileId);
  if (!FileArchiveFlush(nullptr, &error))
    LogMsg(2, u"Composite data file: archive commit failed (%u)", error);
  LogMsg(3, u"Failed to parse composite data file (corrupt)");
  return false;
}

// An empty list falls back to the race at the profession's chapter minus one: chapter 3 gives race
// 2, or race 0 if the file holds only two races. Null with a count of 0 means that list is empty
// too, or the race is unknown.
const uint16_t* CompositeDataGetList(unsigned type, unsigned race, unsigned profession,
                                     unsigned* count) {
  ASSERT(count);
  ASSERT(profession < COMPOSITE_PROFESSIONS);
  ASSERT(type < COMPOSITE_TYPES);
  *count = 0;
  if (race >= s_type.Count()) return nullptr;
  unsigned from = race;
  unsigned n = s_type[race].count[profession][type];
  if (!n) {
    const uint32_t chapter = ConstCharGetProfessionChapter(profession);
    from = chapter ? chapter - 1 : 0;
    if (from >= s_type.Count()) from = 0;
    n = s_type[from].count[profession][type];
  }
  if (!n) return nullptr;
  *count = n;
  return s_ids.Data() + s_type[from].start[profession][type];
}

const CompositeEntry* CompositeDataGetEntry(uint32_t id) {
  ASSERT(id != 0);
  ASSERT(id < s_items.Count());
  return &s_items[id];
}

// For ids that may be stale or zero: answers null where CompositeDataGetEntry asserts.
const CompositeEntry* CompositeDataFindEntry(uint32_t id) {
  if (!id || id >= s_items.Count()) return nullptr;
  return &s_items[id];
}

const CompositeEntry* CompositeDataGetEntries(unsigned* count) {
  ASSERT(count);
  *count = s_items.Count();
  return s_items.Data();
}

bool CompositeDataIsTextureKind(unsigned kind) {
  ASSERT(kind < COMPOSITE_FILE_KINDS);
  return s_fileFlags[kind] & 1;
}

void CompositeDataFileIdToPath(uint32_t fileId, wchar* path, unsigned pathLength) {
  ASSERT(fileId);
  ASSERT(!(fileId & FILE_ID_RESERVED_BIT));
  ASSERT(pathLength >= FILE_ID_MAX_PATH);
  FileIdToPath(fileId, path);
}

bool CompositeDataIsFileExcluded(uint32_t fileId) {
  ASSERT(fileId);
  ASSERT(!(fileId & FILE_ID_RESERVED_BIT));
  return false;
}
