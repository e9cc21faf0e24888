// The readers of the font and text-style records of the program constants
// (ConstFontGet, ConstTxtStyleGet): each record's fields by name, as the UI
// registers them with the frame system at start. No published description
// fixes these byte layouts; they are our reading and kept here alone
// (data/README.md lists the offsets).
#pragma once

#include <cstddef>
#include <cstdint>

#include "krz/const/constprogram.h"

// At most four glyph files per font.
constexpr unsigned CONST_FONT_FILES = 4;

// One glyph file: its file-id path as two UTF-16 units in one word (the low
// unit first), and the characters [first, termChar) it holds.
struct ConstFontFile {
  uint32_t path;
  uint32_t first;
  uint32_t termChar;
};

// The 76-byte font definition: the four font parameters, the cell size, then
// thirteen glyph-source words (the file count and four files).
struct ConstFontDef {
  uint32_t family;
  uint32_t step;
  uint32_t sizeIndex;
  uint32_t flags;
  uint32_t cellWidth;
  uint32_t cellHeight;  // 0: an empty definition (the built-in font serves)
  uint32_t fileCount;
  ConstFontFile files[CONST_FONT_FILES];
};
static_assert(offsetof(ConstFontDef, family) == 0);
static_assert(offsetof(ConstFontDef, flags) == 12);
static_assert(offsetof(ConstFontDef, cellWidth) == 16);
static_assert(offsetof(ConstFontDef, cellHeight) == 20);
static_assert(offsetof(ConstFontDef, fileCount) == 24);
static_assert(offsetof(ConstFontDef, files) == 28);
static_assert(sizeof(ConstFontFile) == 12);
static_assert(sizeof(ConstFontDef) == CONST_FONT_BYTES);

// The fields of a 76-byte record (little-endian words). False, with *out
// filled, when the file count is above CONST_FONT_FILES.
bool ConstFontDecode(const uint8_t* record, ConstFontDef* out);
// Definition index (below CONST_FONTS, asserted).
bool ConstFontRead(unsigned index, ConstFontDef* out);
// The two UTF-16 units of a glyph file's path word, then a terminator.
void ConstFontFilePath(const ConstFontFile& file, char16_t path[3]);

// The 32-byte text style: eight words, the last unused.
struct ConstTxtStyleDef {
  uint32_t style;
  uint32_t font;
  uint32_t flags;
  uint32_t red;
  uint32_t green;
  uint32_t blue;
  uint32_t size;
  uint32_t reserved;
};
static_assert(offsetof(ConstTxtStyleDef, style) == 0);
static_assert(offsetof(ConstTxtStyleDef, font) == 4);
static_assert(offsetof(ConstTxtStyleDef, flags) == 8);
static_assert(offsetof(ConstTxtStyleDef, red) == 12);
static_assert(offsetof(ConstTxtStyleDef, blue) == 20);
static_assert(offsetof(ConstTxtStyleDef, size) == 24);
static_assert(sizeof(ConstTxtStyleDef) == CONST_TEXT_STYLE_BYTES);

void ConstTxtStyleDecode(const uint8_t* record, ConstTxtStyleDef* out);
// Style index (below CONST_TEXT_STYLES, asserted).
void ConstTxtStyleRead(unsigned index, ConstTxtStyleDef* out);
// The style's opaque ARGB colour (the low byte of each component).
uint32_t ConstTxtStyleColor(const ConstTxtStyleDef& style);
