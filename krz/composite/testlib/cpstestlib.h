// Test helper (tests and fuzz targets only): writes the composite data file
// from a small description of its races, lists and entries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "krz/composite/data/cpsdata.h"

struct CpsTestList {
  unsigned race;
  unsigned profession;
  unsigned type;
  std::vector<uint16_t> ids;
};

// An entry: its header's own bits (class, profession, flags; bits 0..10 are
// set from the non-zero files) and its files by kind.
struct CpsTestEntry {
  uint32_t header = 0;
  std::array<uint32_t, COMPOSITE_FILE_KINDS> file{};
};

struct CpsTestData {
  unsigned races = 1;
  std::vector<CpsTestList> lists;
  // Entry 0 is written as it stands (an empty entry when not given).
  std::vector<CpsTestEntry> entries;
};

// The header bits of a class, a profession and extra flags.
constexpr uint32_t CpsTestHeader(unsigned compositeClass, unsigned profession = 0,
                                 uint32_t flags = 0) {
  return uint32_t(compositeClass) << COMPOSITE_HEADER_CLASS_SHIFT |
         uint32_t(profession) << COMPOSITE_HEADER_PROFESSION_SHIFT | flags;
}

// The file's bytes.
std::vector<uint8_t> CpsTestBuild(const CpsTestData& data);
// Writes the bytes as stream 0 of the file id in the default archive.
void CpsTestWriteFile(const std::vector<uint8_t>& bytes, uint32_t fileId = COMPOSITE_DATA_FILE_ID);

// The least data set for a player of race 0, profession 1: the skeleton is
// entry 1 (file `skeleton`), and the face, hair, four bare parts and emblem
// are entries 2-8 of files partsBase + 2 .. partsBase + 8, each file serving
// both sexes. The caller writes those model files.
CpsTestData CpsTestPlayerData(uint32_t skeleton, uint32_t partsBase);
// The part files `CpsTestPlayerData` names, in entry order.
std::vector<uint32_t> CpsTestPlayerPartFiles(uint32_t partsBase);
