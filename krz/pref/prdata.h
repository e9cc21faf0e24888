// The account and character preference blobs: building them from the stores
// and reading them back, with the converters of older versions.
#pragma once

#include <cstdint>

constexpr unsigned PREF_BLOB_MAX = 2048;  // what the account sender accepts
constexpr uint16_t PREF_VERSION_ACCT = 8;
constexpr uint16_t PREF_VERSION_CHAR = 5;
// The longest string written into a blob: its count byte holds the length
// with the terminator.
constexpr unsigned PREF_BLOB_STRING_MAX = 254;

// Builds the blob of the account or character location into out (capacity
// bytes, at least PREF_BLOB_MAX); returns its size.
unsigned PrefWriteData(unsigned location, uint8_t* out, unsigned capacity);
// Reads a blob into the stores of the account or character location without
// scheduling a write. Unreadable parts are ignored; what came before stays.
void PrefReadData(unsigned location, unsigned bytes, const uint8_t* data);

void PrefApplyAccountData(unsigned bytes, const uint8_t* data);
void PrefApplyCharacterData(unsigned bytes, const uint8_t* data);

// The default account blob sender: the connection layer keeps the blob. The
// character blob has no default sender: the character client installs its own
// in PrefGetServices() at start-up.
void PrefSendAccountBlob(unsigned bytes, const uint8_t* data);
