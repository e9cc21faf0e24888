/*
 * Keeps settings as sections of keys, each key with a list of values, read from UTF-16 text files
 * and written back in the same form. Files are opened and queued first, then parsed in order at
 * the first read, set, save or enumeration, because these calls go through GetParsed. The parser
 * and the set calls both store through SetValue, so a later value replaces the one at the same
 * index. Strings belong to keys, keys to sections and sections to the profile, which enumerators
 * hold by reference.
 */
#include "base/services/profile.h"

#include <cstring>

#include "base/os/exe/exe.h"
#include "base/os/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

namespace {

constexpr wchar UNICODE_BOM = 0xFEFF;

struct ProfKey : THashKeyStrICopy {
  explicit ProfKey(const wchar* name) : THashKeyStrICopy(name), values(64) {}
  ~ProfKey() override {
    for (wchar* v : values) FREE(v);
  }
  THashLink<ProfKey> link;
  TArray<wchar*> values;  // null: never set
};
using KeyTable = HASHTABLE_DECLARE(ProfKey, THashKeyStrICopy, link);

struct ProfSection : THashKeyStrICopy {
  explicit ProfSection(const wchar* name) : THashKeyStrICopy(name) {}
  ~ProfSection() override {
    while (ProfKey* key = keys.Head()) {
      keys.Remove(key);
      delete key;
    }
  }
  THashLink<ProfSection> link;
  KeyTable keys;
};
using SectionTable = HASHTABLE_DECLARE(ProfSection, THashKeyStrICopy, link);

class CProfile : public CHandleObject {
 public:
  CProfile() : pending(64) {}
  ~CProfile() override {
    // Files that were added but never parsed are still open here.
    for (HFile file : pending) HandleClose(file);
    while (ProfSection* section = sections.Head()) {
      sections.Remove(section);
      delete section;
    }
  }
  ProfSection* FindSection(const wchar* name) const { return HashFindStrI(&sections, name); }
  ProfSection* FindOrAddSection(const wchar* name) {
    ProfSection* section = FindSection(name);
    if (!section) {
      section = new ProfSection(name);
      sections.Add(section);
    }
    return section;
  }

  SectionTable sections;
  TArray<HFile> pending;
};

ProfKey* FindKey(const ProfSection* section, const wchar* name) {
  return HashFindStrI(&section->keys, name);
}
ProfKey* FindOrAddKey(ProfSection* section, const wchar* name) {
  ProfKey* key = FindKey(section, name);
  if (!key) {
    key = new ProfKey(name);
    section->keys.Add(key);
  }
  return key;
}

// Fills the gap up to index with null entries, so setting index 2 of a key without values gives
// three entries, of which 0 and 1 read as not set. The text is copied; the old text at the index
// is freed, so a pointer to it from ProfileGetString ends here.
void SetValue(ProfKey* key, unsigned index, const wchar* value) {
  while (key->values.Count() <= index) key->values.Add(nullptr);
  FREE(key->values[index]);
  key->values[index] = StrDup(value);
}

void ProfileRelease(HandleRec*) {}

CProfile* GetProfile(HProfile profile) {
  ASSERTMSG(profile, "profile");
  CProfile* object = HandleGet<CProfile>(profile, 0);
  ASSERTMSG(object, "prof");
  return object;
}

// A profile with its queued files parsed.
CProfile* GetParsed(HProfile profile) {
  ProfileParsePending(profile);
  return GetProfile(profile);
}

bool IsBlank(wchar ch) { return ch == u' ' || ch == u'\t'; }
bool IsLineBreak(wchar ch) { return ch == u'\r' || ch == u'\n'; }

// A growable string of the parser.
struct Buffer {
  TArray<wchar> chars{256};
  void Clear() { chars.Clear(); }
  void Add(wchar ch) { chars.Add(ch); }
  // Terminated text, cut to keep characters.
  const wchar* Text(unsigned keep) {
    chars.Cut(keep);
    // The terminator becomes part of the buffer, so Clear must come before the next text is added.
    // The pointer is good until the buffer changes.
    chars.Add(0);
    return chars.Data();
  }
  unsigned Count() const { return chars.Count(); }
};

const ProfKey* FindValueKey(CProfile* prof, const wchar* section, const wchar* key) {
  ASSERTMSG(section, "sectionStr");
  ASSERTMSG(key, "keyStr");
  const ProfSection* s = prof->FindSection(section);
  return s ? FindKey(s, key) : nullptr;
}

// An empty value counts as missing, so a line such as key="" gives the caller's default, just like
// an absent key or a null entry.
const wchar* FindValue(HProfile profile, const wchar* section, const wchar* key, unsigned index) {
  const ProfKey* k = FindValueKey(GetParsed(profile), section, key);
  if (!k || index >= k->values.Count()) return nullptr;
  const wchar* v = k->values[index];
  return v && *v ? v : nullptr;
}

// Checks a converted number: false (logged) when nothing was converted.
bool CheckNumber(const wchar* section, const wchar* key, const wchar* value, const wchar* end,
                 const char* typeWord) {
  if (end == value) {
    LogMsg(2, u"The profile string [%s]:%s:'%s' is not a valid %S.", section, key, value,
           typeWord);
    return false;
  }
  for (; *end; ++end) {
    wchar ch = *end;
    if (ch != u' ' && !(ch >= u'\t' && ch <= u'\r')) {
      LogMsg(1, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
             section, key, value);
      break;
    }
  }
  return true;
}

}  // namespace

HProfile ProfileCreate() {
  return HandleCreate(new CProfile, "HProfile", 0, ProfileRelease, nullptr);
}

// Opens and queues the file without reading it, so 1 means only that it could be opened; a wrong
// format shows up as a log message when the text is parsed. The profile closes the file.
int ProfileAddFile(HProfile profile, const wchar* path) {
  CProfile* prof = GetProfile(profile);
  ASSERT(path);
  unsigned error;
  HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, &error);
  if (!file) return 0;
  prof->pending.Add(file);
  return 1;
}

void ProfileParsePending(HProfile profile) {
  CProfile* prof = GetProfile(profile);
  if (prof->pending.Empty()) return;
  // The list is emptied before the work starts, so each file is parsed once. Files are taken in
  // the order they were added: after k=a,b and then k=x in the same section of a later file, the
  // values are x and b, because only the indexes a file gives are replaced.
  TArray<HFile> files = std::move(prof->pending);
  prof->pending = TArray<HFile>(64);
  for (HFile file : files) {
    unsigned bytes;
    const wchar* text = FileLockText(file, &bytes);
    ProfileParseText(profile, text, bytes / sizeof(wchar));
    FileUnlock(file, text);
    HandleClose(file);
  }
}

// Reads one character at a time, with state saying what the current one belongs to. A section or
// key met again is extended, not replaced. Text that is empty or lacks the byte order mark changes
// nothing in the profile.
void ProfileParseText(HProfile profile, const wchar* text, unsigned chars) {
  CProfile* prof = GetProfile(profile);
  ASSERT(text || !chars);
  if (!chars || text[0] != UNICODE_BOM) {
    LogMsg(2, u"Profile: Invalid unicode file");
    return;
  }
  enum State { LINE, COMMENT, SECTION, KEY, VALUE } state = LINE;
  ProfSection* section = nullptr;  // the empty-named section, made by its first key
  ProfKey* key = nullptr;
  Buffer name, value;
  unsigned valueIndex = 0;
  unsigned keep = 0;      // characters of the value up to its last non-blank or quoted one
  bool quoted = false;    // inside quotes
  bool valueSeen = false;  // the value has text or quotes
  // Used outside quotes, where a ";" opens a comment only at the start of the text or after a
  // blank or line break: a;b is one value, while a ;b is the value a and a comment.
  auto commentStart = [&](unsigned i) {
    return text[i] == u';' && (i == 1 || IsBlank(text[i - 1]) || IsLineBreak(text[i - 1]));
  };
  // Cuts the blanks between the name and the "=" or line end; those before the name were skipped
  // in LINE. The key is made even if no value follows.
  auto completeKey = [&]() {
    unsigned n = name.Count();
    while (n && IsBlank(name.chars[n - 1])) --n;
    if (!section) section = prof->FindOrAddSection(u"");
    key = FindOrAddKey(section, name.Text(n));
  };
  auto startValue = [&]() {
    value.Clear();
    keep = 0;
    quoted = false;
    valueSeen = false;
  };
  // Moves to the next index after each value, so a,,b stores a, an empty string and b at 0, 1 and
  // 2.
  auto storeValue = [&]() {
    SetValue(key, valueIndex++, value.Text(keep));
    startValue();
  };
  for (unsigned i = 1; i < chars; ++i) {
    wchar ch = text[i];
    if (!ch) break;  // the text ends at a terminator
    switch (state) {
      case LINE:
        // A ";" where a key would begin always starts a comment (also right
        // after a section header), so no key name begins with one.
        if (ch == u';') {
          state = COMMENT;
        } else if (ch == u'[') {
          name.Clear();
          state = SECTION;
        } else if (!IsBlank(ch) && !IsLineBreak(ch)) {
          name.Clear();
          name.Add(ch);
          state = KEY;
        }
        break;
      case COMMENT:
        if (IsLineBreak(ch)) state = LINE;
        break;
      case SECTION:
        // A line break closes the header just as "]" does. After "]" the state is LINE, so a key
        // may follow on the same line.
        if (ch == u']' || IsLineBreak(ch)) {
          section = prof->FindOrAddSection(name.Text(name.Count()));
          state = LINE;
        } else {
          name.Add(ch);
        }
        break;
      case KEY:
        if (commentStart(i)) {
          completeKey();
          state = COMMENT;
        } else if (IsLineBreak(ch)) {
          completeKey();
          state = LINE;
        } else if (ch == u'=') {
          completeKey();
          valueIndex = 0;
          startValue();
          state = VALUE;
        } else {
          name.Add(ch);
        }
        break;
      case VALUE:
        // Inside quotes commas, semicolons, blanks and line feeds are plain text and only CR is
        // left out, so a quoted CR LF is stored as LF. Moving keep along protects blanks at the
        // end of the quoted part from the cut.
        if (quoted) {
          if (ch == u'"') {
            quoted = false;
          } else if (ch != u'\r') {
            value.Add(ch);
          }
          keep = value.Count();
          break;
        }
        if (ch == u'"') {
          quoted = true;
          valueSeen = true;
          keep = value.Count();
        } else if (ch == u',') {
          storeValue();
        } else if (commentStart(i) || IsLineBreak(ch)) {
          // Nothing is stored after the last comma or "=" unless text or quotes came, so k=a, has
          // one value and k= has none, but k="" has one empty value.
          if (valueSeen) storeValue();
          state = IsLineBreak(ch) ? LINE : COMMENT;
        } else if (IsBlank(ch)) {
          // A blank after text is added without moving keep, so it stays only if more text or a
          // quote follows it.
          if (value.Count() || valueSeen) value.Add(ch);  // blanks before a value are skipped
        } else {
          value.Add(ch);
          keep = value.Count();
          valueSeen = true;
        }
        break;
    }
  }
  // The last line needs no line break, and a quote left open ends with the text.
  if (state == KEY) completeKey();
  if (state == VALUE && valueSeen) storeValue();
}

const wchar* ProfileGetString(HProfile profile, const wchar* section, const wchar* key,
                              const wchar* defaultValue, unsigned index) {
  const wchar* v = FindValue(profile, section, key, index);
  return v ? v : defaultValue;
}

int32_t ProfileGetInt(HProfile profile, const wchar* section, const wchar* key,
                      int32_t defaultValue, unsigned index) {
  const wchar* v = FindValue(profile, section, key, index);
  if (!v) return defaultValue;
  const wchar* end;
  int32_t n = StrToInt(v, &end, 0);
  return CheckNumber(section, key, v, end, "integer") ? n : defaultValue;
}

uint32_t ProfileGetUnsigned(HProfile profile, const wchar* section, const wchar* key,
                            uint32_t defaultValue, unsigned index) {
  const wchar* v = FindValue(profile, section, key, index);
  if (!v) return defaultValue;
  const wchar* end;
  uint32_t n = StrToUnsigned(v, &end, 0);
  return CheckNumber(section, key, v, end, "unsigned integer") ? n : defaultValue;
}

float ProfileGetFloat(HProfile profile, const wchar* section, const wchar* key,
                      float defaultValue, unsigned index) {
  const wchar* v = FindValue(profile, section, key, index);
  if (!v) return defaultValue;
  const wchar* end;
  float n = StrToFloat(v, &end);
  return CheckNumber(section, key, v, end, "float") ? n : defaultValue;
}

unsigned ProfileGetValueCount(HProfile profile, const wchar* section, const wchar* key) {
  const ProfKey* k = FindValueKey(GetParsed(profile), section, key);
  return k ? k->values.Count() : 0;
}

void ProfileSetString(HProfile profile, const wchar* section, const wchar* key,
                      const wchar* value, unsigned index) {
  // Parsing the queued files first keeps them from overwriting this value later; a file added
  // after this call still can.
  CProfile* prof = GetParsed(profile);
  ASSERTMSG(section, "sectionStr");
  ASSERTMSG(key, "keyStr");
  ASSERTMSG(value, "valuestr");
  SetValue(FindOrAddKey(prof->FindOrAddSection(section), key), index, value);
}

void ProfileSetUnsigned(HProfile profile, const wchar* section, const wchar* key, uint32_t number,
                        unsigned index) {
  wchar text[16];
  StrPrintf(text, arrsize(text), u"%u", number);
  ProfileSetString(profile, section, key, text, index);
}

namespace {

void Append(TArray<wchar>* out, const wchar* s) {
  for (; *s; ++s) out->Add(*s);
}

// Writes a value so that it reads back unchanged: quoted when it holds a
// separator, a comment start, a line break or blanks at its edges.
void AppendValue(TArray<wchar>* out, const wchar* value, const ProfSection* section,
                 const ProfKey* key) {
  bool dropped = false, quote = false;
  unsigned n = StrLen(value);
  for (unsigned i = 0; i < n; ++i) {
    wchar ch = value[i];
    // A double quote has no escape in this format and the parser skips CR inside quotes, so
    // neither could be read back.
    if (ch == u'"' || ch == u'\r') dropped = true;
    if (ch == u',' || ch == u';' || ch == u'\n') quote = true;
  }
  // The parser skips blanks before a value and cuts those after it, so only quotes preserve them.
  // n is tested first because an empty value has no edges.
  if (n && (IsBlank(value[0]) || IsBlank(value[n - 1]))) quote = true;
  if (dropped)
    LogMsg(1, u"Profile: [%s]:%s: dropping the double quotes and CR characters of a value",
           section->GetString(), key->GetString());
  if (quote) out->Add(u'"');
  for (unsigned i = 0; i < n; ++i)
    if (value[i] != u'"' && value[i] != u'\r') out->Add(value[i]);
  if (quote) out->Add(u'"');
}

}  // namespace

// The caller owns the returned bytes and frees them with FREE, as ProfileSave does. Sections and
// keys follow the order of their tables. A null entry leaves nothing between its commas, which
// keeps the later values at their indexes.
void ProfileSaveToBytes(HProfile profile, uint8_t** bytes, unsigned* size) {
  CProfile* prof = GetParsed(profile);
  TArray<wchar> text(4096);
  text.Add(UNICODE_BOM);
  for (ProfSection* s = prof->sections.Head(); s; s = prof->sections.Next(s)) {
    text.Add(u'[');
    Append(&text, s->GetString());
    Append(&text, u"]\r\n");
    for (ProfKey* k = s->keys.Head(); k; k = s->keys.Next(k)) {
      Append(&text, k->GetString());
      text.Add(u'=');
      for (unsigned i = 0; i < k->values.Count(); ++i) {
        if (i) text.Add(u',');
        if (k->values[i]) AppendValue(&text, k->values[i], s, k);
      }
      Append(&text, u"\r\n");
    }
    Append(&text, u"\r\n");
  }
  *size = text.Count() * 2;
  uint8_t* out = static_cast<uint8_t*>(ALLOC(*size));
  for (unsigned i = 0; i < text.Count(); ++i) {
    out[2 * i] = uint8_t(text[i]);
    out[2 * i + 1] = uint8_t(text[i] >> 8);
  }
  *bytes = out;
}

namespace {

// Writes the bytes to path and waits until they are on disk; false when the
// file cannot be opened or a write or flush failed.
bool WriteWhole(const wchar* path, const uint8_t* bytes, unsigned size) {
  unsigned error;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  if (!file) return false;
  FileWrite(file, bytes, size);
  bool ok = FileFlush(file, &error);
  HandleClose(file);
  return ok;
}

}  // namespace

int ProfileSave(HProfile profile, const wchar* path) {
  ASSERT(path);
  uint8_t* bytes;
  unsigned size;
  ProfileSaveToBytes(profile, &bytes, &size);
  bool ok;
  if (FileIdFromPath(path)) {
    ok = WriteWhole(path, bytes, size);
  } else {
    // A file of the disk is replaced only once the new text is whole on disk
    // beside it, so a failed or interrupted save leaves the old settings.
    wchar temporary[MAX_PATH];
    // The 5 covers ".new" and its terminator. A longer path fails here with nothing written.
    ok = StrLen(path) + 5 < MAX_PATH;
    if (ok) {
      StrPrintf(temporary, MAX_PATH, u"%s.new", path);
      FileDelete(temporary, nullptr);
      ok = WriteWhole(temporary, bytes, size);
      unsigned error = 0;
      if (ok && !FileReplace(temporary, path, &error)) {
        // The target is open in this program: write it in place.
        ok = error == FILE_RESULT_SHARING && WriteWhole(path, bytes, size);
      }
      // After a write in place ok is true but error is set, and the temporary file is still there;
      // a failed write leaves ok false.
      if (!ok || error) FileDelete(temporary, nullptr);
    }
  }
  FREE(bytes);
  if (!ok) LogMsg(1, u"Saving the settings file %s failed", path);
  return ok ? 1 : 0;
}

// --- enumerators

namespace {

// The reference keeps the profile and its tables alive while the enumerator exists. Sections are
// removed only by the profile's destructor, so next stays valid between calls.
class CSectionEnum : public CHandleObject {
 public:
  explicit CSectionEnum(CProfile* prof) : profile(prof), next(prof->sections.Head()) {
    profile->AddRef();
  }
  ~CSectionEnum() override { profile->Release(); }
  CProfile* profile;
  ProfSection* next;
};

class CKeyEnum : public CHandleObject {
 public:
  CKeyEnum(CProfile* prof, ProfSection* section)
      : profile(prof), section(section), next(section ? section->keys.Head() : nullptr) {
    profile->AddRef();
  }
  ~CKeyEnum() override { profile->Release(); }
  CProfile* profile;
  // Null when the profile has no such section; next is then null too, and ProfileKeyEnumNext
  // returns before it touches this field.
  ProfSection* section;
  ProfKey* next;
};

void EnumRelease(HandleRec*) {}

}  // namespace

HProfSectionEnum ProfileEnumSections(HProfile profile) {
  return HandleCreate(new CSectionEnum(GetParsed(profile)), "HProfSectionEnum", 0, EnumRelease,
                      nullptr);
}

// The name belongs to the section, so it may be used as long as the profile lives, also after the
// enumerator moves on. nullptr marks the end, and further calls return it again.
const wchar* ProfileSectionEnumNext(HProfSectionEnum sectionEnum) {
  ASSERT(sectionEnum);
  CSectionEnum* e = HandleGet<CSectionEnum>(sectionEnum, 0);
  if (!e->next) return nullptr;
  const wchar* name = e->next->GetString();
  e->next = e->profile->sections.Next(e->next);
  return name;
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const wchar* section) {
  CProfile* prof = GetParsed(profile);
  ASSERTMSG(section, "sectionStr");
  return HandleCreate(new CKeyEnum(prof, prof->FindSection(section)), "HProfKeyEnum", 0,
                      EnumRelease, nullptr);
}

const wchar* ProfileKeyEnumNext(HProfKeyEnum keyEnum) {
  ASSERT(keyEnum);
  CKeyEnum* e = HandleGet<CKeyEnum>(keyEnum, 0);
  if (!e->next) return nullptr;
  const wchar* name = e->next->GetString();
  e->next = e->section->keys.Next(e->next);
  return name;
}
