// An in-memory archive file for tests. It obeys the contract of the archive's
// I/O procedures: asynchronous operations are queued and carried out, in issue
// order, only when the test pumps the queue, so a completion never arrives
// inside the call that issued it; writes copy their bytes at issue.
//
// It also models what a crash keeps: bytes written before the last completed
// flush are durable; any subset of the writes since then may be lost, and a
// write may be torn at a 512-byte sector boundary.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/rtl/archive.h"

class ArchiveMemDisk {
 public:
  static constexpr uint32_t SECTOR = 512;

  struct Write {
    uint64_t offset;
    std::vector<uint8_t> data;
  };

  explicit ArchiveMemDisk(std::vector<uint8_t> image = {});

  // The procedures of this disk; read-only leaves out every write procedure.
  ArchiveIo Io(bool writable = true);
  // Where flush and barrier completions go (usually ArchiveOnIoDone).
  std::function<void(uint32_t code, uint32_t result)> onDone;
  // Called after each processed asynchronous read.
  std::function<void(void* buffer)> onRead;
  std::function<void(uint32_t done, uint32_t total)> onProgress;

  // Carries out the oldest queued operation; false when none is queued.
  bool Step();
  // Carries out operations until the queue stays empty.
  void Pump();
  size_t Queued() const { return m_queue.size(); }
  // Operations carried out so far.
  uint64_t Processed() const { return m_processed; }

  // Replaces the file's content (durable at once); for tests that damage a file.
  void SetImage(std::vector<uint8_t> image) {
    m_visible = image;
    m_durable = std::move(image);
    m_unflushed.clear();
  }
  // The file as the program sees it now.
  const std::vector<uint8_t>& Image() const { return m_visible; }
  uint64_t Size() const { return m_visible.size(); }
  // What surely survives a crash, and the writes since the last flush, in order.
  const std::vector<uint8_t>& Durable() const { return m_durable; }
  const std::vector<Write>& Unflushed() const { return m_unflushed; }
  // A crash image: the durable bytes plus the unflushed writes whose bit is set
  // in keep (bit i for write i); the last kept write keeps only its first
  // tornSectors sectors (counted from the sector its offset lies in) when
  // tornSectors is not 0.
  std::vector<uint8_t> CrashImage(uint64_t keep, uint32_t tornSectors = 0) const;
  // Sectors a write touches.
  static uint32_t SectorsOf(const Write& w);

  // The next n writes carried out fail: their bytes never reach the file, and
  // the next flush reports the error (once, as an OS does).
  void FailWrites(uint32_t n) { m_failWrites = n; }
  // The next flush carried out fails (its writes may or may not be on disk).
  void FailNextFlush() { m_failFlush = true; }
  // Synchronous reads fail (their buffer zeroed) from the one numbered n on,
  // counted from 0 from now; ~0 turns it off.
  void FailSyncReadsFrom(uint64_t n) {
    m_syncReads = 0;
    m_failSyncReadsFrom = n;
  }
  uint64_t SyncReads() const { return m_syncReads; }
  // The next n synchronous writes fail: their bytes never reach the file.
  void FailSyncWrites(uint32_t n) { m_failSyncWrites = n; }

  // Every operation in issue order: 'w' write, 's' synchronous write, 'f' flush,
  // 'b' barrier, 'r' read; the disk carries them out in this order.
  struct Trace {
    char kind;
    uint64_t offset;
    uint32_t bytes;
    uint32_t flags;  // for writes of header bytes 16..31: the flags written
  };
  std::vector<Trace> trace;

  uint64_t SyncWrites() const { return m_syncWrites; }
  uint64_t AsyncWrites() const { return m_asyncWrites; }

 private:
  enum Kind { OP_WRITE, OP_FLUSH, OP_BARRIER, OP_READ };
  struct Op {
    Kind kind;
    uint64_t offset;
    std::vector<uint8_t> data;
    void* buffer;
    uint32_t bytes;
  };

  void Apply(uint64_t offset, const uint8_t* data, size_t bytes);
  void ReadNow(uint64_t offset, void* buffer, uint32_t bytes) const;

  static void IoFlush(void* user);
  static void IoRead(void* user, uint64_t offset, void* buffer, uint32_t bytes);
  static uint32_t IoReadSync(void* user, uint64_t offset, void* buffer, uint32_t bytes);
  static void IoProgress(void* user, uint32_t done, uint32_t total);
  static void IoBarrier(void* user);
  static void IoWrite(void* user, uint64_t offset, const void* data, uint32_t bytes);
  static uint32_t IoWriteSync(void* user, uint64_t offset, const void* data, uint32_t bytes);

  std::vector<uint8_t> m_visible;
  std::vector<uint8_t> m_durable;
  std::vector<Write> m_unflushed;
  std::vector<Op> m_queue;
  size_t m_head = 0;
  uint64_t m_processed = 0;
  uint32_t m_failWrites = 0;
  bool m_failFlush = false;
  uint32_t m_writeError = 0;
  uint64_t m_syncWrites = 0;
  uint64_t m_asyncWrites = 0;
  uint64_t m_syncReads = 0;
  uint64_t m_failSyncReadsFrom = ~uint64_t(0);
  uint32_t m_failSyncWrites = 0;
};
