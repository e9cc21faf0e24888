// The registry's store file, parsed and written (osreg.cpp does the locking and
// file handling). The file is UTF-8 text a user may edit:
//
//   ; Zentharo registry 1
//   ["Software\\Zentharo"]
//   "InstallPath"=1:"\\opt\\Zentharo"
//   "Chapter"=4:0000001f
//   "Id"=3:00ff10
//
// A key line holds the key path in quotes; each value line its name, its type
// (1 string, 3 bytes, 4 32-bit) and its data. Quoted texts escape "\\", "\"",
// and every control or lone surrogate unit as \uXXXX. Lines starting with ';'
// and blank lines are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RegStoreValue {
  std::u16string name;
  uint32_t type = 0;
  std::u16string text;         // type 1
  std::vector<uint8_t> bytes;  // type 3
  uint32_t dword = 0;          // type 4
};

struct RegStoreKey {
  std::u16string name;  // "A\B\C": no leading, trailing or doubled "\"
  std::vector<RegStoreValue> values;
};

struct RegStore {
  std::vector<RegStoreKey> keys;

  // Ignoring ASCII case; null when missing.
  RegStoreKey* Find(const std::u16string& name);
  // Finds or adds the key and every parent of it.
  RegStoreKey* Create(const std::u16string& name);
  // True when some other key lies below name.
  bool HasSubkeys(const std::u16string& name) const;
  static RegStoreValue* FindValue(RegStoreKey* key, const std::u16string& name);
};

// "a\\b\\\\c\\" → "a\b\c".
std::u16string RegStoreNormalizeKey(const std::u16string& name);

// Reads as much of the text as is well formed into out (which it empties
// first). False when some line was damaged; the first damaged line's number
// goes to badLine.
bool RegStoreParse(const char* data, size_t size, RegStore* out, unsigned* badLine);
std::string RegStoreFormat(const RegStore& store);
