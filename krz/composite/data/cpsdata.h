// The composite data file (content file 13290): for every composite id the
// content files it is made of, and per race, profession and composite type the
// ids a character may choose from. Loaded once at start-up; read-only after.
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

constexpr uint32_t COMPOSITE_DATA_FILE_ID = 13290;
constexpr unsigned COMPOSITE_FILE_KINDS = 11;
constexpr unsigned COMPOSITE_TYPES = 20;
constexpr unsigned COMPOSITE_PROFESSIONS = 11;
// Composite types 14 and up are items; the class of an unknown id.
constexpr unsigned COMPOSITE_CLASS_FIRST_ITEM = 14;
constexpr unsigned COMPOSITE_CLASS_NONE = 20;

// Entry header bits.
constexpr uint32_t COMPOSITE_HEADER_FILES = 0x7FF;          // bit k: file kind k follows
constexpr uint32_t COMPOSITE_HEADER_COLOR_UNMASKED = 1u << 11;
constexpr uint32_t COMPOSITE_HEADER_OVERLAY = 1u << 14;
constexpr uint32_t COMPOSITE_HEADER_DEV = 1u << 17;         // development only
constexpr unsigned COMPOSITE_HEADER_PROFESSION_SHIFT = 18;  // 4 bits
constexpr unsigned COMPOSITE_HEADER_CLASS_SHIFT = 22;       // 10 bits

// File kinds (index into CompositeEntry::file).
enum CompositeFileKind : unsigned {
  COMPOSITE_FILE_GEOMETRY0 = 0,
  COMPOSITE_FILE_BLIT1_TEX0 = 1,
  COMPOSITE_FILE_BLIT1_MASK0 = 2,
  COMPOSITE_FILE_BLIT0_TEX0 = 3,
  COMPOSITE_FILE_BLIT0_MASK0 = 4,
  COMPOSITE_FILE_SEX1 = 5,  // kinds 5..9: the same five for sex 1
  COMPOSITE_FILE_MODEL = 10,
};

// One composite: its header word and a file id per kind (0 when absent).
struct CompositeEntry {
  uint32_t header;
  uint32_t file[COMPOSITE_FILE_KINDS];
};

inline unsigned CompositeEntryClass(const CompositeEntry& entry) {
  return entry.header >> COMPOSITE_HEADER_CLASS_SHIFT;
}
inline unsigned CompositeEntryProfession(const CompositeEntry& entry) {
  return (entry.header >> COMPOSITE_HEADER_PROFESSION_SHIFT) & 0xF;
}

// Frees any tables loaded before, then opens, parses and closes the file. A
// file that is missing or corrupt is logged (severity 3) and answers false with
// empty tables; a corrupt one is deleted from the default archive and the
// archive committed, so the next start fetches it again.
bool CompositeDataLoad(uint32_t fileId);
// Parses the file's bytes into the tables (replacing them); false, with empty
// tables, when a list or a file id runs past the end.
bool CompositeDataParse(const void* data, unsigned bytes);
// Frees the tables.
void CompositeDataFree();

// The ids listed for (race, profession, type); an empty list takes the list of
// the profession's chapter race. No pointer and count 0 when none.
const uint16_t* CompositeDataGetList(unsigned type, unsigned race, unsigned profession,
                                     unsigned* count);
// The entry of a valid composite id (1 <= id < entry count: asserted).
const CompositeEntry* CompositeDataGetEntry(uint32_t id);
// The entry of an id, or null when it is 0 or beyond the entries (for ids that
// come from outside).
const CompositeEntry* CompositeDataFindEntry(uint32_t id);
// Every entry (entry 0 included) and their count.
const CompositeEntry* CompositeDataGetEntries(unsigned* count);
bool CompositeDataIsTextureKind(unsigned kind);
void CompositeDataFileIdToPath(uint32_t fileId, wchar* path, unsigned pathLength);
// Whether the file is left out of download manifests: never.
bool CompositeDataIsFileExcluded(uint32_t fileId);
