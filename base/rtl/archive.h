// The archive manager: the in-memory image of one local archive file (its
// header, file table, directory and free space) and the commit that makes its
// changes durable. It does no I/O of its own: the file engine hands it the I/O
// procedures below and runs every call under the engine's one lock.
//
// The procedures' contract: completions of flush and barrier are reported with
// ArchiveOnIoDone, never from inside the call that issued them; writes to the
// file are carried out in the order they are issued; the write procedure copies
// any bytes that are not a stream buffer of the engine's own (the manager
// reuses its directory and table buffers right after issuing them).
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

struct CArchiveMgr;

struct ArchiveIo {
  void* user;
  // Issues an asynchronous flush of the OS file; reported with code 0.
  void (*flush)(void* user);
  // Issues an asynchronous read of a stream's stored bytes into buffer.
  void (*read)(void* user, uint64_t offset, void* buffer, uint32_t bytes);
  // Reads now; bytes past the end of the file read as zero. Returns the file
  // result: a failed read (as opposed to bytes that fail their checks) stops a
  // load without touching the file.
  uint32_t (*readSync)(void* user, uint64_t offset, void* buffer, uint32_t bytes);
  // Progress of a repair (may be null).
  void (*progress)(void* user, uint32_t done, uint32_t total);
  // Issues a no-op that completes after everything issued before it; code 2.
  void (*barrier)(void* user);
  // Issues an asynchronous write.
  void (*write)(void* user, uint64_t offset, const void* data, uint32_t bytes);
  // Writes now; returns the file result (a failure stops every later commit).
  uint32_t (*writeSync)(void* user, uint64_t offset, const void* data, uint32_t bytes);
};
// flush, barrier, write and writeSync are all null for a file without write
// access: the archive is then read-only.

// Completion codes given to ArchiveOnIoDone.
enum : uint32_t {
  ARCHIVE_IO_FLUSH = 0,
  ARCHIVE_IO_BARRIER = 2,
  ARCHIVE_IO_WRITE = 3,  // only failed writes need to be reported
};

// Creates the manager and loads the file (repairing it when it was left
// damaged). When nothing usable is found: with writable set the file is
// formatted as a new, empty archive; otherwise the open fails (false, null).
// When a read of the load fails, the open fails with nothing repaired,
// formatted or written, and readError (when given) receives the read's result
// (else 0).
bool ArchiveOpen(uint64_t fileSize, bool writable, const ArchiveIo& io, CArchiveMgr** out,
                 uint32_t* readError = nullptr);
// ArchiveOpen in two steps, for a caller that loads without its lock: the
// load only reads (the file stays as it is); the finish, run where the I/O
// procedures may be called, writes what the load decided (a repair's commit,
// or a new archive). A failed finish destroys the manager (out set to null).
bool ArchiveOpenLoad(uint64_t fileSize, bool writable, const ArchiveIo& io, CArchiveMgr** out,
                     uint32_t* ioError);
bool ArchiveOpenFinish(CArchiveMgr** mgr, uint32_t* ioError);
// Frees everything; spaceEnd receives the end of the allocated region, never
// below the end of what the last committed table names (the engine cuts the
// file there when it changed it). Changes not committed (auto-flush off) are
// dropped, with a log line saying how many.
void ArchiveDestroy(CArchiveMgr* mgr, uint64_t* spaceEnd);

// The stream's entry index (its unique stream id), or false.
bool ArchiveFindStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry);
bool ArchiveStreamGetInfo(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry,
                          uint32_t* storedBytes, uint32_t* extraBytes);
// Issues the read of the entry's stored bytes into buffer (nothing for an empty
// entry) and gives the CRC the bytes must have.
void ArchiveReadStream(CArchiveMgr* mgr, uint32_t entry, void* buffer, uint32_t* crc);
// Makes or replaces the stream with bytes of data, the last extraBytes of which
// are its trailer; issues the data's write. entry receives the stream's entry.
void ArchiveWriteStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry,
                        const void* data, uint32_t bytes, uint32_t extraBytes);
// The same with the CRC-32 of the data computed by the caller (the file engine
// computes it before it takes its lock).
void ArchiveWriteStreamCrc(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream, uint32_t* entry,
                           const void* data, uint32_t bytes, uint32_t extraBytes, uint32_t crc);
// Removes the file id; the file's streams go when no id names them any more.
bool ArchiveDelete(CArchiveMgr* mgr, uint32_t fileId);
// Removes one stream of the file id and leaves its other streams; false when
// the stream is absent, and for the file's first stream while others remain
// (logged). The file's only stream goes with the file id (ArchiveDelete).
bool ArchiveDeleteStream(CArchiveMgr* mgr, uint32_t fileId, uint8_t stream);
// Makes linkId name the file of existingId (replacing what linkId named).
bool ArchiveLink(CArchiveMgr* mgr, uint32_t linkId, uint32_t existingId);
// The lowest and highest file id naming the same file as fileId.
bool ArchiveGetLinkRange(CArchiveMgr* mgr, uint32_t fileId, uint32_t* lowest, uint32_t* highest);
// Auto-flush commits after every change (on at open). A dirty manager with no
// commit in progress commits now.
void ArchiveSetAutoFlush(CArchiveMgr* mgr, bool on);
// Commits the changes made so far, whatever auto-flush says: at once when no
// commit is in progress, else as soon as the one in progress completes.
// Returns the count of completed commits (ArchiveCommitsDone) from which on
// every change made before the call is on disk: the count as it stands when
// nothing is pending, or after a failure (ArchiveIoError), when nothing more
// is ever committed.
uint64_t ArchiveFlush(CArchiveMgr* mgr);
// Commits completed this session: the barrier after the header naming the
// commit's table has completed.
uint64_t ArchiveCommitsDone(const CArchiveMgr* mgr);
// The result of the session's first failed write or flush (0 none).
uint32_t ArchiveIoError(const CArchiveMgr* mgr);
// Notes corrupt data: the next open repairs the archive.
void ArchiveMarkCorrupt(CArchiveMgr* mgr);
// A flush (code 0), barrier (code 2) or write (code 3) of this archive has
// completed with result (0 success, else a file result). A failed write must be
// reported no later than the completion of the next flush (a flush's result may
// carry the errors of the writes before it). After a failed write or flush the
// session commits nothing more, so the header keeps naming the last table whose
// data reached the disk; the corrupt flag is set on disk as a best effort.
void ArchiveOnIoDone(CArchiveMgr* mgr, uint32_t code, uint32_t result);

// Calls fn for every file id with its first-stream entry, in directory order.
void ArchiveForEachFile(CArchiveMgr* mgr, void (*fn)(void* user, uint32_t fileId, uint32_t entry),
                        void* user);
