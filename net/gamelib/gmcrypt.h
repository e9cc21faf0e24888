// The game library's digests and its random source.
//
// A credential digest stands in for the password on the wire: it is as secret as
// the password itself. The random source is shared by the whole process; it
// seeds the connection key agreement, the card encryption and login salts.
#pragma once

#include "base/rtl/types.h"

constexpr unsigned GM_DIGEST_BYTES = 20;
constexpr unsigned GM_CREDENTIAL_MAX_PASSWORD = 100;  // UTF-16 units hashed at most
constexpr unsigned GM_CREDENTIAL_MAX_NAME = 63;

// SHA-1 (the crypt interface's word order) of the password's UTF-16 units
// followed by the account name's, the name folded to lower case (A-Z only),
// without terminators.
void GmCredentialDigest(const wchar* name, const wchar* password, uint8_t digest[GM_DIGEST_BYTES]);

// SHA-1 of value1 and value2 (u32 little-endian each) followed by a credential
// digest: the proof that answers a server's challenge.
void GmChallengeDigest(uint32_t value1, uint32_t value2,
                       const uint8_t credentialDigest[GM_DIGEST_BYTES],
                       uint8_t digest[GM_DIGEST_BYTES]);

// XORs bytes random bytes into buffer: the result is random whatever the buffer
// held. Any thread.
void GmRandom(unsigned bytes, void* buffer);
inline void GmRandom32(uint32_t* value) { GmRandom(sizeof(*value), value); }
