/*
 * Turns file and archive handles into calls on the asynchronous engine. A handle wraps one
 * CFileObject, which holds either a standalone engine file or an archive, plus a nonzero file id
 * when it stands for a stream; calls fetch it through Get and branch on which member is set. Paths
 * are tried as encoded file ids before they are expanded to OS paths. Archive calls resolve their
 * handle through ArchiveUse, where null means the process default. Write permission is checked
 * against the handle's own flags, since handles with different flags can share one engine object.
 */
#include "base/rtl/file.h"

#include <atomic>
#include <mutex>

#include "base/os/exe/exe.h"
#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"

namespace {

constexpr uint32_t FILE_KEY = MakeTag("file");
// Two such characters cover ids 1 to 65280 * 65280 = 4261478400.
constexpr uint32_t ID_CHARS = 65280;  // values of one id character (256..65535)

// The object behind HFile and HArchive.
class CFileObject : public CHandleObject {
 public:
  ~CFileObject() override;
  // Exactly one of m_archive and m_standalone is set once the object has a handle; Get asserts it.
  CExeArchive* m_archive = nullptr;
  CExeFile* m_standalone = nullptr;
  // Zero marks the archive's own handle, nonzero a stream of it. The destructor and ArchiveUse
  // tell the two apart by this alone.
  uint32_t m_fileId = 0;
  uint8_t m_stream = 0;
  // The flags this handle was opened with, which may allow less than the engine object it shares.
  uint32_t m_flags = 0;
  uintptr_t m_opened = 0;  // the engine hold on the stream (0: none)
  // Counts locks taken through this handle, possibly from several threads, so that closing with
  // locks held is caught.
  std::atomic<uint32_t> m_lockCount{0};
};

// The default archive. Users read it under s_defaultLock and take their own
// reference on its engine object for the call; its handle object clears it
// under the lock before dropping its engine reference.
std::mutex s_defaultLock;
// Holds no reference of its own, which is why the object's destructor has to clear it.
CFileObject* s_defaultArchive = nullptr;

CFileObject::~CFileObject() {
  ASSERTMSG(!m_lockCount, "!m_lockCount");
  {
    std::lock_guard<std::mutex> lock(s_defaultLock);
    if (s_defaultArchive == this) {
      ASSERTMSG(PropIsDefault(), "PropIsDefault()");
      s_defaultArchive = nullptr;
    }
  }
  if (m_standalone) {
    ExeFileRelease(m_standalone);
  } else if (m_fileId) {
    // The close comes before the release because it still uses m_archive, and the release may drop
    // the last reference.
    ExeArchiveStreamClose(m_archive, m_fileId, m_stream, &m_opened);
    ExeArchiveRelease(m_archive);  // the handle's own reference
  } else {
    ExeArchiveRelease(m_archive);
  }
}

// Files and archives share FILE_KEY, so the key does not tell an HArchive from an HFile; callers
// that need one kind check the members. Comparing the two null tests with != is an exclusive or:
// both set or both null fails.
CFileObject* Get(HandleRec* handle) {
  ASSERT(handle);
  CFileObject* object = HandleGet<CFileObject>(handle, FILE_KEY);
  ASSERTMSG((object->m_archive != nullptr) != (object->m_standalone != nullptr),
            "(m_archive != NULL) != (m_standalone != NULL)");
  return object;
}

// The given archive, or the default one, for the duration of one call: the
// default's engine object is referenced until the use ends.
class ArchiveUse {
 public:
  // An explicit handle gets no extra reference here, so the caller must keep it open during the
  // call. Only the default is borrowed, with the engine reference taken under the lock.
  explicit ArchiveUse(HArchive archive) {
    CFileObject* object;
    if (archive) {
      object = Get(archive);
    } else {
      std::lock_guard<std::mutex> lock(s_defaultLock);
      object = s_defaultArchive;
      // Checked before the reference is taken because that line dereferences object; it fails when
      // no default is set.
      ASSERTMSG(object && object->m_archive && !object->m_fileId, "archivePtr");
      ExeArchiveAddRef(object->m_archive);
      m_borrowed = true;
    }
    // This repeat covers the explicit handle: a standalone file has no m_archive, and a stream
    // handle has a nonzero m_fileId.
    ASSERTMSG(object && object->m_archive && !object->m_fileId, "archivePtr");
    m_archive = object->m_archive;
    m_flags = object->m_flags;
  }
  ~ArchiveUse() {
    if (m_borrowed) ExeArchiveRelease(m_archive);
  }
  ArchiveUse(const ArchiveUse&) = delete;
  ArchiveUse& operator=(const ArchiveUse&) = delete;
  CExeArchive* m_archive = nullptr;
  uint32_t m_flags = 0;

 private:
  bool m_borrowed = false;
};

// Whether the handle allows changes to its archive; logs a refused change.
bool HandleMayModify(const ArchiveUse& use, const char16_t* what) {
  if (use.m_flags & FILE_OPEN_WRITE) return true;
  LogMsg(2, u"Archive handle opened without write access: %s refused", what);
  return false;
}

HandleRec* MakeHandle(CFileObject* object, const char* typeName) {
  return HandleCreate(object, typeName, FILE_KEY, nullptr, nullptr);
}

void SetError(unsigned* error, unsigned value) {
  if (error) *error = value;
}

}  // namespace

// ---------------------------------------------------------------- file ids

void FileIdToPath(uint32_t fileId, wchar path[FILE_ID_MAX_PATH]) {
  ASSERTMSG(fileId, "fileId");
  // Subtracting 1 gives id 1 the first pair of characters and leaves 0 free to mean "no id". Id
  // 65281 gives 65280 % 65280 + 256 = 256 here and 65280 / 65280 + 256 = 257 below.
  path[0] = wchar((fileId - 1) % ID_CHARS + 256);
  path[1] = wchar((fileId - 1) / ID_CHARS + 256);
  path[2] = 0;
}

void FileIdToStreamPath(uint32_t fileId, uint8_t stream, wchar path[FILE_ID_MAX_PATH]) {
  FileIdToPath(fileId, path);
  // Stream 0 keeps the three-element form and leaves path[3] unwritten; stream 2 gives 258 and
  // moves the terminator to path[3].
  if (stream) {
    path[2] = wchar(stream + 256);
    path[3] = 0;
  }
}

uint32_t ExtractArchiveFileId(const wchar* path, uint8_t* stream) {
  ASSERTMSG(path, "path");
  if (stream) *stream = 0;
  // A terminator is below 256, so the test stops at the end of a short string and does not read
  // past it.
  if (path[0] < 256 || path[1] < 256) return 0;
  // path[3] is read only when path[2] is not the terminator. A third character below 256, or a
  // fourth one, makes it an ordinary path.
  if (path[2] != 0 && (path[2] < 256 || path[3] != 0)) return 0;
  if (stream && path[2]) *stream = uint8_t(path[2]);
  // The inverse of FileIdToPath: characters 256 and 257 give 0 + 1 * 65280 + 1 = 65281.
  return uint32_t(path[0] - 256) + uint32_t(path[1] - 256) * ID_CHARS + 1;
}

uint32_t FileIdFromPath(const wchar* path) { return ExtractArchiveFileId(path, nullptr); }

// For an id path m_path stays null, which makes Get return m_id. A null path is shown as an empty
// string.
CFileDisplayName::CFileDisplayName(const wchar* path) : m_id{}, m_path(nullptr) {
  uint32_t fileId = path ? ExtractArchiveFileId(path, nullptr) : 0;
  if (fileId)
    StrPrintf(m_id, 16, u"%#08x", fileId);
  else
    m_path = StrDup(path ? path : u"");
}

CFileDisplayName::~CFileDisplayName() {
  if (m_path) FREE(m_path);
}

// ---------------------------------------------------------------- archives

HArchive FileArchiveOpen(const wchar* path, unsigned flags, unsigned* error,
                         ExeArchiveProgressProc progress, void* progressUser) {
  ASSERTMSG(path, "path");
  // An archive is itself an OS file, so a file-id path is a misuse here and not a bad-path result.
  ASSERTMSG(!ExtractArchiveFileId(path, nullptr), "!ExtractArchiveFileId(path, 0)");
  wchar full[MAX_PATH];
  if (!PathFromString(full, path, MAX_PATH)) {
    SetError(error, FILE_RESULT_BAD_PATH);
    return nullptr;
  }
  unsigned result = 0;
  CExeArchive* archive = ExeArchiveOpen(full, flags, &result, progress, progressUser);
  SetError(error, result);
  if (!archive) return nullptr;
  CFileObject* object = new CFileObject;
  object->m_archive = archive;
  object->m_flags = flags;
  // From here the handle owns the engine reference that the open returned; the destructor releases
  // it.
  return MakeHandle(object, "HArchive");
}

void FileArchiveSetDefault(HArchive archive) {
  ASSERTMSG(PropIsDefault(), "PropIsDefault()");
  CFileObject* object = nullptr;
  if (archive) {
    object = Get(archive);
    ASSERTMSG(object->m_archive && !object->m_fileId, "archivePtr");
  }
  // Only the pointer is stored, with no reference, so the default lasts no longer than the handle
  // it came from.
  std::lock_guard<std::mutex> lock(s_defaultLock);
  s_defaultArchive = object;
}

bool FileArchiveHasFile(HArchive archive, uint32_t fileId, uint8_t stream) {
  ASSERTMSG(fileId, "fileId");
  // The temporary ArchiveUse lives until the end of the full expression, so a borrowed default
  // stays referenced during the engine call.
  return ExeArchiveHasStream(ArchiveUse(archive).m_archive, fileId, stream);
}

bool FileArchiveHasPath(HArchive archive, const wchar* path) {
  uint8_t stream;
  uint32_t fileId = ExtractArchiveFileId(path, &stream);
  // An ordinary path answers false before the archive is resolved, so this case needs no default
  // archive.
  if (!fileId) return false;
  return ExeArchiveHasStream(ArchiveUse(archive).m_archive, fileId, stream);
}

bool FileArchiveDelete(HArchive archive, uint32_t fileId) {
  ASSERTMSG(fileId, "fileId");
  ArchiveUse use(archive);
  // False means either a refused change or an absent file; only the log line tells them apart.
  if (!HandleMayModify(use, u"delete")) return false;
  return ExeArchiveDelete(use.m_archive, fileId);
}

bool FileArchiveDeleteStream(HArchive archive, uint32_t fileId, uint8_t stream) {
  ASSERTMSG(fileId, "fileId");
  ArchiveUse use(archive);
  if (!HandleMayModify(use, u"delete")) return false;
  return ExeArchiveDeleteStream(use.m_archive, fileId, stream);
}

bool FileArchiveGetLinkRange(HArchive archive, uint32_t fileId, uint32_t* lowest,
                             uint32_t* highest) {
  // Both outputs are zeroed before the lookup, so the caller has defined values even if the engine
  // writes none.
  ASSERT(lowest && highest);
  *lowest = 0;
  *highest = 0;
  ASSERTMSG(fileId, "fileId");
  return ExeArchiveGetLinkRange(ArchiveUse(archive).m_archive, fileId, lowest, highest);
}

void FileArchiveSetAutoFlush(HArchive archive, bool on) {
  ArchiveUse use(archive);
  // There is no result to return, so a refused change shows only in the log.
  if (!HandleMayModify(use, u"auto-flush change")) return;
  ExeArchiveSetAutoFlush(use.m_archive, on);
}

bool FileArchiveFlush(HArchive archive, unsigned* error) {
  ArchiveUse use(archive);
  if (!HandleMayModify(use, u"flush")) {
    SetError(error, FILE_RESULT_ACCESS);
    return false;
  }
  unsigned result = ExeArchiveFlush(use.m_archive);
  SetError(error, result);
  return result == FILE_SUCCESS;
}

// Adds no reference: the caller borrows the engine pointer.
void* FileArchiveGetEngine(HandleRec* handle) {
  CFileObject* object = Get(handle);
  if (object->m_standalone) return object->m_standalone;
  return object->m_archive;
}

// ---------------------------------------------------------------- opening

HFile FileOpenArchiveId(HArchive archive, uint32_t fileId, uint8_t stream, unsigned flags,
                        unsigned* error) {
  ASSERTMSG(fileId, "fileId");
  ArchiveUse from(archive);
  // Asking for write access through an archive handle without it is a fatal assertion, not an
  // access result.
  ASSERTMSG(!(flags & FILE_OPEN_WRITE) || (from.m_flags & FILE_OPEN_WRITE),
            "!(flags & FILE_OPEN_WRITE) || (archive->m_flags & FILE_OPEN_WRITE)");
  uintptr_t opened = 0;
  // Whatever the engine's reason, a failed stream open is reported as not found.
  if (!ExeArchiveStreamOpen(from.m_archive, fileId, stream, flags, &opened)) {
    SetError(error, FILE_RESULT_NOT_FOUND);
    return nullptr;
  }
  CFileObject* object = new CFileObject;
  // A stream handle keeps its archive, also when it holds no stream yet
  // (opened for writing only) and the archive's own handle is closed first.
  ExeArchiveAddRef(from.m_archive);
  object->m_archive = from.m_archive;
  object->m_fileId = fileId;
  object->m_stream = stream;
  object->m_flags = flags;
  object->m_opened = opened;
  SetError(error, FILE_SUCCESS);
  return MakeHandle(object, "HFile");
}

HFile FileOpenId(uint32_t fileId, unsigned flags, unsigned* error) {
  return FileOpenArchiveId(nullptr, fileId, 0, flags, error);
}

HFile FileOpen(const wchar* path, unsigned flags, unsigned* error) {
  ASSERTMSG(path, "path");
  uint8_t stream;
  if (uint32_t fileId = ExtractArchiveFileId(path, &stream))
    return FileOpenArchiveId(nullptr, fileId, stream, flags, error);
  wchar full[MAX_PATH];
  if (!PathFromString(full, path, MAX_PATH)) {
    SetError(error, FILE_RESULT_BAD_PATH);
    return nullptr;
  }
  unsigned result = 0;
  CExeFile* file = ExeFileOpen(full, flags, &result);
  SetError(error, result);
  if (!file) return nullptr;
  CFileObject* object = new CFileObject;
  object->m_standalone = file;
  object->m_flags = flags;
  return MakeHandle(object, "HFile");
}

// ---------------------------------------------------------------- using a file

bool FileIsReady(HFile file) {
  CFileObject* object = Get(file);
  ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
  if (object->m_standalone) return ExeFileIsReady(object->m_standalone);
  // Without an engine hold there is no stream read to wait for.
  if (!object->m_opened) return true;
  return ExeArchiveStreamIsReady(object->m_archive, object->m_fileId, object->m_stream,
                                 object->m_opened);
}

const void* FileLock(HFile file, unsigned* bytes) {
  ASSERT(bytes);
  CFileObject* object = Get(file);
  ASSERTMSG(object->m_flags & FILE_OPEN_READ, "m_flags & FILE_OPEN_READ");
  // Rejects an archive's own handle, which has neither a file id nor a standalone file.
  ASSERTMSG(object->m_fileId || object->m_standalone, "m_fileId");
  const void* data =
      object->m_standalone
          ? ExeFileLock(object->m_standalone, bytes)
          : ExeArchiveStreamLock(object->m_archive, object->m_fileId, object->m_stream,
                                 object->m_opened, bytes);
  // Counted per handle, so the matching FileUnlock must be given the same handle, even where two
  // handles see the same data pointer.
  ++object->m_lockCount;
  return data;
}

const wchar* FileLockText(HFile file, unsigned* bytes) {
  const void* data = FileLock(file, bytes);
  // The returned text pointer, not the one from FileLock, goes to FileUnlock. FileLock has already
  // counted the lock, so one unlock balances it.
  return static_cast<const wchar*>(ExeBufferToText(data, *bytes, bytes));
}

void FileUnlock(HFile file, const void* data) {
  ASSERTMSG(data, "buffer");
  CFileObject* object = Get(file);
  ASSERTMSG(object->m_lockCount, "m_lockCount");
  --object->m_lockCount;
  ExeBufferUnlock(data);
}

void FileWrite(HFile file, const void* data, unsigned bytes) {
  ASSERTMSG(data, "buffer");
  CFileObject* object = Get(file);
  ASSERTMSG(object->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
  if (object->m_standalone) {
    // Only standalone files take the tail-first choice; the stream write below has no such
    // argument.
    ExeFileWrite(object->m_standalone, data, bytes, (object->m_flags & FILE_OPEN_TAIL_FIRST) != 0);
  } else {
    ASSERTMSG(object->m_fileId, "m_fileId");
    // The hold goes by address so that the engine can change it: a handle opened for writing only
    // may still have 0 here.
    ExeArchiveStreamWrite(object->m_archive, object->m_fileId, object->m_stream, data, bytes, 0,
                          &object->m_opened);
  }
}

bool FileFlush(HFile file, unsigned* error) {
  CFileObject* object = Get(file);
  ASSERTMSG(object->m_flags & FILE_OPEN_WRITE, "m_flags & FILE_OPEN_WRITE");
  // For an archive stream this succeeds without waiting for anything; FileArchiveFlush is the call
  // that waits for a commit.
  unsigned result = object->m_standalone ? ExeFileFlush(object->m_standalone) : FILE_SUCCESS;
  SetError(error, result);
  return result == FILE_SUCCESS;
}

bool FileReplace(const wchar* fromPath, const wchar* toPath, unsigned* error) {
  ASSERTMSG(fromPath && toPath, "path");
  wchar from[MAX_PATH], to[MAX_PATH];
  // Both names must be ordinary paths that expand to full ones; an encoded id on either side gives
  // the bad-path result.
  if (ExtractArchiveFileId(fromPath, nullptr) || ExtractArchiveFileId(toPath, nullptr) ||
      !PathFromString(from, fromPath, MAX_PATH) || !PathFromString(to, toPath, MAX_PATH)) {
    SetError(error, FILE_RESULT_BAD_PATH);
    return false;
  }
  return ExeFileReplace(from, to, error);
}

uint64_t FileGetTime(HandleRec* fileOrArchive) {
  CFileObject* object = Get(fileOrArchive);
  if (object->m_standalone) return ExeFileGetTime(object->m_standalone);
  // A stream handle reports the time of its whole archive.
  return ExeArchiveGetTime(object->m_archive);
}

bool FileDelete(const wchar* path, unsigned* error) {
  ASSERTMSG(path, "path");
  // The stream part of the path is ignored: deletion goes by file id, and in the default archive
  // only.
  if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
    ArchiveUse use(nullptr);
    if (!HandleMayModify(use, u"delete")) {
      SetError(error, FILE_RESULT_ACCESS);
      return false;
    }
    bool deleted = ExeArchiveDelete(use.m_archive, fileId);
    SetError(error, deleted ? FILE_SUCCESS : FILE_RESULT_NOT_FOUND);
    return deleted;
  }
  wchar full[MAX_PATH];
  if (!PathFromString(full, path, MAX_PATH)) {
    SetError(error, FILE_RESULT_BAD_PATH);
    return false;
  }
  return ExeFileDelete(full, error);
}
