/*
 * Unpacks font and text-style byte records into named fields by way of 32-bit words assembled from
 * single bytes, which makes the result independent of host byte order and alignment. The Read
 * functions fetch a record by index and pass it to the matching Decode.
 */
#include "krz/const/constfont.h"

namespace {

uint32_t Word(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The record's words in field order (both records are whole words).
void Words(const uint8_t* record, uint32_t* out, unsigned count) {
  for (unsigned i = 0; i < count; ++i) out[i] = Word(record + 4 * i);
}

}  // namespace

bool ConstFontDecode(const uint8_t* record, ConstFontDef* out) {
  uint32_t words[CONST_FONT_BYTES / 4];
  Words(record, words, CONST_FONT_BYTES / 4);
  out->family = words[0];
  out->step = words[1];
  out->sizeIndex = words[2];
  out->flags = words[3];
  out->cellWidth = words[4];
  out->cellHeight = words[5];
  out->fileCount = words[6];
  // All four entries are filled whatever the count says; the last one ends at word 18 of 19.
  for (unsigned i = 0; i < CONST_FONT_FILES; ++i)
    out->files[i] = {words[7 + 3 * i], words[8 + 3 * i], words[9 + 3 * i]};
  return out->fileCount <= CONST_FONT_FILES;
}

bool ConstFontRead(unsigned index, ConstFontDef* out) {
  return ConstFontDecode(ConstFontGet(index), out);
}

void ConstFontFilePath(const ConstFontFile& file, char16_t path[3]) {
  // A word of 0x00420041 gives 'A', then 'B'.
  path[0] = char16_t(file.path & 0xFFFF);
  path[1] = char16_t(file.path >> 16);
  path[2] = 0;
}

void ConstTxtStyleDecode(const uint8_t* record, ConstTxtStyleDef* out) {
  uint32_t words[CONST_TEXT_STYLE_BYTES / 4];
  Words(record, words, CONST_TEXT_STYLE_BYTES / 4);
  *out = {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]};
}

void ConstTxtStyleRead(unsigned index, ConstTxtStyleDef* out) {
  ConstTxtStyleDecode(ConstTxtStyleGet(index), out);
}

uint32_t ConstTxtStyleColor(const ConstTxtStyleDef& style) {
  // Masking stops an oversized component from spilling into its neighbour.
  return 0xFF000000u | (style.red & 0xFF) << 16 | (style.green & 0xFF) << 8 | (style.blue & 0xFF);
}
