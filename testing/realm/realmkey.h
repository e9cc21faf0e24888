// The realm's account derivation and text conversions, shared by the realm's
// servers (krz_realm) and the local portal provider (portal/), which compiles
// this file into its shared library: a login through the provider gives the
// authentication server exactly what it derives itself.
//
// Self-contained: it uses only the SHA-1 of base/crypt (cptsha.cpp), so the
// provider needs nothing else of the program's libraries.
#pragma once

#include <cstdint>
#include <string>

// What the portal login gives the authentication server for an account: the
// user id and the game token, both derived from the name (case-insensitive
// for ASCII) and the token from the password too (SHA-1 of a tag and the
// UTF-8 texts, first 16 bytes).
void RealmAccountUserId(const std::string& name, uint8_t userId[16]);
void RealmAccountToken(const std::string& name, const std::string& password, uint8_t token[16]);

// The first 16 bytes of the SHA-1 of the text.
void RealmDigest16(const std::string& text, uint8_t out[16]);

// The realm's texts in the client's wire form (UTF-16) and back (UTF-8;
// unpaired surrogates are written as they are, 3 bytes each).
std::u16string RealmU16(const std::string& utf8);
std::string RealmU8(const std::u16string& text);
