// The asynchronous file engine: all file work of the program, on top of the
// OS file operations (base/os/file.h).
//
// One engine object per opened OS file, shared by every handle of that full
// path (paths compare exactly: Linux names are case-sensitive). A standalone
// file is read whole, once, into a buffer shared by its handles; an archive
// stream is read into a buffer shared by the handles of that stream, checked
// against its CRC on arrival and expanded on its first lock. Data stays in
// memory exactly as long as a handle or an operation in flight holds it.
//
// Writes of a standalone file reach the disk one at a time in queue order;
// with tail-first growth the new tail is written and flushed before the head is
// rewritten. Archive streams are written compressed through the archive
// manager (archive.h), which the engine drives and whose I/O it carries out.
//
// One engine lock guards the bookkeeping here. It is left while a caller waits
// for a read, a flush or a commit, while the system opens a file, while a
// stream's data is compressed (before the lock) or expanded on its first lock,
// while the copy throttle sleeps and while an archive copy's progress
// procedure runs; the waiting code checks again afterwards what it waited for. Every function
// takes the lock itself; none may be called from a notification procedure or
// from the progress procedure of ExeArchiveOpen.
#pragma once

#include "base/rtl/archive_copy.h"
#include "base/rtl/types.h"

// Open flags of files and archives.
enum : unsigned {
  FILE_OPEN_READ = 1,         // read the data; the read starts at the open
  FILE_OPEN_WRITE = 2,        // may be written (an archive file is created or formatted)
  FILE_OPEN_TAIL_FIRST = 4,   // standalone files: growth writes and flushes the new tail first
  FILE_OPEN_SHARED_READ = 8,  // open without write access, sharing reads
};

// Flags of ExeArchiveStreamWrite.
enum : unsigned {
  ARCHIVE_WRITE_STORED = 1,  // store the data as it is, never compressed
};

class CExeFile;
class CExeArchive;

using ExeArchiveProgressProc = void (*)(void* user, uint32_t done, uint32_t total);

// --- standalone files
// A new reference to the engine object of the full path, or null with a file
// result in error (0 on success). With FILE_OPEN_READ the whole file's read
// starts now (a file too large for one buffer, 4 GiB or more, is refused with
// the access result). A path open as an archive gives the sharing result.
CExeFile* ExeFileOpen(const wchar* fullPath, unsigned flags, unsigned* error);
void ExeFileRelease(CExeFile* file);
bool ExeFileIsReady(CExeFile* file);
// The current content (waiting for its read), followed by at least three zero
// bytes; released with ExeBufferUnlock.
const void* ExeFileLock(CExeFile* file, unsigned* bytes);
// Replaces the content; later locks see it at once, the disk gets it in order.
void ExeFileWrite(CExeFile* file, const void* data, unsigned bytes, bool tailFirst);
uint64_t ExeFileGetTime(CExeFile* file);
// Waits until every write issued so far, and a flush after them, has completed;
// returns the file's first write or flush error (0 none).
uint32_t ExeFileFlush(CExeFile* file);
// Replaces the OS file toPath with fromPath (a rename, its folder synced). The
// sharing result when either path is open in the engine.
bool ExeFileReplace(const wchar* fromPath, const wchar* toPath, unsigned* error);
// The sharing result when the path is open in the engine, the access result
// when the system refuses.
bool ExeFileDelete(const wchar* fullPath, unsigned* error);

// --- archives
// A new reference to the archive engine object of the full path (loading or
// repairing it on the first open), or null with a file result: the sharing
// result when write access is asked of an object opened without it, the read's
// result when a read of the load failed (the file is then left untouched).
// The load and a repair run outside the engine lock (other opens of the path
// wait for them); progress is called during a repair. Without
// FILE_OPEN_WRITE the archive is read-only: every call below that changes it
// fails (false, or nothing written) with a log line.
CExeArchive* ExeArchiveOpen(const wchar* fullPath, unsigned flags, unsigned* error,
                            ExeArchiveProgressProc progress, void* progressUser);
void ExeArchiveRelease(CExeArchive* archive);
// A further reference to an archive engine object (released with ExeArchiveRelease).
void ExeArchiveAddRef(CExeArchive* archive);
bool ExeArchiveHasStream(CExeArchive* archive, uint32_t fileId, uint8_t stream);
bool ExeArchiveDelete(CExeArchive* archive, uint32_t fileId);
bool ExeArchiveDeleteStream(CExeArchive* archive, uint32_t fileId, uint8_t stream);
bool ExeArchiveLink(CExeArchive* archive, uint32_t linkId, uint32_t existingId);
bool ExeArchiveGetLinkRange(CExeArchive* archive, uint32_t fileId, uint32_t* lowest,
                            uint32_t* highest);
void ExeArchiveSetAutoFlush(CExeArchive* archive, bool on);
// Commits the archive's changes now, whatever auto-flush says (after the
// commit in progress, if any), and waits with the engine lock released until
// a commit holding every change made before the call has completed: its data,
// directory and table written and flushed, then the header naming them
// written and flushed. Returns 0, or the result of the archive's first failed
// write or flush (after which nothing more is committed this session); the
// access result, with a log line, for a read-only archive.
uint32_t ExeArchiveFlush(CExeArchive* archive);
uint64_t ExeArchiveGetTime(CExeArchive* archive);

// Streams. hold is the handle's hold on a stream object (0: none), kept by the
// caller and given back to every call; a stream deleted while held stays
// readable through its hold.
// Without FILE_OPEN_READ and FILE_OPEN_WRITE: whether the stream exists. With
// FILE_OPEN_WRITE only: true. With FILE_OPEN_READ: opens it and starts its read;
// true when it opened, or when FILE_OPEN_WRITE is given too.
bool ExeArchiveStreamOpen(CExeArchive* archive, uint32_t fileId, uint8_t stream, unsigned flags,
                          uintptr_t* hold);
void ExeArchiveStreamClose(CExeArchive* archive, uint32_t fileId, uint8_t stream,
                           uintptr_t* hold);
bool ExeArchiveStreamIsReady(CExeArchive* archive, uint32_t fileId, uint8_t stream,
                             uintptr_t hold);
// The stream's data, expanded (0 bytes for a corrupt stream, which is logged and
// marks a writable archive for repair); released with ExeBufferUnlock.
const void* ExeArchiveStreamLock(CExeArchive* archive, uint32_t fileId, uint8_t stream,
                                 uintptr_t hold, unsigned* bytes);
// Replaces the stream's content (compressed unless ARCHIVE_WRITE_STORED). False
// when the archive refused the change (open without write access; logged):
// then nothing was written and the stream is as it was.
bool ExeArchiveStreamWrite(CExeArchive* archive, uint32_t fileId, uint8_t stream,
                           const void* data, unsigned bytes, unsigned flags, uintptr_t* hold);

// --- whole archives
// Appends a record for every stored stream of the archive (archive_copy.h).
void ExeArchiveListFiles(CExeArchive* archive, TArray<ArchiveFileInfo>* list);
// Copies the streams of sourceList (the source's listing, at least one record)
// that the destination lacks, stored bytes as they are, reading the source
// front to back with the copy throttle set; the destination (opened for
// writing) is committed once at the end, also after a cancel. progress is
// called with the engine lock released and returns non-zero to go on; canceled
// receives 1 when it asked to stop. Open streams of the destination whose
// entries the copy rewrites or relinks no longer serve later opens and locks by
// id (handles that hold one keep its old data, as after a delete).
void ExeArchiveCopyFiles(CExeArchive* source, CExeArchive* destination,
                         TArray<ArchiveFileInfo>* sourceList, ArchiveCopyProgressProc progress,
                         void* context, uint32_t* canceled);

// --- buffers
void ExeBufferUnlock(const void* data);
// The locked data as UTF-16 text beginning with the mark 0xFEFF: unchanged when
// it has the mark, byte-swapped when it has the big-endian mark, else converted
// from ANSI text. Releases the lock on data; the result holds one lock.
const void* ExeBufferToText(const void* data, unsigned bytes, unsigned* textBytes);

// --- throttle and counters
// Bytes in flight above which opens and writes wait (0: off).
void ExeThrottleSet(uint32_t bytes);
constexpr uint32_t EXE_COPY_THROTTLE_BYTES = 0x4000000;
// Bytes of reads and writes issued and not yet completed.
int64_t ExeOutstandingBytes();

// Engine objects alive (open OS files, including those kept only by
// operations in flight).
uint32_t ExeEngineObjectCount();

// Tests: called at every issue of a read, write or flush by the engine, and at
// a closing cut ("read", "write", "flush", "truncate", "close"), with the
// engine lock held. bytes is the new size for "truncate" and "close".
using ExeIoTraceProc = void (*)(void* user, const wchar* path, const char* op, uint64_t offset,
                                uint64_t bytes);
void ExeEngineSetIoTrace(ExeIoTraceProc trace, void* user);
