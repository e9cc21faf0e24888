// The client's languages: indexes 0..10 and 17, the order in which they are
// offered (the user's language first), which of them the client can show,
// the text ids that name them, and the language and location flag tokens of the
// login screen's message-of-the-day file.
#pragma once

#include <cstdint>

class CTokenTable;

enum : unsigned {
  LANG_ENGLISH = 0,
  LANG_KOREAN = 1,
  LANG_FRENCH = 2,
  LANG_GERMAN = 3,
  LANG_ITALIAN = 4,
  LANG_SPANISH = 5,
  LANG_CHINESE_TRADITIONAL = 6,
  LANG_CHINESE_SIMPLIFIED = 7,
  LANG_JAPANESE = 8,
  LANG_POLISH = 9,
  LANG_RUSSIAN = 10,
  LANG_NO_LOCALE = 17,
};

// The text id both name look-ups give for an index outside the table: one past
// the last string id of the language string files.
constexpr uint32_t LANG_NAME_UNKNOWN = 100298;

unsigned LangGetCount();  // 12
// The language at this position of the offering order (0..11).
unsigned LangGetOrdered(unsigned index);
// True for 0..5 and 7.
bool LangIsValid(unsigned language);
// The language when valid, else the user's language when that is valid, else 0.
unsigned LangSanitizeAudio(unsigned language);
uint32_t LangGetNameId(unsigned language);
uint32_t LangGetNativeNameId(unsigned language);

// The 18 "Lang..." and "Loc..." flag tokens with their bits, case ignored.
const CTokenTable& LangGetFlagTokens();
