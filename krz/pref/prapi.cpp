// The preference stores, their getters and setters, the defaults, the local
// profile and the flush timers.
#include "krz/pref/prapi.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/os/ossysinfo.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frkeyremap.h"
#include "engine/gr/grdevice.h"
#include "krz/chat/chatlang.h"
#include "krz/const/constdata.h"
#include "krz/lang/langapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/param/param.h"
#include "krz/pref/prconst.h"
#include "krz/pref/prdata.h"

namespace {

// LoadLocal and PrefWriteLocal both turn this id into a path, so the file that is read at start is
// the one written later.
constexpr uint32_t kLocalFileId = 3;
constexpr wchar kSection[] = u"Prefs";

// One exception to the rule that a value is its own code. The key is the preference's key from
// s_valueInfo, not its index.
struct ValueCode {
  uint32_t key;
  uint32_t code;
};

// The single store behind every getter and setter here. The PrefStore functions change it, compare
// before writing and, when asked, arm a flush; the flush functions later write out one location at
// a time. Tables are indexed by preference number, with the static description of each slot in the
// matching info table.
struct State {
  bool initialized;
  uint32_t enums[PREF_ENUMS];  // index into the value table
  uint32_t flags[PREF_FLAGS];
  wchar strings[PREF_STRINGS][PREF_STRING_CHARS];
  uint32_t values[PREF_VALUES];
  PrefWindowPlacement windows[PREF_WINDOWS];
  uint32_t keys[PREF_KEYS];
  // Codes of mapped values that differ from their values, sorted by key.
  ValueCode valueCodes[PREF_VALUES];
  // Only the first valueCodeCount entries are valid. Each one belongs to a distinct key from
  // s_valueInfo, so PREF_VALUES slots are enough.
  unsigned valueCodeCount;
  // Flush state per location: the time the armed timer fires.
  uint32_t deadline[PREF_LOCATION_COUNT];
  // Bit n stands for location n, and deadline[n] has meaning only while that bit is set.
  uint32_t dirtyFlags;  // a flush timer is armed
};
State s;

// --- default services
void DefaultTimerProc(const EventInfo* info, const EventTimerInfo* timer);
void DefaultTimerAdd(float seconds, uintptr_t location) {
  EventTimerAdd(seconds, DefaultTimerProc, location);
}
// A timer is identified by its procedure together with the location, so cancelling one location
// leaves the timers of the others running.
void DefaultTimerCancel(uintptr_t location) { EventTimerCancel(DefaultTimerProc, location); }
void DefaultTimerProc(const EventInfo* info, const EventTimerInfo* timer) {
  PrefOnFlushTimer(info, timer);
}
bool DefaultIsPlayback() { return EventContextIsPlayback() != 0; }
void DefaultBroadcast(uint32_t msgId, const PrefNotice* notice) {
  FrameBroadcast(msgId, const_cast<PrefNotice*>(notice), nullptr);
}
uint32_t DefaultTerritory() { return uint32_t(GcApiGetAccountTerritory()); }
// Adapter 0 of the driver interface the graphics device will use. The query
// goes straight to the driver and needs no device, so it answers at start-up,
// before the interactive context creates one (a failure leaves zeros).
bool DefaultAdapterInfo(uint32_t* caps, uint64_t* videoMemory) {
  // The driver reports a 32-bit amount while the caller expects 64 bits, hence the local that is
  // widened afterwards.
  uint32_t memory = 0;
  const bool known =
      GrDeviceGetAdapterInfo(GrDeviceSelectInterface(), 0, 0, nullptr, caps, &memory);
  *videoMemory = memory;
  return known;
}
// The current device's metrics in its mode; false while there is no device.
bool DefaultDeviceMetrics(PrefHardwareMetrics* metrics) {
  *metrics = {};
  if (!GrDeviceExists()) return false;
  metrics->caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
  metrics->videoMemory = GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY);
  metrics->a = GrDeviceGetMetric(nullptr, GR_METRIC_FAMILY_A);
  metrics->b = GrDeviceGetMetric(nullptr, GR_METRIC_FAMILY_B);
  return true;
}
void DefaultKeyRemap(unsigned count, const uint32_t* table) { FrameSetKeyRemapTable(count, table); }
void DefaultSendAccount(unsigned bytes, const uint8_t* data) { PrefSendAccountBlob(bytes, data); }
// The character client replaces this at start-up; without it (programs and
// tests without characters) there is never a character to send for.
void DefaultSendCharacter(unsigned, const uint8_t*) {}

// The initialiser is positional, so the order must follow the fields of PrefServices.
constexpr PrefServices kDefaultServices = {
    DefaultSendAccount, DefaultSendCharacter, DefaultTerritory,  DefaultAdapterInfo,
    DefaultDeviceMetrics, DefaultKeyRemap,    DefaultBroadcast,  DefaultTimerAdd,
    DefaultTimerCancel, DefaultIsPlayback,
};
// Constant-initialised: other modules' static set-up may install their
// services before this file's dynamic initialisers run.
constinit PrefServices s_services = kDefaultServices;

// The notice lives in this stack frame. A receiver may use its address only until the broadcast
// returns and must copy what it wants to keep.
void Notify(uint32_t msgId, unsigned pref, uintptr_t value) {
  PrefNotice notice{pref, value};
  s_services.broadcast(msgId, &notice);
}

// ASCII name to system text.
void NameToText(const char* name, wchar* out, unsigned chars) {
  // At most chars - 1 characters are copied, so with the callers' 64 a name is cut after 63. The
  // terminator is written in any case, so chars must be at least 1.
  unsigned i = 0;
  for (; name[i] && i + 1 < chars; ++i) out[i] = wchar(uint8_t(name[i]));
  out[i] = 0;
}

// Position 0 and flags 3 or 2: bit 1 is set in both cases and only bit 0 depends on the window's
// table entry.
PrefWindowPlacement DefaultPlacement(unsigned pref) {
  PrefWindowPlacement p{};
  p.flags = (s_windowInfo[pref].flags & PREF_WINDOW_VISIBLE_BY_DEFAULT) ? 3u : 2u;
  return p;
}

// Coordinates are compared after rounding, so 10.2 and 10.4 count as equal. PrefStoreWindow then
// keeps the old position and neither notifies nor schedules a write.
bool PlacementEqual(const PrefWindowPlacement& a, const PrefWindowPlacement& b) {
  if (a.flags != b.flags) return false;
  for (int i = 0; i < 4; ++i)
    if (MathRound(a.pos[i]) != MathRound(b.pos[i])) return false;
  return true;
}

// Writes the placements directly: no notices go out and no flush is armed, unlike PrefResetWindow
// for a single window.
void ResetAllWindows() {
  for (unsigned i = 0; i < PREF_WINDOWS; ++i) s.windows[i] = DefaultPlacement(i);
}

// Without PREF_STRING_CASE a change of letter case alone counts as equal, and PrefStoreString then
// keeps the old spelling.
bool StringsEqual(unsigned pref, const wchar* a, const wchar* b) {
  if (s_stringInfo[pref].flags & PREF_STRING_CASE) return StrCmp(a, b, PREF_STRING_CHARS) == 0;
  return StrCmpI(a, b, PREF_STRING_CHARS) == 0;
}

// A value that is not in the preference's table gives index 0, so an unknown value selects the
// first choice instead of failing.
unsigned EnumIndexOf(unsigned pref, int32_t value) {
  const PrefEnumInfo& info = s_enumInfo[pref];
  ASSERT(info.count);
  for (unsigned i = 0; i < info.count; ++i)
    if (info.values[i] == value) return i;
  return 0;
}

void GetMapping(unsigned pref, const PrefValueMapping** table, unsigned* count) {
  const PrefValueInfo& info = s_valueInfo[pref];
  ASSERT(info.getMappingProc);
  info.getMappingProc(pref, table, count);
}

// Keeps the list sparse and sorted: an entry exists only while the code differs from the value.
// With keys 3, 7, 9, storing a code for key 8 stops at i = 2, moves one entry up and leaves 3, 7,
// 8, 9; storing a code equal to the value for key 7 moves the later entries down over it.
void SetValueCode(uint32_t key, uint32_t value, uint32_t code) {
  unsigned i = 0;
  while (i < s.valueCodeCount && s.valueCodes[i].key < key) ++i;
  bool present = i < s.valueCodeCount && s.valueCodes[i].key == key;
  if (code == value) {
    if (present) {
      std::memmove(&s.valueCodes[i], &s.valueCodes[i + 1],
                   (s.valueCodeCount - i - 1) * sizeof(ValueCode));
      --s.valueCodeCount;
    }
    return;
  }
  if (!present) {
    std::memmove(&s.valueCodes[i + 1], &s.valueCodes[i],
                 (s.valueCodeCount - i) * sizeof(ValueCode));
    ++s.valueCodeCount;
  }
  s.valueCodes[i] = {key, code};
}

void SetAccountDefaults() {
  wchar scratch[PREF_STRING_CHARS];
  const wchar empty[1] = {0};
  const PrefStringInfo& slot = s_stringInfo[1];
  // PrefStoreString runs the same filter again, so the filter must accept its own output.
  PrefStoreString(1, slot.filter ? slot.filter(empty, PREF_STRING_CHARS, scratch) : empty, false);
  for (unsigned i = 0; i < PREF_FLAGS; ++i) {
    // A negative default means the flag has none. It keeps its present value, also when
    // PrefResetAccount runs this a second time.
    if (s_flagInfo[i].location != PREF_LOCATION_ACCT || s_flagDefault[i] < 0) continue;
    PrefStoreFlag(i, uint32_t(s_flagDefault[i]), false);
  }
  // These values are limited to the entries of a mapping table, and the first entry serves as the
  // default. An empty table is not allowed.
  for (unsigned pref : {0u, 16u, 17u, 18u}) {
    const PrefValueMapping* table = nullptr;
    unsigned count = 0;
    GetMapping(pref, &table, &count);
    ASSERT(table && count);
    PrefStoreValue(pref, table[0].value, false);
  }
  PrefStoreValue(40, 0, false);
  PrefStoreKeys(PREF_KEYS, ConstKeyGetDefaults(), false);
}

// Touches only the flags named here. Window placements are reset separately by ResetAllWindows.
void SetCharacterDefaults() {
  for (unsigned pref : {11u, 12u, 13u, 14u, 15u, 16u, 48u}) PrefStoreFlag(pref, 1, false);
  PrefStoreFlag(49, 0, false);
}

// The name must exist in the table; a miss is a programming error and ends in the assertion. The
// same holds for the flag and enum lookups below.
unsigned ValueByName(const char* name) {
  for (unsigned i = 0; i < PREF_VALUES; ++i)
    if (std::strcmp(s_valueInfo[i].name, name) == 0) return i;
  ASSERT(!"value name");
}
unsigned FlagByName(const char* name) {
  // Flag slots may have no name, so the pointer is tested before the comparison.
  for (unsigned i = 0; i < PREF_FLAGS; ++i)
    if (s_flagInfo[i].name && std::strcmp(s_flagInfo[i].name, name) == 0) return i;
  ASSERT(!"flag name");
}
unsigned EnumByName(const char* name) {
  for (unsigned i = 0; i < PREF_ENUMS; ++i)
    if (std::strcmp(s_enumInfo[i].name, name) == 0) return i;
  ASSERT(!"enum name");
}

// Every store passes false for flush, so setting defaults never schedules a write over the saved
// file, which PrefInitialize loads only afterwards.
void SetLocalDefaults() {
  uint32_t language = OsGetUserLanguage();
  PrefStoreValue(ValueByName("Language"), language, false);
  PrefStoreValue(ValueByName("LanguageAudio"), language, false);
  PrefStoreFlag(FlagByName("LanguageAudioMatchText"), 1, false);
  PrefHardwareDefaults hw;
  // False selects adapter 0 with both family numbers taken as 1. With 256 MB and the capability
  // bits 0x100, 0x8000 and 0x800000 present this gives reflections 2, terrain 3, shadows 2,
  // post-processing 1 and texture level 0.
  PrefGetHardwareDefaults(false, &hw);
  PrefStoreEnumValue(EnumByName("Reflections"), int32_t(hw.reflections), false);
  PrefStoreEnumValue(EnumByName("TerrainQuality"), int32_t(hw.terrainQuality), false);
  PrefStoreEnumValue(EnumByName("ShadowQuality"), int32_t(hw.shadowQuality), false);
  PrefStoreFlag(FlagByName("PostProcess"), hw.postProcess, false);
  PrefStoreValue(ValueByName("TextureLod"), hw.textureLod, false);

  // Rows are found by name, so they do not depend on the numbering of the preferences. A value
  // with a clamp procedure still passes through it, so a default outside the allowed range would
  // be replaced on store.
  static const struct {
    const char* name;
    int32_t value;
  } kValues[] = {
      {"FullscreenGamma", 0},  {"Refresh", 0},        {"ScreenSizeX", 1024},
      {"ScreenSizeY", 768},    {"WindowPosX", 0},     {"WindowPosY", 0},
      {"WindowSizeX", 1024},   {"WindowSizeY", 768},  {"ScreenBorderless", 2},
      {"VolMaster", 100},      {"VolBackground", 75}, {"VolEffect", 75},
      {"VolMusic", 75},        {"VolDialog", 75},     {"VolUi", 75},
      {"CameraFov", 75},       {"CameraRotationSpeed", 100},
      {"FloaterScale", 50},    {"InventoryBag", 1},   {"ChatTab", 0},
      {"ChatState", 0},        {"SoundQuality", 2},   {"SealedSeed", 0},
      {"SealedCount", 0},      {"TexFilterMode", 0},
  };
  static const struct {
    const char* name;
    uint32_t value;
  } kFlags[] = {
      {"VerticalSync", 1},      {"NoLod", 0},
      {"WindowedFullscreen", 0}, {"Windowed", 1},
      {"SoundEax", 0},          {"SoundGlobalFocus", 0},
      {"SoundHardware3d", 0},   {"SoundOptimizeStereo", 0},
      {"WarnOnUrlLaunchGeneric", 1}, {"WarnOnUrlLaunchWiki", 1},
      {"MarketplaceDelistWarning", 1}, {"MarketplaceOverdraftWarning", 1},
      {"PlayerResolution", 0},  {"EmailAddress", 1},
      {"SealedC0", 1}, {"SealedC1", 1}, {"SealedC2", 1}, {"SealedC3", 1}, {"SealedC4", 1},
  };
  static const struct {
    const char* name;
    int32_t value;
  } kEnums[] = {{"MultiSample", 0}, {"ShaderQuality", 3}, {"UiScale", 0}, {"FpsLimit", 0}};
  for (const auto& e : kEnums) PrefStoreEnumValue(EnumByName(e.name), e.value, false);
  for (const auto& f : kFlags) PrefStoreFlag(FlagByName(f.name), f.value, false);
  for (const auto& v : kValues) PrefStoreValue(ValueByName(v.name), uint32_t(v.value), false);
  PrefStoreValue(3, 18, false);
  PrefStoreValue(5, 18, false);
  PrefStoreValue(4, 7, false);
  PrefStoreValue(6, 7, false);
}

// Overlays the saved file on the values already in the store. Each read passes the current value
// as its fallback, so a key missing from the file leaves that preference at its default. Nothing
// is flushed, since the data has just come from the file.
void LoadLocal() {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kLocalFileId, path);
  HProfile profile = ProfileCreate();
  // Without a readable file the defaults stand, and only the handle has to be released.
  if (!ProfileAddFile(profile, path)) {
    HandleClose(profile);
    return;
  }
  wchar name[64];
  for (auto [i, info] = std::pair<unsigned, const PrefFlagInfo*>{~0u, nullptr};
       PrefNextFlagInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    PrefStoreFlag(i, ProfileGetUnsigned(profile, kSection, name, s.flags[i]), false);
  }
  for (auto [i, info] = std::pair<unsigned, const PrefEnumInfo*>{~0u, nullptr};
       PrefNextEnumInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    // Enums are saved as table indexes, not values. Reordering a preference's value table
    // therefore changes the meaning of files that already exist.
    uint32_t index = ProfileGetUnsigned(profile, kSection, name, s.enums[i]);
    if (index >= info->count) {
      // An edited or damaged profile: keep the current value.
      LogMsgA(2, "Pref: enum index out of range in the local profile (pref: %u, index: %u)", i,
              index);
      continue;
    }
    PrefStoreEnumIndex(i, index, false);
  }
  for (auto [i, info] = std::pair<unsigned, const PrefValueInfo*>{~0u, nullptr};
       PrefNextValueInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    // The number read is treated as a code, so the fallback has to be a code as well; a missing
    // key then maps back to the current value.
    PrefStoreValueCode(i, ProfileGetUnsigned(profile, kSection, name, PrefGetValueCode(i)), false);
  }
  for (auto [i, info] = std::pair<unsigned, const PrefStringInfo*>{~0u, nullptr};
       PrefNextStringInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    PrefStoreString(i, ProfileGetString(profile, kSection, name, s.strings[i]), false);
  }
  HandleClose(profile);
}

template <typename Info>
bool NextIn(const Info* table, unsigned count, unsigned location, unsigned* pref,
            const Info** info) {
  // Starting from ~0u, the unsigned addition wraps to 0, which is how callers begin an
  // enumeration. At the end *pref becomes count and *info keeps its last value.
  for (unsigned i = *pref + 1; i < count; ++i) {
    if (table[i].location != location) continue;
    *pref = i;
    *info = &table[i];
    return true;
  }
  *pref = count;
  return false;
}

// Keys are looked up within one location, and the first match wins. On a miss both outputs stay
// untouched; info may be null here, unlike in NextIn.
template <typename Info>
bool FindByKey(const Info* table, unsigned count, unsigned location, unsigned key,
               unsigned* pref, const Info** info) {
  for (unsigned i = 0; i < count; ++i) {
    if (table[i].location != location || table[i].key != key) continue;
    *pref = i;
    if (info) *info = &table[i];
    return true;
  }
  return false;
}

// Clears the bookkeeping only. A timer that is still armed has to be cancelled separately, as
// PrefResetAccount does.
void ClearFlushState(unsigned location) {
  s.dirtyFlags &= ~(1u << location);
  s.deadline[location] = 0;
}

}  // namespace

// Returns the live table, so a caller can replace single services in place, and the change applies
// from the next call.
PrefServices* PrefGetServices() { return &s_services; }

// The info getters answer null for an index out of range, whereas the value getters below assert.
const PrefEnumInfo* PrefGetEnumInfo(unsigned pref) { return pref < PREF_ENUMS ? &s_enumInfo[pref] : nullptr; }
const PrefFlagInfo* PrefGetFlagInfo(unsigned pref) { return pref < PREF_FLAGS ? &s_flagInfo[pref] : nullptr; }
const PrefStringInfo* PrefGetStringInfo(unsigned pref) {
  return pref < PREF_STRINGS ? &s_stringInfo[pref] : nullptr;
}
const PrefValueInfo* PrefGetValueInfo(unsigned pref) { return pref < PREF_VALUES ? &s_valueInfo[pref] : nullptr; }
const PrefWindowInfo* PrefGetWindowInfo(unsigned pref) {
  return pref < PREF_WINDOWS ? &s_windowInfo[pref] : nullptr;
}

// --- getters
int32_t PrefGetEnum(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_ENUMS);
  return s_enumInfo[pref].values[s.enums[pref]];
}
uint32_t PrefGetFlag(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_FLAGS);
  return s.flags[pref];
}
// Points into the store itself. A later store to the same preference changes the text under the
// holder, so copy it if it must last. PrefGetKeys behaves the same way.
const wchar* PrefGetString(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_STRINGS);
  return s.strings[pref];
}
uint32_t PrefGetValue(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_VALUES);
  return s.values[pref];
}
const uint32_t* PrefGetKeys() {
  ASSERT(s.initialized);
  return s.keys;
}
void PrefGetWindow(unsigned pref, PrefWindowPlacement* placement) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_WINDOWS);
  *placement = s.windows[pref];
}
bool PrefGetWindowVisible(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_WINDOWS);
  return (s.windows[pref].flags & PREF_WINDOW_VISIBLE) != 0;
}
bool PrefIsWindowDefault(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_WINDOWS);
  return PlacementEqual(s.windows[pref], DefaultPlacement(pref));
}
// Territories 5 and 6 always give level 3, whatever the flags say. Elsewhere flag 2 gives level 2,
// flag 3 gives 0 and neither gives 1; if both are set, flag 2 wins.
unsigned PrefGetChatFilterLevel() {
  uint32_t territory = s_services.getAccountTerritory();
  if (territory == 5 || territory == 6) return 3;
  if (PrefGetFlag(2)) return 2;
  if (PrefGetFlag(3)) return 0;
  return 1;
}

// --- setters
void PrefSetEnum(unsigned pref, int32_t value) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_ENUMS);
  PrefStoreEnumValue(pref, value, true);
}
void PrefSetFlag(unsigned pref, uint32_t value) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_FLAGS);
  PrefStoreFlag(pref, value, true);
}
void PrefSetString(unsigned pref, const wchar* text) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_STRINGS);
  ASSERT(text);
  PrefStoreString(pref, text, true);
}
void PrefSetValue(unsigned pref, uint32_t value) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_VALUES);
  const PrefValueInfo& info = s_valueInfo[pref];
  // For a strict value an out-of-range argument is a caller's error, logged with its numbers
  // before the assertion. Other values are clamped silently in PrefStoreValue.
  if (info.flags & PREF_VALUE_STRICT) {
    ASSERT(info.clampProc);
    uint32_t clampedValue = info.clampProc(pref, value);
    uint32_t clientValue = value;
    if (clampedValue != clientValue) {
      LogMsgA(2, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref,
              clientValue, clampedValue);
      ASSERT(clampedValue == clientValue);
    }
  }
  PrefStoreValue(pref, value, true);
  // PrefStoreValue sends no notice, so loading and defaults stay silent for values and the notice
  // is sent here. It goes out even when nothing changed and carries the stored, clamped number.
  Notify(PREF_MSG_VALUE, pref, s.values[pref]);
}
void PrefSetKeys(unsigned count, const uint32_t* table) {
  ASSERT(s.initialized);
  ASSERT(count == PREF_KEYS);
  PrefStoreKeys(count, table, true);
}
void PrefSetWindow(unsigned pref, const PrefWindowPlacement& placement) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_WINDOWS);
  PrefStoreWindow(pref, placement, true);
}
void PrefSetWindowVisible(unsigned pref, bool visible) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_WINDOWS);
  // Works on a copy: changing the store directly would make PrefStoreWindow find no difference and
  // skip both the notice and the flush.
  PrefWindowPlacement p = s.windows[pref];
  if (visible)
    p.flags |= PREF_WINDOW_VISIBLE;
  else
    p.flags &= ~PREF_WINDOW_VISIBLE;
  PrefStoreWindow(pref, p, true);
}
void PrefResetWindow(unsigned pref) {
  ASSERT(s.initialized);
  ASSERT(pref < PREF_WINDOWS);
  PrefStoreWindow(pref, DefaultPlacement(pref), true);
}
// Level 2 sets flag 2, level 0 sets flag 3, and any other level clears both. A level 3 passed here
// is therefore read back as 1 outside territories 5 and 6.
void PrefSetChatFilterLevel(unsigned level) {
  PrefSetFlag(2, level == 2);
  PrefSetFlag(3, level == 0);
}

// Layout bit n ↔ placement bit: 0↔1, 1↔2, 2↔5, 3↔4, 4↔3. Numbers: 1st↔1st,
// 2nd↔4th, 3rd↔3rd, 4th↔2nd.
namespace {
// For example, layout flags 0x5 (bits 0 and 2) become placement bits 1 and 5, which is 0x22.
// Placement bit 0 has no counterpart in the layout.
constexpr unsigned kLayoutToPlacementBit[5] = {1, 2, 5, 4, 3};
// Layout numbers 10, 20, 30, 40 are stored as 10, 40, 30, 20. The table is its own inverse, but
// both directions index the placement side through it.
constexpr unsigned kLayoutToPlacementPos[4] = {0, 3, 2, 1};
}  // namespace
// Begins with the stored placement so that bits without a layout counterpart survive. The result
// is only handed back; the caller has to store it.
void PrefWindowSetFromLayout(unsigned pref, const PrefWindowLayout& layout,
                             PrefWindowPlacement* placement) {
  ASSERT(placement);
  ASSERT(pref < PREF_WINDOWS);
  *placement = s.windows[pref];
  for (unsigned bit = 0; bit < 5; ++bit) {
    uint32_t mask = 1u << kLayoutToPlacementBit[bit];
    if (layout.flags & (1u << bit))
      placement->flags |= mask;
    else
      placement->flags &= ~mask;
  }
  for (unsigned i = 0; i < 4; ++i) placement->pos[kLayoutToPlacementPos[i]] = layout.pos[i];
}
// Placement bits outside the table are dropped, so converting back needs the stored window as its
// base.
void PrefWindowToLayout(const PrefWindowPlacement& placement, PrefWindowLayout* layout) {
  ASSERT(layout);
  *layout = {};
  for (unsigned bit = 0; bit < 5; ++bit)
    if (placement.flags & (1u << kLayoutToPlacementBit[bit])) layout->flags |= 1u << bit;
  for (unsigned i = 0; i < 4; ++i) layout->pos[i] = placement.pos[kLayoutToPlacementPos[i]];
}

// --- store operations
void PrefStoreEnumIndex(unsigned pref, unsigned index, bool flush) {
  ASSERT(pref < PREF_ENUMS);
  ASSERT(index < s_enumInfo[pref].count);
  if (s.enums[pref] == index) return;
  s.enums[pref] = index;
  if (flush) PrefScheduleFlush(s_enumInfo[pref].location, 0);
  // The notice carries the table index, not the value that PrefGetEnum returns.
  Notify(PREF_MSG_ENUM, pref, index);
}
void PrefStoreEnumValue(unsigned pref, int32_t value, bool flush) {
  ASSERT(pref < PREF_ENUMS);
  PrefStoreEnumIndex(pref, EnumIndexOf(pref, value), flush);
}
void PrefStoreFlag(unsigned pref, uint32_t value, bool flush) {
  ASSERT(pref < PREF_FLAGS);
  // Only the change between zero and non-zero counts. Storing 5 over 1 leaves 1 in place and sends
  // no notice.
  if ((s.flags[pref] != 0) == (value != 0)) return;
  s.flags[pref] = value;
  if (flush) PrefScheduleFlush(s_flagInfo[pref].location, 0);
  Notify(PREF_MSG_FLAG, pref, value);
}
void PrefStoreString(unsigned pref, const wchar* text, bool flush) {
  ASSERT(pref < PREF_STRINGS);
  wchar scratch[PREF_STRING_CHARS];
  const PrefStringInfo& info = s_stringInfo[pref];
  // The filter may return text held in scratch, so scratch must live until the copy below.
  // Comparison uses the filtered text, and strings send no notice.
  if (info.filter) text = info.filter(text, PREF_STRING_CHARS, scratch);
  if (StringsEqual(pref, s.strings[pref], text)) return;
  StrCopy(s.strings[pref], text, PREF_STRING_CHARS);
  if (flush) PrefScheduleFlush(info.location, 0);
}
void PrefStoreKeys(unsigned count, const uint32_t* table, bool flush) {
  ASSERT(count == PREF_KEYS);
  if (std::memcmp(s.keys, table, sizeof(s.keys)) == 0) return;
  std::memcpy(s.keys, table, sizeof(s.keys));
  if (flush) PrefScheduleFlush(PREF_LOCATION_ACCT, 0);
  // The remap table follows each change at once; the flush only concerns saving it.
  s_services.setKeyRemapTable(PREF_KEYS, s.keys);
}
void PrefStoreValue(unsigned pref, uint32_t value, bool flush) {
  ASSERT(pref < PREF_VALUES);
  const PrefValueInfo& info = s_valueInfo[pref];
  // Clamping comes before the comparison, so an out-of-range number that clamps to the current
  // value changes nothing.
  if (info.clampProc) value = info.clampProc(pref, value);
  // Before initialisation an equal value must still go through. The zeroed store already holds 0,
  // and returning early for a default of 0 would leave its mapping code unrecorded.
  if (s.values[pref] == value && s.initialized) return;
  s.values[pref] = value;
  if (info.getMappingProc) {
    const PrefValueMapping* table = nullptr;
    unsigned count = 0;
    GetMapping(pref, &table, &count);
    ASSERT(table);
    ASSERT(count);
    const PrefValueMapping* mappingPtr = table;
    const PrefValueMapping* mappingTerm = table + count;
    while (mappingPtr != mappingTerm && mappingPtr->value != value) ++mappingPtr;
    // After clamping, a mapped value must appear in its table, because otherwise there is no code
    // to record for it.
    ASSERT(mappingPtr != mappingTerm);
    SetValueCode(info.key, value, mappingPtr->code);
  }
  if (flush) PrefScheduleFlush(info.location, 0);
}
// Translates a saved code to its value and stores that. A code the table does not list falls back
// to the first entry; a code listed twice takes the earlier one. Unmapped preferences use the
// number unchanged.
void PrefStoreValueCode(unsigned pref, uint32_t code, bool flush) {
  ASSERT(pref < PREF_VALUES);
  const PrefValueInfo& info = s_valueInfo[pref];
  uint32_t value = code;
  if (info.getMappingProc) {
    const PrefValueMapping* table = nullptr;
    unsigned count = 0;
    GetMapping(pref, &table, &count);
    ASSERT(table);
    ASSERT(count);
    value = table[0].value;
    for (unsigned i = 0; i < count; ++i)
      if (table[i].code == code) {
        value = table[i].value;
        break;
      }
  }
  PrefStoreValue(pref, value, flush);
}
uint32_t PrefGetValueCode(unsigned pref) {
  ASSERT(pref < PREF_VALUES);
  uint32_t key = s_valueInfo[pref].key;
  for (unsigned i = 0; i < s.valueCodeCount; ++i)
    if (s.valueCodes[i].key == key) return s.valueCodes[i].code;
  // No entry means that code and value are the same, as SetValueCode keeps only the differences.
  return s.values[pref];
}
void PrefStoreWindow(unsigned pref, const PrefWindowPlacement& placement, bool flush) {
  ASSERT(pref < PREF_WINDOWS);
  if (PlacementEqual(s.windows[pref], placement)) return;
  s.windows[pref] = placement;
  // Windows pass volatility 1 where the other stores pass 0, so their delay comes from the second
  // entry of PREF_DELAY_MS.
  if (flush) PrefScheduleFlush(s_windowInfo[pref].location, 1);
  // The notice carries the address of the stored placement, not a copy, so it shows later changes
  // too.
  Notify(PREF_MSG_WINDOW, pref, uintptr_t(&s.windows[pref]));
}

bool PrefNextEnumInLocation(unsigned location, unsigned* pref, const PrefEnumInfo** info) {
  return NextIn(s_enumInfo, PREF_ENUMS, location, pref, info);
}
bool PrefNextFlagInLocation(unsigned location, unsigned* pref, const PrefFlagInfo** info) {
  return NextIn(s_flagInfo, PREF_FLAGS, location, pref, info);
}
bool PrefNextStringInLocation(unsigned location, unsigned* pref, const PrefStringInfo** info) {
  return NextIn(s_stringInfo, PREF_STRINGS, location, pref, info);
}
bool PrefNextValueInLocation(unsigned location, unsigned* pref, const PrefValueInfo** info) {
  return NextIn(s_valueInfo, PREF_VALUES, location, pref, info);
}
bool PrefNextWindowInLocation(unsigned location, unsigned* pref, const PrefWindowInfo** info) {
  return NextIn(s_windowInfo, PREF_WINDOWS, location, pref, info);
}
bool PrefFindFlagByKey(unsigned location, unsigned key, unsigned* pref, const PrefFlagInfo** info) {
  return FindByKey(s_flagInfo, PREF_FLAGS, location, key, pref, info);
}
bool PrefFindValueByKey(unsigned location, unsigned key, unsigned* pref,
                        const PrefValueInfo** info) {
  return FindByKey(s_valueInfo, PREF_VALUES, location, key, pref, info);
}
bool PrefFindWindowByKey(unsigned location, unsigned key, unsigned* pref,
                         const PrefWindowInfo** info) {
  return FindByKey(s_windowInfo, PREF_WINDOWS, location, key, pref, info);
}

// --- clamps
uint32_t PrefClampValue(unsigned pref, uint32_t value) {
  ASSERT(pref < PREF_VALUES);
  const PrefValueRange& r = s_valueRange[pref];
  // Out of range on either side gives the minimum, not the nearest bound: with a range of 20 to
  // 100, 150 becomes 20.
  if (value < r.min || value > r.max) return r.min;
  return value;
}
uint32_t PrefClampLanguage(unsigned, uint32_t value) {
  // Accepts 0 to 10 and 17; anything else is replaced by the system's language. That answer may
  // itself be unsupported, so the check below still applies and falls back to 0.
  if (value != 17 && value > 10) value = OsGetUserLanguage();
  if (!ChatIsLanguageSupported(value)) value = 0;
  return value;
}
uint32_t PrefClampLanguageAudio(unsigned, uint32_t value) {
  if (LangIsValid(value)) return value;
  return LangSanitizeAudio(OsGetUserLanguage());
}

// --- hardware defaults
void PrefComputeHardwareDefaults(const PrefHardwareMetrics& m, PrefHardwareDefaults* out) {
  // Rounds to the nearest megabyte by adding half of one before the shift: 31.5 MB becomes 32 and
  // so reaches the 32 MB thresholds below.
  uint64_t mb = (m.videoMemory + 0x80000) >> 20;
  bool h = (m.caps & 0x100) != 0;
  bool hq = (m.caps & 0x8000) && (m.caps & 0x800000);
  // The signed view makes very large unsigned metrics negative, which places them in the lowest
  // class.
  int32_t a = int32_t(m.a), b = int32_t(m.b);
  *out = {};
  if (h && mb >= 32) out->reflections = b < 1 ? 1 : (b == 1 ? 2 : 3);
  out->terrainQuality = 1;
  if (mb >= 16 && h && (a != 0 || b != 0))
    out->terrainQuality = (mb > 32 && (m.caps & 0x8000)) ? 3 : 2;
  out->shadowQuality = (mb > 32 && b >= 1) ? 2 : 1;
  out->postProcess = (hq && mb >= 64 && a >= 1) ? 1 : 0;
  out->highQualityExtra = (hq && a >= 2) ? 1 : 0;
  // A larger number goes with less memory: up to 8 MB gives 2, 9 to 16 gives 1 and anything above
  // gives 0.
  out->textureLod = mb <= 8 ? 2 : (mb <= 16 ? 1 : 0);
}
void PrefGetHardwareDefaults(bool fromDevice, PrefHardwareDefaults* out) {
  PrefHardwareMetrics m{};
  // Asked for the device's values while there is none (the start routine
  // computes the local defaults before the device exists), adapter 0 answers.
  if (!fromDevice || !s_services.getDeviceMetrics(&m)) {
    m = {};
    if (!s_services.getAdapterInfo(&m.caps, &m.videoMemory)) {
      m.caps = 0;
      m.videoMemory = 0;
    }
    // The adapter query returns no family numbers, so 1 is assumed. Reflections then reach at most
    // 2, and highQualityExtra, which needs 2, stays 0.
    m.a = m.b = 1;
  }
  PrefComputeHardwareDefaults(m, out);
}

// --- flushing
void PrefScheduleFlush(unsigned location, unsigned volatility) {
  ASSERT(location < PREF_LOCATION_COUNT);
  // During playback nothing is scheduled, so recorded changes do not reach the server or the local
  // file through a flush.
  if (s_services.isPlayback()) return;
  ASSERT(volatility < 2);
  uint32_t now = TimeGetMs();
  uint32_t target = now + PREF_DELAY_MS[volatility];
  uint32_t bit = 1u << location;
  // One deadline per location: a change brings the write forward, never back.
  if ((s.dirtyFlags & bit) && TimeDiff(target, s.deadline[location]) >= 0) return;
  // Cancelling first keeps a single timer per location when the deadline moves forward.
  s_services.timerCancel(location);
  s_services.timerAdd(float(PREF_DELAY_MS[volatility]) / 1000.0f, location);
  s.deadline[location] = target;
  s.dirtyFlags |= bit;
}

void PrefFlushLocation(unsigned location) {
  // Makes the call harmless when nothing is pending, so a location is written only after a
  // scheduled change.
  if (!(s.dirtyFlags & (1u << location))) return;
  switch (location) {
    case PREF_LOCATION_ACCT:
    case PREF_LOCATION_CHAR: {
      uint8_t blob[PREF_BLOB_MAX];
      // The blob is built from the store at this moment, so several changes made since the timer
      // was armed go out together.
      unsigned bytes = PrefWriteData(location, blob, sizeof(blob));
      if (location == PREF_LOCATION_ACCT)
        s_services.sendAccount(bytes, blob);
      else
        s_services.sendCharacter(bytes, blob);
      break;
    }
    case PREF_LOCATION_LOCAL:
      PrefWriteLocal();
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'location'");
  }
  ClearFlushState(location);
}

void PrefOnFlushTimer(const EventInfo*, const EventTimerInfo* timer) {
  ASSERT(s.dirtyFlags != 0);
  // The parameter is the location that was given to timerAdd in PrefScheduleFlush.
  unsigned location = unsigned(timer->param);
  ASSERTMSG(location < PREF_LOCATION_COUNT, "No valid case for switch variable 'location'");
  PrefFlushLocation(location);
}

// Fills a new profile with all local preferences and saves it, without reading the old file first.
// The loops mirror LoadLocal, and names and number formats have to agree between the two.
bool PrefWriteLocal() {
  HProfile profile = ProfileCreate();
  wchar name[64];
  for (auto [i, info] = std::pair<unsigned, const PrefFlagInfo*>{~0u, nullptr};
       PrefNextFlagInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    // The store may hold any non-zero number for a set flag; the file gets 1.
    ProfileSetUnsigned(profile, kSection, name, s.flags[i] ? 1 : 0);
  }
  for (auto [i, info] = std::pair<unsigned, const PrefEnumInfo*>{~0u, nullptr};
       PrefNextEnumInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    ProfileSetUnsigned(profile, kSection, name, s.enums[i]);
  }
  for (auto [i, info] = std::pair<unsigned, const PrefValueInfo*>{~0u, nullptr};
       PrefNextValueInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    ProfileSetUnsigned(profile, kSection, name, s.values[i]);
  }
  for (auto [i, info] = std::pair<unsigned, const PrefStringInfo*>{~0u, nullptr};
       PrefNextStringInLocation(PREF_LOCATION_LOCAL, &i, &info);) {
    NameToText(info->name, name, 64);
    ProfileSetString(profile, kSection, name, s.strings[i]);
  }
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(kLocalFileId, path);
  bool ok = ProfileSave(profile, path) != 0;
  // The handle is closed before the result is examined, so success and failure release it alike.
  HandleClose(profile);
  if (!ok) LogMsgA(2, "Failed to write preferences file to archive.");
  return ok;
}

// --- life cycle
void PrefInitialize() {
  if (s.initialized) return;
  for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
    ClearFlushState(location);
  ResetAllWindows();
  SetAccountDefaults();
  SetCharacterDefaults();
  SetLocalDefaults();
  // Set only after the defaults, since PrefStoreValue skips equal values once this is true. The
  // public getters and setters assert on it.
  s.initialized = true;
  // The reset parameter skips the saved file, leaving the local preferences at their defaults for
  // this run.
  if (!ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL)) LoadLocal();
}

// Writes the local file early if a change is still waiting for its timer. Pending account and
// character changes are not sent from here.
void PrefShutdown() {
  if (!s.initialized) return;
  if (!(s.dirtyFlags & (1u << PREF_LOCATION_LOCAL))) return;
  if (s_services.isPlayback()) return;
  PrefWriteLocal();
  ClearFlushState(PREF_LOCATION_LOCAL);
}

// Returns account and character preferences to their defaults. Pending flushes are dropped first,
// so changes made under the previous account are not sent afterwards. Local flags, enums and
// values stay, but the placements of all windows are reset.
void PrefResetAccount() {
  ASSERT(s.initialized);
  for (unsigned location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
    ClearFlushState(location);
    s_services.timerCancel(location);
  }
  ResetAllWindows();
  SetAccountDefaults();
  SetCharacterDefaults();
}

void PrefApplyAccountData(unsigned bytes, const uint8_t* data) {
  // Data of zero length must come with a null pointer.
  ASSERT(bytes || !data);
  PrefReadData(PREF_LOCATION_ACCT, bytes, data);
  // Passes the key table on unconditionally once the data is read, whether or not the keys
  // changed.
  s_services.setKeyRemapTable(PREF_KEYS, s.keys);
}

void PrefApplyCharacterData(unsigned bytes, const uint8_t* data) {
  ASSERT(bytes || !data);
  constexpr unsigned kCharWindow = 93;
  // Window 93 is hidden before the character's data is read, so it does not stay open from the
  // previous character. The change is announced but not scheduled for saving.
  if (s.windows[kCharWindow].flags & PREF_WINDOW_VISIBLE) {
    s.windows[kCharWindow].flags &= ~PREF_WINDOW_VISIBLE;
    Notify(PREF_MSG_WINDOW, kCharWindow, uintptr_t(&s.windows[kCharWindow]));
  }
  PrefReadData(PREF_LOCATION_CHAR, bytes, data);
}

// Returns the store to its uninitialised state and drops installed services. Timers are not
// cancelled, and PrefInitialize has to run again before the getters may be used.
void PrefTestReset() {
  s = State{};
  s_services = kDefaultServices;
}
