// Archive listing and copy through the file engine: the engine lock is left
// for the progress procedure, the destination is committed also after a
// cancel, and open streams never serve data the copy replaced.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/archive_testutil.h"
#include "base/rtl/fileengine.h"
#include "testing/testdir.h"

namespace {

std::u16string Wide(const std::string& osPath) {
  wchar buffer[OS_PATH_BYTES];
  EXPECT_TRUE(PathFromOs(buffer, OS_PATH_BYTES, osPath.c_str()));
  return buffer;
}

std::vector<uint8_t> ReadOsFile(const std::string& path) {
  std::vector<uint8_t> out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) out.insert(out.end(), buffer, buffer + n);
  close(fd);
  return out;
}

// Waits until the engine has closed every object (all writes done).
void WaitIdle() {
  for (int i = 0; i < 5000 && (ExeEngineObjectCount() || ExeOutstandingBytes()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ExeEngineObjectCount(), 0u);
}

// Waits until no open file description holds a sharing lock on the file (the
// OS file is closed on a worker a moment after its engine object goes).
void WaitUnlocked(const std::string& path) {
  bool locked = true;
  for (int i = 0; i < 5000 && locked; ++i) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    if (locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(locked) << path;
}

struct Archive {
  std::string osPath;
  CExeArchive* a = nullptr;
  Archive(const std::string& path, unsigned flags) : osPath(path) {
    unsigned error = 99;
    a = ExeArchiveOpen(Wide(path).c_str(), flags, &error, nullptr, nullptr);
    EXPECT_NE(a, nullptr) << path << " error " << error;
  }
  ~Archive() { Close(); }
  void Close() {
    if (a) ExeArchiveRelease(a);
    a = nullptr;
  }
  void Write(uint32_t fileId, uint8_t stream, const std::string& data) {
    uintptr_t hold = 0;
    ExeArchiveStreamWrite(a, fileId, stream, data.data(), unsigned(data.size()), 0, &hold);
    ExeArchiveStreamClose(a, fileId, stream, &hold);
  }
  static std::string Locked(CExeArchive* a, uint32_t fileId, uint8_t stream, uintptr_t hold) {
    unsigned bytes = 0;
    const void* data = ExeArchiveStreamLock(a, fileId, stream, hold, &bytes);
    std::string out(static_cast<const char*>(data), bytes);
    ExeBufferUnlock(data);
    return out;
  }
  std::string Read(uint32_t fileId, uint8_t stream) {
    uintptr_t hold = 0;
    if (!ExeArchiveStreamOpen(a, fileId, stream, FILE_OPEN_READ, &hold)) return "<missing>";
    std::string out = Locked(a, fileId, stream, hold);
    ExeArchiveStreamClose(a, fileId, stream, &hold);
    return out;
  }
};

// Long data as "bytes:crc", short data as it is, for readable failures.
std::string Short(const std::string& data) {
  if (data.size() <= 40) return data;
  return std::to_string(data.size()) + ":" + std::to_string(Crc32(0, data.data(), data.size()));
}

// Source: group {5, 9} with streams 0 and 1, group {7} with stream 0 (first in
// the file when sevenFirst).
void MakeSourceOpen(const std::string& path, bool sevenFirst) {
  Archive src(path, FILE_OPEN_WRITE);
  if (sevenFirst) src.Write(7, 0, Bytes(1200, 'c'));
  src.Write(5, 0, Bytes(3000, 'a'));
  src.Write(5, 1, Bytes(700, 'b'));
  EXPECT_TRUE(ExeArchiveLink(src.a, 9, 5));
  if (!sevenFirst) src.Write(7, 0, Bytes(1200, 'c'));
}

void MakeSource(const std::string& path, bool sevenFirst = false) {
  MakeSourceOpen(path, sevenFirst);
  WaitIdle();
  WaitUnlocked(path);
}

struct Progress {
  int stopAfter = -1;  // calls that go on before one stops the copy; -1: never stop
  int calls = 0;
  uint64_t lastDone = 0, lastTotal = 0;
  CExeArchive* probe = nullptr;  // checked from another thread during the call
  bool probeRan = true;
  static int Proc(void* context, uint64_t done, uint64_t total) {
    Progress* p = static_cast<Progress*>(context);
    EXPECT_LE(done, total);
    EXPECT_GE(done, p->lastDone);
    p->lastDone = done;
    p->lastTotal = total;
    ++p->calls;
    if (p->probe) {
      // Another thread's engine call must get through while the progress runs.
      auto finished = std::make_shared<std::atomic<bool>>(false);
      CExeArchive* probe = p->probe;
      std::thread([probe, finished] {
        ExeArchiveHasStream(probe, 1, 0);
        *finished = true;
      }).detach();
      for (int i = 0; i < 5000 && !*finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      p->probeRan = p->probeRan && *finished;
    }
    return p->stopAfter < 0 || p->calls <= p->stopAfter ? 1 : 0;
  }
};

uint32_t Copy(CExeArchive* source, CExeArchive* destination, Progress* progress) {
  TArray<ArchiveFileInfo> list;
  ExeArchiveListFiles(source, &list);
  EXPECT_EQ(list.Count(), 3u);
  uint32_t canceled = 7;
  ExeArchiveCopyFiles(source, destination, &list, Progress::Proc, progress, &canceled);
  return canceled;
}

// The destination file as committed on disk: consistent, with its content.
ArchiveContent Committed(const std::string& path) {
  WaitIdle();
  WaitUnlocked(path);
  TestArchive image(ReadOsFile(path));
  EXPECT_TRUE(image.Open(false));
  if (!image.mgr) return {};
  EXPECT_EQ(ArchiveCheck(image.mgr), nullptr);
  return image.Content();
}

TEST(FileEngineCopy, IntoAnEmptyDestinationWithTheLockFreeDuringProgress) {
  std::string dir = TestMakeDir("engine_copy_empty");
  MakeSource(dir + "/src.dat");
  {
    Archive src(dir + "/src.dat", 0);
    Archive dst(dir + "/dst.dat", FILE_OPEN_WRITE);
    Progress progress;
    progress.probe = dst.a;
    EXPECT_EQ(Copy(src.a, dst.a, &progress), 0u);
    EXPECT_EQ(progress.calls, 3);
    EXPECT_TRUE(progress.probeRan);
    EXPECT_EQ(progress.lastDone, progress.lastTotal);
    EXPECT_EQ(Short(dst.Read(5, 0)), Short(Bytes(3000, 'a')));
    EXPECT_EQ(Short(dst.Read(9, 1)), Short(Bytes(700, 'b')));
    EXPECT_EQ(Short(dst.Read(7, 0)), Short(Bytes(1200, 'c')));
    EXPECT_FALSE(ExeArchiveHasStream(dst.a, 0x80000009, 0));
    uint32_t lowest = 0, highest = 0;
    EXPECT_TRUE(ExeArchiveGetLinkRange(dst.a, 9, &lowest, &highest));
    EXPECT_EQ(lowest, 5u);
    EXPECT_EQ(highest, 9u);
    // The throttle is off again: with nothing in flight, opens do not wait.
    EXPECT_EQ(Short(dst.Read(5, 1)), Short(Bytes(700, 'b')));
  }
  ArchiveContent content = Committed(dir + "/dst.dat");
  EXPECT_EQ(content.size(), 3u);  // 5, 9 and 7 (the stored bytes are compressed)
  EXPECT_EQ(content[5].size(), 2u);
  EXPECT_EQ(content.count(0x80000009), 0u);
}

TEST(FileEngineCopy, CancelAfterTheFirstStreamLeavesACommittedValidDestination) {
  std::string dir = TestMakeDir("engine_copy_cancel");
  MakeSource(dir + "/src.dat");
  {
    Archive dst(dir + "/dst.dat", FILE_OPEN_WRITE);
    dst.Write(100, 0, "kept");
  }
  WaitIdle();
  WaitUnlocked(dir + "/dst.dat");
  {
    Archive src(dir + "/src.dat", 0);
    Archive dst(dir + "/dst.dat", FILE_OPEN_WRITE);
    Progress progress;
    progress.stopAfter = 0;
    EXPECT_EQ(Copy(src.a, dst.a, &progress), 1u);
    EXPECT_EQ(progress.calls, 1);
  }
  ArchiveContent content = Committed(dir + "/dst.dat");
  ASSERT_EQ(content.count(100), 1u);
  EXPECT_EQ(content[100][0], "kept");
  // Exactly the first stream in source order went in: a one-stream group under
  // its ids, or a stream of the two-stream group under its temporary id.
  unsigned streams = 0;
  for (const auto& [id, s] : content)
    if (id != 100) streams += unsigned(s.size());
  EXPECT_EQ(streams, 1u);
  Archive again(dir + "/dst.dat", 0);
  EXPECT_EQ(again.Read(100, 0), "kept");
}

TEST(FileEngineCopy, ADestinationHoldingPartOfAGroupLosesNothing) {
  std::string dir = TestMakeDir("engine_copy_part");
  MakeSource(dir + "/src.dat");
  {
    Archive src(dir + "/src.dat", 0);
    Archive dst(dir + "/dst.dat", FILE_OPEN_WRITE);
    dst.Write(5, 0, "destination's own stream 0");
    dst.Write(5, 2, "destination's stream 2");
    Progress progress;
    EXPECT_EQ(Copy(src.a, dst.a, &progress), 0u);
    EXPECT_EQ(progress.calls, 2);  // 5:1 and 7:0; 5:0 is held
    EXPECT_EQ(dst.Read(5, 0), "destination's own stream 0");
    EXPECT_EQ(dst.Read(5, 2), "destination's stream 2");
    EXPECT_EQ(Short(dst.Read(5, 1)), Short(Bytes(700, 'b')));
    EXPECT_EQ(dst.Read(9, 0), "destination's own stream 0");
    EXPECT_EQ(Short(dst.Read(9, 1)), Short(Bytes(700, 'b')));
    EXPECT_EQ(Short(dst.Read(7, 0)), Short(Bytes(1200, 'c')));
  }
  ArchiveContent content = Committed(dir + "/dst.dat");
  EXPECT_EQ(content[5].size(), 3u);
  EXPECT_EQ(content.count(0x80000009), 0u);
  Archive again(dir + "/dst.dat", 0);
  EXPECT_EQ(again.Read(5, 0), "destination's own stream 0");
  EXPECT_EQ(again.Read(5, 2), "destination's stream 2");
  EXPECT_EQ(Short(again.Read(9, 1)), Short(Bytes(700, 'b')));
}

// A source whose writes are still in flight is read after them: nothing is
// skipped as corrupt.
TEST(FileEngineCopy, ASourceStillBeingWrittenIsCopiedWhole) {
  std::string dir = TestMakeDir("engine_copy_inflight");
  Archive src(dir + "/src.dat", FILE_OPEN_WRITE);
  std::vector<std::string> data;
  for (uint32_t fileId = 1; fileId <= 20; ++fileId) {
    data.push_back(Bytes(2000 + fileId * 97, char(fileId)));
    src.Write(fileId, 0, data.back());
  }
  Archive dst(dir + "/dst.dat", FILE_OPEN_WRITE);
  TArray<ArchiveFileInfo> list;
  ExeArchiveListFiles(src.a, &list);
  ASSERT_EQ(list.Count(), 20u);
  Progress progress;
  uint32_t canceled = 7;
  ExeArchiveCopyFiles(src.a, dst.a, &list, Progress::Proc, &progress, &canceled);
  EXPECT_EQ(canceled, 0u);
  for (uint32_t fileId = 1; fileId <= 20; ++fileId)
    EXPECT_EQ(Short(dst.Read(fileId, 0)), Short(data[fileId - 1])) << fileId;
}

// Streams open in the destination whose ids the copy gives new data: a later
// open or lock by id sees the new data, a handle's hold keeps the old.
TEST(FileEngineCopy, OpenStreamsNeverServeReplacedData) {
  std::string dir = TestMakeDir("engine_copy_stale");
  MakeSource(dir + "/src.dat", true);
  Archive src(dir + "/src.dat", 0);
  Archive dst(dir + "/dst.dat", FILE_OPEN_WRITE);
  dst.Write(7, 0, "old seven");
  dst.Write(9, 0, "old nine");
  uintptr_t seven = 0, nine = 0;
  ASSERT_TRUE(ExeArchiveStreamOpen(dst.a, 7, 0, FILE_OPEN_READ, &seven));
  ASSERT_TRUE(ExeArchiveStreamOpen(dst.a, 9, 0, FILE_OPEN_READ, &nine));
  EXPECT_EQ(Archive::Locked(dst.a, 7, 0, seven), "old seven");
  EXPECT_EQ(Archive::Locked(dst.a, 9, 0, nine), "old nine");
  // 7 goes away; the copy writes it first, likely into its freed entry, and
  // relinks 9.
  EXPECT_TRUE(ExeArchiveDelete(dst.a, 7));
  Progress progress;
  EXPECT_EQ(Copy(src.a, dst.a, &progress), 0u);
  EXPECT_EQ(progress.calls, 3);
  EXPECT_FALSE(ExeArchiveHasStream(dst.a, 0x80000007, 0));
  EXPECT_FALSE(ExeArchiveHasStream(dst.a, 0x80000009, 0));
  EXPECT_EQ(Short(dst.Read(7, 0)), Short(Bytes(1200, 'c')));
  EXPECT_EQ(Short(dst.Read(9, 0)), Short(Bytes(3000, 'a')));
  EXPECT_EQ(Archive::Locked(dst.a, 7, 0, seven), "old seven");
  EXPECT_EQ(Archive::Locked(dst.a, 9, 0, nine), "old nine");
  ExeArchiveStreamClose(dst.a, 7, 0, &seven);
  ExeArchiveStreamClose(dst.a, 9, 0, &nine);
}

}  // namespace
