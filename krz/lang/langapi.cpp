/*
 * Answers questions about the client's languages from one constant table. Name and validity
 * look-ups scan it by language index, so an index it lacks, such as 11, finds no row. The offering
 * order and the audio fallback share one object holding the user's language, which stays fixed
 * after the first call that needs it. The flag tokens are separate data, built into their own
 * table on first request.
 */
#include "krz/lang/langapi.h"

#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "base/services/tokentable.h"

namespace {

struct LangInfo {
  unsigned language;
  uint32_t nameId;
  uint32_t nativeNameId;
  bool valid;
};

// In the order that follows the user's language in the offering order.
constexpr LangInfo s_langs[] = {
    {0, 2563, 57796, true},    {1, 2564, 57797, true},    {2, 2565, 57798, true},
    {3, 2566, 57799, true},    {4, 2567, 57800, true},    {5, 2568, 57801, true},
    {6, 2569, 57802, false},   {7, 2570, 57803, true},    {8, 57795, 57804, false},
    {9, 44179, 57805, false},  {10, 58781, 58782, false}, {17, 2572, 57806, false},
};
constexpr unsigned LANGS = sizeof(s_langs) / sizeof(s_langs[0]);

// A language index is not a row number: 17 sits in row 11, hence the scan.
const LangInfo* Find(unsigned language) {
  for (const LangInfo& info : s_langs)
    if (info.language == language) return &info;
  return nullptr;
}

// Built on first use: other modules' static set-up may already ask, and the
// user's language is read from the environment once.
struct LangOrder {
  unsigned userLanguage;
  unsigned s_langEnumLUT[LANGS];
  LangOrder() {
    userLanguage = OsGetUserLanguage();
    // A row number, not a language. It stays 0 when the user's language is not in the table, so
    // English then leads.
    unsigned first = 0;
    for (unsigned i = 0; i < LANGS; ++i)
      if (s_langs[i].language == userLanguage) first = i;
    unsigned out = 0;
    s_langEnumLUT[out++] = s_langs[first].language;
    for (unsigned i = 0; i < LANGS; ++i)
      if (i != first) s_langEnumLUT[out++] = s_langs[i].language;
  }
};

const LangOrder& Order() {
  static const LangOrder order;
  return order;
}

// Each Lang bit is 1 shifted left by the language's index: LangCHS, index 7, is 0x80. The Loc bits
// start above them at 0x10000.
const TokenDef s_flagTokens[] = {
    {u"LangEnglish", 0x1},    {u"LangKorean", 0x2},       {u"LangFrench", 0x4},
    {u"LangGerman", 0x8},     {u"LangItalian", 0x10},     {u"LangSpanish", 0x20},
    {u"LangCHS", 0x80},       {u"LangCHT", 0x40},         {u"LangJPN", 0x100},
    {u"LangPolish", 0x200},   {u"LangRussian", 0x400},    {u"LocAmerica", 0x10000},
    {u"LocEurope", 0x40000},  {u"LocKorea", 0x20000},     {u"LocCHS", 0x200000},
    {u"LocCHN", 0x400000},    {u"LocCHT", 0x80000},       {u"LocJPN", 0x100000},
};
static_assert(sizeof(s_flagTokens) / sizeof(s_flagTokens[0]) == 18);

}  // namespace

unsigned LangGetCount() { return LANGS; }

unsigned LangGetOrdered(unsigned index) {
  const unsigned(&s_langEnumLUT)[LANGS] = Order().s_langEnumLUT;
  ASSERT(index < arrsize(s_langEnumLUT));
  return s_langEnumLUT[index];
}

bool LangIsValid(unsigned language) {
  const LangInfo* info = Find(language);
  return info && info->valid;
}

unsigned LangSanitizeAudio(unsigned language) {
  if (LangIsValid(language)) return language;
  // The user's language must pass the same test: asking for 8 gives 5 for a Spanish user but 0 for
  // a Japanese one.
  unsigned user = Order().userLanguage;
  return LangIsValid(user) ? user : 0;
}

uint32_t LangGetNameId(unsigned language) {
  const LangInfo* info = Find(language);
  return info ? info->nameId : LANG_NAME_UNKNOWN;
}

uint32_t LangGetNativeNameId(unsigned language) {
  const LangInfo* info = Find(language);
  return info ? info->nativeNameId : LANG_NAME_UNKNOWN;
}

const CTokenTable& LangGetFlagTokens() {
  // The initialiser runs once even if threads race here, so Build has finished before a caller
  // gets the table.
  static const CTokenTable* table = [] {
    // Lives until exit; destroyed by the static below so leak checks stay quiet.
    static CTokenTable tokens;
    tokens.Build(arrsize(s_flagTokens), s_flagTokens);
    return &tokens;
  }();
  return *table;
}
