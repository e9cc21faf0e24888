/*
 * Serialises a described data set into the layout CompositeDataParse reads: the race count, the
 * lists by race, profession and type, then the entries. It also writes such bytes to the archive
 * and describes a minimal player, whose entries, lists and part files all come from one table so
 * that they agree.
 */
#include "krz/composite/testlib/cpstestlib.h"

#include <cstdlib>

#include "base/rtl/file.h"

namespace {

void Put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  // Low half first: 0x11223344 goes out as 44 33 22 11.
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> CpsTestBuild(const CpsTestData& data) {
  std::vector<uint8_t> out;
  out.push_back(uint8_t(data.races));
  for (unsigned race = 0; race < data.races; ++race) {
    for (unsigned profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession) {
      for (unsigned type = 0; type < COMPOSITE_TYPES; ++type) {
        std::vector<uint16_t> ids;
        // Descriptions with the same race, profession and type are joined in the order given. One
        // whose race is not below data.races matches no pass and is left out.
        for (const CpsTestList& list : data.lists)
          if (list.race == race && list.profession == profession && list.type == type)
            ids.insert(ids.end(), list.ids.begin(), list.ids.end());
        Put16(out, unsigned(ids.size()));
        for (uint16_t id : ids) Put16(out, id);
      }
    }
  }
  std::vector<CpsTestEntry> entries = data.entries;
  if (entries.empty()) entries.emplace_back();
  for (const CpsTestEntry& entry : entries) {
    // The file bits come from the non-zero files alone, whatever the caller set, so the header
    // always announces exactly the words that follow it.
    uint32_t header = entry.header & ~COMPOSITE_HEADER_FILES;
    for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind)
      if (entry.file[kind]) header |= 1u << kind;
    Put32(out, header);
    for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind)
      if (entry.file[kind]) Put32(out, entry.file[kind]);
  }
  return out;
}

void CpsTestWriteFile(const std::vector<uint8_t>& bytes, uint32_t fileId) {
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  if (!file) abort();
  // An empty vector's data() may be null; this gives the zero-length write a real address.
  static const uint8_t none = 0;
  FileWrite(file, bytes.empty() ? &none : bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

namespace {
// {entry, class, list types}: face, hair, the four bare parts, the emblem.
struct CpsTestPlayerPart {
  uint16_t id;
  unsigned cls;
  std::vector<unsigned> lists;
};
const std::vector<CpsTestPlayerPart>& PlayerParts() {
  static const std::vector<CpsTestPlayerPart> parts = {
      {2, 11, {10, 11}}, {3, 13, {12, 13}}, {4, 3, {3}}, {5, 4, {4}},
      {6, 5, {5}},       {7, 6, {6}},       {8, 9, {9}}};
  return parts;
}
CpsTestEntry PlayerEntry(unsigned cls, uint32_t file) {
  CpsTestEntry e;
  e.header = CpsTestHeader(cls, 1);
  e.file[COMPOSITE_FILE_GEOMETRY0] = file;
  e.file[COMPOSITE_FILE_SEX1] = file;
  return e;
}
}  // namespace

CpsTestData CpsTestPlayerData(uint32_t skeleton, uint32_t partsBase) {
  CpsTestData data;
  // Entry 0 stays empty, 1 is the skeleton and 2 to 8 are the parts, so a new part needs a larger
  // size here.
  data.entries.resize(9);
  data.entries[1] = PlayerEntry(1, skeleton);
  data.lists.push_back({0, 1, 1, {1}});
  for (const CpsTestPlayerPart& part : PlayerParts()) {
    data.entries[part.id] = PlayerEntry(part.cls, partsBase + part.id);
    for (unsigned type : part.lists) data.lists.push_back({0, 1, type, {part.id}});
  }
  return data;
}

std::vector<uint32_t> CpsTestPlayerPartFiles(uint32_t partsBase) {
  std::vector<uint32_t> files;
  for (const CpsTestPlayerPart& part : PlayerParts()) files.push_back(partsBase + part.id);
  return files;
}
