/*
 * Packs districts (territory, language, number) into 32-bit list entries and runs two frame
 * classes that let a player pick one: a drop list and a dialog with region, language and district
 * lists. The free functions hold the territory and language rules and build the entries; both
 * classes use them. The drop list tracks a current and a shown district and opens the dialog as
 * its child, which reports changes, OK and cancel back through notifications. Opening a district
 * list first asks for counts unless they are fresh, then rebuilds the entries and opens it again.
 */
#include "krz/ui/controls/uictldistrict.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmargins.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/const/constdata.h"
#include "krz/lang/langapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uilanguage.h"
#include "net/gamelib/gmterritory.h"

namespace {

constexpr uint32_t KIND_MAP_MISSION = 19;  // the map record's location kind of a mission
constexpr unsigned PREF_LAST_LANGUAGE = 5, PREF_LAST_TERRITORY = 6;
constexpr int32_t LANGUAGE_TEXT_MAX = 10;  // languages a player's text can be in

// Negative values fail here, so code that also accepts the international district must test for it
// separately, as UiDistrictTerritoryIsValid does.
bool IsHomeTerritory(int32_t territory) { return territory >= 0 && territory < int32_t(GAME_TERRITORIES); }

// An account outside the home territories is compatible with nothing. UiDistrictRegions then
// returns an empty list, and UiDistrictBuildEntries stops before its last group of entries.
bool Compatible(int32_t account, int32_t territory) {
  return IsHomeTerritory(account) && GameTerritoryIsCompatible(unsigned(account), territory);
}

// Reads the fourth 32-bit word, at byte offset 12, of the map's client data. The map index and the
// returned pointer are not checked here; UiDistrictBuildEntries has range-checked the map before
// it calls this.
uint32_t MapKind(int32_t map) {
  uint32_t kind = 0;
  // memcpy reads the word without assuming that the data is aligned for uint32_t.
  std::memcpy(&kind, ConstMissionGetClientData(unsigned(map)) + 3 * sizeof(kind), sizeof(kind));
  return kind;
}

// The district languages of a territory: the implied one, or the listed ones.
void TerritoryLanguages(int32_t territory, TArray<int32_t>* out) {
  out->SetCount(0);
  const int32_t implied = UiDistrictImpliedLanguage(territory);
  if (implied >= 0) {
    out->Add(implied);
    return;
  }
  unsigned count = 0;
  // A negative territory is looked up at index GAME_TERRITORIES, one past the home territories,
  // which is where the library keeps the international languages.
  const unsigned* languages =
      GameTerritoryGetLanguages(territory < 0 ? GAME_TERRITORIES : unsigned(territory), &count);
  for (unsigned i = 0; i < count; ++i) out->Add(int32_t(languages[i]));
}

// Used to test a remembered territory and language as a pair, since a language that is valid in
// itself may not be one the territory has districts for.
bool Offers(int32_t territory, int32_t language) {
  TArray<int32_t> languages;
  TerritoryLanguages(territory, &languages);
  for (unsigned i = 0; i < languages.Count(); ++i)
    if (languages[i] == language) return true;
  return false;
}

}  // namespace

// Layout from the top: 8 bits territory, 8 bits language, 4 bits kind, 12 bits number. Territory
// 2, language 3, number 5 gives 0x0203k005, where k is the kind. Numbers above 4095 would lose
// their high bits (4097 becomes 1), so callers clamp with UiDistrictNumber first.
uint32_t UiDistrictEntryValue(int32_t territory, int32_t language, uint32_t kind, int32_t number) {
  return uint32_t(uint8_t(int8_t(territory))) << 24 | uint32_t(uint8_t(int8_t(language))) << 16 |
         (kind & 0xF) << 12 | (uint32_t(number) & 0xFFF);
}

// The casts through int8_t restore the sign: a territory of -1 is stored as 0xFF and comes back as
// -1, not 255. This must stay the exact mirror of UiDistrictEntryValue.
void UiDistrictEntryDecode(uint32_t value, int32_t* territory, int32_t* language, uint32_t* kind,
                           int32_t* number) {
  *territory = int32_t(int8_t(uint8_t(value >> 24)));
  *language = int32_t(int8_t(uint8_t(value >> 16)));
  *kind = (value >> 12) & 0xF;
  *number = int32_t(value & 0xFFF);
}

int32_t UiDistrictRegion(int32_t territory) {
  // Indexed by territory. Territories 1, 3 and 4 share region 3, so a region alone does not
  // identify a territory; UiDistrictReadTerritory needs the language as well and must be changed
  // together with this table.
  static constexpr int32_t kRegions[GAME_TERRITORIES] = {0, 3, 4, 3, 3, 2, 1};
  if (territory == UI_DISTRICT_INTERNATIONAL) return UI_DISTRICT_REGION_INTERNATIONAL;
  if (!IsHomeTerritory(territory)) return UI_DISTRICT_REGIONS;
  return kRegions[territory];
}

// Returns 0 for a region out of range, which includes the UI_DISTRICT_REGIONS that
// UiDistrictRegion gives for an invalid territory.
uint32_t UiDistrictRegionName(int32_t region) {
  // Regions 1, 2 and 3 have the same text, so a displayed name does not tell them apart. The
  // dialog keeps the region number as item data for that reason.
  static constexpr uint32_t kNames[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
  return region >= 0 && region < UI_DISTRICT_REGIONS ? kNames[region] : 0;
}

int32_t UiDistrictImpliedLanguage(int32_t territory) {
  // Here -1 means that the territory has several languages to choose from. The others have one
  // fixed language, and the values for territories 1, 3 and 4 (1, 6 and 8) are the ones
  // UiDistrictReadTerritory tests to split region 3.
  static constexpr int32_t kImplied[GAME_TERRITORIES] = {-1, 1, -1, 6, 8, 7, 7};
  return IsHomeTerritory(territory) ? kImplied[territory] : -1;
}

bool UiDistrictTerritoryIsValid(int32_t territory) {
  return IsHomeTerritory(territory) || territory == UI_DISTRICT_INTERNATIONAL;
}

// Turns an out-of-range number into 0, which stands for any district and not for a numbered one.
int32_t UiDistrictNumber(int32_t number) {
  return number < 0 || number > UI_DISTRICT_NUMBER_MAX ? 0 : number;
}

// How many numbered districts to offer, from 1 to UI_DISTRICT_NUMBER_MAX. Bad arguments, counts
// that have not arrived and a count of zero all give 1, so the lists still offer district 1.
// Callers that must know about a real zero use WithKnownNumber.
int32_t UiDistrictCount(int32_t map, int32_t territory, int32_t language) {
  if (map < 0 || map >= UI_DISTRICT_MAP_NONE || !UiDistrictTerritoryIsValid(territory)) return 1;
  if (language < 0 || language >= int32_t(DISTRICT_COUNT_LANGUAGES)) return 1;
  // Counts that are out of date are still used here; only their complete absence is ruled out.
  // CountsStale is the stricter test that leads to a new request.
  if (DistrictCountsIsQueried(uint32_t(map), uint32_t(territory)) == DISTRICT_COUNTS_NONE) return 1;
  const uint32_t n = DistrictCountsGetCount(uint32_t(map), uint32_t(territory), uint32_t(language));
  if (n == 0) return 1;
  return n > uint32_t(UI_DISTRICT_NUMBER_MAX) ? UI_DISTRICT_NUMBER_MAX : int32_t(n);
}

const wchar* UiDistrictName(int32_t territory, int32_t language) {
  if (territory == UI_DISTRICT_INTERNATIONAL) return TextEncode(UI_DISTRICT_TEXT_INTERNATIONAL);
  const int32_t implied = UiDistrictImpliedLanguage(territory);
  // An implied language overrides the one passed in, so territory 3 is named with language 6
  // whatever the caller gives.
  const int32_t shown = implied >= 0 ? implied : language;
  TextBuffer region, name;
  TextEncodeInto(&region, UiDistrictRegionName(UiDistrictRegion(territory)));
  TextEncodeInto(&name, LangGetNameId(unsigned(shown)));
  return TextEncodeParams(UI_DISTRICT_TEXT_NAME, uint32_t(TEXT_PARAM_SEGMENT_1), region.Ptr(),
                          uint32_t(TEXT_PARAM_SEGMENT_1 + 1), name.Ptr(), 0u);
}

const wchar* UiDistrictEntryText(uint32_t value) {
  int32_t territory, language, number;
  uint32_t kind;
  UiDistrictEntryDecode(value, &territory, &language, &kind, &number);
  // This entry stands for no particular district, so the decoded territory, language and number
  // are left unused.
  if (kind == UI_DISTRICT_ENTRY_OTHER) return TextEncode(UI_DISTRICT_TEXT_OTHER);
  TextBuffer name, which;
  TextAppendCodedInto(&name, UiDistrictName(territory, language));
  if (kind == UI_DISTRICT_ENTRY_NUMBER)
    TextEncodeIntoParams(&which, UI_DISTRICT_TEXT_NUMBER, uint32_t(TEXT_PARAM_NUMBER_1),
                         uint32_t(number), 0u);
  else
    TextEncodeInto(&which, UI_DISTRICT_TEXT_ANY);
  return TextEncodeParams(UI_DISTRICT_TEXT_ENTRY, uint32_t(TEXT_PARAM_SEGMENT_1), name.Ptr(),
                          uint32_t(TEXT_PARAM_SEGMENT_1 + 1), which.Ptr(), 0u);
}

// Number 0 or one out of range gives the any entry, otherwise the numbered one.
// UiDistrictBuildEntries makes its values in the same form, which lets SelectMatching find a key
// in the list. The map is not part of the value.
uint32_t UiDistrictKeyValue(const UiDistrictKey& k) {
  const int32_t number = UiDistrictNumber(k.number);
  return UiDistrictEntryValue(k.territory, k.language,
                              number ? UI_DISTRICT_ENTRY_NUMBER : UI_DISTRICT_ENTRY_ANY, number);
}

// Kinds must agree first. The other entry then matches on kind alone, and the rest compare
// territory and language through the top 16 bits. The number counts only for numbered entries, so
// its bits are ignored for an any entry.
bool UiDistrictEntryMatches(uint32_t value, uint32_t wanted) {
  const uint32_t kind = (wanted >> 12) & 0xF;
  if (((value >> 12) & 0xF) != kind) return false;
  if (kind == UI_DISTRICT_ENTRY_OTHER) return true;
  if ((value >> 16) != (wanted >> 16)) return false;
  return kind != UI_DISTRICT_ENTRY_NUMBER || (value & 0xFFF) == (wanted & 0xFFF);
}

// Here c is the current district and s the one shown in the list. An invalid c gives an empty
// list. Otherwise the result holds the entry UiDistrictKeyValue makes for c, and for s too when s
// is valid; DistrictList asserts that it finds them, so keep this true when changing the groups
// below.
void UiDistrictBuildEntries(const UiDistrictKey& c, const UiDistrictKey& s, TArray<uint32_t>* out) {
  out->SetCount(0);
  if (c.map < 0 || c.map >= UI_DISTRICT_MAP_NONE || !UiDistrictTerritoryIsValid(c.territory) ||
      c.language < 0 || c.language >= UI_DISTRICT_LANGUAGE_NONE)
    return;
  // Each value once, in the order first added; the set keeps the check
  // constant-time on a territory with thousands of districts.
  std::unordered_set<uint32_t> added;
  const auto add = [out, &added](uint32_t value) {
    if (added.insert(value).second) out->Add(value);
  };
  const int32_t cNumber = UiDistrictNumber(c.number);
  // 2, 3: any district, then the numbered ones (and the current one above them).
  add(UiDistrictEntryValue(c.territory, c.language, UI_DISTRICT_ENTRY_ANY, 0));
  const int32_t n = UiDistrictCount(c.map, c.territory, c.language);
  for (int32_t i = 1; i <= n; ++i)
    add(UiDistrictEntryValue(c.territory, c.language, UI_DISTRICT_ENTRY_NUMBER, i));
  // With 3 counted districts and a current number of 7 the entries are any, 1, 2, 3, 7. Without
  // this line the player's own district would be absent whenever the counts lag behind.
  if (cNumber > n) add(UiDistrictEntryValue(c.territory, c.language, UI_DISTRICT_ENTRY_NUMBER, cNumber));
  // 4: the shown district when it is not among them.
  if (s.map != UI_DISTRICT_MAP_NONE && UiDistrictTerritoryIsValid(s.territory) && s.language >= 0 &&
      s.language < UI_DISTRICT_LANGUAGE_NONE) {
    const int32_t sNumber = UiDistrictNumber(s.number);
    // A shown district with the same territory and language is already listed if its number is 0,
    // at most n or equal to the current one. With n at 3 and current 7, a shown 9 is added but a
    // shown 2 is not.
    if (s.territory != c.territory || s.language != c.language || (sNumber > n && sNumber != cNumber))
      add(UiDistrictKeyValue(s));
  }
  // 5: the territory's other languages that the player may read.
  const int32_t textLanguage = UiLanguageGet(0);
  TArray<int32_t> languages;
  TerritoryLanguages(c.territory, &languages);
  for (unsigned i = 0; i < languages.Count(); ++i) {
    const int32_t l = languages[i];
    // Language 0 is offered to everyone and any other language only if it is the player's text
    // language. The current language is skipped because its entries already lead the list.
    if (l != c.language && (l == 0 || l == textLanguage))
      add(UiDistrictEntryValue(c.territory, l, UI_DISTRICT_ENTRY_ANY, 0));
  }
  // 6: another territory's districts, the international one, choose another.
  const int32_t account = GcApiGetAccountTerritory();
  // On a mission map, an account that may enter the international district gets no entries outside
  // the current territory, and no entry that opens the dialog.
  if (MapKind(c.map) == KIND_MAP_MISSION && Compatible(account, UI_DISTRICT_INTERNATIONAL)) return;
  static constexpr int32_t kOrder[] = {0, 2, 1, 4, 3, 6, 5, UI_DISTRICT_INTERNATIONAL};
  // Looks for at least one compatible territory and language pair that differs from the current
  // one. If there is none, the entries that lead elsewhere would have nothing to offer and are
  // left out.
  bool found = false;
  for (int32_t t : kOrder) {
    if (!Compatible(account, t)) continue;
    TArray<int32_t> offered;
    TerritoryLanguages(t, &offered);
    for (unsigned i = 0; i < offered.Count() && !found; ++i)
      found = t != c.territory || offered[i] != c.language;
    if (found) break;
  }
  if (!found) return;
  // From the international district the list offers a way back to a home territory: the remembered
  // pair if it is still usable, otherwise the account's own territory.
  if (c.territory == UI_DISTRICT_INTERNATIONAL) {
    int32_t t = int32_t(PrefGetValue(PREF_LAST_TERRITORY));
    int32_t l = int32_t(PrefGetValue(PREF_LAST_LANGUAGE));
    // The stored preferences may be out of range, belong to a territory this account cannot enter,
    // or pair a language with a territory that lacks it. Any of these discards both values
    // together, so the pair stays consistent.
    if (t > 6 || l > LANGUAGE_TEXT_MAX || !Compatible(account, t) || !Offers(t, l)) {
      // The account is a home territory at this point, because found can be set only after
      // Compatible accepted it. That makes the unsigned cast below valid.
      t = account;
      const int32_t implied = UiDistrictImpliedLanguage(t);
      l = implied >= 0 ? implied
                       : int32_t(GameTerritoryCheckLanguage(
                             unsigned(t), textLanguage < 0 ? 0u : unsigned(textLanguage)));
    }
    add(UiDistrictEntryValue(t, l, UI_DISTRICT_ENTRY_ANY, 0));
  } else if (Compatible(account, UI_DISTRICT_INTERNATIONAL)) {
    add(UiDistrictEntryValue(UI_DISTRICT_INTERNATIONAL,
                             int32_t(GameTerritoryCheckLanguage(GAME_TERRITORIES, 0)),
                             UI_DISTRICT_ENTRY_ANY, 0));
  }
  add(UI_DISTRICT_VALUE_OTHER);
}

// Lists the regions an account can choose in display order, not numeric order. Several territories
// may mark the same region, which the flags reduce to one entry: compatible territories 1, 3 and 4
// together give a single region 3.
void UiDistrictRegions(int32_t accountTerritory, TArray<int32_t>* out) {
  out->SetCount(0);
  bool offered[UI_DISTRICT_REGIONS] = {};
  for (int32_t t = 0; t < int32_t(GAME_TERRITORIES); ++t)
    if (Compatible(accountTerritory, t)) offered[UiDistrictRegion(t)] = true;
  if (Compatible(accountTerritory, UI_DISTRICT_INTERNATIONAL))
    offered[UI_DISTRICT_REGION_INTERNATIONAL] = true;
  for (int32_t region : {0, 4, 3, 1, 2, 5})
    if (offered[region]) out->Add(region);
}

// Merges the languages of the region's compatible territories and returns them in ascending order
// without duplicates. Region 3 with all three of its territories compatible gives 1, 6 and 8.
void UiDistrictLanguages(int32_t accountTerritory, int32_t region, TArray<int32_t>* out) {
  out->SetCount(0);
  if (region == UI_DISTRICT_REGION_INTERNATIONAL) {
    // The international district has a single language entry. The dialog hides that list but still
    // reads its selection, so it must not be empty.
    out->Add(int32_t(GameTerritoryCheckLanguage(GAME_TERRITORIES, 0)));
    return;
  }
  bool offered[UI_DISTRICT_LANGUAGE_NONE] = {};
  for (int32_t t = 0; t < int32_t(GAME_TERRITORIES); ++t) {
    if (UiDistrictRegion(t) != region || !Compatible(accountTerritory, t)) continue;
    TArray<int32_t> languages;
    TerritoryLanguages(t, &languages);
    for (unsigned i = 0; i < languages.Count(); ++i)
      if (languages[i] >= 0 && languages[i] < UI_DISTRICT_LANGUAGE_NONE) offered[languages[i]] = true;
  }
  for (int32_t l = 0; l < UI_DISTRICT_LANGUAGE_NONE; ++l)
    if (offered[l]) out->Add(l);
}

// Inverse of UiDistrictRegion. In every region but 3 the region alone decides. In region 3 the
// language picks the territory: 1 gives territory 1, 6 gives 3, 8 gives 4, and any other language
// gives UI_DISTRICT_TERRITORY_NONE.
int32_t UiDistrictReadTerritory(int32_t region, int32_t language) {
  if (region < 0 || region >= UI_DISTRICT_REGIONS || language < 0 ||
      language >= UI_DISTRICT_LANGUAGE_NONE)
    return UI_DISTRICT_TERRITORY_NONE;
  switch (region) {
    case 0: return 0;
    case 1: return 6;
    case 2: return 5;
    case 4: return 2;
    case 5: return UI_DISTRICT_INTERNATIONAL;
    default:
      return language == 1 ? 1 : language == 6 ? 3 : language == 8 ? 4 : UI_DISTRICT_TERRITORY_NONE;
  }
}

// Makes a language fit the territory. An implied language replaces the given one, so territory 6
// with language 2 gives 7; otherwise the library checks the choice. An invalid territory or
// language gives UI_DISTRICT_LANGUAGE_NONE.
int32_t UiDistrictReadLanguage(int32_t territory, int32_t language) {
  if (!UiDistrictTerritoryIsValid(territory) || language < 0 || language >= UI_DISTRICT_LANGUAGE_NONE)
    return UI_DISTRICT_LANGUAGE_NONE;
  const int32_t implied = UiDistrictImpliedLanguage(territory);
  if (implied >= 0) return implied;
  return int32_t(GameTerritoryCheckLanguage(territory < 0 ? GAME_TERRITORIES : unsigned(territory),
                                            unsigned(language)));
}

// ---------------------------------------------------------------------------
// The frame classes

namespace {

constexpr uint32_t LIST_STYLES = 0x300;
constexpr uint32_t CONFIRM_STYLES = 0x14000;
constexpr uint32_t DIALOG_STYLES = 0x10;
constexpr uint32_t DIALOG_STYLE_POPUP_CENTRED = 0x20;
// Passed on by Pick when the list itself has the travel style. The dialog uses it to choose the
// text of its OK button.
constexpr uint32_t DIALOG_STYLE_TRAVEL = 0x1000;
constexpr uint32_t OK_STYLES = 0x24300, CANCEL_STYLES = 0x22300;
constexpr uint32_t TEXT_OK = 35, TEXT_OK_TRAVEL = 687, TEXT_CANCEL = 24, TEXT_INTERNATIONAL_LANGUAGE = 3;
// Yes is button 6 of the message box and no is button 4. Pick sets the texts of these same
// buttons, so the two places must be changed together.
constexpr uint32_t CONFIRM_NOTIFY_YES = DLG_MSG_NOTIFY_BTN6, CONFIRM_NOTIFY_NO = DLG_MSG_NOTIFY_BTN4;

// The number is not tested, because any number can be brought into range by UiDistrictNumber. Code
// that indexes the counts or builds entries relies on the other three fields passing here.
bool KeyIsValid(const UiDistrictKey& k) {
  return k.map >= 0 && k.map < UI_DISTRICT_MAP_NONE && UiDistrictTerritoryIsValid(k.territory) &&
         k.language >= 0 && k.language < UI_DISTRICT_LANGUAGE_NONE;
}

// Number 0 when the counts know the language has no district.
UiDistrictKey WithKnownNumber(UiDistrictKey k) {
  k.number = UiDistrictNumber(k.number);
  // The number is dropped only when counts exist and say zero. While nothing has been received the
  // requested number is kept, since a missing count is no proof that the district does not exist.
  if (KeyIsValid(k) && k.language < int32_t(DISTRICT_COUNT_LANGUAGES) &&
      DistrictCountsIsQueried(uint32_t(k.map), uint32_t(k.territory)) != DISTRICT_COUNTS_NONE &&
      DistrictCountsGetCount(uint32_t(k.map), uint32_t(k.territory), uint32_t(k.language)) == 0)
    k.number = 0;
  return k;
}

// Selects the first item matching wanted; false when there is none.
bool SelectMatching(FrameId list, uint32_t wanted) {
  const uint32_t count = CtlDropListGetCount(list);
  for (uint32_t i = 0; i < count; ++i)
    if (UiDistrictEntryMatches(CtlDropListGetItemData(list, i), wanted)) {
      CtlDropListSelect(list, int32_t(i));
      return true;
    }
  return false;
}

// Whether the counts of (map, territory) must be asked for first.
bool CountsStale(int32_t map, int32_t territory) {
  return DistrictCountsIsQueried(uint32_t(map), uint32_t(territory)) != DISTRICT_COUNTS_FRESH;
}

// m_current is the district set from outside, while m_shown is the one selected in the list and
// may run ahead of it during a pick. m_waits has one bit per pending step (counts, dialog,
// confirmation, travel), and the list stays disabled while any bit is set. Cancelling a step or
// ending the travel wait returns the list to m_current.
class DistrictList : public UiCtlInstance {
 public:
  FrameId List() const { return FrameGetChild(m_frameId, UI_DISTRICT_CHILD_LIST); }
  bool Travel() const { return FrameTestStyles(m_frameId, UI_DISTRICT_STYLE_TRAVEL) != 0; }

  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    FrameSetMouseFlags(id, 0, ~0u);
    const FrameId list = FrameCreate(id, LIST_STYLES, UI_DISTRICT_CHILD_LIST, UiCtlDropListProc, 0, u"List");
    // The id was copied to a local so that it can still be tested if the frame did not survive
    // creating its child. In that case the members must not be touched.
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(list)) CtlDropListSetMaxHeight(list, UI_DISTRICT_OPEN_HEIGHT);
    for (uint32_t msg : {UI_DISTRICT_MSG_PARTY, UI_DISTRICT_MSG_PARTY_STATE, UI_MSG_DISTRICT_COUNTS,
                         UI_DISTRICT_MSG_TRAVEL_DONE})
      FrameRegisterMessage(id, msg);
    ApplyEnable();
  }

  // The inner list depends on more than this frame's own state, so the change is run through the
  // full test and not just passed down.
  void OnEnable(uintptr_t) override { ApplyEnable(); }

  void OnResized(const FrameMsgRemeasured* msg) override {
    const FrameId list = List();
    if (!list) return;
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    const bool full = FrameTestStyles(m_frameId, UI_DISTRICT_STYLE_FULL_WIDTH) != 0;
    FrameSetMargins(list, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | (full ? uint32_t(FRAME_MARGINS_FILL_WIDTH) : 0u),
                    &r, nullptr);
  }

  // Reports the full width it was offered and the height the list needs at that width.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    const FrameId list = List();
    if (!list || !msg->result) return;
    FrameRect r{0, 0, msg->width, msg->height};
    Vec2 occupied{};
    FrameMarginsMeasure(list, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &r, &occupied, nullptr);
    *msg->result = {msg->width, occupied.y};
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override;

  void SetCurrent(const UiDistrictKey& key) {
    // Repeated messages for the same district end here, so they neither close an open list nor
    // rebuild it.
    if (key == m_current) return;
    m_current = key;
    if (!KeyIsValid(key) && !m_loggedBadKey) {
      m_loggedBadKey = true;
      LogMsgA(1, "District list: a district out of range (map %d, territory %d, language %d); "
                 "no entries until a valid one arrives",
              key.map, key.territory, key.language);
    }
    // The list is closed first, so the player cannot pick from entries that are about to be
    // replaced.
    if (const FrameId list = List()) CtlDropListClose(list);
    Rebuild();
    // Must follow Rebuild, because the list is enabled only if it has items, and must come before
    // the check below. While a step is pending the list stays disabled and keeps showing the
    // player's pick; ending that step catches up with m_current.
    ApplyEnable();
    if (const FrameId list = List(); list && FrameIsEnabled(list)) Show(m_current);
  }

  // Handles the arrival of counts that opening the list asked for. Without that wait the message
  // is ignored, so counts requested elsewhere do not pop the list open.
  void OnCounts(const uintptr_t* words) {
    if (!words || !(m_waits & 1u << UI_DISTRICT_WAIT_COUNTS)) return;
    // The first two words name the map and territory the counts belong to. An answer for another
    // pair leaves the wait in place.
    if (int32_t(words[0]) != m_current.map || int32_t(words[1]) != m_current.territory) return;
    SetWait(UI_DISTRICT_WAIT_COUNTS, false);
    Rebuild();
    if (const FrameId list = List(); list && FrameIsEnabled(list)) CtlDropListOpen(list);
  }

  // Falls back to the current district, which drops a pick that did not lead to a move. If the
  // current district already is the shown one, Show returns without doing anything.
  void EndTravelWait() {
    SetWait(UI_DISTRICT_WAIT_TRAVEL, false);
    Show(m_current);
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

 private:
  void ApplyEnable() {
    const FrameId list = List();
    if (!list) return;
    const bool usable = FrameIsEnabled(m_frameId) && !m_waits && KeyIsValid(m_current) &&
                        CtlDropListGetCount(list) > 0;
    FrameEnable(list, usable ? 1 : 0);
  }

  // Each wait has its own bit, so ending one does not end another that is still pending. Enabling
  // is recomputed here, which saves the callers from doing it.
  void SetWait(uint32_t waitType, bool on) {
    ASSERTMSG(waitType < UI_DISTRICT_WAIT_TYPES, "waitType < WAIT_TYPES");
    if (on)
      m_waits |= 1u << waitType;
    else
      m_waits &= ~(1u << waitType);
    ApplyEnable();
  }

  void Rebuild() {
    const FrameId list = List();
    if (!list) return;
    // The selected entry is remembered by value and not by index, because the rebuilt list may
    // have more or fewer entries before it.
    const int32_t selected = CtlDropListGetSelection(list);
    const bool remembered = selected >= 0;
    const uint32_t wanted = remembered ? CtlDropListGetItemData(list, uint32_t(selected)) : 0;
    CtlDropListClear(list);
    TArray<uint32_t> entries;
    UiDistrictBuildEntries(m_current, m_shown, &entries);
    for (unsigned i = 0; i < entries.Count(); ++i)
      CtlDropListAddItem(list, UiDistrictEntryText(entries[i]), entries[i]);
    // With an invalid current district the list stays empty, and ApplyEnable then keeps it
    // disabled.
    if (!entries.Count()) return;
    if (remembered && SelectMatching(list, wanted)) return;
    // The previous selection is gone or there was none, so the current district is selected. Its
    // entry must exist, since the builder adds it for every valid key.
    const bool entryWasFound = SelectMatching(list, UiDistrictKeyValue(m_current));
    ASSERTMSG(entryWasFound, "entryWasFound");
  }

  void Show(const UiDistrictKey& d) {
    if (d == m_shown) return;
    // Stored before Rebuild because the builder adds the shown district when the current one's
    // entries lack it. In the other order the search below could fail.
    m_shown = d;
    Rebuild();
    const FrameId list = List();
    if (!list || !KeyIsValid(d) || !CtlDropListGetCount(list)) return;
    const bool entryWasFound = SelectMatching(list, UiDistrictKeyValue(d));
    ASSERTMSG(entryWasFound, "entryWasFound");
  }

  void TravelTo(const UiDistrictKey& d) {
    UiDistrictKey key = WithKnownNumber(d);
    // The receivers get a pointer to a local, so they must copy the key if they need it after the
    // broadcast.
    FrameBroadcast(UI_DISTRICT_MSG_TRAVEL, &key, nullptr);
    // Held until a party or travel-done message, or a party state of zero, calls EndTravelWait.
    SetWait(UI_DISTRICT_WAIT_TRAVEL, true);
  }

  void Pick(int32_t index);

  UiDistrictKey m_current = UI_DISTRICT_KEY_NONE;
  UiDistrictKey m_shown = UI_DISTRICT_KEY_NONE;
  uint32_t m_waits = 0;
  bool m_loggedBadKey = false;
};

// Acts on a chosen entry: show it, then open the dialog, notify the parent or ask for
// confirmation. The entry is decoded before Show, which rebuilds the list and may leave index
// pointing at something else.
void DistrictList::Pick(int32_t index) {
  const FrameId id = m_frameId, list = List();
  if (!list || index < 0 || uint32_t(index) >= CtlDropListGetCount(list)) return;
  int32_t territory, language, number;
  uint32_t kind;
  UiDistrictEntryDecode(CtlDropListGetItemData(list, uint32_t(index)), &territory, &language, &kind,
                        &number);
  UiDistrictKey t{m_current.map, territory, language, 0};
  // The entry for choosing another district names none itself, so the dialog starts from the
  // current district with any number.
  if (kind == UI_DISTRICT_ENTRY_OTHER) t = {m_current.map, m_current.territory, m_current.language, 0};
  if (kind == UI_DISTRICT_ENTRY_NUMBER) t.number = number;
  // Besides moving the selection this stores the pick in m_shown, which is where the
  // confirmation's yes answer reads the destination from.
  Show(t);
  if (kind == UI_DISTRICT_ENTRY_DIALOG || kind == UI_DISTRICT_ENTRY_OTHER) {
    const FrameId dialog = FrameCreate(id, DIALOG_STYLES | (Travel() ? DIALOG_STYLE_TRAVEL : 0),
                                       UI_DISTRICT_CHILD_SELECTION_DIALOG, UiCtlDistrictDlgProc, 0,
                                       u"DistrictDialog");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(dialog)) {
      // The dialog's lists are empty until this message fills them. The frame is checked again
      // afterwards because the message may have had side effects on it.
      FrameSendMessage(dialog, UI_DISTRICT_DLG_MSG_SET, &t, nullptr);
      if (!FrameIsValid(id)) return;
      SetWait(UI_DISTRICT_WAIT_DIALOG, true);
    }
    return;
  }
  // Outside travel mode a pick is only reported. The key is a local, valid for the length of the
  // notification.
  if (!Travel()) {
    UiDistrictKey key = WithKnownNumber(t);
    FrameNotifyParent(id, UI_DISTRICT_NOTIFY_PICKED, reinterpret_cast<uintptr_t>(&key), 0);
    return;
  }
  // Compares with where the player really is, not with m_current, so picking the present district
  // asks for no confirmation.
  const UiDistrictKey here{int32_t(MissionCliGetMapId()), GcApiGetTerritory(),
                           int32_t(MissionCliGetDistrictLanguage()), MissionCliGetDistrictNumber()};
  if (t == here) return;
  const FrameId confirm = FrameCreate(id, CONFIRM_STYLES, UI_DISTRICT_CHILD_CONFIRM, DlgMsgProc, 0,
                                      u"DistrictConfirm");
  if (!FrameIsValid(id) || !FrameIsValid(confirm)) return;
  FrameAddClass(confirm, UiCtlDlgProc, 0);
  FrameSendMessage(confirm, DLG_MSG_MSG_SET_TEXT, const_cast<wchar*>(TextEncode(UI_DISTRICT_TEXT_CONFIRM)),
                   nullptr);
  FrameSendMessage(confirm, DLG_MSG_MSG_SET_BTN6_TEXT, const_cast<wchar*>(TextEncode(UI_DISTRICT_TEXT_YES)),
                   nullptr);
  FrameSendMessage(confirm, DLG_MSG_MSG_SET_BTN4_TEXT, const_cast<wchar*>(TextEncode(UI_DISTRICT_TEXT_NO)),
                   nullptr);
  if (FrameIsValid(id)) SetWait(UI_DISTRICT_WAIT_CONFIRM, true);
}

void DistrictList::OnChildNotify(const FrameNotifyRecord* rec) {
  const FrameId list = List();
  switch (rec->childCode) {
    case UI_DISTRICT_CHILD_LIST:
      if (rec->code == CTL_DROPLIST_NOTIFY_OPENED && list) {
        // The list is closed at once and opened again only with up-to-date entries. If the counts
        // are not fresh, that happens later in OnCounts; otherwise it happens right here.
        CtlDropListClose(list);
        if (!KeyIsValid(m_current)) return;
        if (CountsStale(m_current.map, m_current.territory)) {
          DistrictCountsRequest(uint32_t(m_current.map), uint32_t(m_current.territory));
          SetWait(UI_DISTRICT_WAIT_COUNTS, true);
        } else {
          Rebuild();
          CtlDropListOpen(list);
        }
      } else if (rec->code == CTL_DROPLIST_NOTIFY_SELECTED) {
        Pick(int32_t(rec->value1));
      }
      break;
    case UI_DISTRICT_CHILD_SELECTION_DIALOG: {
      const auto* d = reinterpret_cast<const UiDistrictKey*>(rec->value1);
      if (rec->code == UI_DISTRICT_DLG_NOTIFY_OK && d) {
        // The pointer leads to a local in the dialog's own handler, so the key is copied before
        // anything else runs.
        const UiDistrictKey key = *d;
        SetWait(UI_DISTRICT_WAIT_DIALOG, false);
        // OK in the dialog travels straight away, with no confirmation box as for a direct pick.
        // The dialog wait is already cleared, and TravelTo sets the travel wait in its place.
        if (Travel()) {
          TravelTo(key);
        } else {
          UiDistrictKey picked = WithKnownNumber(key);
          FrameNotifyParent(m_frameId, UI_DISTRICT_NOTIFY_PICKED, reinterpret_cast<uintptr_t>(&picked), 0);
        }
      } else if (rec->code == UI_DISTRICT_DLG_NOTIFY_CANCEL) {
        SetWait(UI_DISTRICT_WAIT_DIALOG, false);
        Show(m_current);
      } else if (rec->code == UI_DISTRICT_DLG_NOTIFY_CHANGED && d) {
        // Previews the dialog's selection in the list. The list itself stays disabled, because the
        // dialog wait is still set.
        Show(*d);
      }
      break;
    }
    case UI_DISTRICT_CHILD_CONFIRM:
      if (rec->code == CONFIRM_NOTIFY_YES) {
        SetWait(UI_DISTRICT_WAIT_CONFIRM, false);
        TravelTo(m_shown);
      } else if (rec->code == CONFIRM_NOTIFY_NO) {
        SetWait(UI_DISTRICT_WAIT_CONFIRM, false);
        Show(m_current);
      }
      break;
    default:
      break;
  }
}

// Handles the messages that do not come from child controls. Any other id returns false, which
// leaves it to the shared frame procedure.
bool DistrictList::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  const uint32_t msg = hdr->msgId;
  if (msg != UI_DISTRICT_MSG_SET_CURRENT && msg != UI_MSG_DISTRICT_COUNTS && msg != UI_DISTRICT_MSG_PARTY &&
      msg != UI_DISTRICT_MSG_PARTY_STATE && msg != UI_DISTRICT_MSG_TRAVEL_DONE)
    return false;
  *result = 0;
  // With no instance attached to the frame there is nothing to update, but the message still
  // counts as handled.
  if (!hdr->param || !*hdr->param) return true;
  DistrictList* self = UiCtlInstanceGet<DistrictList>(hdr);
  switch (msg) {
    case UI_DISTRICT_MSG_SET_CURRENT:
      ASSERTMSG(param, "district");
      self->SetCurrent(*static_cast<const UiDistrictKey*>(param));
      break;
    case UI_MSG_DISTRICT_COUNTS:
      self->OnCounts(static_cast<const uintptr_t*>(param));
      break;
    case UI_DISTRICT_MSG_PARTY_STATE:
      // A nonzero party state keeps the travel wait going. A zero state or a missing parameter
      // ends it.
      if (param && *static_cast<const uintptr_t*>(param) != 0) break;
      self->EndTravelWait();
      break;
    // The test at the top lets only the party and travel-done messages reach this case.
    default:
      self->EndTravelWait();
      break;
  }
  return true;
}

}  // namespace

uintptr_t UiCtlDistrictListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<DistrictList>(hdr, param, reply);
}

namespace {

constexpr uint32_t DLG_OK_MARGINS = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_ADVANCE_X;
constexpr uint32_t DLG_LIST_MARGINS = FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_ADVANCE_X;
constexpr uint32_t DLG_REGION_MARGINS = FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH;

// Keeps no copy of the selection besides the map: the key is read back from the three lists
// whenever it is needed. The lists depend on each other in the order region, language, district,
// so a change in one rebuilds those after it.
class DistrictDlg : public UiCtlInstance {
 public:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    const bool travel = FrameTestStyles(id, DIALOG_STYLE_TRAVEL) != 0;
    const FrameId ok = FrameCreate(id, OK_STYLES, UI_DISTRICT_DLG_CHILD_OK, UiCtlBtnProc, 0, u"Ok");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(ok)) CtlBtnSetText(ok, TextEncode(travel ? TEXT_OK_TRAVEL : TEXT_OK));
    const FrameId cancel =
        FrameCreate(id, CANCEL_STYLES, UI_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc, 0, u"Cancel");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(cancel)) CtlBtnSetText(cancel, TextEncode(TEXT_CANCEL));
    const FrameId districts =
        FrameCreate(id, 0, UI_DISTRICT_DLG_CHILD_DISTRICTS, UiCtlDropListProc, 0, u"Districts");
    if (FrameIsValid(districts)) CtlDropListSetMaxHeight(districts, UI_DISTRICT_OPEN_HEIGHT);
    FrameCreate(id, 0, UI_DISTRICT_DLG_CHILD_LANGUAGES, UiCtlDropListProc, 0, u"Languages");
    FrameCreate(id, 0, UI_DISTRICT_DLG_CHILD_REGIONS, UiCtlDropListProc, 0, u"Regions");
    if (!FrameIsValid(id)) return;
    FrameRegisterMessage(id, UI_MSG_DISTRICT_COUNTS);
  }

  // The order matters. BuildLanguages reads the selected region, and BuildDistricts reads both the
  // region and the language, so each list must be filled and selected before the next one is
  // built.
  void Set(const UiDistrictKey& key) {
    m_map = key.map;
    BuildRegions(UiDistrictRegion(key.territory));
    const int32_t implied = UiDistrictImpliedLanguage(key.territory);
    BuildLanguages(implied >= 0 ? implied : key.language);
    BuildDistricts(UiDistrictNumber(key.number));
    UpdateLanguageVisibility();
  }

  void OnChildNotify(const FrameNotifyRecord* rec) override {
    const FrameId id = m_frameId;
    switch (rec->childCode) {
      case UI_DISTRICT_DLG_CHILD_OK:
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        // An incomplete selection keeps the dialog open. Otherwise the parent is told first, and
        // the frame is destroyed only if the parent has not done so already; no member may be used
        // after that.
        if (UiDistrictKey key = Selection(); Complete(key)) {
          FrameNotifyParent(id, UI_DISTRICT_DLG_NOTIFY_OK, reinterpret_cast<uintptr_t>(&key), 0);
          if (FrameIsValid(id)) FrameDestroy(id);
        }
        return;
      case UI_DISTRICT_DLG_CHILD_CANCEL:
        if (rec->code != CTL_BTN_NOTIFY_CLICKED) return;
        FrameNotifyParent(id, UI_DISTRICT_DLG_NOTIFY_CANCEL, 0, 0);
        if (FrameIsValid(id)) FrameDestroy(id);
        return;
      case UI_DISTRICT_DLG_CHILD_REGIONS:
        if (rec->code != CTL_DROPLIST_NOTIFY_SELECTED) return;
        // The argument is read before BuildLanguages clears the list, so the language is kept if
        // the new region offers it and falls back to the first one if not. BuildDistricts keeps
        // the number in the same way.
        BuildLanguages(SelectedLanguage());
        BuildDistricts(SelectedNumber());
        UpdateLanguageVisibility();
        NotifyChanged();
        return;
      case UI_DISTRICT_DLG_CHILD_LANGUAGES:
        if (rec->code != CTL_DROPLIST_NOTIFY_SELECTED) return;
        // Counts differ by language, and in region 3 the language also decides the territory:
        // going from language 1 to 6 moves from territory 1 to 3.
        BuildDistricts(SelectedNumber());
        NotifyChanged();
        return;
      case UI_DISTRICT_DLG_CHILD_DISTRICTS: {
        const FrameId list = Child(UI_DISTRICT_DLG_CHILD_DISTRICTS);
        if (rec->code == CTL_DROPLIST_NOTIFY_SELECTED) {
          NotifyChanged();
        } else if (rec->code == CTL_DROPLIST_NOTIFY_OPENED && list) {
          // As in DistrictList, the list closes at once and opens again when its counts are fresh,
          // here or in OnCounts.
          CtlDropListClose(list);
          const UiDistrictKey key = Selection();
          if (!KeyIsValid(key)) return;
          if (CountsStale(key.map, key.territory)) {
            // Holds because ApplyEnable disables all three lists while a request is pending, so
            // the player cannot open this one a second time.
            ASSERTMSG(!m_waiting, "!m_waitingForDistrictCountUpdate");
            DistrictCountsRequest(uint32_t(key.map), uint32_t(key.territory));
            m_waiting = true;
            ApplyEnable();
          } else {
            BuildDistricts(SelectedNumber());
            CtlDropListOpen(list);
          }
        }
        return;
      }
      default:
        return;
    }
  }

  void OnCounts(const uintptr_t* words) {
    if (!words || !m_waiting) return;
    const UiDistrictKey key = Selection();
    if (int32_t(words[0]) != key.map || int32_t(words[1]) != key.territory) return;
    // Cleared before the rebuild, because BuildDistricts ends with ApplyEnable, which reads it.
    // Otherwise the list would stay disabled and would not open again.
    m_waiting = false;
    BuildDistricts(SelectedNumber());
    if (const FrameId list = Child(UI_DISTRICT_DLG_CHILD_DISTRICTS); list && FrameIsEnabled(list))
      CtlDropListOpen(list);
  }

  // Gives the buttons a strip as high as the taller of the two, starting at y0, and the lists the
  // rest. Districts and languages take their recorded widths; regions come last because they fill
  // the width that remains.
  void OnResized(const FrameMsgRemeasured* msg) override {
    FrameRect r{0, 0, msg->clientWidth, msg->clientHeight};
    float row = 0;
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_CANCEL, UI_DISTRICT_DLG_CHILD_OK})
      if (const FrameId b = Child(code)) row = std::max(row, Measured(b).y);
    FrameRect buttons{r.x0, r.y0, r.x1, r.y0 + row};
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_CANCEL, UI_DISTRICT_DLG_CHILD_OK})
      if (const FrameId b = Child(code)) FrameSetMargins(b, DLG_OK_MARGINS, &buttons, nullptr);
    r.y0 += row;
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_DISTRICTS, UI_DISTRICT_DLG_CHILD_LANGUAGES}) {
      const FrameId list = Child(code);
      if (!list || !FrameIsVisible(list)) continue;
      // m_widths is indexed by distance from the districts code, so the codes of the three lists
      // must be consecutive with districts first. OnMeasure uses the same index.
      FrameMarginsParams p{FrameMarginsParams::INPUT_WIDTH, m_widths[code - UI_DISTRICT_DLG_CHILD_DISTRICTS], 0,
                           0, 0, 0, 0};
      FrameSetMargins(list, DLG_LIST_MARGINS, &r, &p);
    }
    if (const FrameId regions = Child(UI_DISTRICT_DLG_CHILD_REGIONS))
      FrameSetMargins(regions, DLG_REGION_MARGINS, &r, nullptr);
  }

  // The width is the larger of the lists side by side and the buttons side by side; the height is
  // the tallest list plus the button row. With recorded widths of 120, 80 and 100, a hidden
  // language list and two buttons of 90, the width is max(220, 180) = 220.
  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    float width = 0, height = 0, buttons = 0, row = 0;
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_DISTRICTS, UI_DISTRICT_DLG_CHILD_LANGUAGES,
                         UI_DISTRICT_DLG_CHILD_REGIONS}) {
      const FrameId list = Child(code);
      if (!list) continue;
      const Vec2 size = Measured(list);
      float& recorded = m_widths[code - UI_DISTRICT_DLG_CHILD_DISTRICTS];
      // The recorded width can grow but not shrink, so the dialog does not jump about as the lists
      // are refilled with shorter texts.
      recorded = std::max(recorded, size.x);
      // A hidden language list takes no width but still counts towards the height, so hiding it
      // does not make the dialog lower.
      if (code != UI_DISTRICT_DLG_CHILD_LANGUAGES || FrameIsVisible(list)) width += recorded;
      height = std::max(height, size.y);
    }
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_CANCEL, UI_DISTRICT_DLG_CHILD_OK})
      if (const FrameId b = Child(code)) {
        const Vec2 size = Measured(b);
        buttons += size.x;
        row = std::max(row, size.y);
      }
    *msg->result = {std::max(width, buttons), height + row};
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

 private:
  // Measures a child inside a large rectangle, so that the space available does not limit its
  // natural size.
  static Vec2 Measured(FrameId child) {
    FrameRect r{0, 0, 10000, 10000};
    Vec2 occupied{};
    FrameMarginsMeasure(child, FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT, &r, &occupied, nullptr);
    return occupied;
  }

  // Returns none for a missing list or an empty selection. The callers for regions and languages
  // pass values just past the valid range, which UiDistrictReadTerritory turns into
  // UI_DISTRICT_TERRITORY_NONE.
  static int32_t SelectedData(FrameId list, int32_t none) {
    if (!list) return none;
    const int32_t selected = CtlDropListGetSelection(list);
    return selected < 0 ? none : int32_t(CtlDropListGetItemData(list, uint32_t(selected)));
  }
  int32_t SelectedRegion() const { return SelectedData(Child(UI_DISTRICT_DLG_CHILD_REGIONS), UI_DISTRICT_REGIONS); }
  int32_t SelectedLanguage() const {
    return SelectedData(Child(UI_DISTRICT_DLG_CHILD_LANGUAGES), UI_DISTRICT_LANGUAGE_NONE);
  }
  int32_t SelectedNumber() const { return SelectedData(Child(UI_DISTRICT_DLG_CHILD_DISTRICTS), -1); }

  // Region and language together give the territory, and the language is then adjusted to it.
  // Region 1 with language 7 selected gives territory 6 and language 7.
  UiDistrictKey Selection() const {
    const int32_t territory = UiDistrictReadTerritory(SelectedRegion(), SelectedLanguage());
    return {m_map, territory, UiDistrictReadLanguage(territory, SelectedLanguage()), SelectedNumber()};
  }

  // Whether every field is set; an incomplete selection is logged once.
  bool Complete(const UiDistrictKey& key) {
    if (key.map != UI_DISTRICT_MAP_NONE && key.territory != UI_DISTRICT_TERRITORY_NONE &&
        key.language != UI_DISTRICT_LANGUAGE_NONE && key.number != UI_DISTRICT_NUMBER_NONE)
      return true;
    if (!m_loggedIncomplete) {
      m_loggedIncomplete = true;
      LogMsgA(1, "District dialog: no district is selected (territory %d, language %d)", key.territory,
              key.language);
    }
    return false;
  }

  void NotifyChanged() {
    if (UiDistrictKey key = Selection(); Complete(key))
      FrameNotifyParent(m_frameId, UI_DISTRICT_DLG_NOTIFY_CHANGED, reinterpret_cast<uintptr_t>(&key), 0);
  }

  void BuildRegions(int32_t wanted) {
    const FrameId list = Child(UI_DISTRICT_DLG_CHILD_REGIONS);
    if (!list) return;
    // Read before the list is cleared. The choice falls to the wanted region, then this one, then
    // the region the player is in, taking the first that the account is offered.
    const int32_t previous = SelectedRegion();
    CtlDropListClear(list);
    TArray<int32_t> regions;
    UiDistrictRegions(GcApiGetAccountTerritory(), &regions);
    for (unsigned i = 0; i < regions.Count(); ++i)
      CtlDropListAddItem(list, TextEncode(UiDistrictRegionName(regions[i])), uint32_t(regions[i]));
    if (!SelectValue(list, wanted) && !SelectValue(list, previous))
      SelectValue(list, UiDistrictRegion(GcApiGetTerritory()));
    ApplyEnable();
  }

  void BuildLanguages(int32_t wanted) {
    const FrameId list = Child(UI_DISTRICT_DLG_CHILD_LANGUAGES);
    if (!list) return;
    const int32_t region = SelectedRegion();
    CtlDropListClear(list);
    TArray<int32_t> languages;
    // With no region selected, SelectedRegion returns UI_DISTRICT_REGIONS and the language list
    // stays empty.
    if (region < UI_DISTRICT_REGIONS) UiDistrictLanguages(GcApiGetAccountTerritory(), region, &languages);
    for (unsigned i = 0; i < languages.Count(); ++i)
      CtlDropListAddItem(list,
                         region == UI_DISTRICT_REGION_INTERNATIONAL ? TextEncode(TEXT_INTERNATIONAL_LANGUAGE)
                                                                    : TextEncode(LangGetNameId(unsigned(languages[i]))),
                         uint32_t(languages[i]));
    if (!SelectValue(list, wanted) && CtlDropListGetCount(list)) CtlDropListSelect(list, 0);
    ApplyEnable();
  }

  // Item data is the district number, with 0 for any. With 3 counted districts and 5 wanted, the
  // items are 0, 1, 2, 3 and 5, and 5 is selected. A wanted number of -1, meaning no earlier
  // selection, becomes 0 and selects any.
  void BuildDistricts(int32_t wanted) {
    const FrameId list = Child(UI_DISTRICT_DLG_CHILD_DISTRICTS);
    if (!list) return;
    CtlDropListClear(list);
    const int32_t territory = UiDistrictReadTerritory(SelectedRegion(), SelectedLanguage());
    const int32_t language = UiDistrictReadLanguage(territory, SelectedLanguage());
    if (territory != UI_DISTRICT_TERRITORY_NONE && m_map >= 0 && m_map < UI_DISTRICT_MAP_NONE) {
      CtlDropListAddItem(list, TextEncode(UI_DISTRICT_TEXT_ANY), 0);
      const int32_t n = UiDistrictCount(m_map, territory, language);
      for (int32_t i = 1; i <= n; ++i)
        CtlDropListAddItem(list, TextEncodeParams(UI_DISTRICT_TEXT_NUMBER, uint32_t(TEXT_PARAM_NUMBER_1), uint32_t(i), 0u),
                           uint32_t(i));
      const int32_t number = UiDistrictNumber(wanted);
      // Keeps a number above the known count selectable, such as one passed to Set before the
      // counts have arrived.
      if (number > n)
        CtlDropListAddItem(list, TextEncodeParams(UI_DISTRICT_TEXT_NUMBER, uint32_t(TEXT_PARAM_NUMBER_1), uint32_t(number), 0u),
                           uint32_t(number));
      if (!SelectValue(list, number)) CtlDropListSelect(list, 0);
    }
    ApplyEnable();
  }

  static bool SelectValue(FrameId list, int32_t value) {
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i)
      if (int32_t(CtlDropListGetItemData(list, i)) == value) {
        CtlDropListSelect(list, int32_t(i));
        return true;
      }
    return false;
  }

  // The hidden list keeps its one item selected, so Selection still gets a language for the
  // international region. The layout is redone because a hidden list gives its width to the
  // others.
  void UpdateLanguageVisibility() {
    if (const FrameId list = Child(UI_DISTRICT_DLG_CHILD_LANGUAGES)) {
      FrameShow(list, SelectedRegion() != UI_DISTRICT_REGION_INTERNATIONAL ? 1 : 0);
      FrameUpdateLayout(m_frameId);
    }
  }

  void ApplyEnable() {
    // A list with fewer than two items offers no choice and is disabled, as with the single
    // language of region 1. A filled district list has at least any and district 1, so only a
    // pending request disables it.
    for (int32_t code : {UI_DISTRICT_DLG_CHILD_DISTRICTS, UI_DISTRICT_DLG_CHILD_LANGUAGES,
                         UI_DISTRICT_DLG_CHILD_REGIONS})
      if (const FrameId list = Child(code))
        FrameEnable(list, !m_waiting && CtlDropListGetCount(list) >= 2 ? 1 : 0);
  }

  int32_t m_map = UI_DISTRICT_MAP_NONE;
  bool m_waiting = false;
  bool m_loggedIncomplete = false;
  float m_widths[3] = {};
};

// Handles the class setup and the two messages meant for the dialog. Other ids return false and go
// on to the shared frame procedure.
bool DistrictDlg::OnFrameMsg(const FrameMsgHeader* hdr, void* param, void*, uintptr_t* result) {
  switch (hdr->msgId) {
    // Answered without looking up an instance, since it describes the class: it adds the popup
    // style and names UiCtlDlgProc as the base procedure.
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->styles |= DIALOG_STYLE_POPUP_CENTRED;
      *info->baseProc = UiCtlDlgProc;
      if (info->baseFlags) *info->baseFlags = 0;
      *result = 0;
      return true;
    }
    case UI_DISTRICT_DLG_MSG_SET:
      *result = 0;
      ASSERTMSG(param, "district");
      // A frame with no instance ignores the key, but the message still counts as handled.
      if (hdr->param && *hdr->param)
        UiCtlInstanceGet<DistrictDlg>(hdr)->Set(*static_cast<const UiDistrictKey*>(param));
      return true;
    case UI_MSG_DISTRICT_COUNTS:
      *result = 0;
      if (hdr->param && *hdr->param)
        UiCtlInstanceGet<DistrictDlg>(hdr)->OnCounts(static_cast<const uintptr_t*>(param));
      return true;
    default:
      return false;
  }
}

}  // namespace

uintptr_t UiCtlDistrictDlgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<DistrictDlg>(hdr, param, reply);
}
