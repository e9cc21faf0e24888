// OS file operations: opening files with the system's sharing rules, and reads,
// writes and flushes run either at once on the caller's thread or as work items
// on the workers (work.h), reported to the notify procedure given at open.
//
// Work items of one file run one at a time, in the order they were posted, and
// their notifications are delivered in that same order, with neither the work
// lock nor the file's own lock held. The asynchronous file engine is the only
// user of these operations.
//
// Sharing: an open with write access holds an exclusive lock on the file, a
// read-only open a shared one (flock, per open file description, so two opens in
// one process conflict as two processes would).
#pragma once

#include <cstddef>

#include "base/rtl/types.h"

class ExeIoFile;

// Open flags.
enum : unsigned {
  IO_FILE_WRITE = 1,      // write access required (the file is created when missing)
  IO_FILE_NO_CREATE = 4,  // with IO_FILE_WRITE: never create a missing file
  IO_FILE_READ_ONLY = 8,  // read access only, sharing reads with others
};

// Operation flags of ExeIoFileRead and ExeIoFileWrite.
enum : unsigned {
  IO_FLAG_NOTIFY = 1,  // call the notify procedure when the item has run
  IO_FLAG_SYNC = 2,    // run now on the calling thread; returns the file result, never notifies
};

// A size that means: leave the file's size as it is.
constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~uint64_t(0);

// Notification codes (the kind of the completed item).
enum : unsigned {
  NOTIFY_FILE_FLUSH = 0,
  NOTIFY_FILE_READ = 1,
  NOTIFY_FILE_BARRIER = 2,  // a notify-only item
  NOTIFY_FILE_WRITE = 3,
};

// What a notification reports about its item.
struct ExeIoFileRequest {
  uintptr_t user;   // the user value given when the item was posted
  uint32_t key;     // the item's work key
  // File result (0 success). A flush reports the first write error of the file
  // (a failed or short write), sticky for every later flush, else its own.
  // A write reports its own failure, a read its own (what it could not read
  // is zeroed; the end of the file is no failure).
  uint32_t result;
  uint64_t offset;  // read and write: the offset; flush: the new size
  void* buffer;     // read and write
  uint32_t bytes;   // read and write
};

// notify(file, code, request, address of the file's user word).
using ExeIoFileNotifyProc = void (*)(ExeIoFile* file, unsigned code, ExeIoFileRequest* request,
                                     uintptr_t* userWord);

// Opens a normalised full path. Returns null with a file result in error on
// failure. Without IO_FILE_READ_ONLY a read-write open is tried first; when it
// fails and IO_FILE_WRITE is not set, a read-only open follows, and its success
// keeps the first attempt's result in error (5 when skipped by
// IO_FILE_READ_ONLY). size and time (a 64-bit file time of the last write) may
// be null. A created file's folder is synced, so the new name survives a crash.
ExeIoFile* ExeIoFileOpen(const wchar* fullPath, ExeIoFileNotifyProc notify, unsigned* error,
                         unsigned flags, uintptr_t user, uint64_t* size, uint64_t* time);
// Sets the size (unless IO_FILE_DONT_TRUNCATE; done on a worker, after the
// items already posted) and drops the caller's reference; items already posted
// still run.
void ExeIoFileClose(ExeIoFile* file, uint64_t size);
// Reads bytes at offset; bytes past the end of the file read as zero. Returns
// the work key, or with IO_FLAG_SYNC the file result (0 success). A failed
// synchronous write is the file's first error, as a queued one is.
uint32_t ExeIoFileRead(ExeIoFile* file, uint64_t offset, void* buffer, unsigned bytes,
                       unsigned flags, uintptr_t user);
uint32_t ExeIoFileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, unsigned bytes,
                        unsigned flags, uintptr_t user);
// Posts a flush, cutting the file at size first unless IO_FILE_DONT_TRUNCATE.
uint32_t ExeIoFileFlush(ExeIoFile* file, uint64_t size, bool notify, uintptr_t user);
// Posts an item that only notifies, after the file's earlier items.
uint32_t ExeIoFileNotify(ExeIoFile* file, bool notify, uintptr_t user);
// Sets the last-write time (a 64-bit file time) now.
void ExeIoFileSetTime(ExeIoFile* file, uint64_t time);
// Deletes a file; false when the system refuses.
bool ExeIoFileDelete(const wchar* fullPath);
// Renames fromPath over toPath and syncs the folder; the file result.
unsigned ExeIoFileReplace(const wchar* fromPath, const wchar* toPath);

// Writes a whole file at an OS path so that a crash leaves the old file or the
// new one, never a torn one: the bytes go to a hidden temporary sibling
// ("." name "." tag ".XXXXXX", made by mkostemp, close-on-exec) with the given
// mode, which is synced and renamed over the target; then the folder is
// synced. Returns 0, or the errno of the step that failed (the temporary file
// is removed and the target left as it was); step, when given, receives that
// step's name: "create", "write", "sync", "close" or "rename".
int OsFileWriteReplace(const char* osPath, const void* data, size_t size, unsigned mode,
                       const char* tag, const char** step = nullptr);

// File times: 100-ns units since 1601-01-01 UTC.
uint64_t ExeIoFileTimeFromUnix(int64_t seconds, long nanoseconds);

// Tests only: every later write, after the next `after` ones, fails with this
// errno (0 turns it off).
void ExeIoFileTestFailWrites(int error, uint32_t after = 0);
// Tests only: once fromBytes more bytes have been read, every read of an OS
// file fails with this errno (0 turns it off).
void ExeIoFileTestFailReads(int error, uint64_t fromBytes = 0);
