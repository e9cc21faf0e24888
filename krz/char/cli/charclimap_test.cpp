/*
 * Feeds the map store the calls that server messages lead to and checks the stored state, the
 * notices broadcast and the lines logged. Grid tests go through Receive, which announces a size
 * and then appends packed words, and compare the result through Grid. The others cover marking,
 * refused values, the map sets, markers and the reset. Reading Notices or Logs also empties them,
 * so a test reads them to drop earlier entries before checking the next step.
 */
#include "krz/char/cli/charclimap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/testlib/chartest.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Packs bytes into little-endian wire words (the last one zero-padded).
std::vector<uint32_t> Words(const Bytes& bytes) {
  // Rounds up, so 5 bytes take 2 words. The words start at 0, which supplies the padding.
  std::vector<uint32_t> words((bytes.size() + 3) / 4);
  for (size_t n = 0; n < bytes.size(); ++n) words[n / 4] |= uint32_t(bytes[n]) << (8 * (n % 4));
  return words;
}

// The grid's non-zero words by index.
std::map<unsigned, uint32_t> Grid() {
  // Zero words are left out, so an expected map lists only the words with bits set and any stray
  // bit shows up as an extra entry.
  std::map<unsigned, uint32_t> words;
  const TArray<uint32_t>& bits = *CharCliGetMapBits();
  for (unsigned n = 0; n < bits.Count(); ++n)
    if (bits[n]) words[n] = bits[n];
  return words;
}

// One grid transfer: the announced size, the raw data with its band lengths, how it is split, and
// the non-zero words expected afterwards.
struct GridCase {
  const char* name;
  uint32_t x, y;
  Bytes data;
  std::vector<unsigned> appends;  // word counts of the 0x89 messages (data padded)
  std::map<unsigned, uint32_t> words;
};

class CharMapTest : public CharTest {
 protected:
  // Begins a grid and appends its data in the given word counts.
  void Receive(uint32_t x, uint32_t y, const Bytes& data, const std::vector<unsigned>& appends) {
    CharCliMapInitBegin(x, y, uint32_t(data.size()));
    std::vector<uint32_t> words = Words(data);
    // Spare zero words let a case append more than its data fills: the overfull case has 10 bytes,
    // or 3 words, but sends 1 + 1 + 2 = 4.
    words.resize(words.size() + 64);
    unsigned at = 0;
    for (unsigned count : appends) {
      CharCliMapInitAppend(count, words.data() + at);
      at += count;
    }
  }
  static bool Logged(const Lines& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// Each band in the data opens with a two-byte length. In the last case 4, 0 covers 0, 31, 30, 255:
// 32 ones, 31 zeros and an unfinished run. The next band still starts at 2, 0, and its 32 ones
// fill word 16.
TEST_F(CharMapTest, GridDecodesBandsOfRuns) {
  const std::vector<GridCase> cases = {
      {"byte count 0: all zero at once", 64, 32, {}, {}, {}},
      // Runs of 5 zeros, 3 + 1 ones and 22 + 1 zeros fill one word.
      {"one word", 32, 16, {3, 0, 5, 3, 22}, {2}, {{0, 0x1E0}}},
      {"the word left incomplete is not stored", 32, 16, {3, 0, 5, 3}, {1}, {}},
      // 265 zeros, 0 + 1 one, 30 + 1 zeros: word 8 holds bit 265.
      {"255, 10 as a first run", 32, 16, {4, 0, 255, 10, 0, 30}, {2}, {{8, 0x200}}},
      // 0 zeros, 266 ones, 31 zeros: words 0..7 full, word 8 its low 10 bits.
      {"255, 10 as a later run",
       32,
       16,
       {4, 0, 0, 255, 10, 30},
       {2},
       {{0, ~0u},
        {1, ~0u},
        {2, ~0u},
        {3, ~0u},
        {4, ~0u},
        {5, ~0u},
        {6, ~0u},
        {7, ~0u},
        {8, 0x3FF}}},
      // Band 0: 516 ones, cut at the band's 16 words; band 1: 32 ones, then 1 zero.
      {"two bands, a run past the band's end",
       32,
       32,
       {4, 0, 0, 255, 255, 5, 3, 0, 0, 31, 0},
       {3},
       {{0, ~0u},
        {1, ~0u},
        {2, ~0u},
        {3, ~0u},
        {4, ~0u},
        {5, ~0u},
        {6, ~0u},
        {7, ~0u},
        {8, ~0u},
        {9, ~0u},
        {10, ~0u},
        {11, ~0u},
        {12, ~0u},
        {13, ~0u},
        {14, ~0u},
        {15, ~0u},
        {16, ~0u}}},
      {"three appends, the last overfull",
       32,
       16,
       {3, 0, 5, 3, 22, 0, 0, 0, 0, 0},
       {1, 1, 2},
       {{0, 0x1E0}}},
      // 32 ones, 31 zeros, then the data ends inside a run of ones (bytes of
      // 255): the band ends and word 1 stays incomplete.
      {"data ending inside a run", 32, 16, {5, 0, 0, 31, 30, 255, 255}, {2}, {{0, ~0u}}},
      {"a block ending inside a run",
       32,
       32,
       {4, 0, 0, 31, 30, 255, 2, 0, 0, 31},
       {3},
       {{0, ~0u}, {16, ~0u}}},
  };
  // The cases share one context, so each decode must also wipe the grid of the case before it.
  for (const GridCase& c : cases) {
    Receive(c.x, c.y, c.data, c.appends);
    // The grid has its full size even when the data ends early.
    EXPECT_EQ(CharCliGetMapBits()->Count(), c.x * c.y / 32) << c.name;
    EXPECT_EQ(CharCliGetMapDims().x, c.x) << c.name;
    EXPECT_EQ(Grid(), c.words) << c.name;
    // Decoding sends no notice and logs nothing, not even for data that stops inside a run.
    EXPECT_EQ(Notices(), Lines{}) << c.name;
    EXPECT_EQ(Logs(), Lines{}) << c.name;
  }
}

TEST_F(CharMapTest, GridWaitsForItsLastWord) {
  // Nine bytes need three words. Two words bring 8 bytes, so nothing is decoded yet and the fresh
  // context still has no grid.
  Receive(32, 16, {3, 0, 5, 3, 22, 0, 0, 0, 0}, {2});
  EXPECT_EQ(CharCliGetMapBits()->Count(), 0u);
  // Only the low byte of this word is taken, as 9 - 8 = 1 byte is outstanding; that byte starts
  // the decode.
  const uint32_t last = 0;
  CharCliMapInitAppend(1, &last);
  EXPECT_EQ(Grid(), (std::map<unsigned, uint32_t>{{0, 0x1E0}}));
  // Complete: a further word has nothing to join.
  CharCliMapInitAppend(1, &last);
  EXPECT_TRUE(Logged(Logs(), "CharCliMapInitAppend (words 1): No grid data pending"));
}

TEST_F(CharMapTest, MarkingSetsTheCellsAround) {
  CharCliMapMarkSpan(0, 0);  // no grid yet
  EXPECT_EQ(Notices(), Lines{});
  // A byte count of 0 gives a blank grid without any append.
  Receive(64, 16, {}, {});
  CharCliMapMarkSpan(0, 0);
  // At the corner only columns 0 and 1 of rows 0 and 1 exist. A row is two words, so row 1 starts
  // at word 2, and bits 0 and 1 make 3.
  EXPECT_EQ(Grid(), (std::map<unsigned, uint32_t>{{0, 3}, {2, 3}}));
  EXPECT_EQ(Notices(), Lines{"1000008e 0"});
  // The opposite corner: columns 62 and 63 are the top two bits of the second word of rows 14 and
  // 15, words 29 and 31.
  CharCliMapMarkSpan(63, 15);
  EXPECT_EQ(Grid(),
            (std::map<unsigned, uint32_t>{{0, 3}, {2, 3}, {29, 0xC0000000}, {31, 0xC0000000}}));
  // Columns 31..33 straddle the row's two words; rows 6..8.
  CharCliMapMarkSpan(32, 7);
  // Row 6 is words 12 and 13: column 31 is the top bit of the first, columns 32 and 33 the low two
  // bits of the second.
  for (unsigned row : {6u, 7u, 8u}) {
    EXPECT_EQ(Grid()[2 * row], 0x80000000u) << row;
    EXPECT_EQ(Grid()[2 * row + 1], 3u) << row;
  }
}

// Each (message, hostile value): a log line, the state as it was, no notice.
TEST_F(CharMapTest, HostileGridValuesAreRefused) {
  // Starts from a finished grid with a marked cell, so that a refused message which still changed
  // something would be noticed.
  Receive(32, 16, {3, 0, 5, 3, 22}, {2});
  CharCliMapMarkSpan(10, 10);
  Notices();
  const auto before = Grid();
  struct Row {
    const char* name;
    std::function<void()> message;
    const char* log;
  };
  // The append row relies on nothing being pending: the first grid is already decoded, and the
  // refused begins before it announce nothing.
  const Row rows[] = {
      {"x 33", [] { CharCliMapInitBegin(33, 16, 0); },
       "CharCliMapInitBegin (x 33, y 16, bytes 0): Grid width"},
      {"x 0", [] { CharCliMapInitBegin(0, 16, 0); }, "Grid width is not a multiple of 32"},
      {"x * y = 2^32 + 32", [] { CharCliMapInitBegin(32, (1u << 27) + 1, 0); }, "Grid too large"},
      {"2^31 bytes", [] { CharCliMapInitBegin(32, 16, 1u << 31); }, "Grid data too large"},
      {"0x89 first",
       [] {
         const uint32_t w[2] = {};
         CharCliMapInitAppend(2, w);
       },
       "No grid data pending"},
      {"cell (x, 0)", [] { CharCliMapMarkSpan(32, 0); },
       "CharCliMapMarkSpan (x 32, y 0): Cell outside the grid"},
      {"cell (0, y)", [] { CharCliMapMarkSpan(0, 0xFFFFFFFF); }, "Cell outside the grid"},
      {"marker 0xFFFFFFFF",
       [] {
         CharCliMapMarkerSet(0xFFFFFFFF, {1, 2, 0, 0}, 1, 2, 3, nullptr);
       },
       "CharCliMapMarkerSet (marker 4294967295): Marker id out of range"},
  };
  for (const Row& row : rows) {
    row.message();
    EXPECT_TRUE(Logged(Logs(), row.log)) << row.name;
    EXPECT_EQ(Notices(), Lines{}) << row.name;
    EXPECT_EQ(CharCliGetMapDims().x, 32u) << row.name;
    EXPECT_EQ(CharCliGetMapBits()->Count(), 16u) << row.name;
    EXPECT_EQ(Grid(), before) << row.name;
    // Still 0 after the marker row, because the id is refused before the array grows.
    EXPECT_EQ(CharCliGetContext()->map.markers.Count(), 0u) << row.name;
  }
}

TEST_F(CharMapTest, MapSetsAndCompletion) {
  const Bytes normal = {0x21, 0, 0, 0, 0, 0, 0, 0};  // maps 0 and 5; a trailing zero word
  const Bytes secondary = {0x20};                    // map 5
  const Bytes big = {0, 0, 0, 0, 0, 0, 0, 0, 1};     // map 64
  const unsigned counts[CHAR_MAP_SETS] = {8, 1, 9, 0, 1};
  const uint8_t* const bytes[CHAR_MAP_SETS] = {normal.data(), secondary.data(), big.data(), nullptr,
                                               secondary.data()};
  CharCliMapFlagsSet(counts, bytes);
  EXPECT_EQ(Notices(), Lines{"100000c5 0"});
  // Eight bytes are two words, but the trailing zero word is not counted. The hard set's ninth
  // byte gives it three.
  EXPECT_EQ(CharCliGetMapFlags()->Words(), 1u);
  EXPECT_EQ(CharCliGetMapFlagsHard()->Words(), 3u);
  EXPECT_EQ(CharCliMapGetCompletion(5), 3u);
  EXPECT_EQ(CharCliMapGetCompletion(0), 2u);
  // A map far past the stored words reads as not completed.
  EXPECT_EQ(CharCliMapGetCompletion(100000), 0u);
  // Replaced, not merged: the higher words go.
  const unsigned fewer[CHAR_MAP_SETS] = {1, 0, 1, 0, 0};
  // A count of 0 empties a set even though its byte pointer is not null. The hard set gets one
  // zero byte, so no word remains.
  CharCliMapFlagsSet(fewer, bytes);
  EXPECT_EQ(CharCliGetMapFlagsHard()->Words(), 0u);
  EXPECT_TRUE(CharCliGetMapFlagsExtra()->Empty());
  Notices();
  // Flags 4 | 1: the hard pair, primary set, secondary cleared.
  CharCliMapFlagsUpdate(7, 4 | 1);
  EXPECT_EQ(CharCliMapGetCompletionHard(7), 2u);
  EXPECT_EQ(CharCliMapGetCompletion(7), 0u);
  // Without flag 4 this goes to the normal pair: primary cleared, bonus set, completion 1. The
  // hard pair keeps its 2.
  CharCliMapFlagsUpdate(7, 2);
  EXPECT_EQ(CharCliMapGetCompletion(7), 1u);
  EXPECT_EQ(CharCliMapGetCompletionHard(7), 2u);
  CharCliMapFlagsExtraAdd(40, 9);
  EXPECT_TRUE(CharCliGetMapFlagsExtra()->TestBit(40));
  EXPECT_EQ(Notices(), (Lines{"100000c5 0", "100000c5 0", "100000c0 40 9"}));
  CharCliLocationBitsSet(8, normal.data());
  EXPECT_EQ(CharCliGetLocationBits()->Words(), 1u);
  CharCliLocationBitsAdd(33, 6, 7);
  EXPECT_TRUE(CharCliGetLocationBits()->TestBit(33));
  // The notice carries the two values, 6 and 7, but not the location id 33.
  EXPECT_EQ(Notices(), Lines{"10000154 0 1 {4 6 0 7}"});
}

TEST_F(CharMapTest, MarkersAndMapPoint) {
  // The higher id comes first, so the array grows to eight slots and marker 3 then uses one that
  // already exists.
  CharCliMapMarkerSet(7, {1.5f, 2, 3, 4}, 10, 11, 12, TextEncode(500));
  CharCliMapMarkerSet(3, {5, 6, 0, 0}, 1, 2, 3, nullptr);
  EXPECT_EQ(Notices(), (Lines{"1000008f 7", "1000008f 3"}));
  CharCliMapMarkerRemove(5);  // a free slot
  CharCliMapMarkerSetValue(5, 1);
  // Slot 0 exists by now, yet id 0 is refused and sends no notice.
  CharCliMapMarkerSetValue2(0, 1);
  EXPECT_EQ(Notices(), Lines{});
  CharCliMapMarkerSetValue(7, 20);
  CharCliMapMarkerSetValue2(7, 30);
  CharMapMarker marker;
  EXPECT_FALSE(CharCliMapMarkerGet(5, &marker));
  EXPECT_EQ(marker.id, 0u);
  // Id 5 was a free slot inside the array, 99 lies past its end; both give false.
  EXPECT_FALSE(CharCliMapMarkerGet(99, &marker));
  ASSERT_TRUE(CharCliMapMarkerGet(7, &marker));
  EXPECT_EQ(marker.position.x, 1.5f);
  EXPECT_EQ(marker.value1, 20u);
  EXPECT_EQ(marker.value2, 11u);
  // The second setter lands in value3, while value2 keeps the 11 it was created with.
  EXPECT_EQ(marker.value3, 30u);
  std::vector<uint32_t> ids;
  unsigned index = 0;
  while (CharCliMapMarkerEnum(&index, &marker)) ids.push_back(marker.id);
  // The order follows the slots, not the order in which the markers were set.
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 7}));
  CharCliMapMarkerRemove(3);
  EXPECT_FALSE(CharCliMapMarkerGet(3, &marker));
  Notices();

  CharMapPosition point;
  CharCliGetMapPoint(&point);
  // No point has been set yet, so the context still gives the infinite one.
  EXPECT_TRUE(std::isinf(point.x));
  CharCliSetMapPoint({4, 5, 6, 7});
  EXPECT_EQ(Notices(), Lines{"1000009f 4,5,6,7"});
}

// Fills every part of the store, resets, and checks which parts last: grid, map sets and location
// bits stay, while markers, the map point and pending grid data go.
TEST_F(CharMapTest, ResetKeepsTheGridAndTheSets) {
  Receive(32, 16, {3, 0, 5, 3, 22}, {2});
  const uint8_t byte = 1;
  const unsigned counts[CHAR_MAP_SETS] = {1, 1, 1, 1, 1};
  const uint8_t* const bytes[CHAR_MAP_SETS] = {&byte, &byte, &byte, &byte, &byte};
  CharCliMapFlagsSet(counts, bytes);
  CharCliLocationBitsAdd(2, 0, 0);
  CharCliMapMarkerSet(2, {1, 1, 0, 0}, 0, 0, 0, nullptr);
  CharCliSetMapPoint({4, 5, 6, 7});
  // Announces 8 bytes and sends none, so a transfer is open when the reset comes. The grid decoded
  // earlier must survive both.
  CharCliMapInitBegin(32, 16, 8);  // pending
  CharCliContextReset();
  EXPECT_EQ(Grid(), (std::map<unsigned, uint32_t>{{0, 0x1E0}}));
  EXPECT_EQ(CharCliMapGetCompletion(0), 3u);
  EXPECT_TRUE(CharCliGetLocationBits()->TestBit(2));
  CharMapMarker marker;
  EXPECT_FALSE(CharCliMapMarkerGet(2, &marker));
  CharMapPosition point;
  CharCliGetMapPoint(&point);
  EXPECT_TRUE(std::isinf(point.x));
  const uint32_t word = 0;
  // Without the reset this word would be taken as the first 4 of the 8 bytes; the log line shows
  // that the open transfer was dropped.
  CharCliMapInitAppend(1, &word);
  EXPECT_TRUE(Logged(Logs(), "No grid data pending"));
}

}  // namespace
