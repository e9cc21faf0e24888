// The one check of downloaded code (the program file, the portal library):
// an RSASSA-PKCS1-v1_5 signature (RSA-2048, SHA-256) appended to the code.
//
// Signed code: the payload, a 256-byte signature S, the u32 256 (little-endian)
// and the 4 bytes "ZSIG". S signs the payload followed by the role as a
// little-endian u32, so code signed for one role never passes as another. S and
// the encoded block are big-endian, as PKCS #1 writes them.
//
// The key is a deployment value (the setting "UpdateKey"); there is no
// compiled-in key: until a valid one is set every check fails.
#pragma once

#include <cstdint>

enum : unsigned {
  CODE_ROLE_PROGRAM = 1,  // the program file
  CODE_ROLE_PORTAL = 2,   // the portal library
};

constexpr unsigned CODE_SIG_BYTES = 256;
constexpr unsigned CODE_TRAILER_BYTES = CODE_SIG_BYTES + 8;

// The public key in the card key's form: little-endian, a 256-byte modulus with
// its top bit set and odd, a 3-byte exponent, odd, at least 3. A refused key
// leaves no key (logged); false then.
bool CodeVerifySetKey(unsigned modulusBytes, const uint8_t* modulus, unsigned exponentBytes,
                      const uint8_t* exponent);
// Forgets the key.
void CodeVerifyClearKey();

// True when data is code signed for the role; *payloadBytes is then the size of
// the code (callers use only those first bytes). A failure is logged with the
// role and the reason, and leaves the data untouched.
bool CodeVerify(unsigned role, const void* data, unsigned bytes, unsigned* payloadBytes);

// The check both public-key setters make (256-byte modulus with its top bit
// set, odd; 3-byte exponent, odd, at least 3; both little-endian).
bool CryptRsaKeyIsSound(unsigned modulusBytes, const uint8_t* modulus, unsigned exponentBytes,
                        const uint8_t* exponent);
