// The realm's record, content folder and account.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <sstream>

#include "base/crypt/crypt.h"
#include "testing/peers/fcfakeserver.h"
#include "testing/realm/realm.h"

// ---------------------------------------------------------------- texts

std::string RealmField(const std::string& text) {
  // Escaping blanks, '=' and backslashes keeps the result a single word that stream extraction can
  // read back; "a b" becomes "a\x20b". Bytes from 0x80 up pass unchanged, so UTF-8 stays readable.
  std::string out;
  // Room for a backslash, 'x', two digits and the terminating NUL.
  char hex[5];
  for (unsigned char c : text) {
    if (c <= ' ' || c == '=' || c == '\\' || c == 0x7F) {
      snprintf(hex, sizeof(hex), "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(char(c));
    }
  }
  // An empty text still has to fill its place in a line, so it is written as an escaped NUL.
  return out.empty() ? "\\x00" : out;
}

std::string RealmHex(const uint8_t* data, size_t bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

namespace {

// Takes lowercase digits only, as RealmHex writes them. An empty text succeeds with no bytes,
// which is how an empty summary loads. On failure *out may hold the bytes decoded so far.
bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
  out->clear();
  if (text.size() % 2) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[i + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return false;
      value = value << 4 | unsigned(d);
    }
    out->push_back(uint8_t(value));
  }
  return true;
}

// A number of serve.txt: decimal, or hex after 0x; at most 32 bits.
bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  // A bare "0x" is not taken as hex; it then fails as decimal at the 'x'.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  uint64_t v = 0;
  for (size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = char(tolower(static_cast<unsigned char>(text[i])));
    int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + unsigned(d);
    // Checked after each digit, so v stays far below the 64-bit limit however long the text is.
    // *value is written only on success.
    if (v > 0xFFFFFFFFu) return false;
  }
  *value = uint32_t(v);
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // An empty file is a success with no bytes; false means that opening or reading failed.
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Names are equal when they differ only in ASCII case: "Anna" matches "ANNA", while letters
// outside ASCII must match exactly. The limit of 0x80 also keeps tolower's argument in its valid
// range.
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x < 0x80) x = char16_t(tolower(x));
    if (y < 0x80) y = char16_t(tolower(y));
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- record

RealmRecord::RealmRecord(const std::string& path, std::function<void(const std::string&)> echo)
    : m_path(path), m_echo(std::move(echo)) {
  // Appends to an existing file and closes it on exec. If opening fails, m_file is null and the
  // record lives on in memory and through the echo.
  if (!path.empty()) m_file = fopen(path.c_str(), "ae");
}

RealmRecord::~RealmRecord() {
  if (m_file) fclose(m_file);
}

void RealmRecord::Add(const std::string& line) {
  // The lock is held through the echo, so memory, file and echo get the lines in the same order.
  // The echo must not call Add or Lines on this record, as the mutex is not recursive.
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.push_back(line);
  if (m_file) {
    fprintf(m_file, "%s\n", line.c_str());
    // Flushed line by line, so a reader of the file sees each one at once and a crash of the
    // process loses none already added.
    fflush(m_file);
  }
  if (m_echo) m_echo(line);
}

std::vector<std::string> RealmRecord::Lines() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lines;
}

// ---------------------------------------------------------------- content

bool RealmParseServe(const std::string& text, RealmServeInfo* info, std::string* error) {
  *info = RealmServeInfo{};
  // Flags rather than a test for 0, since 0 is a valid number for both keys. "third" may be left
  // out and then keeps its default.
  bool haveProgram = false, haveDeplist = false;
  std::istringstream lines(text);
  std::string line;
  for (unsigned number = 1; std::getline(lines, line); ++number) {
    // Everything from '#' on is a comment. A line left blank is skipped below but still counted,
    // so error messages give the true line number.
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string key, value, rest;
    if (!(words >> key)) continue;
    uint32_t n = 0;
    // Exactly two words are accepted: "program 5" passes, while "program" and "program 5 6" fail.
    if (!(words >> value) || (words >> rest) || !ParseNumber(value, &n)) {
      *error = "serve.txt line " + std::to_string(number) + ": expected \"key number\"";
      return false;
    }
    if (key == "program") {
      info->program = n;
      haveProgram = true;
    } else if (key == "deplist") {
      info->deplist = n;
      haveDeplist = true;
    } else if (key == "third") {
      info->third = n;
    } else {
      *error = "serve.txt line " + std::to_string(number) + ": unknown key \"" + key + "\"";
      return false;
    }
  }
  if (!haveProgram || !haveDeplist) {
    *error = "serve.txt names no program or no deplist";
    return false;
  }
  return true;
}

bool RealmLoadContent(const std::string& folder, FakeFileServer* server, RealmServeInfo* info,
                      std::string* error, const std::function<void(const std::string&)>& warn) {
  std::vector<uint8_t> serve;
  if (!ReadFile(folder + "/serve.txt", &serve)) {
    *error = "no " + folder + "/serve.txt";
    return false;
  }
  // The numbers are parsed before the server is touched, so a bad serve.txt changes nothing there.
  if (!RealmParseServe(std::string(serve.begin(), serve.end()), info, error)) return false;
  const std::string files = folder + "/files";
  DIR* dir = opendir(files.c_str());
  if (!dir) {
    *error = "no folder " + files;
    return false;
  }
  // The folder is listed in full and closed before any file is read, so the error return in the
  // reading loop has no directory handle to release.
  std::vector<std::pair<uint32_t, std::string>> found;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The strict form gives each id a single spelling, so no two entries of the folder can map to
    // the same id. Id 0 is refused as well: "0000001f" is file 0x1f, "00000000" is skipped.
    bool valid = name.size() == 8;
    for (char c : name) valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    uint32_t id = 0;
    if (!valid || !ParseNumber("0x" + name, &id) || !id) {
      if (warn) warn("content: " + RealmField(name) + " is not a file id of 8 lowercase hex digits; skipped");
      continue;
    }
    found.push_back({id, files + "/" + name});
  }
  closedir(dir);
  // An unreadable file ends the load, unlike a badly named one. Files handed over before it have
  // already reached the server, but SetInfo has not been called.
  for (const auto& [id, path] : found) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, &data)) {
      *error = "cannot read " + path;
      return false;
    }
    server->SetFile(id, std::move(data));
  }
  info->files = found.size();
  server->SetInfo(info->program, info->deplist, info->third);
  return true;
}

bool RealmLoadUpdateKey(const std::string& folder, std::string* key, std::string* error) {
  key->clear();
  const std::string path = folder + "/update-key.txt";
  struct stat st;
  // Having no key file is a normal case: success with an empty key. Other stat errors go on to
  // ReadFile, which reports them.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::vector<uint8_t> data;
  if (!ReadFile(path, &data)) {
    *error = "cannot read " + path;
    return false;
  }
  std::string text(data.begin(), data.end());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Two blocks of hex bytes joined by ", ".
  const size_t comma = text.find(", ");
  // Accepts both cases, unlike FromHex, because the text is handed on as written and not decoded
  // here.
  auto isHex = [](const std::string& part) {
    if (part.empty() || part.size() % 2) return false;
    for (char c : part)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
        return false;
    return true;
  };
  // A second ", " is refused too, since the part after the first one would then hold characters
  // that are not hex.
  if (comma == std::string::npos || !isHex(text.substr(0, comma)) ||
      !isHex(text.substr(comma + 2))) {
    *error = path + " is not \"<hex bytes>, <hex bytes>\"";
    return false;
  }
  *key = text;
  return true;
}

// ---------------------------------------------------------------- account

RealmAccount::RealmAccount(std::string name, std::string password, std::string stateFolder)
    : m_name(std::move(name)),
      m_password(std::move(password)),
      m_path(stateFolder + "/characters.txt") {}

// The file: "agreement <n>", "data <hex>", "next <n>" and one line per
// character: "character <name utf-8 as a field> <id hex> <summary hex>".
bool RealmAccount::Load(std::string* error) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_characters.clear();
  m_agreement = 0;
  m_data.clear();
  struct stat st;
  // A missing file means a new account: no characters, no data, agreement 0, and success.
  if (stat(m_path.c_str(), &st) != 0 && errno == ENOENT) return true;
  std::ifstream in(m_path);
  if (!in) {
    *error = "cannot read " + m_path;
    return false;
  }
  std::string line;
  for (unsigned number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    const std::string where = m_path + " line " + std::to_string(number);
    if (key == "agreement" || key == "next") {
      std::string value;
      uint32_t n = 0;
      if (!(words >> value) || !ParseNumber(value, &n)) {
        *error = where + ": not a number";
        return false;
      }
      (key == "agreement" ? m_agreement : m_nextId) = n;
    } else if (key == "data") {
      std::string hex;
      // Without a second word hex stays empty, which FromHex accepts as no data.
      words >> hex;
      if (!FromHex(hex, &m_data) || m_data.size() > DATA_BYTES) {
        *error = where + ": bad account data";
        return false;
      }
    } else if (key == "character") {
      std::string name, id, summary;
      std::vector<uint8_t> idBytes;
      RealmCharacter c;
      if (!(words >> name >> id) || !FromHex(id, &idBytes) || idBytes.size() != 16) {
        *error = where + ": bad character";
        return false;
      }
      // TextLocked writes nothing after the last space for an empty summary; the extraction then
      // fails and summary stays empty, which is valid.
      words >> summary;
      // The name field: \xNN escapes undone.
      std::string plain;
      // Undoes RealmField: "a\x20b" becomes "a b". A backslash that starts no complete escape with
      // lowercase digits is kept as it stands.
      for (size_t i = 0; i < name.size(); ++i) {
        std::vector<uint8_t> byte;
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            FromHex(name.substr(i + 2, 2), &byte)) {
          plain.push_back(char(byte[0]));
          // Skips 'x' and the two digits; the loop's ++i steps over the backslash.
          i += 3;
        } else {
          plain.push_back(name[i]);
        }
      }
      c.name = RealmU16(plain);
      memcpy(c.id, idBytes.data(), 16);
      // The limits that Create enforces hold for the file too, so a hand-edited one cannot bring
      // in an overlong name or more than MAX_CHARACTERS characters.
      if (!FromHex(summary, &c.summary) || c.summary.size() > SUMMARY_BYTES ||
          !CheckName(c.name).empty() || m_characters.size() == MAX_CHARACTERS) {
        *error = where + ": bad character";
        return false;
      }
      m_characters.push_back(std::move(c));
    } else {
      *error = where + ": unknown key \"" + key + "\"";
      return false;
    }
  }
  return true;
}

// The caller must hold m_lock. The text is what Load reads; "next" is part of it so that ids of
// deleted characters are not given out again after a restart.
std::string RealmAccount::TextLocked() const {
  std::string text = "agreement " + std::to_string(m_agreement) + "\nnext " +
                     std::to_string(m_nextId) + "\n";
  if (!m_data.empty()) text += "data " + RealmHex(m_data.data(), m_data.size()) + "\n";
  for (const RealmCharacter& c : m_characters)
    text += "character " + RealmField(RealmU8(c.name)) + " " + RealmHex(c.id, 16) + " " +
            RealmHex(c.summary.data(), c.summary.size()) + "\n";
  return text;
}

// Writes the newest state: one writer at a time (a token, not a lock held
// while writing), each writing the state of the moment it got the token, so
// the file never goes back to an older state.
bool RealmAccount::Save(std::string* error) {
  // Callers must have released m_lock, which is taken here.
  std::unique_lock<std::mutex> guard(m_lock);
  m_saved.wait(guard, [this] { return !m_writing; });
  m_writing = true;
  // The text is taken after the wait. If A is writing while B and C change the state and wait,
  // whichever of them goes first writes both changes.
  const std::string text = TextLocked();
  guard.unlock();
  // Written beside the real file and renamed over it only once the data is synced, so a failure
  // midway leaves the previous characters.txt whole.
  const std::string temporary = m_path + ".new";
  bool ok = false;
  if (FILE* f = fopen(temporary.c_str(), "we")) {
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size() && fflush(f) == 0 &&
                         fsync(fileno(f)) == 0;
    // fclose stands first in the condition, so the file is closed even when writing failed; the
    // rename happens only if all steps before it succeeded.
    ok = fclose(f) == 0 && written && rename(temporary.c_str(), m_path.c_str()) == 0;
  }
  if (!ok) *error = "cannot write " + m_path;
  // The token is given back under the lock and after failures too; otherwise later savers would
  // wait forever.
  guard.lock();
  m_writing = false;
  m_saved.notify_all();
  return ok;
}

// Returns the reason for refusal, or an empty string for a good name. Length is counted in UTF-16
// units, so a character outside the 16-bit range counts as two.
std::string RealmAccount::CheckName(const std::u16string& name) {
  if (name.empty()) return "an empty name";
  if (name.size() > NAME_CHARS) return "a name longer than 19 characters";
  for (char16_t c : name)
    if (c < 0x20 || c == 0x7F) return "a control character in the name";
  return "";
}

std::vector<RealmCharacter> RealmAccount::Characters() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_characters;
}

// Returns an empty string on success, otherwise the reason. The character is added in memory
// first, then saved, and taken out again if the save fails.
std::string RealmAccount::Create(const std::u16string& name, const std::vector<uint8_t>& summary) {
  std::string why = CheckName(name);
  if (!why.empty()) return why;
  if (summary.size() > SUMMARY_BYTES) return "a summary longer than 64 bytes";
  // The name and count checks share one lock with the insertion, so two simultaneous calls cannot
  // both take the same name or the last place.
  std::unique_lock<std::mutex> guard(m_lock);
  for (const RealmCharacter& c : m_characters)
    if (SameName(c.name, name)) return "the name is taken";
  if (m_characters.size() == MAX_CHARACTERS) return "the account has 8 characters";
  RealmCharacter c;
  c.name = name;
  c.summary = summary;
  // The id depends on the serial alone, so it survives a rename. A serial is used up even if the
  // save fails, so no later character gets the same id.
  const uint32_t serial = m_nextId++;
  uint8_t id[16];
  RealmDigest16("krz-realm character " + std::to_string(serial), id);
  memcpy(c.id, id, 16);
  // Kept for the undo below, because c is moved into the list.
  const std::u16string created = c.name;
  m_characters.push_back(std::move(c));
  guard.unlock();
  if (Save(&why)) return "";
  guard.lock();
  // Searched anew by name, as other calls may have changed the list while the lock was released
  // for the save.
  for (size_t i = 0; i < m_characters.size(); ++i)
    if (m_characters[i].name == created) {
      m_characters.erase(m_characters.begin() + long(i));
      break;
    }
  return why;
}

std::string RealmAccount::Delete(const std::u16string& name) {
  std::unique_lock<std::mutex> guard(m_lock);
  for (size_t i = 0; i < m_characters.size(); ++i) {
    if (!SameName(m_characters[i].name, name)) continue;
    // A copy, so that a failed save can bring the character back.
    RealmCharacter removed = m_characters[i];
    m_characters.erase(m_characters.begin() + long(i));
    guard.unlock();
    std::string why;
    if (Save(&why)) return "";
    guard.lock();
    // The character returns at the end of the list, not at its former position. The count is
    // checked again because a Create may have taken the free place during the save.
    if (m_characters.size() < MAX_CHARACTERS) m_characters.push_back(std::move(removed));
    return why;
  }
  return "no such character";
}

std::string RealmAccount::Rename(const std::u16string& from, const std::u16string& to) {
  std::string why = CheckName(to);
  if (!why.empty()) return why;
  std::unique_lock<std::mutex> guard(m_lock);
  RealmCharacter* target = nullptr;
  for (RealmCharacter& c : m_characters) {
    // The character being renamed is left out of the "taken" test, so changing only the case,
    // "anna" to "Anna", is allowed. The loop runs through the whole list, as a clash may come
    // after the target.
    if (SameName(c.name, from)) target = &c;
    else if (SameName(c.name, to)) return "the name is taken";
  }
  if (!target) return "no such character";
  // target points into the vector and is valid only while the lock is held, so the undo after Save
  // goes by name instead.
  const std::u16string old = target->name;
  target->name = to;
  guard.unlock();
  if (Save(&why)) return "";
  guard.lock();
  for (RealmCharacter& c : m_characters)
    if (c.name == to) c.name = old;
  return why;
}

// Hands out a copy, which stays valid after the lock is released; *out is untouched when nothing
// matches.
bool RealmAccount::Find(const std::u16string& name, RealmCharacter* out) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const RealmCharacter& c : m_characters)
    if (SameName(c.name, name)) {
      *out = c;
      return true;
    }
  return false;
}

bool RealmAccount::FindById(const uint8_t id[16], RealmCharacter* out) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const RealmCharacter& c : m_characters)
    if (!memcmp(c.id, id, 16)) {
      *out = c;
      return true;
    }
  return false;
}

uint32_t RealmAccount::Agreement() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_agreement;
}

bool RealmAccount::SetAgreement(uint32_t version, std::string* error) {
  {
    // The inner scope releases the lock before Save, which would otherwise block on it. A failed
    // save returns false but leaves the new number in memory, where the next successful Save picks
    // it up.
    std::lock_guard<std::mutex> guard(m_lock);
    m_agreement = version;
  }
  return Save(error);
}

std::vector<uint8_t> RealmAccount::Data() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_data;
}

bool RealmAccount::SetData(std::vector<uint8_t> data, std::string* error) {
  {
    // Same pattern as SetAgreement: change under the lock, release it, then save. Empty data is
    // valid and leaves the "data" line out of the file.
    std::lock_guard<std::mutex> guard(m_lock);
    m_data = std::move(data);
  }
  return Save(error);
}
