/*
 * Simulates a file in memory behind a table of I/O callbacks. Asynchronous calls append to a queue
 * and a trace, and Step later takes the oldest and runs it, while synchronous calls act at once,
 * ahead of whatever is still queued. Writes of both kinds change the visible image and are logged
 * as unflushed; only a successful queued flush copies that image to the durable one and empties
 * the log. CrashImage rebuilds a possible file after a crash from the durable image and that log.
 */
#include "base/rtl/archive_memdisk.h"

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"

namespace {
constexpr uint32_t kErrorAccess = 4;
constexpr uint32_t kErrorIo = 3;  // what a device error maps to
// Takes the 16 bytes that start at file offset 16, so the little-endian flags at tail[12] are file
// bytes 28 to 31.
uint32_t LoadFlags(const uint8_t* tail) {
  return uint32_t(tail[12]) | uint32_t(tail[13]) << 8 | uint32_t(tail[14]) << 16 |
         uint32_t(tail[15]) << 24;
}
}  // namespace

ArchiveMemDisk::ArchiveMemDisk(std::vector<uint8_t> image)
    : m_visible(image), m_durable(std::move(image)) {}

ArchiveIo ArchiveMemDisk::Io(bool writable) {
  ArchiveIo io = {};
  io.user = this;
  io.read = IoRead;
  io.readSync = IoReadSync;
  io.progress = IoProgress;
  if (writable) {
    io.flush = IoFlush;
    io.barrier = IoBarrier;
    io.write = IoWrite;
    io.writeSync = IoWriteSync;
  }
  return io;
}

// A write past the end grows the file, and resize fills the gap with zeros.
void ArchiveMemDisk::Apply(uint64_t offset, const uint8_t* data, size_t bytes) {
  if (m_visible.size() < offset + bytes) m_visible.resize(offset + bytes);
  if (bytes) memcpy(m_visible.data() + offset, data, bytes);
  m_unflushed.push_back({offset, std::vector<uint8_t>(data, data + bytes)});
}

void ArchiveMemDisk::ReadNow(uint64_t offset, void* buffer, uint32_t bytes) const {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, bytes);
  if (offset < m_visible.size()) {
    // Bytes past the end read as zeros: with a 1000-byte image, 512 bytes at offset 768 give 232
    // from the image and 280 zeros.
    size_t n = std::min<uint64_t>(bytes, m_visible.size() - offset);
    memcpy(out, m_visible.data() + offset, n);
  }
}

bool ArchiveMemDisk::Step() {
  if (m_head == m_queue.size()) {
    m_queue.clear();
    m_head = 0;
    return false;
  }
  // The operation is moved out and m_head advanced first, because the callbacks below may queue
  // more operations and reallocate m_queue.
  Op op = std::move(m_queue[m_head++]);
  m_processed++;
  switch (op.kind) {
    case OP_WRITE:
      if (m_failWrites) {
        m_failWrites--;
        m_writeError = kErrorAccess;
      } else {
        Apply(op.offset, op.data.data(), op.data.size());
      }
      break;
    case OP_READ:
      ReadNow(op.offset, op.buffer, op.bytes);
      if (onRead) onRead(op.buffer);
      break;
    case OP_FLUSH: {
      // The error of an earlier failed write is taken and cleared here, so one flush reports it.
      // After a failed flush the log stays, and the next successful flush makes those writes
      // durable too.
      uint32_t result = m_writeError;
      m_writeError = 0;
      if (m_failFlush) {
        m_failFlush = false;
        result = kErrorAccess;
      } else if (!result) {
        m_durable = m_visible;
        m_unflushed.clear();
      }
      if (onDone) onDone(ARCHIVE_IO_FLUSH, result);
      break;
    }
    case OP_BARRIER:
      if (onDone) onDone(ARCHIVE_IO_BARRIER, 0);
      break;
  }
  return true;
}

void ArchiveMemDisk::Pump() {
  while (Step()) {
  }
}

uint32_t ArchiveMemDisk::SectorsOf(const Write& w) {
  // Without this, an empty write at offset 0 would wrap around in the subtraction below. For 20
  // bytes at offset 500, first is 0 and last is 519 / 512 = 1, so 2 sectors.
  if (w.data.empty()) return 0;
  uint64_t first = w.offset / SECTOR, last = (w.offset + w.data.size() - 1) / SECTOR;
  return uint32_t(last - first + 1);
}

std::vector<uint8_t> ArchiveMemDisk::CrashImage(uint64_t keep, uint32_t tornSectors) const {
  std::vector<uint8_t> image = m_durable;
  int last = -1;
  // keep has 64 bits, so writes from number 64 on are never kept; shifting further would be
  // undefined.
  for (size_t i = 0; i < m_unflushed.size() && i < 64; ++i)
    if (keep >> i & 1) last = int(i);
  for (int i = 0; i <= last; ++i) {
    if (!(keep >> i & 1)) continue;
    const Write& w = m_unflushed[i];
    size_t n = w.data.size();
    if (i == last && tornSectors) {
      // For a write at offset 700 with tornSectors 1, cut is (1 + 1) * 512 = 1024, so at most 324
      // bytes are kept.
      uint64_t cut = (w.offset / SECTOR + tornSectors) * SECTOR;
      n = std::min<uint64_t>(n, cut - w.offset);
    }
    if (image.size() < w.offset + n) image.resize(w.offset + n);
    if (n) memcpy(image.data() + w.offset, w.data.data(), n);
  }
  return image;
}

void ArchiveMemDisk::IoFlush(void* user) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  d->m_queue.push_back({OP_FLUSH, 0, {}, nullptr, 0});
  d->trace.push_back({'f', 0, 0, 0});
}

void ArchiveMemDisk::IoRead(void* user, uint64_t offset, void* buffer, uint32_t bytes) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  d->m_queue.push_back({OP_READ, offset, {}, buffer, bytes});
  d->trace.push_back({'r', offset, bytes, 0});
}

uint32_t ArchiveMemDisk::IoReadSync(void* user, uint64_t offset, void* buffer, uint32_t bytes) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  // The counter also advances on failing reads. With 2 set, reads 0 and 1 succeed and later ones
  // fail.
  if (d->m_syncReads++ >= d->m_failSyncReadsFrom) {
    memset(buffer, 0, bytes);
    return kErrorIo;
  }
  d->ReadNow(offset, buffer, bytes);
  return 0;
}

void ArchiveMemDisk::IoProgress(void* user, uint32_t done, uint32_t total) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  if (d->onProgress) d->onProgress(done, total);
}

void ArchiveMemDisk::IoBarrier(void* user) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  d->m_queue.push_back({OP_BARRIER, 0, {}, nullptr, 0});
  d->trace.push_back({'b', 0, 0, 0});
}

void ArchiveMemDisk::IoWrite(void* user, uint64_t offset, const void* data, uint32_t bytes) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  ASSERT(data && bytes);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  d->m_queue.push_back({OP_WRITE, offset, std::vector<uint8_t>(p, p + bytes), nullptr, bytes});
  d->m_asyncWrites++;
  d->trace.push_back({'w', offset, bytes, offset == 16 && bytes == 16 ? LoadFlags(p) : 0});
}

uint32_t ArchiveMemDisk::IoWriteSync(void* user, uint64_t offset, const void* data,
                                     uint32_t bytes) {
  auto* d = static_cast<ArchiveMemDisk*>(user);
  ASSERT(data && bytes);
  // The caller gets the error directly, so m_writeError stays untouched and no later flush reports
  // it.
  if (d->m_failSyncWrites) {
    d->m_failSyncWrites--;
    d->trace.push_back({'s', offset, bytes, 0});
    return kErrorAccess;
  }
  d->Apply(offset, static_cast<const uint8_t*>(data), bytes);
  d->m_syncWrites++;
  d->trace.push_back({'s', offset, bytes, 0});
  return 0;
}
