/*
 * Keeps a primary and an alternate language for text and for audio in s_uses, and passes changes
 * on through the UiLanguageCalls table. UiLanguageSet stores a primary without asking whether it
 * is available; UiLanguageTrySet asks first. An alternate covers the primary until it is restored
 * or a new primary is set, and is not written to the preferences. Separately, UiLanguageInitialize
 * registers the string files and the download function.
 */
#include "krz/ui/uilanguage.h"

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "engine/frame/frscale.h"
#include "krz/const/constprogram.h"
#include "krz/lang/langapi.h"
#include "krz/ui/uiapi.h"

namespace {

// Territories whose accounts use only the restricted language.
bool IsRestrictedTerritory(int32_t territory) { return territory == 5 || territory == 6; }

// The highest language the string files, the URL layer and the store offer.
constexpr int32_t LAST_COMMON_LANGUAGE = 10;

// The text service's download limit and the string files' download flag.
constexpr uint32_t TEXT_STRINGS_PER_FILE = 1024;
constexpr uint32_t STRING_FILE_DOWNLOAD_FLAGS = 16;
constexpr uint32_t FILE_ID_MASK = 0x00FFFFFF;  // the top byte holds a flag

// The languages with string files, in the order they are registered.
constexpr uint32_t STRING_FILE_LANGUAGES[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

// -1 means unset in either field; with no alternate the primary is in effect.
struct LanguageUse {
  int32_t primary = -1;
  int32_t alternate = -1;
};
LanguageUse s_uses[LANGUAGE_USES];

const UiLanguageCalls& Calls() { return UiLanguageGetCalls(); }

// Text: any language with string files but the restricted one; audio: those
// with speech.
bool IsValidFor(int32_t language, int use) {
  // Negatives must go first: an unset primary of -1 can arrive from UiLanguageRestorePrimary and
  // would pass the text test below, as -1 is under LAST_COMMON_LANGUAGE.
  if (language < 0 || language >= int32_t(UI_LANGUAGES)) return false;
  if (use == UI_LANGUAGE_TEXT)
    return language != UI_LANGUAGE_RESTRICTED &&
           (language <= LAST_COMMON_LANGUAGE || language == 17);
  if (use == UI_LANGUAGE_AUDIO) return LangIsValid(unsigned(language));
  return false;
}

bool Refuse(uint32_t* reason, uint32_t code) {
  if (reason) *reason = code;
  return false;
}

void SetText(int32_t language) {
  const UiLanguageCalls& c = Calls();
  // Also drops an alternate still showing, so a later UiLanguageRestorePrimary has nothing to undo
  // for text.
  s_uses[UI_LANGUAGE_TEXT] = {language, -1};
  c.prefSetValue(UI_PREF_LANGUAGE, uint32_t(language));
  c.textSetLanguage(uint32_t(language));
  c.gcApiSetLanguage(uint32_t(language));
  // Language 17 lies past the common range, so the URL layer gets 0 while the other consumers get
  // 17.
  c.urlSetLanguage(language <= LAST_COMMON_LANGUAGE ? language : 0);
  c.missionCliSetLanguage(uint32_t(language));
  c.frameSetLanguage(language, 0);
}

void SetAudio(int32_t language) {
  const UiLanguageCalls& c = Calls();
  s_uses[UI_LANGUAGE_AUDIO] = {language, -1};
  c.missionCliSetAudioLanguage(uint32_t(language));
  c.prefSetValue(UI_PREF_LANGUAGE_AUDIO, uint32_t(language));
}

// Shows the text language as an alternate: 3 (keep the layout) when switching
// to English, whose fonts every language shares, else 2.
void ShowTextAlternate(int32_t language) {
  Calls().textSetLanguage(uint32_t(language));
  Calls().frameSetLanguage(language, language == 0
                                         ? FRAME_LANGUAGE_FLAG | FRAME_LANGUAGE_KEEP_LAYOUT
                                         : FRAME_LANGUAGE_FLAG);
}

void DownloadStringFile(uint32_t fileId) {
  Calls().downloadRequest(1, &fileId, STRING_FILE_DOWNLOAD_FLAGS);
}

}  // namespace

int32_t UiLanguageGet(int use) {
  ASSERT((unsigned)use < LANGUAGE_USES);
  return s_uses[use].primary;
}

int32_t UiLanguageGetEffective(int use) {
  ASSERT((unsigned)use < LANGUAGE_USES);
  const LanguageUse& u = s_uses[use];
  return u.alternate != -1 ? u.alternate : u.primary;
}

bool UiLanguageIsRestricted(int32_t language) { return language == UI_LANGUAGE_RESTRICTED; }

bool UiLanguageIsAvailable(int32_t language, int use, uint32_t* reason) {
  if (reason) *reason = UI_LANGUAGE_REASON_NONE;
  // Comes before the game master exemption, so language 7 is refused for text whoever asks.
  if (!IsValidFor(language, use)) return Refuse(reason, UI_LANGUAGE_REASON_INVALID);
  const UiLanguageCalls& c = Calls();
  uint32_t state = c.uiGetState();
  if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
    // Before login only the installation's territory counts; its refusal
    // gives no reason.
    if (!IsRestrictedTerritory(c.installGetTerritory())) return true;
    // Text 7 was refused above, so in a restricted territory no text language passes here, while
    // audio may be 7 or 0.
    return language == UI_LANGUAGE_RESTRICTED || (use == UI_LANGUAGE_AUDIO && language == 0);
  }
  // Lifts the store and account territory rules, but not the pre-login ones, which have already
  // returned.
  if (c.missionCliIsGameMaster()) return true;
  // Tested before the territory, so an account of territory 5 asking for text 6 in the store gets
  // the store reason, not the territory one.
  if (state == UI_STATE_STORE && (language > LAST_COMMON_LANGUAGE || language == 6))
    return Refuse(reason, UI_LANGUAGE_REASON_STORE);
  if (!IsRestrictedTerritory(c.gcApiGetAccountTerritory())) {
    if (language == UI_LANGUAGE_RESTRICTED) return Refuse(reason, UI_LANGUAGE_REASON_RESTRICTED);
    return true;
  }
  if (language == UI_LANGUAGE_RESTRICTED || (use == UI_LANGUAGE_AUDIO && language == 0))
    return true;
  return Refuse(reason, UI_LANGUAGE_REASON_TERRITORY);
}

bool UiLanguageTrySet(int32_t language, int use, uint32_t* reason) {
  if (!UiLanguageIsAvailable(language, use, reason)) return false;
  UiLanguageSet(language, use);
  return true;
}

void UiLanguageSet(int32_t language, int use) {
  ASSERT((unsigned)use < LANGUAGE_USES);
  ASSERT((unsigned)language < UI_LANGUAGES);
  // Compares the primary only: setting the same primary again while an alternate shows leaves that
  // alternate in effect.
  if (s_uses[use].primary == language) return;
  if (use == UI_LANGUAGE_TEXT)
    SetText(language);
  else
    SetAudio(language);
}

// The result may be unavailable: when the loop finds nothing either, the system's language comes
// back as it is. For an ordinary account with system language 12, which is no text language, the
// loop gives 0. Language 17 is returned only as the system's own.
int32_t UiLanguageGetDefault() {
  int32_t system = int32_t(Calls().osGetUserLanguage());
  if (UiLanguageIsAvailable(system, UI_LANGUAGE_TEXT)) return system;
  for (int32_t l = 0; l <= LAST_COMMON_LANGUAGE; ++l)
    if (UiLanguageIsAvailable(l, UI_LANGUAGE_TEXT)) return l;
  return system;
}

void UiLanguageChooseDefault() {
  int32_t language = UiLanguageGetDefault();
  ASSERTMSG((unsigned)language < UI_LANGUAGES, "ValidateLanguage(language)");
  if (language != s_uses[UI_LANGUAGE_TEXT].primary) SetText(language);
  // Audio follows the text language where it has speech; otherwise LangSanitizeAudio supplies the
  // substitute.
  int32_t audio =
      LangIsValid(unsigned(language)) ? language : int32_t(LangSanitizeAudio(unsigned(language)));
  if (audio != s_uses[UI_LANGUAGE_AUDIO].primary) SetAudio(audio);
}

void UiLanguageSwitchAlternate() {
  int32_t effective = UiLanguageGetEffective(UI_LANGUAGE_TEXT);
  // Toggles around language 0: with 2 in effect the target is 0, with 0 in effect it is the
  // default. If the default is 0 too, target equals effective and nothing happens.
  int32_t target = effective == 0 ? UiLanguageGetDefault() : 0;
  if (target == effective || !UiLanguageIsAvailable(target, UI_LANGUAGE_TEXT)) return;
  s_uses[UI_LANGUAGE_TEXT].alternate = target;
  ShowTextAlternate(target);
}

void UiLanguageRestorePrimary() {
  LanguageUse& text = s_uses[UI_LANGUAGE_TEXT];
  // If the primary is not available now, the alternate stays and a later call can try again. That
  // includes a primary of -1, which is never valid.
  if (text.alternate != -1 && UiLanguageIsAvailable(text.primary, UI_LANGUAGE_TEXT)) {
    text.alternate = -1;
    Calls().textSetLanguage(uint32_t(text.primary));
    // Returning to the primary passes the plain flag even for language 0, unlike
    // ShowTextAlternate.
    Calls().frameSetLanguage(text.primary, FRAME_LANGUAGE_FLAG);
  }
  // Audio alternates are only recorded here, so clearing the field is the whole restore.
  LanguageUse& audio = s_uses[UI_LANGUAGE_AUDIO];
  if (audio.alternate != -1 && UiLanguageIsAvailable(audio.primary, UI_LANGUAGE_AUDIO))
    audio.alternate = -1;
}

void UiLanguageSetAlternate(int32_t primary, int32_t alternate, int use) {
  ASSERT((unsigned)use < LANGUAGE_USES);
  ASSERTMSG((unsigned)primary < UI_LANGUAGES, "ValidateLanguage(primaryLanguage)");
  ASSERTMSG((unsigned)alternate < UI_LANGUAGES, "ValidateLanguage(alternateLanguage)");
  int32_t effective = UiLanguageGetEffective(use);
  // Repeated calls with one pair swap between its two languages: for (3, 0) with 3 in effect the
  // target is 0, and the next call goes back to 3.
  int32_t target = primary != effective ? primary : alternate;
  if (target == effective || !UiLanguageIsAvailable(target, use)) return;
  s_uses[use].alternate = target;
  if (use == UI_LANGUAGE_TEXT) ShowTextAlternate(target);
}

void UiLanguageApplyPreferred() {
  int32_t language = UiLanguageGetDefault();
  // Giving the same language twice prevents that swap: once it is in effect, the target equals it
  // and the call does nothing.
  UiLanguageSetAlternate(language, language, UI_LANGUAGE_TEXT);
}

void UiLanguageInitialize() {
  const UiLanguageCalls& c = Calls();
  c.textSetDownloadFunc(DownloadStringFile, TEXT_STRINGS_PER_FILE);
  // These buffers are refilled for each language and end with this function, so the text service
  // must take what it needs during the call.
  wchar paths[CONST_TEXT_FILE_REFS][FILE_ID_MAX_PATH];
  const wchar* list[CONST_TEXT_FILE_REFS];
  for (uint32_t language : STRING_FILE_LANGUAGES) {
    const ConstTextFileRef* refs = ConstTextGetFileRefs(language);
    for (unsigned i = 0; i < CONST_TEXT_FILE_REFS; ++i) {
      // A zero reference (no game data yet) gets an empty path, which the text
      // service never requests or finds.
      uint32_t fileId = refs[i].fileId & FILE_ID_MASK;
      // The test follows the masking, so a reference with only its top byte set counts as zero
      // too. Empty paths stay in the list, which keeps each file at its reference's index.
      if (fileId)
        FileIdToPath(fileId, paths[i]);
      else
        paths[i][0] = 0;
      list[i] = paths[i];
    }
    c.textSetLanguageFiles(language, CONST_TEXT_FILE_REFS, list);
  }
}

void UiLanguageResetForTest() {
  for (LanguageUse& u : s_uses) u = {};
}
