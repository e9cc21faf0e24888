/*
 * Feeds the composite data parser bytes written by hand, bytes from CpsTestBuild and cut copies of
 * both lists and entries, then reads the tables back through the public look-ups. Parsing works
 * straight from memory; the load tests first put the bytes into the archive, so they also cover
 * opening, logging and deletion. The tables are shared state that each parse or load replaces, so
 * a test can run several cases in turn, and each look-up must follow the parse it checks. Pointers
 * from the look-ups are therefore copied or used before the next parse.
 */
#include "krz/composite/data/cpsdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "krz/composite/cpstest_fixture.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constdata.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

class CpsDataTest : public CpsArchiveTest {
 protected:
  // Counts entry 0 too, so a file with one real composite gives 2.
  static unsigned EntryCount() {
    unsigned count = 0;
    CompositeDataGetEntries(&count);
    return count;
  }
  // Copies the ids out, so the result outlives a later parse. The count starts at 99 so that a
  // null answer passes only if the call itself wrote 0; an empty vector stands for that answer.
  static std::vector<uint16_t> List(unsigned type, unsigned race, unsigned profession) {
    unsigned count = 99;
    const uint16_t* ids = CompositeDataGetList(type, race, profession, &count);
    if (!ids) {
      EXPECT_EQ(count, 0u);
      return {};
    }
    return std::vector<uint16_t>(ids, ids + count);
  }
};

// A file with no races, written byte by byte: entry 0, then an entry with
// kinds 0 and 3, class 13, profession 2, overlay and DEV bits.
const std::vector<uint8_t> kHandMade = {
    0x00,                                            // no races
    0x00, 0x00, 0x00, 0x00,                          // entry 0
    0x09, 0x40, 0x4A, 0x03,                          // kinds 0, 3; bits 14, 17; profession 2; class 13
    0x44, 0x33, 0x22, 0x11,                          // kind 0
    0x10, 0x00, 0x00, 0x00,                          // kind 3
};

TEST_F(CpsDataTest, HandMadeBytesParseToTheirFields) {
  ASSERT_TRUE(CompositeDataParse(kHandMade.data(), unsigned(kHandMade.size())));
  ASSERT_EQ(EntryCount(), 2u);
  const CompositeEntry* entry = CompositeDataGetEntry(1);
  // The header is little-endian: 09 40 4A 03 reads as 0x034A4009. Shifted right by 22 it gives 13,
  // bits 18 to 21 give 2, and the low 11 bits, 0x009, announce kinds 0 and 3.
  EXPECT_EQ(entry->header, 0x034A4009u);
  EXPECT_EQ(CompositeEntryClass(*entry), 13u);
  EXPECT_EQ(CompositeEntryProfession(*entry), 2u);
  EXPECT_TRUE(entry->header & COMPOSITE_HEADER_OVERLAY);
  EXPECT_TRUE(entry->header & COMPOSITE_HEADER_DEV);
  // Only announced kinds take up bytes, in rising order, so the second file word belongs to kind 3
  // and not kind 1. The kinds between must read 0.
  const uint32_t files[COMPOSITE_FILE_KINDS] = {0x11223344, 0, 0, 0x10};
  for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind) EXPECT_EQ(entry->file[kind], files[kind]) << kind;
  // The test library writes the same bytes from a description.
  CpsTestData data;
  data.races = 0;
  data.entries.resize(2);
  // The file bits are not given here: CpsTestBuild derives 0x009 from the two non-zero files
  // below.
  data.entries[1].header = CpsTestHeader(13, 2, COMPOSITE_HEADER_OVERLAY | COMPOSITE_HEADER_DEV);
  data.entries[1].file[0] = 0x11223344;
  data.entries[1].file[3] = 0x10;
  EXPECT_EQ(CpsTestBuild(data), kHandMade);
}

TEST_F(CpsDataTest, HandMadeListsAreReadInProfessionThenTypeOrder) {
  // One race: every list empty but (profession 0, type 1) = {7, 0x1234} and
  // (profession 10, type 19) = {9}.
  std::vector<uint8_t> bytes = {0x01};
  // The running index is profession * 20 + type, so index 1 is (0, 1) and the last, 219, is (10,
  // 19). Even an empty list needs its two count bytes, or every later list would shift.
  for (unsigned list = 0; list < COMPOSITE_PROFESSIONS * COMPOSITE_TYPES; ++list) {
    if (list == 1) {
      bytes.insert(bytes.end(), {0x02, 0x00, 0x07, 0x00, 0x34, 0x12});
    } else if (list == COMPOSITE_PROFESSIONS * COMPOSITE_TYPES - 1) {
      bytes.insert(bytes.end(), {0x01, 0x00, 0x09, 0x00});
    } else {
      bytes.insert(bytes.end(), {0x00, 0x00});
    }
  }
  ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  EXPECT_EQ(List(1, 0, 0), (std::vector<uint16_t>{7, 0x1234}));
  EXPECT_EQ(List(19, 0, 10), (std::vector<uint16_t>{9}));
  // The bytes stop right after the last list, which is a valid file without even entry 0.
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(CpsDataTest, LayoutsThatParse) {
  CpsTestData generated;
  generated.races = 2;
  generated.lists = {{0, 3, 11, {1, 2}}, {1, 0, 14, {2}}};
  generated.entries.resize(3);
  generated.entries[1].header = CpsTestHeader(11);
  generated.entries[1].file = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  generated.entries[2].header = CpsTestHeader(14, 3, COMPOSITE_HEADER_COLOR_UNMASKED);
  const std::vector<uint8_t> full = CpsTestBuild(generated);
  // One race-count byte, a two-byte count for each of the 2 * 11 * 20 = 440 lists, and three
  // two-byte ids: 1 + 2 * 443 = 887. The entries add 4 for entry 0, 48 for a header with eleven
  // files, and 4 for a header alone.
  const size_t listsEnd = 1 + 2 * (2 * COMPOSITE_PROFESSIONS * COMPOSITE_TYPES + 3);
  ASSERT_EQ(full.size(), listsEnd + 4 + 48 + 4);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    unsigned entries;
  };
  std::vector<Case> cases = {
      {"generated", full, 3},
      {"no entries", std::vector<uint8_t>(full.begin(), full.begin() + long(listsEnd)), 0},
  };
  // One to three bytes are too few for another header, so they are ignored and the entry count
  // stays 3.
  for (unsigned extra = 1; extra <= 3; ++extra) {
    std::vector<uint8_t> bytes = full;
    bytes.insert(bytes.end(), extra, 0xFF);
    cases.push_back({"trailing bytes", bytes, 3});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bytes.size()));
    ASSERT_TRUE(CompositeDataParse(c.bytes.data(), unsigned(c.bytes.size())));
    EXPECT_EQ(EntryCount(), c.entries);
    // Without entries there is nothing to look up, and CompositeDataGetEntry would assert. The
    // lists still name ids 1 and 2, so parsing does not require listed ids to have entries.
    if (c.entries < 3) continue;
    for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind) {
      EXPECT_EQ(CompositeDataGetEntry(1)->file[kind], kind + 1);
      EXPECT_EQ(CompositeDataGetEntry(2)->file[kind], 0u);  // bits 0..10 clear: no files
    }
    EXPECT_EQ(CompositeDataGetEntry(2)->header, CpsTestHeader(14, 3, COMPOSITE_HEADER_COLOR_UNMASKED));
    EXPECT_EQ(List(11, 0, 3), (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(List(14, 1, 0), (std::vector<uint16_t>{2}));
  }
}

TEST_F(CpsDataTest, ACountOrFileIdCutByTheEndFailsTheLoadAndDeletesTheFile) {
  CpsTestData data;
  data.lists = {{0, 0, 1, {5, 6, 7}}};
  data.entries.resize(2);
  data.entries[1].file[4] = 0xABCD;
  data.entries[1].file[10] = 0x1234;
  const std::vector<uint8_t> full = CpsTestBuild(data);
  // Offset 3 is where the count of list (0, 1) starts. Cutting at 3 + 2 + 5 = 10 keeps that count
  // of 3 but only two and a half of its ids.
  const size_t firstList = 1 + 2;  // race count, then (0, 0) empty; (0, 1) next
  const std::vector<size_t> cuts = {
      0,                  // no race count
      firstList + 1,      // half a count
      firstList + 2 + 5,  // the ids cut
      full.size() - 1,    // the last file id cut
      full.size() - 4,    // the last file id missing
  };
  // Each cut is tried from memory and then through the archive. The file is written anew every
  // time because the failed load deletes it.
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::vector<uint8_t> bytes(full.begin(), full.begin() + long(cut));
    EXPECT_FALSE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
    EXPECT_EQ(EntryCount(), 0u);
    CpsTestWriteFile(bytes);
    ASSERT_TRUE(FileArchiveHasFile(nullptr, COMPOSITE_DATA_FILE_ID, 0));
    TestLogCapture log;
    EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
    EXPECT_EQ(log.Severity(u"Failed to parse composite data file (corrupt)"), 3);
    EXPECT_FALSE(FileArchiveHasFile(nullptr, COMPOSITE_DATA_FILE_ID, 0));
    unsigned count = 9;
    // The cuts past the race count fail with part of the file already read, so this checks that no
    // half-filled list table is left behind.
    EXPECT_EQ(CompositeDataGetList(1, 0, 0, &count), nullptr);
    EXPECT_EQ(count, 0u);
  }
  // The whole file loads.
  CpsTestWriteFile(full);
  ASSERT_TRUE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
  EXPECT_EQ(CompositeDataGetEntry(1)->file[10], 0x1234u);
  EXPECT_EQ(List(1, 0, 0), (std::vector<uint16_t>{5, 6, 7}));
}

TEST_F(CpsDataTest, AMissingFileFailsTheLoad) {
  TestLogCapture log;
  EXPECT_FALSE(CompositeDataLoad(COMPOSITE_DATA_FILE_ID));
  // A file that cannot be opened has its own message, apart from the corrupt one, at the same
  // severity.
  EXPECT_EQ(log.Severity(u"Failed to open composite data file"), 3);
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(CpsDataTest, ListsFallBackToTheChapterRace) {
  // A profession whose chapter names race 1 (or race 0 when there is none).
  unsigned profession = 0;
  unsigned chapterRace = 0;
  for (unsigned p = 1; p < COMPOSITE_PROFESSIONS; ++p) {
    if (ConstCharGetProfessionChapter(p) == 2) {
      profession = p;
      chapterRace = 1;
      break;
    }
  }
  CpsTestData data;
  data.races = 3;
  data.lists = {{chapterRace, profession, 12, {40, 41}}, {2, profession, 12, {50}},
                {0, profession, 13, {60}}};
  const std::vector<uint8_t> bytes = CpsTestBuild(data);
  ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  // A race's own list wins: {50} is returned although the chapter race lists {40, 41} for the same
  // type.
  EXPECT_EQ(List(12, 2, profession), (std::vector<uint16_t>{50}));
  EXPECT_EQ(List(12, chapterRace, profession), (std::vector<uint16_t>{40, 41}));
  // Race (chapterRace + 1) % 2 has no list of type 12: the chapter race's.
  EXPECT_EQ(List(12, chapterRace ? 0 : 1, profession), (std::vector<uint16_t>{40, 41}));
  EXPECT_EQ(List(11, 0, profession), std::vector<uint16_t>{});  // both empty
  // With 3 races, race 3 is out of range. It gets nothing, not even the chapter race's {40, 41}:
  // the fallback serves empty lists of races the file has.
  EXPECT_EQ(List(12, 3, profession), std::vector<uint16_t>{});  // no such race

  CpsTestData one;
  one.lists = {{0, 0, 1, {1}}};
  const std::vector<uint8_t> oneBytes = CpsTestBuild(one);
  ASSERT_TRUE(CompositeDataParse(oneBytes.data(), unsigned(oneBytes.size())));
  EXPECT_EQ(List(1, 2, 0), std::vector<uint16_t>{});
  EXPECT_EQ(List(1, 0, 0), std::vector<uint16_t>{1});
}

// The first two lists hold 65535 + 4465 = 70000 ids, so the last one starts at 70000. A start kept
// in 16 bits would wrap to 4464 and return ids of the first list. 65535 is also the largest count
// a list can carry.
TEST_F(CpsDataTest, ListsPastSixtyFiveThousandIdsKeepTheirStarts) {
  CpsTestData data;
  data.races = 2;
  std::vector<uint16_t> many(65535);
  for (unsigned i = 0; i < many.size(); ++i) many[i] = uint16_t(i);
  data.lists = {{0, 0, 1, many}, {0, 5, 3, std::vector<uint16_t>(4465, 7)},
                {1, 10, 19, {101, 102, 103}}};
  const std::vector<uint8_t> bytes = CpsTestBuild(data);
  ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  EXPECT_EQ(List(19, 1, 10), (std::vector<uint16_t>{101, 102, 103}));
  EXPECT_EQ(List(1, 0, 0).size(), 65535u);
  EXPECT_EQ(List(1, 0, 0).back(), 65534);
}

TEST_F(CpsDataTest, TextureKindsAndPaths) {
  // Kinds 1 to 4 and 6 to 9 are textures. Kind 5 is the geometry of sex 1, the counterpart of kind
  // 0, and kind 10 is a model.
  for (unsigned kind = 0; kind < COMPOSITE_FILE_KINDS; ++kind)
    EXPECT_EQ(CompositeDataIsTextureKind(kind), kind != 0 && kind != 5 && kind != 10) << kind;
  wchar path[FILE_ID_MAX_PATH];
  wchar expected[FILE_ID_MAX_PATH];
  CompositeDataFileIdToPath(0x12345, path, FILE_ID_MAX_PATH);
  FileIdToPath(0x12345, expected);
  EXPECT_EQ(std::u16string(path), std::u16string(expected));
  EXPECT_FALSE(CompositeDataIsFileExcluded(0x12345));
}

// The hand-made file has entries 0 and 1, so id 2 is the first beyond the end. For ids 0 and 2
// CompositeDataGetEntry asserts where CompositeDataFindEntry answers null. Type 20 and profession
// 11 are likewise the first values out of range.
TEST_F(CpsDataTest, MisuseAsserts) {
  ASSERT_TRUE(CompositeDataParse(kHandMade.data(), unsigned(kHandMade.size())));
  EXPECT_ASSERTS(CompositeDataGetEntry(0), "id != 0");
  EXPECT_ASSERTS(CompositeDataGetEntry(2), "id < s_items.Count()");
  unsigned count = 0;
  EXPECT_ASSERTS(CompositeDataGetList(20, 0, 0, &count), "type < COMPOSITE_TYPES");
  EXPECT_ASSERTS(CompositeDataGetList(0, 0, 11, &count), "profession < COMPOSITE_PROFESSIONS");
  wchar path[FILE_ID_MAX_PATH];
  EXPECT_ASSERTS(CompositeDataFileIdToPath(0x80000001, path, FILE_ID_MAX_PATH),
                 "!(fileId & FILE_ID_RESERVED_BIT)");
  EXPECT_EQ(CompositeDataFindEntry(0), nullptr);
  EXPECT_EQ(CompositeDataFindEntry(2), nullptr);
  EXPECT_NE(CompositeDataFindEntry(1), nullptr);
}

}  // namespace
