#include "krz/const/constprogram.h"

#include <array>

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

namespace {

const ConstTextFileRef s_fileId[CONST_TEXT_LANGUAGES][CONST_TEXT_FILE_REFS] = {};
const uint8_t s_encryptedMask[(CONST_TEXT_STRING_IDS + 7) / 8] = {};
const uint8_t s_font[CONST_FONTS][CONST_FONT_BYTES] = {};
const uint8_t s_textStyle[CONST_TEXT_STYLES][CONST_TEXT_STYLE_BYTES] = {};
// The UI's form file, with the game data like the tables above. Placeholder:
// a file of the core manifest (the UI loads it as it starts, after the core
// download), made by the realm's content generator; the real table replaces
// it.
constexpr uint32_t FORM_FILE_ID = 1030001;

// The agreement texts are content files. Placeholder: territory 0 names one
// file for every language column (1030000, in the core manifest, made by the
// realm's content generator); the other territories name none yet. The real
// table replaces these.
constexpr uint32_t EULA_TERRITORY0_FILE_ID = 1030000;
const ConstEula s_eula[CONST_EULA_TERRITORIES] = {
    {0,
     17,
     {EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID,
      EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID,
      EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID,
      EULA_TERRITORY0_FILE_ID, EULA_TERRITORY0_FILE_ID}},
    {1, 1, {}}, {2, 23, {}}, {3, 10, {}}, {4, 0, {}}, {5, 0, {}}, {6, 0, {}},
};

// The core manifest is the game data table "manifestcore" (data/tables.txt),
// the one list the realm's content generator makes its files for. The two
// background manifests are placeholders: distinct non-zero ids clear of the
// ids the program reserves (1..16, 4096, 4097, 4102, 13290, 175191, 175192,
// 376457 and the program file 381276). The real lists replace these.
constexpr unsigned MANIFEST_CORE_COUNT = 142;
constexpr unsigned MANIFEST_COUNTS[3] = {MANIFEST_CORE_COUNT, 3659, 109};
template <unsigned Count>
constexpr std::array<uint32_t, Count> MakeManifest(uint32_t base) {
  std::array<uint32_t, Count> ids{};
  for (unsigned i = 0; i < Count; ++i) ids[i] = base + i;
  return ids;
}
constexpr auto s_manifest1 = MakeManifest<MANIFEST_COUNTS[1]>(1010000);
constexpr auto s_manifest2 = MakeManifest<MANIFEST_COUNTS[2]>(1020000);

constexpr uint32_t PROGRAM_FILE_ID = 381276;

}  // namespace

extern const uint8_t g_constData_manifestcore[MANIFEST_CORE_COUNT * 4];

namespace {
// The core manifest's ids, read little-endian from the table's bytes once.
struct CoreManifest {
  uint32_t ids[MANIFEST_CORE_COUNT];
  CoreManifest() {
    for (unsigned i = 0; i < MANIFEST_CORE_COUNT; ++i) {
      const uint8_t* p = g_constData_manifestcore + 4 * i;
      ids[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
  }
};
const CoreManifest& Core() {
  static const CoreManifest core;
  return core;
}
const ConstTextFileRef* s_fileIdOverride[CONST_TEXT_LANGUAGES] = {};
}  // namespace

const ConstTextFileRef* ConstTextGetFileRefs(unsigned language) {
  ASSERT(language < arrsize(s_fileId));
  return s_fileIdOverride[language] ? s_fileIdOverride[language] : s_fileId[language];
}

void ConstTextOverrideFileRefsForTest(unsigned language, const ConstTextFileRef* refs) {
  ASSERT(language < arrsize(s_fileId));
  s_fileIdOverride[language] = refs;
}

const uint8_t* ConstTextGetEncryptedMask() { return s_encryptedMask; }

const uint8_t* ConstFontGet(unsigned index) {
  ASSERT(index < arrsize(s_font));
  return s_font[index];
}

const uint8_t* ConstFontGetTable() { return s_font[0]; }

const uint8_t* ConstTxtStyleGet(unsigned index) {
  ASSERT(index < arrsize(s_textStyle));
  return s_textStyle[index];
}

uint32_t ConstFormFileGetId() { return FORM_FILE_ID; }

const ConstEula* ConstEulaGet(unsigned index) {
  ASSERT(index < arrsize(s_eula));
  ASSERT(s_eula[index].territory == index);
  return &s_eula[index];
}

const uint32_t* ConstManifestGetBaseIds(unsigned manifest, unsigned* count) {
  switch (manifest) {
    case CONST_MANIFEST_CORE:
      *count = MANIFEST_CORE_COUNT;
      return Core().ids;
    case CONST_MANIFEST_BACKGROUND:
      *count = s_manifest1.size();
      return s_manifest1.data();
    case CONST_MANIFEST_BACKGROUND2:
      *count = s_manifest2.size();
      return s_manifest2.data();
    default:
      ErrAssert("No valid case for switch variable 'manifest'", __FILE__, __LINE__);
  }
}

uint32_t ConstManifestGetProgramFileId() { return PROGRAM_FILE_ID; }
