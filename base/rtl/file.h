// The file API: every module opens, locks, reads and writes its files through
// HFile and HArchive handles, by path or by file id. A thin layer over the
// asynchronous file engine (fileengine.h), which serialises everything; these
// operations may be called from any thread.
//
// A file id names a content file in the archive; each id has streams 0..255. A
// file id (and a stream) can stand wherever a path is expected, written as a
// short wide string whose characters are all 256 or above, so no real path looks
// like one:
//   [0] (id - 1) % 65280 + 256   [1] (id - 1) / 65280 + 256
//   [2] stream + 256 when the stream is not 0, else the terminator
//   [3] the terminator (only when [2] holds a stream)
//
// Misuse (null handles where one is required, null paths or data, file id 0,
// reading a file not opened for reading, writing one not opened for writing,
// closing with locks held) is a fatal assertion; failures return null or false
// with a file result (exe.h: 0 success, 2 not found, 3 bad path, 4 access,
// 5 sharing, 6 archive).
#pragma once

#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

using HFile = HandleRec*;
using HArchive = HandleRec*;

constexpr uint32_t FILE_ID_RESERVED_BIT = 0x80000000;
constexpr unsigned FILE_ID_MAX_PATH = 4;  // wide characters of a file-id path
constexpr unsigned FILE_SUCCESS = 0;

// --- file ids as paths
void FileIdToPath(uint32_t fileId, wchar path[FILE_ID_MAX_PATH]);
void FileIdToStreamPath(uint32_t fileId, uint8_t stream, wchar path[FILE_ID_MAX_PATH]);
// The file id a path encodes, or 0 for an ordinary path.
uint32_t FileIdFromPath(const wchar* path);
// A printable name of a file for messages: "%#08x" of the archive file id the
// path encodes (the stream is not shown), else a copy of the path.
class CFileDisplayName {
 public:
  explicit CFileDisplayName(const wchar* path);
  ~CFileDisplayName();
  CFileDisplayName(const CFileDisplayName&) = delete;
  CFileDisplayName& operator=(const CFileDisplayName&) = delete;
  const wchar* Get() const { return m_path ? m_path : m_id; }

 private:
  wchar m_id[16];
  wchar* m_path;
};
// As FileIdFromPath, with the stream (0 when absent); stream may be null.
uint32_t ExtractArchiveFileId(const wchar* path, uint8_t* stream);

// --- archives (a null HArchive means the default archive, which must exist)
HArchive FileArchiveOpen(const wchar* path, unsigned flags, unsigned* error,
                         ExeArchiveProgressProc progress = nullptr, void* progressUser = nullptr);
// Sets the process's default archive (null clears it); from the default module
// context only. Closing the default archive's handle clears it too.
void FileArchiveSetDefault(HArchive archive);
bool FileArchiveHasFile(HArchive archive, uint32_t fileId, uint8_t stream);
bool FileArchiveHasPath(HArchive archive, const wchar* path);
bool FileArchiveDelete(HArchive archive, uint32_t fileId);
// Removes one stream of the file id and leaves the id's other streams (an
// expansion is a further stream of the same id); false when it is absent.
bool FileArchiveDeleteStream(HArchive archive, uint32_t fileId, uint8_t stream);
bool FileArchiveGetLinkRange(HArchive archive, uint32_t fileId, uint32_t* lowest,
                             uint32_t* highest);
// Automatic commit; switching it on while changes are pending commits now.
void FileArchiveSetAutoFlush(HArchive archive, bool on);
// Commits the archive's changes now and waits until the commit is on disk
// (ExeArchiveFlush); false with the first failed write or flush's result, or
// with the access result (and a log line) for a handle without write access.
bool FileArchiveFlush(HArchive archive, unsigned* error);
// The engine object behind an HArchive (a CExeArchive) or an HFile (its archive
// or standalone engine object).
void* FileArchiveGetEngine(HandleRec* handle);

// --- opening
HFile FileOpenId(uint32_t fileId, unsigned flags, unsigned* error);
HFile FileOpenArchiveId(HArchive archive, uint32_t fileId, uint8_t stream, unsigned flags,
                        unsigned* error);
// A file-id path opens that stream of the default archive; any other path is
// made a full path and opened as a standalone file.
HFile FileOpen(const wchar* path, unsigned flags, unsigned* error);

// --- using an open file (closing is HandleClose)
bool FileIsReady(HFile file);
// Waits for the data and locks it; the data is followed by zero bytes. A corrupt
// archive stream gives a valid pointer and 0 bytes.
const void* FileLock(HFile file, unsigned* bytes);
// FileLock, then the data as UTF-16 text beginning with the mark 0xFEFF (see
// ExeBufferToText); bytes receives the text's size, mark included.
const wchar* FileLockText(HFile file, unsigned* bytes);
void FileUnlock(HFile file, const void* data);
// Replaces the whole content (asynchronously; later locks see it at once).
void FileWrite(HFile file, const void* data, unsigned bytes);
// Waits until everything written to the file so far is on disk; false with
// the file's first write or flush error when any write failed. Archive
// streams are committed by the archive: true.
bool FileFlush(HFile file, unsigned* error);
// Renames the standalone file fromPath over toPath (the folder synced): the
// sharing result when either is open.
bool FileReplace(const wchar* fromPath, const wchar* toPath, unsigned* error);
// The OS file's last-write time (a 64-bit file time) as read at its open.
uint64_t FileGetTime(HandleRec* fileOrArchive);
bool FileDelete(const wchar* path, unsigned* error);
