// Program-level constants: the string-file references and the enciphered-string
// mask of the text system, the font and text-style tables, the licence
// agreements by territory, and the content manifests of the download layer.
//
// Record contents are game data that must match what the file servers serve;
// until that data is supplied the records are zero (see README.md).
#pragma once

#include <cstdint>

constexpr unsigned CONST_TEXT_LANGUAGES = 18;
constexpr unsigned CONST_TEXT_FILE_REFS = 99;
// One past the last string id of the language string files.
constexpr uint32_t CONST_TEXT_STRING_IDS = 100298;

struct ConstTextFileRef {
  uint32_t fileId;  // a flag in the top byte
  uint32_t data;
};
static_assert(sizeof(ConstTextFileRef) == 8);

// The language's 99 string-file references. Asserts "language < arrsize(s_fileId)".
const ConstTextFileRef* ConstTextGetFileRefs(unsigned language);
// Tests: the language's references answer from refs (99 of them) until called
// again with null. Asserts "language < arrsize(s_fileId)".
void ConstTextOverrideFileRefsForTest(unsigned language, const ConstTextFileRef* refs);
// 100298 bits, bit n (byte n / 8, bit n % 8) set when string id n is enciphered.
const uint8_t* ConstTextGetEncryptedMask();

constexpr unsigned CONST_FONTS = 120;
constexpr unsigned CONST_FONT_BYTES = 76;
constexpr unsigned CONST_TEXT_STYLES = 15;
constexpr unsigned CONST_TEXT_STYLE_BYTES = 32;
// The 76-byte font definition. Asserts "index < arrsize(s_font)".
const uint8_t* ConstFontGet(unsigned index);
// All 120 definitions, one after the other.
const uint8_t* ConstFontGetTable();
// The 32-byte text style. Asserts "index < arrsize(s_textStyle)".
const uint8_t* ConstTxtStyleGet(unsigned index);
// The content file id of the UI's form file (0: none, the forms are not loaded).
uint32_t ConstFormFileGetId();

constexpr unsigned CONST_EULA_TERRITORIES = 7;
struct ConstEula {
  uint32_t territory;
  uint32_t version;      // 0: no agreement to show
  uint32_t fileId[11];   // the agreement text file, one per language column
};
// Asserts "index < arrsize(s_eula)" and "s_eula[index].territory == index".
const ConstEula* ConstEulaGet(unsigned territory);

enum : unsigned {
  CONST_MANIFEST_CORE = 0,        // needed before the game starts
  CONST_MANIFEST_BACKGROUND = 1,  // downloaded in the background
  CONST_MANIFEST_BACKGROUND2 = 2,
};
// The manifest's content file ids; other kinds are fatal.
const uint32_t* ConstManifestGetBaseIds(unsigned kind, unsigned* count);
// The content file id of this build's executable.
uint32_t ConstManifestGetProgramFileId();
