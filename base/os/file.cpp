#include "base/os/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "base/os/datadir.h"
#include "base/os/osmsgbox.h"
#include "base/os/exe/exe.h"
#include "base/os/exe/mem.h"
#include "base/os/ospath.h"
#include "base/os/work.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"

namespace {

constexpr uint64_t FILE_TIME_UNIX_EPOCH_SECONDS = 11644473600ull;

std::atomic<int> s_failWrites{0};
std::atomic<uint32_t> s_writesBeforeFailing{0};
// Read-failure seam: once s_readBudget bytes have been read, reads fail with
// s_failReads (0: off).
std::atomic<int> s_failReads{0};
std::atomic<uint64_t> s_readBudget{0};

// OS files whose owner has closed them while work items still hold them: their
// descriptor (and its sharing lock) goes a moment later, on a worker. An open of
// the same path in that moment would see our own lock.
std::atomic<int> s_lingering{0};

// Takes a sharing lock. Refused while one of our own closed files still lingers,
// it retries for up to a second, as long as any file lingers: the conflicting
// lock is most likely that file's. A lock held by an open file fails at once.
bool LockShared(int fd, int operation) {
  for (int waited = 0;; ++waited) {
    if (flock(fd, operation | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK || s_lingering.load() == 0 || waited >= 1000) return false;
    usleep(1000);
  }
}

// The closing cut: a work item that never notifies.
constexpr unsigned NOTIFY_FILE_CUT = 100;

// One posted item; the parameter of its work item.
struct FileItem {
  unsigned code;
  bool notify;
  ExeIoFileRequest request;
};

// A full disk cannot be handled by any caller: the program says so and ends.
// The exit skips static destructors, which would race the threads still running.
[[noreturn]] void DiskFull() {
  LogMsgA(3, "Disk full!");
  static const char kText[] = "Error: Disk full!\n";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof(kText) - 1);
  (void)ignored;
  char path[OS_PATH_BYTES];
  snprintf(path, sizeof(path), "%s/Zentharo.log", DataDirGetOs());
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ignored = write(fd, kText, sizeof(kText) - 1);
    close(fd);
  }
  // With a window on screen the player is told too. The box runs on a thread of
  // its own without an owner: an owner's thread could be the one waiting for
  // this write. Headless (no window) nothing is shown.
  if (WinCount() > 0) {
    std::thread box([] {
      OsMessageBox(nullptr, u"Disk full!", u"Error", OS_MB_ICON_ERROR | OS_MB_SYSTEM_MODAL);
    });
    box.join();
  }
  _exit(1);
}

// How many of the next bytes the read-failure seam lets through (all when off).
size_t ReadAllowance(size_t want, int* error) {
  *error = s_failReads.load(std::memory_order_relaxed);
  if (!*error) return want;
  uint64_t budget = s_readBudget.load(std::memory_order_relaxed);
  size_t n = size_t(std::min<uint64_t>(budget, want));
  s_readBudget.store(budget - n, std::memory_order_relaxed);
  if (n) *error = 0;
  return n;
}

// Reads bytes at offset; 0 or the errno of a failed read. What cannot be read
// (end of file, error) is zeroed; the end of the file is no error.
int ReadAt(int fd, uint64_t offset, void* buffer, unsigned bytes) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  int error = 0;
  while (done < bytes) {
    size_t want = ReadAllowance(bytes - done, &error);
    if (error) break;
    ssize_t n = pread(fd, out + done, want, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  if (done < bytes) memset(out + done, 0, bytes - done);
  return error;
}

// Writes bytes at offset; 0 or the errno of the failure (a write that makes no
// progress counts as an I/O error). A full disk ends the program.
int WriteAt(int fd, uint64_t offset, const void* buffer, unsigned bytes) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  int error = s_failWrites.load(std::memory_order_relaxed);
  if (error) {
    uint32_t allowed = s_writesBeforeFailing.load(std::memory_order_relaxed);
    while (allowed && !s_writesBeforeFailing.compare_exchange_weak(allowed, allowed - 1)) {
    }
    if (allowed) error = 0;
  }
  while (!error && done < bytes) {
    ssize_t n = pwrite(fd, in + done, bytes - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    else if (n == 0) error = EIO;
    else done += size_t(n);
  }
  if (error == ENOSPC || error == EDQUOT) DiskFull();
  return error;
}

void SyncFolderOf(const char* osPath) {
  char folder[OS_PATH_BYTES];
  snprintf(folder, sizeof(folder), "%s", osPath);
  char* slash = strrchr(folder, '/');
  if (!slash) return;
  if (slash == folder) slash[1] = 0;
  else *slash = 0;
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

class ExeIoFile : public ExeWorkObject {
 public:
  ExeIoFile(int fd, ExeIoFileNotifyProc notify, uintptr_t user)
      : m_fd(fd), m_notify(notify), m_user(user) {
    AddRef();
  }
  ~ExeIoFile() override {
    close(m_fd);
    if (m_closedByOwner) s_lingering.fetch_sub(1);
  }

  void Run(uintptr_t parameter, CritSect* workLock, uint32_t key) override;
  // A write run on the caller's thread: its failure is the file's first error
  // as a queued write's would be.
  uint32_t WriteNow(uint64_t offset, const void* buffer, unsigned bytes) {
    CritSectLock lock(&m_lock);
    uint32_t result = 0;
    if (int error = WriteAt(m_fd, offset, buffer, bytes)) {
      result = ExeIoErrorFromErrno(error);
      if (!m_firstError) m_firstError = result;
    }
    return result;
  }
  void ReleaseParameter(uintptr_t parameter) override {
    delete reinterpret_cast<FileItem*>(parameter);
  }

  uint32_t Post(unsigned code, bool notify, const ExeIoFileRequest& request) {
    FileItem* item = new FileItem{code, notify, request};
    return ExeWorkPost(this, reinterpret_cast<uintptr_t>(item));
  }

  int m_fd;
  bool m_closedByOwner = false;  // set by FileClose, under the work lock

 private:
  CritSect m_lock;  // held while an item of this file runs
  ExeIoFileNotifyProc m_notify;
  uintptr_t m_user;
  uint32_t m_firstError = 0;  // first failed write: the result of every later flush
  // Notifications go out in run order, which is posting order.
  std::mutex m_notifyMutex;
  std::condition_variable m_notifyTurn;
  uint64_t m_runCount = 0;
  uint64_t m_notifiedCount = 0;
};

void ExeIoFile::Run(uintptr_t parameter, CritSect* workLock, uint32_t key) {
  FileItem* item = reinterpret_cast<FileItem*>(parameter);
  ExeIoFileRequest& r = item->request;
  CritSectEnter(&m_lock);
  CritSectLeave(workLock);
  uint64_t turn = m_runCount++;
  switch (item->code) {
    case NOTIFY_FILE_READ:
      if (int error = ReadAt(m_fd, r.offset, r.buffer, r.bytes))
        r.result = ExeIoErrorFromErrno(error);
      break;
    case NOTIFY_FILE_WRITE:
      if (int error = WriteAt(m_fd, r.offset, r.buffer, r.bytes)) {
        r.result = ExeIoErrorFromErrno(error);
        if (!m_firstError) m_firstError = r.result;
      }
      break;
    case NOTIFY_FILE_FLUSH: {
      int error = 0;
      if (r.offset != IO_FILE_DONT_TRUNCATE) {
        int rc;
        while ((rc = ftruncate(m_fd, off_t(r.offset))) != 0 && errno == EINTR) {
        }
        if (rc) error = errno;
      }
      if (!error && fdatasync(m_fd) != 0) error = errno;
      if (error == ENOSPC || error == EDQUOT) DiskFull();
      r.result = m_firstError ? m_firstError : ExeIoErrorFromErrno(error);
      break;
    }
    case NOTIFY_FILE_CUT:
      // The owner's closing cut, run here so that the owner's thread never
      // waits for the file system.
      while (ftruncate(m_fd, off_t(r.offset)) != 0 && errno == EINTR) {
      }
      break;
    default:
      break;
  }
  CritSectLeave(&m_lock);

  std::unique_lock<std::mutex> lock(m_notifyMutex);
  m_notifyTurn.wait(lock, [&] { return m_notifiedCount == turn; });
  lock.unlock();
  if (item->notify) {
    r.key = key;
    m_notify(this, item->code, &r, &m_user);
  }
  lock.lock();
  ++m_notifiedCount;
  lock.unlock();
  m_notifyTurn.notify_all();
}

namespace {

ExeIoFile* FileOpen(const wchar* fullPath, ExeIoFileNotifyProc notify, unsigned* error,
                    unsigned flags, uintptr_t user, uint64_t* size, uint64_t* time) {
  ASSERT(fullPath && notify);
  ASSERTMSG((flags & (IO_FILE_WRITE | IO_FILE_READ_ONLY)) != (IO_FILE_WRITE | IO_FILE_READ_ONLY),
            "(flags & FLAGS) != FLAGS");
  ASSERT(!PathIsRelative(fullPath));
  unsigned dummy;
  if (!error) error = &dummy;
  char osPath[OS_PATH_BYTES];
  if (!PathToOs(osPath, sizeof(osPath), fullPath)) {
    *error = FILE_RESULT_BAD_PATH;
    return nullptr;
  }
  ExeIoInitialize();

  int fd = -1;
  bool created = false;
  const int common = O_CLOEXEC | O_NONBLOCK;
  if (flags & IO_FILE_READ_ONLY) {
    *error = FILE_RESULT_SHARING;
  } else {
    fd = open(osPath, O_RDWR | common);
    if (fd < 0 && errno == ENOENT && (flags & IO_FILE_WRITE) && !(flags & IO_FILE_NO_CREATE)) {
      fd = open(osPath, O_RDWR | O_CREAT | O_EXCL | common, 0644);
      if (fd >= 0) created = true;
      else if (errno == EEXIST) fd = open(osPath, O_RDWR | common);
    }
    if (fd >= 0 && !LockShared(fd, LOCK_EX)) {
      int lockError = errno;
      close(fd);
      fd = -1;
      errno = lockError;
    }
    *error = fd >= 0 ? FILE_RESULT_OK : ExeIoErrorFromErrno(errno, osPath);
  }
  if (fd < 0) {
    if (flags & IO_FILE_WRITE) return nullptr;
    fd = open(osPath, O_RDONLY | common);
    if (fd >= 0 && !LockShared(fd, LOCK_SH)) {
      int lockError = errno;
      close(fd);
      fd = -1;
      errno = lockError;
    }
    if (fd < 0) {
      *error = ExeIoErrorFromErrno(errno, osPath);
      return nullptr;
    }
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = FILE_RESULT_NOT_FOUND;
    close(fd);
    return nullptr;
  }
  if (created) SyncFolderOf(osPath);
  if (size) *size = uint64_t(st.st_size);
  if (time) *time = ExeIoFileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return new ExeIoFile(fd, notify, user);
}

void FileClose(ExeIoFile* file, uint64_t size) {
  ASSERT(file);
  if (size != IO_FILE_DONT_TRUNCATE)
    file->Post(NOTIFY_FILE_CUT, false, ExeIoFileRequest{0, 0, 0, size, nullptr, 0});
  CritSectLock lock(ExeWorkLock());
  file->m_closedByOwner = true;
  s_lingering.fetch_add(1);
  file->Release();
}

uint32_t FileRead(ExeIoFile* file, uint64_t offset, void* buffer, unsigned bytes, unsigned flags,
                  uintptr_t user) {
  ASSERT(file && (buffer || !bytes));
  if (flags & IO_FLAG_SYNC) {
    int error = ReadAt(file->m_fd, offset, buffer, bytes);
    return error ? ExeIoErrorFromErrno(error) : FILE_RESULT_OK;
  }
  return file->Post(NOTIFY_FILE_READ, flags & IO_FLAG_NOTIFY,
                    ExeIoFileRequest{user, 0, 0, offset, buffer, bytes});
}

uint32_t FileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, unsigned bytes,
                   unsigned flags, uintptr_t user) {
  ASSERT(file && (buffer || !bytes));
  if (flags & IO_FLAG_SYNC) return file->WriteNow(offset, buffer, bytes);
  return file->Post(NOTIFY_FILE_WRITE, flags & IO_FLAG_NOTIFY,
                    ExeIoFileRequest{user, 0, 0, offset, const_cast<void*>(buffer), bytes});
}

uint32_t FileFlush(ExeIoFile* file, uint64_t size, unsigned notify, uintptr_t user) {
  ASSERT(file);
  return file->Post(NOTIFY_FILE_FLUSH, notify != 0,
                    ExeIoFileRequest{user, 0, 0, size, nullptr, 0});
}

uint32_t FileNotify(ExeIoFile* file, unsigned notify, uintptr_t user) {
  ASSERT(file);
  return file->Post(NOTIFY_FILE_BARRIER, notify != 0,
                    ExeIoFileRequest{user, 0, 0, 0, nullptr, 0});
}

void FileSetTime(ExeIoFile* file, uint64_t time) {
  ASSERT(file);
  int64_t ticks = int64_t(time) - int64_t(FILE_TIME_UNIX_EPOCH_SECONDS * 10000000ull);
  int64_t seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(seconds);
  times[1].tv_nsec = long(rest * 100);
  futimens(file->m_fd, times);
}

}  // namespace

// The file module's slots of the operations table.
ExeIoFile* ExeOpFileOpen(const wchar* fullPath, ExeIoFileNotifyProc notify, unsigned* error,
                         unsigned flags, uintptr_t user, uint64_t* size, uint64_t* time) {
  return FileOpen(fullPath, notify, error, flags, user, size, time);
}
void ExeOpFileClose(ExeIoFile* file, uint64_t size) { FileClose(file, size); }
uint32_t ExeOpFileRead(ExeIoFile* file, uint64_t offset, void* buffer, unsigned bytes,
                       unsigned flags, uintptr_t user) {
  return FileRead(file, offset, buffer, bytes, flags, user);
}
uint32_t ExeOpFileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, unsigned bytes,
                        unsigned flags, uintptr_t user) {
  return FileWrite(file, offset, buffer, bytes, flags, user);
}
uint32_t ExeOpFileFlush(ExeIoFile* file, uint64_t size, unsigned notify, uintptr_t user) {
  return FileFlush(file, size, notify, user);
}
uint32_t ExeOpFileNotify(ExeIoFile* file, unsigned notify, uintptr_t user) {
  return FileNotify(file, notify, user);
}
void ExeOpFileSetTime(ExeIoFile* file, uint64_t time) { FileSetTime(file, time); }

ExeIoFile* ExeIoFileOpen(const wchar* fullPath, ExeIoFileNotifyProc notify, unsigned* error,
                         unsigned flags, uintptr_t user, uint64_t* size, uint64_t* time) {
  return ExeGetOps().fileOpen(fullPath, notify, error, flags, user, size, time);
}
void ExeIoFileClose(ExeIoFile* file, uint64_t size) { ExeGetOps().fileClose(file, size); }
uint32_t ExeIoFileRead(ExeIoFile* file, uint64_t offset, void* buffer, unsigned bytes,
                       unsigned flags, uintptr_t user) {
  return ExeGetOps().fileRead(file, offset, buffer, bytes, flags, user);
}
uint32_t ExeIoFileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, unsigned bytes,
                        unsigned flags, uintptr_t user) {
  return ExeGetOps().fileWrite(file, offset, buffer, bytes, flags, user);
}
uint32_t ExeIoFileFlush(ExeIoFile* file, uint64_t size, bool notify, uintptr_t user) {
  return ExeGetOps().fileFlush(file, size, notify, user);
}
uint32_t ExeIoFileNotify(ExeIoFile* file, bool notify, uintptr_t user) {
  return ExeGetOps().fileNotify(file, notify, user);
}
void ExeIoFileSetTime(ExeIoFile* file, uint64_t time) { ExeGetOps().fileSetTime(file, time); }

bool ExeIoFileDelete(const wchar* fullPath) {
  char osPath[OS_PATH_BYTES];
  if (!PathToOs(osPath, sizeof(osPath), fullPath)) return false;
  return unlink(osPath) == 0;
}

unsigned ExeIoFileReplace(const wchar* fromPath, const wchar* toPath) {
  char from[OS_PATH_BYTES], to[OS_PATH_BYTES];
  if (!PathToOs(from, sizeof(from), fromPath) || !PathToOs(to, sizeof(to), toPath))
    return FILE_RESULT_BAD_PATH;
  if (rename(from, to) != 0) return ExeIoErrorFromErrno(errno, to);
  SyncFolderOf(to);
  return FILE_RESULT_OK;
}

int OsFileWriteReplace(const char* osPath, const void* data, size_t size, unsigned mode,
                       const char* tag, const char** step) {
  ASSERT(osPath && tag && (data || !size));
  const char* unused;
  if (!step) step = &unused;
  std::string target = osPath;
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temp = folder + "/." + name + "." + tag + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *step = "create";
    return errno;
  }
  int error = 0;
  if (fchmod(fd, mode_t(mode)) != 0) *step = "write", error = errno;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t done = 0; !error && done < size;) {
    ssize_t put = write(fd, p + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *step = "write";
      error = put < 0 ? errno : EIO;
    } else {
      done += size_t(put);
    }
  }
  if (!error && fsync(fd) != 0) *step = "sync", error = errno;
  if (close(fd) != 0 && !error) *step = "close", error = errno;
  if (!error && rename(temp.c_str(), osPath) != 0) *step = "rename", error = errno;
  if (error) {
    unlink(temp.c_str());
    return error;
  }
  SyncFolderOf(osPath);
  return 0;
}

uint64_t ExeIoFileTimeFromUnix(int64_t seconds, long nanoseconds) {
  return uint64_t(seconds + int64_t(FILE_TIME_UNIX_EPOCH_SECONDS)) * 10000000ull +
         uint64_t(nanoseconds / 100);
}

void ExeIoFileTestFailWrites(int error, uint32_t after) {
  s_writesBeforeFailing.store(after, std::memory_order_relaxed);
  s_failWrites.store(error, std::memory_order_relaxed);
}

void ExeIoFileTestFailReads(int error, uint64_t fromBytes) {
  s_readBudget.store(fromBytes, std::memory_order_relaxed);
  s_failReads.store(error, std::memory_order_relaxed);
}
