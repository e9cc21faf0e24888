// The registry: a small file-backed store of keys holding typed values.
//
// Two hives, each a folder holding the store file "store" and its lock file
// "lock":
//   - the current user's:  <data folder>/registry            (0700 folder, 0600 files)
//   - the machine's:       <install root>/etc/opt/Zentharo/registry  (0755, 0644)
// The install root is "/" unless RegSetInstallRoot moved it (settings, tests).
//
// Key paths use "\" between names ("Software\Zentharo"); key and value names
// are compared ignoring ASCII case. Creating a key creates its parents; a key
// may hold no values; a key that has subkeys is not deleted.
//
// Every change rewrites the store through a temporary sibling, fsync and
// rename, under a flock on the lock file taken on a descriptor of its own per
// call (which also serialises two threads of this process). A store changed on
// disk is read again by the next call. A damaged store is logged and read as
// far as it goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/types.h"

struct RegKeyRec;
using RegKey = RegKeyRec*;

// The two roots (never closed).
extern RegKey const REG_HKEY_CURRENT_USER;
extern RegKey const REG_HKEY_LOCAL_MACHINE;

// Access of RegKeyOpen / RegKeyCreate.
constexpr uint32_t REG_ACCESS_READ = 1;
constexpr uint32_t REG_ACCESS_WRITE = 2;
constexpr uint32_t REG_ACCESS_ALL = REG_ACCESS_READ | REG_ACCESS_WRITE;

// Value types as stored.
constexpr uint32_t REG_TYPE_STRING = 1;
constexpr uint32_t REG_TYPE_BINARY = 3;
constexpr uint32_t REG_TYPE_DWORD = 4;

// Moves the machine hive below another root (an OS path, "/" by default).
void RegSetInstallRoot(const char* osRoot);
// The machine hive's install root as set.
const char* RegGetInstallRoot();

// An existing key, or null. With REG_ACCESS_WRITE also null when the store
// cannot be written.
RegKey RegKeyOpen(RegKey root, const wchar* subKey, uint32_t access);
// The key, created with its parents when missing; null when the store cannot
// be written.
RegKey RegKeyCreate(RegKey root, const wchar* subKey, uint32_t access);
// Null allowed; the roots are ignored.
void RegKeyClose(RegKey key);
// Deletes the key and its values unless it has subkeys. A null root does nothing.
void RegKeyDelete(RegKey root, const wchar* subKey);

// A string value (type 1) into dst of chars characters, always terminated;
// empty when the key is null, the value is missing or of another type.
void RegReadString(RegKey key, const wchar* name, unsigned chars, wchar* dst);
// 1 and the value for a 32-bit value (type 4); else 0 and 0.
int RegReadDword(RegKey key, const wchar* name, uint32_t* value);
// A bytes value (type 3): its size, with up to bytes of it copied to dst; 0 when
// missing or of another type.
size_t RegReadBinary(RegKey key, const wchar* name, void* dst, size_t bytes);

// Writes through a null key or a read-only one do nothing (false).
bool RegWriteString(RegKey key, const wchar* name, const wchar* text);
bool RegWriteDword(RegKey key, const wchar* name, uint32_t value);
bool RegWriteBinary(RegKey key, const wchar* name, const void* data, size_t bytes);
bool RegValueDelete(RegKey key, const wchar* name);

// The string value from "Software\<programName>" of the machine hive, else of
// the current user's; empty when neither key exists.
void RegReadProgramString(const wchar* programName, const wchar* valueName, wchar* dst,
                          unsigned chars);
