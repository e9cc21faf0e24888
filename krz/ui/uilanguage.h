// The UI's languages: a primary and a temporary alternate language for each of
// the two uses (text and audio), the rules that say which languages an account
// may choose, and the registration of the string files with the text service.
//
// Languages are 0..17 (krz/lang). A use for which no language was accepted at
// start keeps primary -1; every reader tolerates it.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/text/text.h"

constexpr unsigned LANGUAGE_USES = 2;
enum : int { UI_LANGUAGE_TEXT = 0, UI_LANGUAGE_AUDIO = 1 };
constexpr unsigned UI_LANGUAGES = 18;
constexpr int32_t UI_LANGUAGE_RESTRICTED = 7;

// Why a language is not available (UiLanguageIsAvailable).
enum : uint32_t {
  UI_LANGUAGE_REASON_NONE = 0,
  UI_LANGUAGE_REASON_RESTRICTED = 1,  // 7 is reserved for accounts of territories 5 and 6
  UI_LANGUAGE_REASON_INVALID = 2,     // not a language of that use
  UI_LANGUAGE_REASON_STORE = 3,       // not offered in the store
  UI_LANGUAGE_REASON_TERRITORY = 4,   // territories 5 and 6 use only 7 (audio also 0)
};

// use is the caller's own constant (asserted below LANGUAGE_USES).
int32_t UiLanguageGet(int use);           // the primary language, or -1
int32_t UiLanguageGetEffective(int use);  // the alternate when set, else the primary
bool UiLanguageIsRestricted(int32_t language);

// Whether the language may be chosen now for the use; reason (optional) is 0
// when it may.
bool UiLanguageIsAvailable(int32_t language, int use, uint32_t* reason = nullptr);
// UiLanguageSet when available.
bool UiLanguageTrySet(int32_t language, int use, uint32_t* reason = nullptr);
// Makes the language (< 18) the use's primary language and tells the consumers;
// nothing when it is the primary already.
void UiLanguageSet(int32_t language, int use);

int32_t UiLanguageGetDefault();
void UiLanguageChooseDefault();

// The alternate-language key: pressed and released.
void UiLanguageSwitchAlternate();
void UiLanguageRestorePrimary();
void UiLanguageSetAlternate(int32_t primary, int32_t alternate, int use);
void UiLanguageApplyPreferred();

// Gives the text service its download function and the string files of the
// client's languages.
void UiLanguageInitialize();
// Both uses back to primary -1 without telling anyone (tests).
void UiLanguageResetForTest();

// The neighbours the languages read and drive. uilanguagecalls.cpp (object
// library krz_ui_language_calls) binds the real ones; a test links a recording
// table in its place.
struct UiLanguageCalls {
  uint32_t (*uiGetState)();
  int32_t (*installGetTerritory)();
  bool (*missionCliIsGameMaster)();
  int32_t (*gcApiGetAccountTerritory)();
  uint32_t (*osGetUserLanguage)();
  void (*prefSetValue)(unsigned pref, uint32_t value);
  void (*textSetLanguage)(uint32_t language);
  void (*gcApiSetLanguage)(uint32_t language);
  void (*urlSetLanguage)(int language);
  void (*missionCliSetLanguage)(uint32_t language);
  void (*missionCliSetAudioLanguage)(uint32_t language);
  void (*frameSetLanguage)(int32_t language, uint32_t flags);
  void (*textSetDownloadFunc)(TextDownloadFunc func, uint32_t stringsPerFile);
  void (*textSetLanguageFiles)(uint32_t language, uint32_t count, const wchar* const* paths);
  int32_t (*downloadRequest)(unsigned count, const uint32_t* ids, uint32_t flags);
};
const UiLanguageCalls& UiLanguageGetCalls();

// The value preferences the languages write.
constexpr unsigned UI_PREF_LANGUAGE = 10;        // "Language"
constexpr unsigned UI_PREF_LANGUAGE_AUDIO = 11;  // "LanguageAudio"
