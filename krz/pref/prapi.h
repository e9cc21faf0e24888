// Preferences: every user setting of the client, in typed stores addressed by
// small ids with one constant definition table per kind. Each preference lives
// in one of three locations: the account (kept by the authentication server),
// the character (kept by the game server) and the local computer (a profile in
// content file 3 of the archive). A change arms a flush timer of its location;
// changes are announced as global frame messages.
//
// PrefInitialize runs on the main thread before the interactive context exists;
// every other entry runs on the interactive context's thread. No locks.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

enum : unsigned {
  PREF_LOCATION_ACCT = 0,
  PREF_LOCATION_CHAR = 1,
  PREF_LOCATION_LOCAL = 2,
  PREF_LOCATION_COUNT = 3,
};

constexpr unsigned PREF_ENUMS = 8;
constexpr unsigned PREF_FLAGS = 93;
constexpr unsigned PREF_STRINGS = 3;
constexpr unsigned PREF_VALUES = 41;
constexpr unsigned PREF_WINDOWS = 102;
constexpr unsigned PREF_KEYS = 117;
constexpr unsigned PREF_STRING_CHARS = 256;

// The UI notices, global frame messages with a PrefNotice parameter.
constexpr uint32_t PREF_MSG_ENUM = 0x1000013E;    // value: the stored index
constexpr uint32_t PREF_MSG_FLAG = 0x1000013F;    // value: the stored word
constexpr uint32_t PREF_MSG_VALUE = 0x10000140;   // value: the stored value
constexpr uint32_t PREF_MSG_WINDOW = 0x10000141;  // value: pointer to the PrefWindowPlacement

struct PrefNotice {
  uint32_t pref;
  uintptr_t value;
};

// Flag bits of a placement.
enum : uint32_t {
  PREF_WINDOW_VISIBLE = 1u << 0,
  PREF_WINDOW_DEFAULT = 1u << 1,
};

struct PrefWindowPlacement {
  uint32_t flags;
  float pos[4];
};

// The frame system's layout record.
struct PrefWindowLayout {
  uint32_t flags;
  float pos[4];
};

// --- definitions
using PrefStringFilterProc = const wchar* (*)(const wchar* text, unsigned chars, wchar* scratch);
using PrefClampProc = uint32_t (*)(unsigned pref, uint32_t value);
struct PrefValueMapping {
  uint32_t value;
  uint32_t code;
};
using PrefGetMappingProc = void (*)(unsigned pref, const PrefValueMapping** table, unsigned* count);

struct PrefEnumInfo {
  const char* name;
  unsigned count;
  const int32_t* values;
  unsigned key;
  unsigned location;
};
struct PrefFlagInfo {
  const char* name;  // null for flags not kept locally
  unsigned key;
  unsigned location;
};
constexpr unsigned PREF_STRING_CASE = 1;  // compared with regard to case
struct PrefStringInfo {
  const char* name;
  unsigned flags;
  PrefStringFilterProc filter;
  unsigned key;
  unsigned location;
};
constexpr unsigned PREF_VALUE_STRICT = 1;  // a caller's value must already be in range
struct PrefValueInfo {
  const char* name;
  unsigned flags;
  unsigned key;
  unsigned location;
  PrefClampProc clampProc;
  PrefGetMappingProc getMappingProc;
};
constexpr unsigned PREF_WINDOW_VISIBLE_BY_DEFAULT = 1;
struct PrefWindowInfo {
  const char* name;  // always null
  unsigned key;
  unsigned location;
  unsigned flags;
};

const PrefEnumInfo* PrefGetEnumInfo(unsigned pref);
const PrefFlagInfo* PrefGetFlagInfo(unsigned pref);
const PrefStringInfo* PrefGetStringInfo(unsigned pref);
const PrefValueInfo* PrefGetValueInfo(unsigned pref);
const PrefWindowInfo* PrefGetWindowInfo(unsigned pref);

// --- public getters (0, null or nothing before initialisation or out of range)
int32_t PrefGetEnum(unsigned pref);
uint32_t PrefGetFlag(unsigned pref);
const wchar* PrefGetString(unsigned pref);
uint32_t PrefGetValue(unsigned pref);
const uint32_t* PrefGetKeys();
void PrefGetWindow(unsigned pref, PrefWindowPlacement* placement);
bool PrefGetWindowVisible(unsigned pref);
bool PrefIsWindowDefault(unsigned pref);
unsigned PrefGetChatFilterLevel();

// --- public setters
void PrefSetEnum(unsigned pref, int32_t value);
void PrefSetFlag(unsigned pref, uint32_t value);
void PrefSetString(unsigned pref, const wchar* text);
void PrefSetValue(unsigned pref, uint32_t value);
void PrefSetKeys(unsigned count, const uint32_t* table);
void PrefSetWindow(unsigned pref, const PrefWindowPlacement& placement);
void PrefSetWindowVisible(unsigned pref, bool visible);
void PrefResetWindow(unsigned pref);
void PrefSetChatFilterLevel(unsigned level);
void PrefWindowSetFromLayout(unsigned pref, const PrefWindowLayout& layout,
                             PrefWindowPlacement* placement);
void PrefWindowToLayout(const PrefWindowPlacement& placement, PrefWindowLayout* layout);

// --- life cycle
void PrefInitialize();
void PrefShutdown();
void PrefResetAccount();

// --- hardware defaults
struct PrefHardwareDefaults {
  uint32_t reflections;
  uint32_t terrainQuality;
  uint32_t shadowQuality;
  uint32_t postProcess;
  uint32_t highQualityExtra;  // offered to the graphics options only
  uint32_t textureLod;
};
// The raw inputs: capability bits, video memory in bytes (64-bit), A and B.
struct PrefHardwareMetrics {
  uint32_t caps;
  uint64_t videoMemory;
  uint32_t a;
  uint32_t b;
};
void PrefComputeHardwareDefaults(const PrefHardwareMetrics& metrics, PrefHardwareDefaults* out);
// The hardware-dependent defaults: from the current device's metrics when
// fromDevice is set and a device exists, otherwise from adapter 0 with A = B = 1
// (how the local defaults are made at start-up, before the device exists).
void PrefGetHardwareDefaults(bool fromDevice, PrefHardwareDefaults* out);

// --- clamp procedures
uint32_t PrefClampValue(unsigned pref, uint32_t value);
uint32_t PrefClampLanguage(unsigned pref, uint32_t value);
uint32_t PrefClampLanguageAudio(unsigned pref, uint32_t value);

// --- flushing
constexpr uint32_t PREF_DELAY_MS[2] = {3000, 30000};  // by volatility
void PrefScheduleFlush(unsigned location, unsigned volatility);
struct EventInfo;
struct EventTimerInfo;
void PrefOnFlushTimer(const EventInfo* info, const EventTimerInfo* timer);
void PrefFlushLocation(unsigned location);
// Writes the local preferences to content file 3; false when the write failed
// (logged; the location still counts as written).
bool PrefWriteLocal();

// --- services other subsystems provide; tests swap them.
struct PrefServices {
  // Blob senders of the account and character locations.
  void (*sendAccount)(unsigned bytes, const uint8_t* data);
  void (*sendCharacter)(unsigned bytes, const uint8_t* data);
  uint32_t (*getAccountTerritory)();
  // Adapter 0's capability bits and video memory (by default through
  // GrDeviceGetAdapterInfo, no device needed): false with cleared outputs
  // when the driver cannot say.
  bool (*getAdapterInfo)(uint32_t* caps, uint64_t* videoMemory);
  // The current device's metrics 19, 25, 20 and 21; false without a device.
  bool (*getDeviceMetrics)(PrefHardwareMetrics* metrics);
  void (*setKeyRemapTable)(unsigned count, const uint32_t* table);
  void (*broadcast)(uint32_t msgId, const PrefNotice* notice);
  void (*timerAdd)(float seconds, uintptr_t location);
  void (*timerCancel)(uintptr_t location);
  bool (*isPlayback)();
};
PrefServices* PrefGetServices();

// --- internal store operations (defaults, local load, blob reader)
void PrefStoreEnumIndex(unsigned pref, unsigned index, bool flush);
void PrefStoreEnumValue(unsigned pref, int32_t value, bool flush);
void PrefStoreFlag(unsigned pref, uint32_t value, bool flush);
void PrefStoreString(unsigned pref, const wchar* text, bool flush);
void PrefStoreKeys(unsigned count, const uint32_t* table, bool flush);
void PrefStoreValue(unsigned pref, uint32_t value, bool flush);
void PrefStoreValueCode(unsigned pref, uint32_t code, bool flush);
uint32_t PrefGetValueCode(unsigned pref);
void PrefStoreWindow(unsigned pref, const PrefWindowPlacement& placement, bool flush);

// Iterators over one location in id order: start with *pref = ~0u.
bool PrefNextEnumInLocation(unsigned location, unsigned* pref, const PrefEnumInfo** info);
bool PrefNextFlagInLocation(unsigned location, unsigned* pref, const PrefFlagInfo** info);
bool PrefNextStringInLocation(unsigned location, unsigned* pref, const PrefStringInfo** info);
bool PrefNextValueInLocation(unsigned location, unsigned* pref, const PrefValueInfo** info);
bool PrefNextWindowInLocation(unsigned location, unsigned* pref, const PrefWindowInfo** info);
bool PrefFindFlagByKey(unsigned location, unsigned key, unsigned* pref, const PrefFlagInfo** info);
bool PrefFindValueByKey(unsigned location, unsigned key, unsigned* pref,
                        const PrefValueInfo** info);
bool PrefFindWindowByKey(unsigned location, unsigned key, unsigned* pref,
                         const PrefWindowInfo** info);

// Returns the module to its program-load state (tests).
void PrefTestReset();
