#include "base/os/osreg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "base/os/datadir.h"
#include "base/os/file.h"
#include "base/os/osreg_store.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

struct RegKeyRec {
  int hive;  // 0 current user, 1 machine
  bool root;
  bool write;
  std::u16string path;
};

namespace {

RegKeyRec s_userRoot{0, true, true, {}};
RegKeyRec s_machineRoot{1, true, true, {}};

std::mutex s_rootLock;
std::string s_installRoot = "/";

struct HiveInfo {
  std::string folder;
  mode_t folderMode;
  mode_t fileMode;
};

HiveInfo GetHive(int hive) {
  if (hive == 0) return {std::string(DataDirGetOs()) + "/registry", 0700, 0600};
  std::lock_guard<std::mutex> lock(s_rootLock);
  std::string root = s_installRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root == "/") root.clear();
  return {root + "/etc/opt/Zentharo/registry", 0755, 0644};
}

// Creates the folder and its parents; the parents of a machine hive are
// readable by all, the hive folder gets its own mode.
bool MakeFolders(const std::string& folder, mode_t mode) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), i == folder.size() ? mode : (mode | 0755)) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The hive's lock, held while the object lives. For writing the folder and the
// lock file are created. For reading, a store written by hand may lie in the
// folder without a lock file: the lock file is created beside it, and where
// the folder takes no new file (nobody can replace the store there either) the
// store is read without a lock. Without a folder there is no store to read.
class HiveLock {
 public:
  HiveLock(const HiveInfo& hive, bool write) {
    if (write && !MakeFolders(hive.folder, hive.folderMode)) return;
    std::string path = hive.folder + "/lock";
    int flags = O_CLOEXEC | O_NOFOLLOW | (write ? O_RDWR | O_CREAT : O_RDONLY);
    m_fd = open(path.c_str(), flags, hive.fileMode);
    if (m_fd < 0 && !write && errno == ENOENT) {
      m_fd = open(path.c_str(), O_CLOEXEC | O_NOFOLLOW | O_RDWR | O_CREAT, hive.fileMode);
      if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        struct stat st;
        m_unlocked = stat(hive.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return;
      }
    }
    if (m_fd < 0) return;
    while (flock(m_fd, write ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        close(m_fd);
        m_fd = -1;
        return;
      }
    }
  }
  ~HiveLock() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;
  bool Held() const { return m_fd >= 0 || m_unlocked; }

 private:
  int m_fd = -1;
  bool m_unlocked = false;  // a read of a folder that takes no lock file
};

// Reads the hive's store (empty when it has none). A damaged store is logged
// and read as far as it goes.
void LoadStore(const HiveInfo& hive, RegStore* store) {
  store->keys.clear();
  std::string path = hive.folder + "/store";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      LogMsgA(1, "Registry: cannot read %s (%s)", path.c_str(), strerror(errno));
    return;
  }
  std::string text;
  char buf[16384];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof(buf));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      LogMsgA(1, "Registry: cannot read %s (%s)", path.c_str(), strerror(errno));
      break;
    }
    if (got == 0) break;
    text.append(buf, size_t(got));
  }
  close(fd);
  unsigned badLine = 0;
  if (!RegStoreParse(text.data(), text.size(), store, &badLine))
    LogMsgA(1, "Registry: %s is damaged at line %u; the rest of it was read", path.c_str(),
            badLine);
}

// Replaces the store through a temporary sibling: a crash leaves the old store
// or the new one, never a torn one.
bool SaveStore(const HiveInfo& hive, const RegStore& store) {
  std::string text = RegStoreFormat(store);
  std::string path = hive.folder + "/store";
  int error = OsFileWriteReplace(path.c_str(), text.data(), text.size(), unsigned(hive.fileMode), "reg");
  if (error) {
    LogMsgA(1, "Registry: cannot write %s (%s)", path.c_str(), strerror(error));
    return false;
  }
  return true;
}

std::u16string JoinPath(RegKey root, const wchar* subKey) {
  std::u16string path = root->path;
  if (subKey && *subKey) {
    if (!path.empty()) path += u'\\';
    path += subKey;
  }
  return RegStoreNormalizeKey(path);
}

RegKey NewKey(RegKey root, std::u16string path, bool write) {
  return new RegKeyRec{root->hive, false, write, std::move(path)};
}

// Runs change on the key's record under the hive's exclusive lock and saves
// the store when change reports a change.
template <class F>
bool Modify(RegKey key, F change) {
  if (!key || key->root || !key->write) return false;
  HiveInfo hive = GetHive(key->hive);
  HiveLock lock(hive, true);
  if (!lock.Held()) return false;
  RegStore store;
  LoadStore(hive, &store);
  RegStoreKey* rec = store.Find(key->path);
  if (!rec) rec = store.Create(key->path);  // deleted meanwhile: the handle recreates it
  if (!change(rec)) return true;
  return SaveStore(hive, store);
}

// Reads the key's value under the hive's shared lock.
template <class F>
void Read(RegKey key, const wchar* name, F use) {
  if (!key) return;
  HiveInfo hive = GetHive(key->hive);
  HiveLock lock(hive, false);
  if (!lock.Held()) return;
  RegStore store;
  LoadStore(hive, &store);
  RegStoreKey* rec = store.Find(key->path);
  if (!rec) return;
  if (RegStoreValue* value = RegStore::FindValue(rec, name)) use(*value);
}

}  // namespace

RegKey const REG_HKEY_CURRENT_USER = &s_userRoot;
RegKey const REG_HKEY_LOCAL_MACHINE = &s_machineRoot;

void RegSetInstallRoot(const char* osRoot) {
  ASSERT(osRoot);
  std::lock_guard<std::mutex> lock(s_rootLock);
  s_installRoot = *osRoot ? osRoot : "/";
}

const char* RegGetInstallRoot() {
  std::lock_guard<std::mutex> lock(s_rootLock);
  static thread_local std::string copy;
  copy = s_installRoot;
  return copy.c_str();
}

RegKey RegKeyOpen(RegKey root, const wchar* subKey, uint32_t access) {
  ASSERT(subKey);
  if (!root) return nullptr;
  std::u16string path = JoinPath(root, subKey);
  if (path.empty()) return nullptr;
  HiveInfo hive = GetHive(root->hive);
  bool write = (access & REG_ACCESS_WRITE) != 0;
  HiveLock lock(hive, write);
  if (!lock.Held()) return nullptr;
  RegStore store;
  LoadStore(hive, &store);
  if (!store.Find(path)) return nullptr;
  if (write) {
    // Can the store be replaced? Try the temporary sibling a change would make.
    std::string probe = hive.folder + "/.store.XXXXXX";
    int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    close(fd);
    unlink(probe.c_str());
  }
  return NewKey(root, std::move(path), write);
}

RegKey RegKeyCreate(RegKey root, const wchar* subKey, uint32_t access) {
  ASSERT(subKey);
  if (!root) return nullptr;
  std::u16string path = JoinPath(root, subKey);
  if (path.empty()) return nullptr;
  HiveInfo hive = GetHive(root->hive);
  HiveLock lock(hive, true);
  if (!lock.Held()) return nullptr;
  RegStore store;
  LoadStore(hive, &store);
  store.Create(path);
  // Saved even when nothing changed: this is the test that the store is writable.
  if (!SaveStore(hive, store)) return nullptr;
  (void)access;  // a created key is always writable
  return NewKey(root, std::move(path), true);
}

void RegKeyClose(RegKey key) {
  if (key && !key->root) delete key;
}

void RegKeyDelete(RegKey root, const wchar* subKey) {
  ASSERT(subKey);
  if (!root) return;
  std::u16string path = JoinPath(root, subKey);
  if (path.empty()) return;
  HiveInfo hive = GetHive(root->hive);
  HiveLock lock(hive, true);
  if (!lock.Held()) return;
  RegStore store;
  LoadStore(hive, &store);
  RegStoreKey* rec = store.Find(path);
  if (!rec || store.HasSubkeys(path)) return;
  store.keys.erase(store.keys.begin() + (rec - store.keys.data()));
  SaveStore(hive, store);
}

void RegReadString(RegKey key, const wchar* name, unsigned chars, wchar* dst) {
  ASSERT(name);
  ASSERT(dst);
  ASSERT(chars);
  dst[0] = 0;
  Read(key, name, [&](const RegStoreValue& value) {
    if (value.type != REG_TYPE_STRING) return;
    size_t n = value.text.size() < chars - 1 ? value.text.size() : chars - 1;
    memcpy(dst, value.text.data(), n * sizeof(wchar));
    dst[n] = 0;
  });
}

int RegReadDword(RegKey key, const wchar* name, uint32_t* result) {
  ASSERT(name);
  ASSERT(result);
  *result = 0;
  int found = 0;
  Read(key, name, [&](const RegStoreValue& value) {
    if (value.type != REG_TYPE_DWORD) return;
    *result = value.dword;
    found = 1;
  });
  return found;
}

size_t RegReadBinary(RegKey key, const wchar* name, void* dst, size_t bytes) {
  ASSERT(name);
  size_t size = 0;
  Read(key, name, [&](const RegStoreValue& value) {
    if (value.type != REG_TYPE_BINARY) return;
    size = value.bytes.size();
    if (dst && bytes) memcpy(dst, value.bytes.data(), size < bytes ? size : bytes);
  });
  return size;
}

namespace {

template <class F>
bool SetValue(RegKey key, const wchar* name, F fill) {
  return Modify(key, [&](RegStoreKey* rec) {
    RegStoreValue value;
    value.name = name;
    fill(value);
    if (RegStoreValue* old = RegStore::FindValue(rec, value.name)) {
      value.name = old->name;  // keeps the spelling first written
      *old = std::move(value);
    } else {
      rec->values.push_back(std::move(value));
    }
    return true;
  });
}

}  // namespace

bool RegWriteString(RegKey key, const wchar* name, const wchar* text) {
  ASSERT(name);
  ASSERT(text);
  return SetValue(key, name, [&](RegStoreValue& v) {
    v.type = REG_TYPE_STRING;
    v.text = text;
  });
}

bool RegWriteDword(RegKey key, const wchar* name, uint32_t value) {
  ASSERT(name);
  return SetValue(key, name, [&](RegStoreValue& v) {
    v.type = REG_TYPE_DWORD;
    v.dword = value;
  });
}

bool RegWriteBinary(RegKey key, const wchar* name, const void* data, size_t bytes) {
  ASSERT(name);
  ASSERT(data || !bytes);
  return SetValue(key, name, [&](RegStoreValue& v) {
    v.type = REG_TYPE_BINARY;
    auto p = static_cast<const uint8_t*>(data);
    v.bytes.assign(p, p + bytes);
  });
}

bool RegValueDelete(RegKey key, const wchar* name) {
  ASSERT(name);
  return Modify(key, [&](RegStoreKey* rec) {
    std::u16string wanted = name;
    RegStoreValue* value = RegStore::FindValue(rec, wanted);
    if (!value) return false;
    rec->values.erase(rec->values.begin() + (value - rec->values.data()));
    return true;
  });
}

void RegReadProgramString(const wchar* programName, const wchar* valueName, wchar* dst,
                          unsigned chars) {
  ASSERT(programName);
  ASSERT(valueName);
  ASSERT(dst);
  ASSERT(chars);
  dst[0] = 0;
  std::u16string path = u"Software\\";
  path += programName;
  RegKey key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, path.c_str(), REG_ACCESS_READ);
  if (!key) key = RegKeyOpen(REG_HKEY_CURRENT_USER, path.c_str(), REG_ACCESS_READ);
  if (!key) return;
  RegReadString(key, valueName, chars, dst);
  RegKeyClose(key);
}
