/*
 * Installs and removes the program by building one ordered list of actions that InstallRun runs
 * forward and InstallUninstall undoes backward. Most steps are queued twice, once for the machine
 * and once for the user, and the scope settled during the run decides which copies are skipped.
 * The "Path" value written to the registry ties the two together: uninstalling, the default folder
 * and the Territory and Chapter writers find the installation through it. InstallInit must come
 * first, because it sets the registry folder that those functions assert on. The last part tests,
 * creates and suggests installation folders, and leaves none of the folders it made for a
 * successful test.
 */
#include "base/os/install/install.h"

#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/crypt/codeverify.h"
#include "base/os/datadir.h"
#include "base/os/file.h"
#include "base/os/install/ospatch.h"
#include "base/os/osmsgbox.h"
#include "base/os/ospath.h"
#include "base/os/osreg.h"
#include "base/os/osstr.h"
#include "base/os/osutf.h"
#include "base/os/oswindow.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"

namespace {

// Borrowed pointers: the caller's strings must outlive their use here, until InstallSetStrings
// replaces them.
const char* s_texts[INSTALL_TEXT_COUNT];
std::u16string s_product;         // install text 0, wide
std::u16string s_registryFolder;  // "Software\Zentharo\<product name>"
// Why the last InstallRun returned false (INSTALL_RUN_*).
std::atomic<unsigned> s_lastRunFailure{0};
uint8_t s_gameId[16];
// Guards the two test overrides below; the texts and registry strings have no lock.
std::mutex s_seamLock;
std::string s_programFileForTest;
// All bits set means no override, so InstallCheckFolder asks the disk.
uint64_t s_freeSpaceForTest = ~uint64_t(0);

constexpr char16_t kMakerKey[] = u"Software\\Zentharo\\";
constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One UTF-16 unit per UTF-8 byte is enough room, since no character takes more units than bytes.
// The spare end is then cut at the terminator, so size() is the real length.
std::u16string Wide(const char* text) {
  std::u16string out(strlen(text) + 1, u'\0');
  OsUtf8ToUtf16(out.data(), out.size(), text);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

// An empty result means the path could not be converted or did not fit; callers test for that.
std::string Os(const std::u16string& path) {
  char buf[OS_PATH_BYTES];
  if (!PathToOs(buf, sizeof(buf), path.c_str())) return std::string();
  return buf;
}

std::u16string FromOs(const std::string& path) {
  wchar buf[OS_PATH_BYTES];
  if (!PathFromOs(buf, OS_PATH_BYTES, path.c_str())) return std::u16string();
  return buf;
}

// "/opt/game" gives "/opt", "/game" gives "/", and "game" gives ".". The root is its own parent,
// so a loop climbing with this function needs its own stop at "/".
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramFile() {
  {
    std::lock_guard<std::mutex> lock(s_seamLock);
    if (!s_programFileForTest.empty()) return s_programFileForTest;
  }
  wchar path[OS_PATH_BYTES];
  PathGetProgramFile(path, OS_PATH_BYTES);
  return Os(path);
}

// Writes a whole file through a temporary sibling with the given mode.
bool WriteFileWhole(const std::string& path, const void* data, size_t size, mode_t mode) {
  const char* step = "";
  // The return value is an errno, 0 for success, and step receives the name of the operation that
  // failed, for the log line.
  int error = OsFileWriteReplace(path.c_str(), data, size, unsigned(mode), "inst", &step);
  if (error) LogMsgA(2, "Install: cannot write %s (%s: %s)", path.c_str(), step, strerror(error));
  return error == 0;
}

// --- desktop entries
// One argument of an Exec line: quoted when it holds a reserved character,
// with ", `, $ and \ escaped inside the quotes.
std::string ExecArgument(const std::string& arg) {
  // An empty argument skips this shortcut and comes out as "", since unquoted it would vanish from
  // the command line.
  if (!arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos)
    return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A value of a desktop entry: '%' doubled (Exec field codes) when asked, then
// the string escapes.
std::string EntryValue(const std::string& text, bool exec) {
  // Works on single characters, so a backslash that ExecArgument added is doubled here as well.
  // The path /a$b becomes "/a\$b" there and "/a\\$b" here; the reader of the entry undoes the two
  // layers in the opposite order.
  std::string out;
  for (char c : text) {
    if (c == '%' && exec) out += "%%";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// --- actions
enum : uint32_t {
  // The two scope bits are tested together as flags & 3. An action with neither belongs to both
  // scopes and runs whichever is chosen.
  SCOPE_MACHINE = 0x1,
  SCOPE_USER = 0x2,
  // A failure of such an action is passed over once a scope is chosen, instead of undoing the run.
  ACTION_OPTIONAL = 0x4,
  ACTION_NOTIFY = 0x8,  // nothing to notify here
};

// One reversible step. Undo must cope with a Do that failed or was not called at all: UndoFrom
// includes the failed step, and InstallUninstall undoes a freshly built list.
class Action {
 public:
  explicit Action(uint32_t flags) : m_flags(flags) {}
  virtual ~Action() = default;
  virtual bool Do() = 0;
  virtual void Undo() = 0;
  uint32_t Flags() const { return m_flags; }

 private:
  uint32_t m_flags;
};

class FolderAction : public Action {
 public:
  FolderAction(uint32_t flags, std::string path, bool keep)
      : Action(flags), m_path(std::move(path)), m_keep(keep) {}
  bool Do() override {
    return PathCreateDirectory(FromOs(m_path).c_str(), PATH_CREATE_PARENTS) == PATH_CREATE_OK;
  }
  void Undo() override {
    // rmdir removes only an empty folder, so one that still holds other files survives. With
    // m_keep set, shared folders such as the applications menu are left even when empty.
    if (!m_keep) rmdir(m_path.c_str());
  }

 private:
  std::string m_path;
  bool m_keep;
};

class ProgramAction : public Action {
 public:
  ProgramAction(uint32_t flags, const void* data, unsigned size, std::string path)
      : Action(flags), m_data(data), m_size(size), m_path(std::move(path)) {}
  // Never in place: a crash midway leaves the old file, and a running copy
  // keeps its own.
  bool Do() override { return WriteFileWhole(m_path, m_data, m_size, 0755); }
  // A running program's file can go while it runs.
  void Undo() override { unlink(m_path.c_str()); }

 private:
  // Not owned: the image must stay valid until Do has written it.
  const void* m_data;
  unsigned m_size;
  std::string m_path;
};

class EntryAction : public Action {
 public:
  EntryAction(uint32_t flags, std::string path, std::string text)
      : Action(flags), m_path(std::move(path)), m_text(std::move(text)) {}
  bool Do() override { return WriteFileWhole(m_path, m_text.data(), m_text.size(), 0644); }
  void Undo() override { unlink(m_path.c_str()); }

 private:
  std::string m_path;
  std::string m_text;
};

// Does nothing going forward; it exists to clear files the program made for itself, matched by
// pattern at undo time.
class DeleteFilesAction : public Action {
 public:
  DeleteFilesAction(uint32_t flags, std::string pattern)
      : Action(flags), m_pattern(std::move(pattern)) {}
  bool Do() override { return true; }
  void Undo() override {
    glob_t found;
    if (glob(m_pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0)
      for (size_t i = 0; i < found.gl_pathc; ++i) unlink(found.gl_pathv[i]);
    globfree(&found);
  }

 private:
  std::string m_pattern;
};

// Creates a key and, unless the name is empty, writes one value in it. m_dword selects which of
// m_value and m_text is written.
class RegAction : public Action {
 public:
  RegAction(uint32_t flags, RegKey root, std::u16string key, std::u16string name,
            std::u16string text)
      : Action(flags), m_root(root), m_key(std::move(key)), m_name(std::move(name)),
        m_text(std::move(text)) {}
  RegAction(uint32_t flags, RegKey root, std::u16string key, std::u16string name, uint32_t value)
      : Action(flags), m_root(root), m_key(std::move(key)), m_name(std::move(name)),
        m_dword(true), m_value(value) {}
  ~RegAction() override { RegKeyClose(m_open); }
  bool Do() override {
    // The handle stays open after Do so that Undo can delete the value through it; the destructor
    // closes it.
    m_open = RegKeyCreate(m_root, m_key.c_str(), REG_ACCESS_ALL);
    if (!m_open) return false;
    if (m_name.empty()) return true;
    return m_dword ? RegWriteDword(m_open, m_name.c_str(), m_value)
                   : RegWriteString(m_open, m_name.c_str(), m_text.c_str());
  }
  void Undo() override {
    // When uninstalling, Do has not run and m_open is null, so only the key deletion below takes
    // effect.
    if (m_open && !m_name.empty()) RegValueDelete(m_open, m_name.c_str());
    RegKeyDelete(m_root, m_key.c_str());  // stays while it has subkeys
  }

 private:
  RegKey m_root;
  std::u16string m_key, m_name, m_text;
  bool m_dword = false;
  uint32_t m_value = 0;
  RegKey m_open = nullptr;
};

using ActionList = std::vector<std::unique_ptr<Action>>;

// Queues the same value for both stores, the machine's first, so the machine scope is tried before
// the user's.
void AddReg(ActionList& list, const std::u16string& key, const std::u16string& name,
            const std::u16string& text) {
  list.push_back(std::make_unique<RegAction>(SCOPE_MACHINE, REG_HKEY_LOCAL_MACHINE, key, name,
                                             text));
  list.push_back(std::make_unique<RegAction>(SCOPE_USER, REG_HKEY_CURRENT_USER, key, name, text));
}

// The name is escaped here, but value must arrive already escaped, because an Exec value and a URL
// need different treatment.
std::string DesktopEntry(const char* type, const std::string& name, const std::string& field,
                         const std::string& value) {
  return std::string("[Desktop Entry]\nType=") + type + "\nName=" + EntryValue(name, false) +
         "\n" + field + "=" + value + "\n";
}

// Order matters in both directions: parents come before what goes inside them, so the reverse walk
// empties a folder or key before trying to remove it. The file goes to writePath, while the
// registry and the shortcuts name target. A null image adds the clean-up patterns at the end.
void BuildActions(ActionList& list, const std::string& target, const std::string& writePath,
                  const void* image, unsigned size) {
  list.push_back(std::make_unique<FolderAction>(0, FolderOf(target), false));
  list.push_back(std::make_unique<ProgramAction>(0, image, size, writePath));
  // An empty name creates just the key. Being the first registry step it is undone after the
  // product's own key, and it stays if other subkeys remain. Its machine copy is also the first
  // scoped action, so its result settles the scope of the whole run.
  AddReg(list, kMakerKey, u"", u"");
  // This is the value that ReadPath looks for later; without it the installation counts as absent.
  AddReg(list, s_registryFolder, u"Path", FromOs(target));
  AddReg(list, s_registryFolder, u"Src", FromOs(ProgramFile()));
  // Game Explorer and media-center entries have no counterpart here.
  struct Shortcut {
    unsigned folder;
    // SCOPE_ and ACTION_ bits: 5 is machine + optional and 6 is user + optional; 13 and 14 are the
    // same two with ACTION_NOTIFY added.
    uint32_t flags;
    // Bit 0 asks for the two link entries beside the program's entry.
    unsigned options;
  };
  // The menus are organised by the entries' categories, not by folders: the
  // entries go straight into the applications folder.
  static const Shortcut kShortcuts[] = {
      {OS_FOLDER_COMMON_PROGRAMS, 5, 1},
      {OS_FOLDER_PROGRAMS, 6, 1},
      {OS_FOLDER_COMMON_DESKTOP, 13, 0},
      {OS_FOLDER_DESKTOP, 14, 0},
  };
  std::string product = InstallGetString(0);
  for (const Shortcut& s : kShortcuts) {
    wchar folderW[OS_PATH_BYTES];
    // A folder id without a location here, such as OS_FOLDER_COMMON_DESKTOP, simply contributes no
    // actions.
    if (!OsGetFolderPath(s.folder, OS_PATH_BYTES, folderW)) continue;
    std::string folder = Os(folderW);
    if (folder.empty()) continue;
    list.push_back(std::make_unique<FolderAction>(s.flags, folder, true));
    list.push_back(std::make_unique<EntryAction>(
        s.flags, folder + "/" + product + ".desktop",
        DesktopEntry("Application", product, "Exec", EntryValue(ExecArgument(target), true))));
    if (s.options & 1) {
      // Names and addresses sit two apart in the install texts: names at 9 and 10, their URLs at
      // 11 and 12.
      for (unsigned i = 0; i < 2; ++i) {
        std::string name = InstallGetString(9 + i);
        list.push_back(std::make_unique<EntryAction>(
            s.flags, folder + "/" + name + ".desktop",
            DesktopEntry("Link", name, "URL", EntryValue(InstallGetString(11 + i), false))));
      }
    }
  }
  std::u16string uninstall = std::u16string(kUninstallKey) + ProductGetName();
  AddReg(list, uninstall, u"", u"");
  AddReg(list, uninstall, u"DisplayName", s_product);
  // The quotes keep a target with spaces as one argument in front of -uninstall.
  AddReg(list, uninstall, u"UninstallString", Wide(("\"" + target + "\" -uninstall").c_str()));
  if (!image) {
    // Cuts the extension off the target: "/opt/g/game.bin" gives the base "/opt/g/game", so the
    // patterns below name "/opt/g/game.dat" and "/opt/g/game.tmp".
    std::string base = target.substr(0, target.size() - std::char_traits<char16_t>::length(
                                                             PathFindExt(FromOs(target).c_str())));
    // Added last and therefore undone first: these files must be gone before the first action's
    // rmdir can remove the program folder.
    list.push_back(std::make_unique<DeleteFilesAction>(0, base + ".dat"));
    list.push_back(std::make_unique<DeleteFilesAction>(0, base + ".tmp"));
    list.push_back(std::make_unique<DeleteFilesAction>(0, FolderOf(target) + "/*.log"));
  }
}

// With chosen 0 nothing is skipped. With chosen 2 (user), flags 5 are skipped since they carry the
// machine bit, while flags 6 and 0 still run.
bool Skipped(uint32_t flags, uint32_t chosen) {
  return ((flags & SCOPE_USER) && (chosen & SCOPE_MACHINE)) ||
         ((flags & SCOPE_MACHINE) && (chosen & SCOPE_USER));
}

// Undoes from index from, itself included, down to 0. Starting at from + 1 and decrementing inside
// the test lets the unsigned index reach 0 without wrapping. Clearing the list destroys the
// actions, which closes their registry keys.
void UndoFrom(ActionList& list, size_t from, uint32_t chosen) {
  for (size_t i = from + 1; i-- > 0;)
    if (!Skipped(list[i]->Flags(), chosen)) list[i]->Undo();
  list.clear();
}

// Where "Path" was found: 2 the user's store, 1 the machine's, 0 neither.
unsigned ReadPath(std::u16string* path) {
  ASSERT(!s_registryFolder.empty() && "s_registryFolder[0]");
  const RegKey roots[] = {REG_HKEY_CURRENT_USER, REG_HKEY_LOCAL_MACHINE};
  for (unsigned i = 0; i < 2; ++i) {
    RegKey key = RegKeyOpen(roots[i], s_registryFolder.c_str(), REG_ACCESS_READ);
    if (!key) continue;
    wchar value[OS_PATH_BYTES];
    RegReadString(key, u"Path", OS_PATH_BYTES, value);
    RegKeyClose(key);
    // An empty or relative path does not count as an installation, so the search goes on to the
    // machine's store.
    if (value[0] && !PathIsRelative(value)) {
      if (path) *path = value;
      // Index 0 is the user's store and gives 2; index 1 is the machine's and gives 1.
      return 2 - i;
    }
  }
  if (path) path->clear();
  return 0;
}

// Writes a value into each store in which "Path" was found.
template <class F>
void WriteWherePath(F write) {
  // There is no early exit, so both stores are written when both hold a "Path". Unlike ReadPath, a
  // relative one counts too. The handle is closed right after write returns, so the callback must
  // neither keep nor close it.
  ASSERT(!s_registryFolder.empty() && "s_registryFolder[0]");
  const RegKey roots[] = {REG_HKEY_CURRENT_USER, REG_HKEY_LOCAL_MACHINE};
  for (RegKey root : roots) {
    RegKey key = RegKeyOpen(root, s_registryFolder.c_str(), REG_ACCESS_ALL);
    if (!key) continue;
    wchar value[8];
    RegReadString(key, u"Path", 8, value);
    if (value[0]) write(key);
    RegKeyClose(key);
  }
}

}  // namespace

std::string InstallExecValue(const char* osPath) {
  // The argument quoting must come first: its backslashes are then part of the text that the entry
  // escapes protect.
  return EntryValue(ExecArgument(osPath), true);
}

void InstallInit(const char* const* texts, const uint8_t* gameId) {
  // A second call fails here unless InstallResetForTest has cleared the folder in between.
  ASSERT(s_registryFolder.empty() && "!s_registryFolder[0]");
  ASSERT(texts);
  ASSERT(gameId);
  InstallSetStrings(texts);
  memcpy(s_gameId, gameId, sizeof(s_gameId));
  // Built from ProductGetName, not from install text 0, so replacing the texts does not move the
  // registry folder.
  s_registryFolder = std::u16string(kMakerKey) + ProductGetName();
}

// May be called again to swap the texts. Null entries become "", and the wide product name is
// refreshed along with them.
void InstallSetStrings(const char* const* texts) {
  for (unsigned i = 0; i < INSTALL_TEXT_COUNT; ++i) s_texts[i] = texts[i] ? texts[i] : "";
  s_product = Wide(s_texts[0]);
}

const char* InstallGetString(unsigned index) {
  ASSERT(index < INSTALL_TEXT_COUNT && "index < arrsize(s_installStrings)");
  // The null case arises before the texts are set or after a test reset.
  return s_texts[index] ? s_texts[index] : "";
}

void InstallSetDlgTexts(COsWindow* dialog, unsigned count, const unsigned* itemIds,
                        const unsigned* textIndexes) {
  ASSERT(dialog);
  for (unsigned i = 0; i < count; ++i)
    dialog->SetItemText(itemIds[i], InstallGetString(textIndexes[i]));
}

void InstallGetStringW(unsigned index, unsigned chars, wchar* out) {
  ASSERT(out && chars);
  OsUtf8ToUtf16(out, chars, InstallGetString(index));
}

// The pointer refers to s_product's own storage, so do not hold it across InstallSetStrings or
// InstallResetForTest.
const wchar* IInStrGetLocalizedGameName() { return s_product.c_str(); }

void InstallGetPath(unsigned chars, wchar* out) {
  ASSERT(out && chars);
  std::u16string path;
  ReadPath(&path);
  // A path that does not fit with its terminator is reported as empty rather than cut short, since
  // a truncated path would name something else.
  if (path.size() >= chars) path.clear();
  memcpy(out, path.c_str(), (path.size() + 1) * sizeof(wchar));
}

void InstallGetCdPath(wchar* out, unsigned chars) {
  ASSERT(out && chars);
  ASSERT(!s_registryFolder.empty() && "s_registryFolder[0]");
  out[0] = 0;
  const RegKey roots[] = {REG_HKEY_CURRENT_USER, REG_HKEY_LOCAL_MACHINE};
  for (RegKey root : roots) {
    RegKey key = RegKeyOpen(root, s_registryFolder.c_str(), REG_ACCESS_READ);
    if (!key) continue;
    RegReadString(key, u"CD", chars, out);
    RegKeyClose(key);
    // An empty value counts as missing, so the machine's store is tried next.
    if (out[0]) return;
  }
}

int32_t InstallGetTerritory() {
  ASSERT(!s_registryFolder.empty() && "s_registryFolder[0]");
  const RegKey roots[] = {REG_HKEY_CURRENT_USER, REG_HKEY_LOCAL_MACHINE};
  for (RegKey root : roots) {
    RegKey key = RegKeyOpen(root, s_registryFolder.c_str(), REG_ACCESS_READ);
    if (!key) continue;
    uint32_t value = 0;
    int found = RegReadDword(key, u"Territory", &value);
    RegKeyClose(key);
    // Success is judged by found and not by the value, so a stored 0 is returned as a real answer.
    // A stored 0xFFFFFFFF reads back as -1, the same as no value.
    if (found) return int32_t(value);
  }
  return -1;
}

void InstallSetTerritory(int32_t territory) {
  WriteWherePath([&](RegKey key) { RegWriteDword(key, u"Territory", uint32_t(territory)); });
}

void InstallSetChapter(unsigned chapter) {
  char16_t name[32];
  char narrow[32];
  // Each chapter gets a value of its own: chapter 3 writes "Chapter 3" with the text "1", and
  // earlier chapters stay recorded. The longest name, with ten digits, still fits the 32
  // characters.
  snprintf(narrow, sizeof(narrow), "%s %u", "Chapter", chapter);
  OsUtf8ToUtf16(name, 32, narrow);
  WriteWherePath([&](RegKey key) { RegWriteString(key, name, u"1"); });
}

namespace {

// Install text 5 ("unable to create folder") with what failed below it, one
// line each (a path and the system's error text), in one box.
void ShowFolderError(const std::string& lines, HWindow owner = nullptr) {
  wchar text[256], caption[256];
  InstallGetStringW(5, 256, text);
  InstallGetStringW(0, 256, caption);
  std::u16string message = std::u16string(text) + u"\n\n" + Wide(lines.c_str());
  OsMessageBox(owner, message.c_str(), caption, OS_MB_OK | OS_MB_ICON_ERROR);
}

}  // namespace

void InstallGetUserDataPath(wchar* out, unsigned chars) {
  ASSERT(out && "userDataPath");
  ASSERT(chars && "chars");
  DataDirGet(chars, out);
  // A data folder that cannot be made leaves the program without its store:
  // the player is told once, with the folder and the reason.
  static std::atomic<bool> s_told{false};
  // The flag is set only when there is an error, as && stops before the exchange otherwise. A
  // clean first call therefore does not silence a later failure, and of several threads just one
  // shows the box.
  if (const int error = DataDirGetCreateError(); error && !s_told.exchange(true))
    ShowFolderError(std::string("Creating the data folder ") + DataDirGetOs() + ": " +
                    strerror(error));
}

bool OsGetFolderPath(unsigned folderId, unsigned chars, wchar* out) {
  ASSERT(out && chars);
  // Cleared first, so the failure returns further down leave an empty string.
  out[0] = 0;
  // Trailing slashes go, which turns a root of "/" into "" and the result into "/opt" rather than
  // "//opt".
  std::string root = RegGetInstallRoot();
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::string path;
  switch (folderId) {
    case OS_FOLDER_PROGRAM_FILES:
      path = root + "/opt";
      break;
    case OS_FOLDER_COMMON_PROGRAMS:
      path = root + "/usr/local/share/applications";
      break;
    case OS_FOLDER_PERSONAL: {
      GetPersonalDir(out, chars);
      size_t len = std::char_traits<char16_t>::length(out);
      // The length test keeps a lone "/" from being emptied.
      if (len > 1 && PathIsSlash(out[len - 1])) out[len - 1] = 0;
      return out[0] != 0;
    }
    case OS_FOLDER_PROGRAMS:
    case OS_FOLDER_DESKTOP: {
      const char* home = getenv("HOME");
      // Relative values are ignored, as the XDG rules ask. XDG_DATA_HOME=/d gives /d/applications;
      // without it, HOME=/home/u gives /home/u/.local/share/applications. The desktop gets no
      // suffix.
      const char* xdg = getenv(folderId == OS_FOLDER_PROGRAMS ? "XDG_DATA_HOME" : "XDG_DESKTOP_DIR");
      if (xdg && xdg[0] == '/') path = xdg;
      else if (home && home[0] == '/')
        path = std::string(home) + (folderId == OS_FOLDER_PROGRAMS ? "/.local/share" : "/Desktop");
      else return false;
      if (folderId == OS_FOLDER_PROGRAMS) path += "/applications";
      break;
    }
    default:
      return false;
  }
  std::u16string wide = FromOs(path.empty() ? "/" : path);
  if (wide.empty() || wide.size() >= chars) return false;
  memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(wchar));
  return true;
}

void InstallSetProgramFileForTest(const char* osPath) {
  std::lock_guard<std::mutex> lock(s_seamLock);
  s_programFileForTest = osPath ? osPath : "";
}

void InstallSetFreeSpaceForTest(uint64_t units) {
  std::lock_guard<std::mutex> lock(s_seamLock);
  s_freeSpaceForTest = units;
}

void InstallResetForTest() {
  // Emptying this is what lets InstallInit's first assertion pass again. The program file and free
  // space overrides are not reset here.
  s_registryFolder.clear();
  s_product.clear();
  for (const char*& text : s_texts) text = nullptr;
}


bool InstallCheckAdmin() { return InstallCheckAdminFor(nullptr); }

bool InstallCheckAdminFor(const char* failure) {
  std::string dir = FolderOf(ProgramFile());
  // What the callers need rights for: creating files beside the program.
  std::string probe = dir + "/.krz-rights.XXXXXX";
  // mkostemp replaces the X's in the buffer itself, so probe holds the real name for the unlink
  // below.
  int fd = mkostemp(probe.data(), O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    unlink(probe.c_str());
    return true;
  }
  // Saved at once, because the string building and logging that follow may change errno.
  const int error = errno;
  std::string lines = failure && *failure ? std::string(failure) + "\n" : std::string();
  lines += "Creating a file in " + dir + ": " + strerror(error);
  LogMsgA(2, "Install: no rights in the program folder: %s", lines.c_str());
  ShowFolderError(lines);
  return false;
}

void InstallRunPending() {}

bool InstallRun(const void* image, unsigned size, const wchar* target, bool imageFlag) {
  ASSERT(target);
  ASSERT(!s_registryFolder.empty() && "s_registryFolder[0]");
  // Set in advance so that every early return below reports a write failure; only the signature
  // branch and the successful end change it.
  s_lastRunFailure = INSTALL_RUN_WRITE;
  unsigned payload = 0;
  if (size) {
    ASSERT(image);
    // Runs before the action list is built, so a refused image has changed nothing on disk or in
    // the registry. payload, not size, becomes the length of the program file written, while
    // OsPatchRun receives the full image and size.
    if (!CodeVerify(CODE_ROLE_PROGRAM, image, size, &payload)) {
      LogMsgA(2, "InstallRun: the new program failed its signature check and was not installed");
      s_lastRunFailure = INSTALL_RUN_SIGNATURE;
      return false;
    }
  }
  std::string targetOs = Os(target);
  if (targetOs.empty()) return false;
  std::string writePath = targetOs;
  // The running program's own file is not replaced by the action list: the new one is written
  // beside it with ".tmp" appended.
  if (targetOs == ProgramFile()) writePath += ".tmp";
  ActionList list;
  BuildActions(list, targetOs, writePath, size ? image : nullptr, payload);
  // No scope yet. If the machine's maker key succeeds, chosen becomes 1 and the user copies are
  // skipped. If it fails, chosen becomes 2 and the user copy, next in the list, is tried.
  uint32_t chosen = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    uint32_t flags = list[i]->Flags();
    if (Skipped(flags, chosen)) continue;
    if (list[i]->Do()) {
      chosen |= flags & 3;
      continue;
    }
    // Reached on a failure that has no other scope to fall back on: either the action has no
    // scope, or one was already chosen. A machine step that fails late is thus not retried for the
    // user.
    if (!(flags & 3) || (chosen & 3)) {
      if (flags & ACTION_OPTIONAL) continue;
      LogMsgA(2, "InstallRun: step %u failed; undoing the installation", unsigned(i));
      // The failed step is undone too, as it may have done part of its work, such as creating a
      // key without its value.
      UndoFrom(list, i, chosen);
      return false;
    }
    // The first scope that fails picks the other one.
    chosen |= (flags & SCOPE_MACHINE) ? SCOPE_USER : SCOPE_MACHINE;
  }
  // Destroying the actions closes their registry keys before the new program is started. From here
  // nothing is undone: a failed start returns false with the installation in place.
  list.clear();
  if (!OsPatchRun(image, size, target, imageFlag)) return false;
  s_lastRunFailure = INSTALL_RUN_OK;
  return true;
}

unsigned InstallGetLastRunFailure() { return s_lastRunFailure; }

void InstallUninstall() {
  std::u16string path;
  // Also tells which scope to undo: 2 means the user's and anything else the machine's. Without a
  // recorded path, nothing is removed and no box appears.
  unsigned where = ReadPath(&path);
  if (!where) return;
  std::string target = Os(path);
  ActionList list;
  // Built only to be undone, so no Do is called. The null image adds the patterns for the
  // program's data, temporary and log files.
  BuildActions(list, target, target, nullptr, 0);
  if (!list.empty()) UndoFrom(list, list.size() - 1, where == 2 ? SCOPE_USER : SCOPE_MACHINE);
  // Both stores are cleared, including the one whose actions the undo skipped.
  RegKeyDelete(REG_HKEY_LOCAL_MACHINE, s_registryFolder.c_str());
  RegKeyDelete(REG_HKEY_CURRENT_USER, s_registryFolder.c_str());
  wchar text[1024], caption[256];
  InstallGetStringW(14, 1024, text);
  InstallGetStringW(0, 256, caption);
  OsMessageBox(nullptr, text, caption, OS_MB_OK);
}

// --- the installation folder
namespace {

// The folder test: 0, or the errno that makes the folder unusable. created
// receives the first folder the test made ("" when it made none): the test
// removes folders up to that one only, never a parent that existed before.
int FolderTest(unsigned chars, wchar* path, std::string* created) {
  created->clear();
  if (!path[0]) return ENOENT;
  wchar full[OS_PATH_BYTES];
  unsigned len = OsGetFullPathName(path, OS_PATH_BYTES, full, nullptr);
  if (!len || len >= OS_PATH_BYTES) return errno ? errno : ENAMETOOLONG;
  std::string os = Os(full);
  if (os.empty()) return ENAMETOOLONG;
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  // The deepest folder that exists; the one below it on the way is the first
  // that the test creates.
  std::string existing = os;
  struct stat st;
  while (stat(existing.c_str(), &st) != 0 && existing != "/") existing = FolderOf(existing);
  // For /home/u/a/b with only /home/u present, created becomes /home/u/a. The search for the next
  // slash starts past the separator; "/" already ends in one, hence the 0. This is worked out
  // before anything is made, so the caller can clean up after a failure as well.
  if (existing != os) {
    size_t next = os.find('/', existing.size() + (existing == "/" ? 0 : 1));
    *created = os.substr(0, next == std::string::npos ? os.size() : next);
  }
  unsigned error = PathCreateDirectory(full, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERROR);
  if (error) return int(error);
  // The folder may be shared: never follow a planted link, never truncate.
  std::string probe = os + "/_temp$.dat";
  // A probe left by an interrupted test would make O_EXCL fail with EEXIST.
  unlink(probe.c_str());
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  close(fd);
  unlink(probe.c_str());
  // path is overwritten only on full success; on any error the caller's text stays as it was.
  if (std::char_traits<char16_t>::length(full) >= chars) return ENAMETOOLONG;
  memcpy(path, full, (std::char_traits<char16_t>::length(full) + 1) * sizeof(wchar));
  return 0;
}

// Removes the tested folder and its parents up to the first one the test made.
void RemoveTested(const std::string& full, const std::string& created) {
  if (created.empty()) return;
  // With full /home/u/a/b and created /home/u/a, it removes b, then a, and stops. The first rmdir
  // that fails, for instance on a folder that is not empty, ends the climb. The length test stops
  // it from passing above created.
  for (std::string dir = full; dir.size() >= created.size(); dir = FolderOf(dir)) {
    if (rmdir(dir.c_str()) != 0 || dir == created) break;
  }
}

// Install text 13 with the two amounts: its first two %u (or %d) take them;
// no other conversion is honoured.
std::u16string FormatAmounts(const char* text, uint64_t need, uint64_t have) {
  // The text is scanned by hand, not given to printf, so an odd conversion in a translation cannot
  // read missing arguments. "Need %u, have %u" with 3600 and 1200 gives "Need 3600, have 1200";
  // "%%" gives "%", and a third %u is copied unchanged.
  std::string out;
  uint64_t values[2] = {need, have};
  unsigned used = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (*p == '%' && (p[1] == 'u' || p[1] == 'd' || p[1] == 'i') && used < 2) {
      out += std::to_string(values[used++]);
      ++p;
    } else {
      out += *p;
    }
  }
  return Wide(out.c_str());
}

}  // namespace

int InstallCheckFolder(HWindow owner, unsigned chars, wchar* path) {
  ASSERT(path && chars);
  std::string created;
  int error = FolderTest(chars, path, &created);
  // Doubles as the result: it stays empty only if the folder passed and has enough space.
  std::u16string message;
  if (error) {
    wchar system[256];
    OsFormatError(error, 256, system);
    char number[16];
    snprintf(number, sizeof(number), " (%u)", unsigned(error));
    // Text 4 is used when the path or part of it does not exist as a folder, text 5 for other
    // errors. The system's wording and the number follow, such as " (13)".
    message = Wide(InstallGetString(error == ENOENT || error == ENOTDIR ? 4 : 5)) + u" " +
              system + Wide(number);
  } else {
    uint64_t units;
    {
      std::lock_guard<std::mutex> lock(s_seamLock);
      units = s_freeSpaceForTest;
    }
    // Measured while the tested folders still exist, before the removal below. The division rounds
    // down: 3,599,999,999 bytes count as 3599 units, one short of the 3600 needed.
    if (units == ~uint64_t(0)) units = OsGetDiskFreeSpace(path) / 1000000;
    if (units < INSTALL_FREE_SPACE_NEEDED)
      message = FormatAmounts(InstallGetString(13), INSTALL_FREE_SPACE_NEEDED, units);
  }
  // Runs after success too: the test leaves no folder of its own, and InstallCreateFolder makes
  // the real one. It comes before the box, so nothing lingers while the player reads.
  if (!created.empty()) {
    wchar full[OS_PATH_BYTES];
    // After a failed test, path still holds the caller's text, so it is resolved again to match
    // the full form that created was cut from.
    unsigned len = OsGetFullPathName(path, OS_PATH_BYTES, full, nullptr);
    if (len && len < OS_PATH_BYTES) {
      std::string os = Os(full);
      while (os.size() > 1 && os.back() == '/') os.pop_back();
      RemoveTested(os, created);
    }
  }
  if (message.empty()) return 1;
  wchar caption[256];
  InstallGetStringW(4, 256, caption);
  OsMessageBox(owner, message.c_str(), caption, OS_MB_OK);
  return 0;
}

int InstallCreateFolder(HWindow owner, const wchar* path) {
  ASSERT(path);
  // The flag makes the result a system error number, which strerror can turn into text below.
  unsigned error = PathCreateDirectory(path, PATH_CREATE_PARENTS | PATH_CREATE_SYSTEM_ERROR);
  if (!error) return 1;
  std::string lines = "Creating the folder " + Os(path) + ": " + strerror(int(error));
  LogMsgA(2, "Install: %s", lines.c_str());
  ShowFolderError(lines, owner);
  return 0;
}

void InstallGetDefaultFolder(unsigned chars, wchar* folder) {
  ASSERT(chars && "chars");
  ASSERT(folder && "directory");
  ASSERT(!s_product.empty() && "*IInStrGetLocalizedGameName()");
  // A folder that does not fit in chars with its terminator is answered as an empty string, not a
  // shortened path.
  auto answer = [&](const std::string& os) {
    std::u16string wide = FromOs(os);
    if (wide.size() >= chars) wide.clear();
    memcpy(folder, wide.c_str(), (wide.size() + 1) * sizeof(wchar));
  };
  wchar recorded[OS_PATH_BYTES];
  InstallGetPath(OS_PATH_BYTES, recorded);
  // "Path" names the program file, so its folder is the answer: /opt/g/game gives /opt/g.
  if (recorded[0]) return answer(FolderOf(Os(recorded)));
  // A new installation goes to the player's own program folder, beside the
  // data folder: $XDG_DATA_HOME/Zentharo/<product> (~/.local/share when the
  // variable is unset or not an absolute path).
  std::string base;
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = getenv("HOME");
    // Without an absolute HOME the base becomes "/.local/share", so the answer is still an
    // absolute path.
    base = std::string(home && home[0] == '/' ? home : "") + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  answer(base + "/Zentharo/" + InstallGetString(0));
}
