// Profiles: INI-style stores of sections, keys and comma-separated value lists,
// filled from one or more text files (UTF-16 of either byte order or ANSI) and
// read with typed getters that fall back to defaults. Files are queued when
// added and parsed at the next query. Section and key names ignore ASCII case.
//
// Text format: "[name]" starts a section; "key = a, b, c" sets values; a ";" at
// the start of a line or after a blank starts a comment; a double quote switches
// quoting on and off (inside quotes "," ";" blanks and line breaks are text, CR
// is dropped); a key seen again overwrites its values from index 0 on.
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"
#include "base/rtl/types.h"

using HProfile = HandleRec*;
using HProfSectionEnum = HandleRec*;
using HProfKeyEnum = HandleRec*;

HProfile ProfileCreate();
// Queues the file; 0 when it cannot be opened, else 1.
int ProfileAddFile(HProfile profile, const wchar* path);
// Parses the queued files in the order added (every query does this first).
void ProfileParsePending(HProfile profile);
// Parses text that begins with U+FEFF (text without the mark is logged and
// dropped); chars is its length (the text need not be terminated; it ends at
// a U+0000 character).
void ProfileParseText(HProfile profile, const wchar* text, unsigned chars);

// The index-th value when it exists and is not empty, else the default.
const wchar* ProfileGetString(HProfile profile, const wchar* section, const wchar* key,
                              const wchar* defaultValue, unsigned index = 0);
int32_t ProfileGetInt(HProfile profile, const wchar* section, const wchar* key,
                      int32_t defaultValue, unsigned index = 0);
uint32_t ProfileGetUnsigned(HProfile profile, const wchar* section, const wchar* key,
                            uint32_t defaultValue, unsigned index = 0);
float ProfileGetFloat(HProfile profile, const wchar* section, const wchar* key,
                      float defaultValue, unsigned index = 0);
// The number of value slots of the key (0 when it does not exist).
unsigned ProfileGetValueCount(HProfile profile, const wchar* section, const wchar* key);

void ProfileSetString(HProfile profile, const wchar* section, const wchar* key,
                      const wchar* value, unsigned index = 0);
void ProfileSetUnsigned(HProfile profile, const wchar* section, const wchar* key, uint32_t number,
                        unsigned index = 0);

// Writes the whole profile (UTF-16 with the mark); 0 when the file cannot be
// opened, else 1. Values that would read back differently are quoted; the two
// characters no value can carry through a file (double quote and CR) are
// dropped with a log line.
int ProfileSave(HProfile profile, const wchar* path);
// The text ProfileSave writes, as UTF-16 little-endian bytes.
void ProfileSaveToBytes(HProfile profile, uint8_t** bytes, unsigned* size);

HProfSectionEnum ProfileEnumSections(HProfile profile);
const wchar* ProfileSectionEnumNext(HProfSectionEnum sectionEnum);
HProfKeyEnum ProfileEnumKeys(HProfile profile, const wchar* section);
const wchar* ProfileKeyEnumNext(HProfKeyEnum keyEnum);
