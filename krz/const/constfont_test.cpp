/*
 * Builds font and text-style records word by word and checks that the decoders take the fields
 * from their places. Record lays the words out in bytes, the decoder under test fills a def, and
 * the expectations compare its fields. Further tests pin the limit of four files per font and the
 * zero contents of the built-in tables.
 */
#include "krz/const/constfont.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"

namespace {

// Writes the words little-endian whatever the host's byte order; bytes must be at least four times
// the word count, or the loop would run past the buffer.
std::vector<uint8_t> Record(const std::vector<uint32_t>& words, size_t bytes) {
  std::vector<uint8_t> out(bytes, 0xEE);
  for (size_t i = 0; i < words.size(); ++i)
    for (unsigned b = 0; b < 4; ++b) out[4 * i + b] = uint8_t(words[i] >> (8 * b));
  return out;
}

TEST(ConstFont, DecodesEveryFieldAtItsOffset) {
  std::vector<uint32_t> words = {3, 1, 7, 0x20, 9, 16, 2};
  // A file takes three words, so 7 + 4 * 3 = 19 words fill the 76 bytes; the filler words carry
  // their own index, 0xAAAA0012 being word 18.
  words.insert(words.end(), {0x0102F291, 0x20, 0x80, 0x0102F292, 0x3000, 0x3100});
  while (words.size() < 19) words.push_back(0xAAAA0000u + uint32_t(words.size()));
  ConstFontDef def{};
  ASSERT_TRUE(ConstFontDecode(Record(words, CONST_FONT_BYTES).data(), &def));
  EXPECT_EQ(def.family, 3u);
  EXPECT_EQ(def.step, 1u);
  EXPECT_EQ(def.sizeIndex, 7u);
  EXPECT_EQ(def.flags, 0x20u);
  EXPECT_EQ(def.cellWidth, 9u);
  EXPECT_EQ(def.cellHeight, 16u);
  EXPECT_EQ(def.fileCount, 2u);
  EXPECT_EQ(def.files[0].first, 0x20u);
  EXPECT_EQ(def.files[0].termChar, 0x80u);
  EXPECT_EQ(def.files[1].path, 0x0102F292u);
  EXPECT_EQ(def.files[1].termChar, 0x3100u);
  EXPECT_EQ(def.files[3].termChar, 0xAAAA0012u);  // the record's last word
  // The path word is a file-id path: content file 192402.
  char16_t path[3];
  ConstFontFilePath(def.files[0], path);
  wchar expected[FILE_ID_MAX_PATH];
  FileIdToPath(192402, expected);
  EXPECT_EQ(path[0], expected[0]);
  EXPECT_EQ(path[1], expected[1]);
  EXPECT_EQ(path[2], 0);
}

TEST(ConstFont, MoreThanFourFilesIsRefused) {
  std::vector<uint32_t> words(19, 0);
  words[5] = 16;
  // 4 is the last count accepted, and 0xFFFFFFFF would slip through a signed comparison as -1.
  for (uint32_t count : {4u, 5u, 0xFFFFFFFFu}) {
    words[6] = count;
    ConstFontDef def{};
    EXPECT_EQ(ConstFontDecode(Record(words, CONST_FONT_BYTES).data(), &def), count <= 4) << count;
  }
}

TEST(ConstFont, PlaceholderTablesAreEmpty) {
  for (unsigned i : {0u, CONST_FONTS - 1}) {
    ConstFontDef def{};
    EXPECT_TRUE(ConstFontRead(i, &def));
    EXPECT_EQ(def.cellHeight, 0u);
    EXPECT_EQ(def.fileCount, 0u);
  }
  ConstTxtStyleDef style{};
  ConstTxtStyleRead(CONST_TEXT_STYLES - 1, &style);
  EXPECT_EQ(style.font, 0u);
  EXPECT_EQ(ConstTxtStyleColor(style), 0xFF000000u);
}

TEST(ConstTxtStyle, DecodesEveryFieldAndAnOpaqueColour) {
  ConstTxtStyleDef style{};
  // Colour words count by their low byte: 0x156 gives 0x56, hence 0xFF123456 with full alpha.
  ConstTxtStyleDecode(Record({5, 2, 0x10, 0x12, 0x34, 0x156, 14, 0xEEEE}, CONST_TEXT_STYLE_BYTES).data(),
                      &style);
  EXPECT_EQ(style.style, 5u);
  EXPECT_EQ(style.font, 2u);
  EXPECT_EQ(style.flags, 0x10u);
  EXPECT_EQ(style.size, 14u);
  EXPECT_EQ(style.reserved, 0xEEEEu);
  EXPECT_EQ(ConstTxtStyleColor(style), 0xFF123456u);
}

}  // namespace
