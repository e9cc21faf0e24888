// The realm's account derivation and text conversions (see realmkey.h). Also
// compiled into the local portal provider's shared library: keep it to the
// standard library and the SHA-1 of base/crypt.
#include "testing/realm/realmkey.h"

#include <cstring>

#include "base/crypt/crypt.h"

namespace {

// ASCII letters only, whatever the process's locale.
std::string LowerAscii(std::string text) {
  // Comparing with 'A' to 'Z' directly leaves the bytes of multi-byte UTF-8 characters untouched,
  // so a name hashes the same under each locale.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

void RealmDigest16(const std::string& text, uint8_t out[16]) {
  CryptSha1Context ctx;
  CryptSha1Init(&ctx);
  // The length comes from size(), so the NUL separators inside the texts are hashed too.
  CryptSha1Update(&ctx, text.data(), text.size());
  uint8_t digest[20];
  CryptSha1Final(&ctx, digest);
  // SHA-1 gives 20 bytes; the last 4 are dropped.
  memcpy(out, digest, 16);
}

void RealmAccountUserId(const std::string& name, uint8_t userId[16]) {
  // The tag has 14 characters; length 15 takes in its terminating NUL, which separates tag and
  // name.
  RealmDigest16(std::string("krz-realm user", 15) + LowerAscii(name), userId);
}

void RealmAccountToken(const std::string& name, const std::string& password, uint8_t token[16]) {
  // The NUL before the password keeps the pairs "ab", "c" and "a", "bc" from hashing alike. The
  // password keeps its case.
  RealmDigest16(std::string("krz-realm token", 16) + LowerAscii(name) + std::string(1, '\0') + password,
           token);
}

std::u16string RealmU16(const std::string& utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    // The lead byte gives the number of continuation bytes and the payload mask: 0xE2 gives extra
    // 2 and mask 0x3F >> 2 = 0x0F, leaving 2.
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) code = c & (0x3F >> extra);
    ++i;
    for (size_t k = 0; k < extra && i < utf8.size(); ++k, ++i)
      code = code << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3F);
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

std::string RealmU8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // A high surrogate is joined with a following low one, and ++i consumes the second unit:
    // 0xD83D, 0xDE00 gives 0x1F600 again.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (code < 0x80) {
      out.push_back(char(code));
    } else if (code < 0x800) {
      out.push_back(char(0xC0 | code >> 6));
      out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(char(0xE0 | code >> 12));
      out.push_back(char(0x80 | (code >> 6 & 0x3F)));
      out.push_back(char(0x80 | (code & 0x3F)));
    } else {
      out.push_back(char(0xF0 | code >> 18));
      out.push_back(char(0x80 | (code >> 12 & 0x3F)));
      out.push_back(char(0x80 | (code >> 6 & 0x3F)));
      out.push_back(char(0x80 | (code & 0x3F)));
    }
  }
  return out;
}
