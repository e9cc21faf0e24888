/*
 * Turns the registry's text form into a RegStore and back. RegStoreParse cuts the text into lines
 * and hands each one that is neither blank nor a comment to ParseLine, which reads it through a
 * Cursor and adds a key or a value; RegStoreFormat walks the same vectors and writes them in
 * order. What PutQuoted escapes GetQuoted undoes, so a change to one needs the matching change in
 * the other. Key pointers lead into the keys vector and hold only until the next key is added.
 */
#include "base/os/osreg_store.h"

#include <cstdio>

namespace {

// Only A to Z change: "PATH" matches "path", but accented letters that differ in case stay
// different names.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualI(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// --- writing
void PutUnit(std::string& out, uint32_t cp) {
  // The lead byte's high bits give the length and each later byte carries six bits: 0x20AC becomes
  // E2 82 AC.
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void PutQuoted(std::string& out, const std::u16string& text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'"') {
      out += "\\\"";
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The low half is consumed here,
      // or the next round would write it again as a lone surrogate.
      PutUnit(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF)) {
      // Six characters and the terminator fit in eight. A line feed must not go out raw, because
      // the parser splits lines before it looks at quotes.
      char buf[8];
      snprintf(buf, sizeof(buf), "\\u%04X", unsigned(c));
      out += buf;
    } else {
      PutUnit(out, c);
    }
  }
  out += '"';
}

// --- reading
struct Cursor {
  const char* p;
  const char* end;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One UTF-8 sequence; false for a malformed one.
bool GetUtf8(Cursor& c, uint32_t* cp) {
  auto b0 = uint8_t(*c.p);
  int extra;
  uint32_t v;
  if (b0 < 0x80) {
    *cp = b0;
    ++c.p;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    v = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    v = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    v = b0 & 0x07;
  } else {
    return false;
  }
  // A sequence needs extra + 1 bytes: with two left, a three-byte one (extra = 2) stops here
  // before reading past the end.
  if (c.end - c.p <= extra) return false;
  for (int i = 1; i <= extra; ++i) {
    auto b = uint8_t(c.p[i]);
    if ((b & 0xC0) != 0x80) return false;
    v = (v << 6) | (b & 0x3F);
  }
  // The smallest code point for each length, so an overlong form is refused: C0 80 decodes to 0,
  // below 0x80.
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (v < kMin[extra] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  c.p += extra + 1;
  *cp = v;
  return true;
}

// On success the cursor stands just after the closing quote and the caller checks what follows; on
// failure out may hold part of the text.
bool GetQuoted(Cursor& c, std::u16string* out) {
  out->clear();
  if (c.p == c.end || *c.p != '"') return false;
  ++c.p;
  while (c.p < c.end) {
    char ch = *c.p;
    if (ch == '"') {
      ++c.p;
      return true;
    }
    if (ch == '\\') {
      if (c.end - c.p < 2) return false;
      char e = c.p[1];
      if (e == '\\' || e == '"') {
        *out += char16_t(e);
        c.p += 2;
      } else if (e == 'u') {
        if (c.end - c.p < 6) return false;
        uint32_t v = 0;
        for (int i = 2; i < 6; ++i) {
          int d = HexDigit(c.p[i]);
          if (d < 0) return false;
          v = v * 16 + unsigned(d);
        }
        *out += char16_t(v);
        c.p += 6;
      } else {
        return false;
      }
      continue;
    }
    if (uint8_t(ch) < 0x20) return false;
    uint32_t cp;
    if (!GetUtf8(c, &cp)) return false;
    // The writer's pair sum undone: 0x1F600 - 0x10000 = 0xF600 splits into 0x3D and 0x200, hence
    // D83D DE00.
    if (cp >= 0x10000) {
      *out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      *out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *out += char16_t(cp);
    }
  }
  return false;
}

// Needs a line of at least one byte. The value is built aside and stored only once the whole line
// has been read, so a damaged line leaves nothing half done.
bool ParseLine(Cursor c, RegStore* store, RegStoreKey** current) {
  if (*c.p == '[') {
    ++c.p;
    std::u16string name;
    if (!GetQuoted(c, &name) || c.p == c.end || *c.p != ']' || c.p + 1 != c.end) return false;
    name = RegStoreNormalizeKey(name);
    if (name.empty()) return false;
    *current = store->Create(name);
    return true;
  }
  if (!*current) return false;
  RegStoreValue value;
  if (!GetQuoted(c, &value.name)) return false;
  if (c.end - c.p < 3 || c.p[0] != '=' || c.p[2] != ':') return false;
  char type = c.p[1];
  c.p += 3;
  if (type == '1') {
    value.type = 1;
    if (!GetQuoted(c, &value.text) || c.p != c.end) return false;
  } else if (type == '3') {
    value.type = 3;
    // Two digits a byte; no digits at all make an empty value.
    if ((c.end - c.p) % 2) return false;
    for (; c.p < c.end; c.p += 2) {
      int hi = HexDigit(c.p[0]), lo = HexDigit(c.p[1]);
      if (hi < 0 || lo < 0) return false;
      value.bytes.push_back(uint8_t(hi * 16 + lo));
    }
  } else if (type == '4') {
    value.type = 4;
    // Exactly eight digits, so the sum cannot overflow 32 bits; 0000001f adds up to 1 * 16 + 15 =
    // 31.
    if (c.end - c.p != 8) return false;
    for (; c.p < c.end; ++c.p) {
      int d = HexDigit(*c.p);
      if (d < 0) return false;
      value.dword = value.dword * 16 + unsigned(d);
    }
  } else {
    return false;
  }
  // A repeated name: the later line wins.
  if (RegStoreValue* old = RegStore::FindValue(*current, value.name))
    *old = std::move(value);
  else
    (*current)->values.push_back(std::move(value));
  return true;
}

}  // namespace

// A separator is added only after a name, so leading and doubled ones vanish and at most one
// trailing one is left to drop: /a//b/ becomes a\b. Separators alone give an empty name, which
// ParseLine refuses.
std::u16string RegStoreNormalizeKey(const std::u16string& name) {
  std::u16string out;
  for (char16_t c : name) {
    if (c == u'\\' || c == u'/') {
      if (!out.empty() && out.back() != u'\\') out += u'\\';
    } else {
      out += c;
    }
  }
  if (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

RegStoreKey* RegStore::Find(const std::u16string& name) {
  for (RegStoreKey& key : keys)
    if (EqualI(key.name, name)) return &key;
  return nullptr;
}

RegStoreKey* RegStore::Create(const std::u16string& name) {
  // Parents first, so the file lists them in order.
  for (size_t i = 0; i < name.size(); ++i) {
    // For A\B\C this adds the parents A and A\B, before the key itself is added below.
    if (name[i] != u'\\') continue;
    std::u16string parent = name.substr(0, i);
    if (!Find(parent)) keys.push_back(RegStoreKey{parent, {}});
  }
  if (RegStoreKey* key = Find(name)) return key;
  keys.push_back(RegStoreKey{name, {}});
  return &keys.back();
}

bool RegStore::HasSubkeys(const std::u16string& name) const {
  // The separator test keeps AB from counting as a subkey of A, and the length test keeps the
  // index in range.
  for (const RegStoreKey& key : keys)
    if (key.name.size() > name.size() + 1 && key.name[name.size()] == u'\\' &&
        EqualI(key.name.substr(0, name.size()), name))
      return true;
  return false;
}

RegStoreValue* RegStore::FindValue(RegStoreKey* key, const std::u16string& name) {
  for (RegStoreValue& value : key->values)
    if (EqualI(value.name, name)) return &value;
  return nullptr;
}

bool RegStoreParse(const char* data, size_t size, RegStore* out, unsigned* badLine) {
  out->keys.clear();
  *badLine = 0;
  RegStoreKey* current = nullptr;
  const char* end = data + size;
  unsigned number = 0;
  for (const char* line = data; line < end;) {
    const char* stop = line;
    while (stop < end && *stop != '\n') ++stop;
    ++number;
    const char* last = stop;
    if (last > line && last[-1] == '\r') --last;
    if (last > line && *line != ';') {
      // Pointers into keys move when a key is added: find the current one again.
      std::u16string currentName = current ? current->name : std::u16string();
      bool ok = ParseLine(Cursor{line, last}, out, &current);
      if (!ok) {
        if (!*badLine) *badLine = number;
        // A damaged key line leaves the values below it without a key.
        if (*line == '[') current = nullptr;
        else if (current) current = out->Find(currentName);
      }
    }
    line = stop + 1;
  }
  return *badLine == 0;
}

std::string RegStoreFormat(const RegStore& store) {
  // A comment to the parser, which does not check it. RegStore keeps no comments, so those a user
  // wrote are gone after parsing and formatting.
  std::string out = "; Zentharo registry 1\n";
  for (const RegStoreKey& key : store.keys) {
    out += '[';
    PutQuoted(out, key.name);
    out += "]\n";
    for (const RegStoreValue& value : key.values) {
      PutQuoted(out, value.name);
      char buf[16];
      snprintf(buf, sizeof(buf), "=%u:", unsigned(value.type));
      out += buf;
      if (value.type == 1) {
        PutQuoted(out, value.text);
      } else if (value.type == 3) {
        for (uint8_t b : value.bytes) {
          snprintf(buf, sizeof(buf), "%02x", b);
          out += buf;
        }
      } else {
        snprintf(buf, sizeof(buf), "%08x", unsigned(value.dword));
        out += buf;
      }
      out += '\n';
    }
  }
  return out;
}
