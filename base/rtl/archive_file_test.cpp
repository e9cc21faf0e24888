// The archive manager over a real file, killed at random moments. A child
// process writes and commits in a loop and reports every completed commit over a
// pipe; the parent kills it with SIGKILL and reopens the file: every reported
// commit must be there. This shows that the order of writes and flushes holds
// at the level of a process; it says nothing about power loss, which the crash
// images of the in-memory disk cover.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "base/rtl/archive_testutil.h"
#include "testing/testdir.h"

namespace {

// A synchronous back end over a POSIX file. Asynchronous operations are queued
// and carried out by Pump, so their completions never arrive inside the call
// that issued them.
class PosixArchiveFile {
 public:
  explicit PosixArchiveFile(const std::string& path)
      : m_fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
  ~PosixArchiveFile() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Ok() const { return m_fd >= 0; }
  uint64_t Size() const { return uint64_t(lseek(m_fd, 0, SEEK_END)); }
  ArchiveIo Io() {
    ArchiveIo io = {};
    io.user = this;
    io.flush = [](void* u) { static_cast<PosixArchiveFile*>(u)->m_queue.push_back({'f', 0, {}, nullptr}); };
    io.barrier = [](void* u) { static_cast<PosixArchiveFile*>(u)->m_queue.push_back({'b', 0, {}, nullptr}); };
    io.read = [](void* u, uint64_t offset, void* buffer, uint32_t bytes) {
      auto* f = static_cast<PosixArchiveFile*>(u);
      f->m_queue.push_back({'r', offset, std::vector<uint8_t>(bytes), buffer});
    };
    io.readSync = [](void* u, uint64_t offset, void* buffer, uint32_t bytes) -> uint32_t {
      static_cast<PosixArchiveFile*>(u)->ReadNow(offset, buffer, bytes);
      return 0;
    };
    io.write = [](void* u, uint64_t offset, const void* data, uint32_t bytes) {
      const uint8_t* p = static_cast<const uint8_t*>(data);
      static_cast<PosixArchiveFile*>(u)->m_queue.push_back(
          {'w', offset, std::vector<uint8_t>(p, p + bytes), nullptr});
    };
    io.writeSync = [](void* u, uint64_t offset, const void* data, uint32_t bytes) -> uint32_t {
      static_cast<PosixArchiveFile*>(u)->WriteNow(offset, data, bytes);
      return 0;
    };
    return io;
  }
  void Pump(CArchiveMgr* mgr) {
    while (!m_queue.empty()) {
      Op op = std::move(m_queue.front());
      m_queue.pop_front();
      switch (op.kind) {
        case 'w':
          m_error |= !WriteNow(op.offset, op.data.data(), uint32_t(op.data.size()));
          break;
        case 'r':
          ReadNow(op.offset, op.buffer, uint32_t(op.data.size()));
          break;
        case 'f': {
          uint32_t result = m_error || fdatasync(m_fd) ? 3 : 0;
          m_error = false;
          ArchiveOnIoDone(mgr, ARCHIVE_IO_FLUSH, result);
          break;
        }
        case 'b':
          ArchiveOnIoDone(mgr, ARCHIVE_IO_BARRIER, 0);
          break;
      }
    }
  }

 private:
  struct Op {
    char kind;
    uint64_t offset;
    std::vector<uint8_t> data;
    void* buffer;
  };
  void ReadNow(uint64_t offset, void* buffer, uint32_t bytes) {
    memset(buffer, 0, bytes);
    ssize_t got = pread(m_fd, buffer, bytes, off_t(offset));
    static_cast<void>(got);
  }
  bool WriteNow(uint64_t offset, const void* data, uint32_t bytes) {
    return pwrite(m_fd, data, bytes, off_t(offset)) == ssize_t(bytes);
  }

  int m_fd;
  std::deque<Op> m_queue;
  bool m_error = false;
};

// The change number i of a round: which id, and what it becomes.
struct Change {
  uint32_t id;
  bool remove;
  uint8_t stream;
  std::string data;
};
Change ChangeOf(uint32_t round, uint32_t i) {
  uint32_t h = (round * 2654435761u) ^ (i * 40503u + 0x9E3779B9u);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return {1 + h % 16, h % 7 == 0, uint8_t(h >> 8 & 1), Bytes(h % 2500, char(i))};
}

void Apply(ArchiveContent& content, const Change& c) {
  if (c.remove)
    content.erase(c.id);
  else
    content[c.id][c.stream] = c.data;
}

constexpr uint32_t kOpened = 0xFFFFFFFF;  // the report of the open, before any change

// The child: changes and commits until killed; reports {generation, change}.
[[noreturn]] void RunChild(const std::string& path, uint32_t round, int out) {
  PosixArchiveFile file(path);
  CArchiveMgr* mgr = nullptr;
  if (!file.Ok() || !ArchiveOpen(file.Size(), true, file.Io(), &mgr)) _exit(2);
  file.Pump(mgr);
  uint32_t opened[2] = {mgr->generation, kOpened};
  if (write(out, opened, sizeof(opened)) != sizeof(opened)) _exit(4);
  for (uint32_t i = 0; i < 100000; ++i) {
    Change c = ChangeOf(round, i);
    if (c.remove) {
      ArchiveDelete(mgr, c.id);
    } else {
      uint32_t entry;
      ArchiveWriteStream(mgr, c.id, c.stream, &entry, c.data.data(), uint32_t(c.data.size()), 0);
    }
    file.Pump(mgr);
    if (mgr->ioFailed) _exit(3);
    uint32_t report[2] = {mgr->generation, i};
    if (write(out, report, sizeof(report)) != sizeof(report)) _exit(4);
  }
  _exit(0);
}

ArchiveContent Load(const std::string& path, uint32_t* generation, std::vector<std::string>* log) {
  TestLog testLog;
  PosixArchiveFile file(path);
  CArchiveMgr* mgr = nullptr;
  EXPECT_TRUE(ArchiveOpen(file.Size(), false, file.Io(), &mgr));
  ArchiveContent content;
  if (!mgr) return content;
  *generation = mgr->generation;
  std::vector<uint8_t> buffer;
  for (const ArchiveDirRecord& r : mgr->slots) {
    if (!r.fileId) continue;
    for (uint32_t i = r.entry; i; i = mgr->table[i].next) {
      const ArchiveEntry& e = mgr->table[i];
      std::string data(e.bytes, '\0');
      uint32_t crc;
      ArchiveReadStream(mgr, i, data.data(), &crc);
      file.Pump(mgr);
      EXPECT_EQ(Crc32(0, data.data(), data.size()), crc);
      content[r.fileId][e.stream] = data;
    }
  }
  uint64_t end;
  ArchiveDestroy(mgr, &end);
  *log = testLog.Take();
  return content;
}

TEST(ArchiveFile, KilledWritersLoseNoReportedCommit) {
  const std::string path = TestMakeDir("archive-kill") + "/archive.dat";
  std::mt19937 rng(31337);
  ArchiveContent content;  // what the file holds between rounds
  for (uint32_t round = 1; round <= 12; ++round) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (!child) {
      close(fds[0]);
      RunChild(path, round, fds[1]);
    }
    close(fds[1]);
    // Let a random number of commits complete, then kill at a random moment.
    uint32_t wanted = rng() % 25;
    std::vector<std::pair<uint32_t, uint32_t>> reports;
    uint32_t report[2];
    while (reports.size() < wanted && read(fds[0], report, sizeof(report)) == sizeof(report))
      reports.push_back({report[0], report[1]});
    usleep(rng() % 3000);
    kill(child, SIGKILL);
    int status;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << status;
    while (read(fds[0], report, sizeof(report)) == sizeof(report)) reports.push_back({report[0], report[1]});
    close(fds[0]);

    uint32_t generation = 0;
    std::vector<std::string> log;
    ArchiveContent loaded = Load(path, &generation, &log);
    EXPECT_TRUE(log.empty()) << round;
    // The loaded commit is a reported one or, newer than all of them, the
    // one that completed after the last report.
    uint32_t changes = 0;  // how many of this round's changes it holds
    if (!reports.empty()) {
      auto [lastGeneration, lastChange] = reports.back();
      ASSERT_GE(int32_t(generation - lastGeneration), 0) << "a reported commit was lost";
      changes = lastChange == kOpened ? 1 : lastChange + 2;
      for (const auto& [gen, i] : reports)
        if (gen == generation) changes = i == kOpened ? 0 : i + 1;
    }
    ArchiveContent expected = content;
    for (uint32_t i = 0; i < changes; ++i) Apply(expected, ChangeOf(round, i));
    ASSERT_EQ(Summary(loaded), Summary(expected)) << "round " << round << " generation " << generation;
    content = loaded;
  }
}

}  // namespace
