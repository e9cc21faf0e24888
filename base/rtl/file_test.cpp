/*
 * Tests the file API, and in places the engine below it, against real files in per-test
 * directories. The helpers write and read whole streams through the default archive, and most
 * checks compare what the API returns with the bytes the OS file holds. Because the engine
 * finishes writes, cuts and closes in the background, tests wait for the engine's object count to
 * reach zero and for the sharing lock to go before they inspect or reopen a file. Failures are
 * injected through process-wide test hooks that each test switches off again. One test kills a
 * helper process in the middle of its writes.
 */
#include "base/rtl/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/os/ospath.h"
#include "base/rtl/archive_format.h"
#include "base/rtl/archive_testutil.h"
#include "base/rtl/log.h"
#include "testing/testdir.h"

namespace {

int64_t OsFileSize(const std::string& path) {
  struct stat st;
  // A missing file gives -1, which keeps it distinct from an empty one.
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

std::string Locked(HFile file) {
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  // The bytes are copied before the unlock because the buffer belongs to the engine. The handle
  // must have been opened for reading.
  std::string content(static_cast<const char*>(data), bytes);
  FileUnlock(file, data);
  return content;
}

// Records the engine's I/O of one path.
struct IoTrace {
  // Guards ops, which the engine's procedure may append to while the test thread counts or takes
  // them.
  std::mutex lock;
  std::u16string path;
  std::vector<std::string> ops;
  static void Proc(void* user, const wchar* path, const char* op, uint64_t offset,
                   uint64_t bytes) {
    IoTrace* t = static_cast<IoTrace*>(user);
    std::lock_guard<std::mutex> guard(t->lock);
    // The trace procedure is set for the whole engine, so operations on other files arrive here
    // too and are dropped.
    if (path != t->path) return;
    // An entry reads "operation offset bytes", for example "write 100 50".
    t->ops.push_back(std::string(op) + " " + std::to_string(offset) + " " +
                     std::to_string(bytes));
  }
  // Must exist before the file is opened, or the first operations go unrecorded. The destructor
  // unregisters it because the engine holds a plain pointer to this object.
  explicit IoTrace(std::u16string p) : path(std::move(p)) { ExeEngineSetIoTrace(Proc, this); }
  ~IoTrace() { ExeEngineSetIoTrace(nullptr, nullptr); }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(lock);
    // Moving out leaves ops empty, so the next Take returns only the operations recorded since.
    return std::move(ops);
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock);
    return ops.size();
  }
};

}  // namespace

// The ids sit at the edges of the encoding: the first id, the last one before the second character
// steps up, the next one, and the largest id that two characters can hold. Stream 255 gives 255 +
// 256 = 511.
TEST(FileId, PathsEncodeIdsAndStreams) {
  struct Case {
    uint32_t id;
    uint8_t stream;
    wchar chars[4];
  } cases[] = {
      {1, 0, {256, 256, 0, 0}},
      {65280, 0, {65535, 256, 0, 0}},
      {65281, 0, {256, 257, 0, 0}},
      {0x12345678, 2, {wchar((0x12345678 - 1) % 65280 + 256), wchar((0x12345678 - 1) / 65280 + 256), 258, 0}},
      {4261478400u, 255, {65535, 65535, 511, 0}},
  };
  for (const Case& c : cases) {
    // Filled with 9 so that an element the encoder should have written, such as the terminator,
    // cannot pass by chance.
    wchar path[FILE_ID_MAX_PATH] = {9, 9, 9, 9};
    FileIdToStreamPath(c.id, c.stream, path);
    // Without a stream only three elements are defined, so the fourth is not compared.
    unsigned used = c.stream ? 4 : 3;
    for (unsigned i = 0; i < used; ++i) EXPECT_EQ(path[i], c.chars[i]) << c.id << " " << i;
    // Starts at 99 to show that stream 0 is really written and not just left alone.
    uint8_t stream = 99;
    EXPECT_EQ(ExtractArchiveFileId(path, &stream), c.id);
    EXPECT_EQ(stream, c.stream);
    if (!c.stream) {
      wchar plain[FILE_ID_MAX_PATH];
      FileIdToPath(c.id, plain);
      EXPECT_EQ(std::u16string(plain), std::u16string(path));
      EXPECT_EQ(FileIdFromPath(plain), c.id);
    }
  }
  // Ordinary paths.
  const wchar* ordinary[] = {u"", u"a", u"\x100", u"\x100\x100" u"a", u"\x100\x100\x100\x100",
                             u"a\x100\x100", u"\\tmp\\x"};
  // Each string breaks one condition: too short, a leading or third character below 256, or a
  // fourth character where the terminator has to be.
  for (const wchar* path : ordinary) EXPECT_EQ(FileIdFromPath(path), 0u);
}

TEST(FileId, DisplayName) {
  wchar idPath[FILE_ID_MAX_PATH];
  FileIdToPath(0x1234, idPath);
  // The width of 8 includes the "0x", so 0x1234 is padded to six digits. The next id needs ten
  // characters and is not cut.
  EXPECT_EQ(std::u16string(CFileDisplayName(idPath).Get()), u"0x001234");
  FileIdToPath(0xABCDEF01, idPath);
  EXPECT_EQ(std::u16string(CFileDisplayName(idPath).Get()), u"0xabcdef01");
  FileIdToStreamPath(0x55, 2, idPath);
  EXPECT_EQ(std::u16string(CFileDisplayName(idPath).Get()), u"0x000055");
  EXPECT_EQ(std::u16string(CFileDisplayName(u"models/tree.mdl").Get()), u"models/tree.mdl");
}

// Follows one file through two handles: a shorter write is visible at once, but the OS file keeps
// its old length until the last handle closes.
TEST(FileEngine, StandaloneWritesAreSeenAtOnceAndCutAtTheLastClose) {
  std::string path = TestMakeDir("engine_cut") + "/f";
  unsigned error = 99;
  // Opening a missing file for reading only fails with 2, while adding write access below creates
  // it.
  EXPECT_EQ(FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error), nullptr);
  EXPECT_EQ(error, 2u);
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(Locked(file), "");
  std::string big(1000, 'b');
  FileWrite(file, big.data(), 1000);
  EXPECT_EQ(Locked(file), big);
  FileWrite(file, "0123456789", 10);
  EXPECT_EQ(Locked(file), "0123456789");
  HFile second = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(second, nullptr);
  // Both handles share one engine object, which is why the second sees content that may not be on
  // disk yet.
  EXPECT_EQ(FileArchiveGetEngine(second), FileArchiveGetEngine(file));
  EXPECT_EQ(Locked(second), "0123456789");
  HandleClose(file);
  // Waits for the pending writes, so that the size below shows the finished state and not a write
  // still under way.
  EXPECT_TRUE(TestWaitUntil([&] { return ExeOutstandingBytes() == 0; }));
  // The 10-byte content replaced the start of the file, but the second handle is still open, so
  // the 1000-byte length remains.
  EXPECT_EQ(OsFileSize(path), 1000);
  HandleClose(second);
  EXPECT_TRUE(TestWaitUntil([&] { return OsFileSize(path) == 10; }));
  EXPECT_EQ(TestReadFile(path), "0123456789");
  // A later open reads the file again.
  file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
  EXPECT_EQ(Locked(file), "0123456789");
  HandleClose(file);
}

// Grows a file from 100 to 150 bytes and then shrinks it to 50, checking the exact order of the
// operations.
TEST(FileEngine, TailFirstGrowthAndShrinkingReachTheDiskInOrder) {
  std::string path = TestMakeDir("engine_tail") + "/f";
  TestWriteFile(path, std::string(100, 'a'));
  IoTrace trace(TestWidePath(path));
  unsigned error;
  HFile file = FileOpen(TestWidePath(path).c_str(),
                        FILE_OPEN_READ | FILE_OPEN_WRITE | FILE_OPEN_TAIL_FIRST, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Locked(file), std::string(100, 'a'));
  std::string grown = std::string(100, 'c') + std::string(50, 'd');
  FileWrite(file, grown.data(), 150);
  FileWrite(file, grown.data(), 50);
  EXPECT_EQ(Locked(file), grown.substr(0, 50));
  // All six operations are awaited with the handle still open, so the truncate here does not
  // depend on the close.
  ASSERT_TRUE(TestWaitUntil([&] { return trace.Count() == 6; }));
  HandleClose(file);
  // The growth writes the 50 new bytes at offset 100 and flushes them before it touches the old
  // 100 bytes. The shrinking write comes next, and its truncate follows the data.
  EXPECT_EQ(trace.Take(), (std::vector<std::string>{"read 0 100", "write 100 50", "flush 0 0",
                                                    "write 0 100", "write 0 50",
                                                    "truncate 0 50"}));
  EXPECT_TRUE(TestWaitUntil([&] { return TestReadFile(path) == grown.substr(0, 50); }));
}

TEST(FileEngine, BuffersEndInZeroBytes) {
  std::string path = TestMakeDir("engine_zeros") + "/f";
  TestWriteFile(path, "abc");
  unsigned error;
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
  unsigned bytes;
  const uint8_t* data = static_cast<const uint8_t*>(FileLock(file, &bytes));
  EXPECT_EQ(bytes, 3u);
  // These reads lie beyond the 3 counted bytes and rely on the zero bytes that the engine keeps
  // after the content.
  EXPECT_EQ(data[3], 0);
  EXPECT_EQ(data[4], 0);
  EXPECT_EQ(data[5], 0);
  FileUnlock(file, data);
  HandleClose(file);
}

// Covers plain bytes, both UTF-16 byte orders, UTF-8, an odd trailing byte and empty content. In
// each case the text must begin with the mark.
TEST(FileEngine, LockTextGivesMarkedUtf16) {
  std::string dir = TestMakeDir("engine_text");
  struct Case {
    std::string bytes;
    std::u16string text;  // mark included
  } cases[] = {
      {"ab", u"\xFEFF" u"ab"},
      {std::string("\xFF\xFE" "a\0b\0", 6), u"\xFEFF" u"ab"},
      {std::string("\xFE\xFF\0A", 4), u"\xFEFF" u"A"},
      {std::string("\xFE\xFF\0A\0", 5), u"\xFEFF" u"A"},
      {"a\xC3\xA9z", u"\xFEFF" u"a\xE9z"},  // UTF-8: 4 bytes, 3 characters
      {"", u"\xFEFF"},
      {"x", u"\xFEFF" u"x"},
  };
  // Advanced when the path is built, so the number in a failure message is one more than the
  // file's name.
  int n = 0;
  for (const Case& c : cases) {
    std::string path = dir + "/" + std::to_string(n++);
    TestWriteFile(path, c.bytes);
    unsigned error;
    HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(file, nullptr);
    unsigned bytes = 0;
    const wchar* text = FileLockText(file, &bytes);
    // The mark counts too: "ab" gives 3 units, so 6 bytes. Only the odd big-endian case has 5
    // input bytes; its extra byte stays in the count, giving 2 * 2 + 1 = 5, and the division by 2
    // below drops it.
    EXPECT_EQ(bytes, c.text.size() * 2 + (c.bytes.size() == 5 ? 1 : 0)) << n;
    EXPECT_EQ(std::u16string(text, bytes / 2), c.text) << n;
    EXPECT_EQ(text[bytes / 2], 0) << n;
    // The text pointer is what gets unlocked, as it is the one FileLockText returned.
    FileUnlock(file, text);
    HandleClose(file);
  }
}

TEST(FileEngine, DeleteRefusesOpenFiles) {
  std::string path = TestMakeDir("engine_delete") + "/f";
  TestWriteFile(path, "x");
  unsigned error;
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
  EXPECT_FALSE(FileDelete(TestWidePath(path).c_str(), &error));
  // An open handle gives the sharing result.
  EXPECT_EQ(error, 5u);
  HandleClose(file);
  // The object lives until its read has completed.
  EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
  EXPECT_TRUE(FileDelete(TestWidePath(path).c_str(), &error));
  EXPECT_FALSE(FileDelete(TestWidePath(path).c_str(), &error));
  // A missing standalone file gives 4, unlike a missing file id, for which FileDelete reports not
  // found.
  EXPECT_EQ(error, 4u);
}

// Two names that differ only in case must be two engine objects. The test directory has to be on a
// case-sensitive file system.
TEST(FileEngine, PathsMatchExactly) {
  std::string dir = TestMakeDir("engine_case");
  TestWriteFile(dir + "/a", "lower");
  TestWriteFile(dir + "/A", "upper");
  unsigned error;
  HFile lower = FileOpen(TestWidePath(dir + "/a").c_str(), FILE_OPEN_READ, &error);
  HFile upper = FileOpen(TestWidePath(dir + "/A").c_str(), FILE_OPEN_READ, &error);
  ASSERT_TRUE(lower && upper);
  EXPECT_NE(FileArchiveGetEngine(lower), FileArchiveGetEngine(upper));
  EXPECT_EQ(Locked(lower), "lower");
  EXPECT_EQ(Locked(upper), "upper");
  HandleClose(lower);
  HandleClose(upper);
}

namespace {

uint32_t LoadU32At(const std::string& bytes, size_t offset) {
  // Little-endian. The cast to uint8_t comes first because a plain char may be signed and would
  // spread its sign bit over the upper bytes. The caller must make sure that four bytes exist at
  // the offset.
  return uint32_t(uint8_t(bytes[offset])) | uint32_t(uint8_t(bytes[offset + 1])) << 8 |
         uint32_t(uint8_t(bytes[offset + 2])) << 16 | uint32_t(uint8_t(bytes[offset + 3])) << 24;
}

std::string Pattern(uint32_t seed, size_t bytes, bool compressible) {
  // The same seed gives the same bytes in every run, so content can be generated again for
  // comparison and need not be kept. The compressible form is runs of 7 equal letters out of five,
  // starting with 'b' for seed 1.
  std::mt19937 random(seed);
  std::string out(bytes, 0);
  for (size_t i = 0; i < bytes; ++i)
    out[i] = compressible ? char('a' + (i / 7 + seed) % 5) : char(random());
  return out;
}

// True while another open file description holds a sharing lock on the file.
bool OsFileLocked(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // flock belongs to the open file description, so this fresh open conflicts even with a lock held
  // by the same process. The attempt does not block, and closing the descriptor drops the lock if
  // it was obtained.
  bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}

// Opens an archive and makes it the default for the life of the object.
struct DefaultArchive {
  HArchive archive = nullptr;
  std::string osPath;
  // A failed open is only recorded, not fatal, and then a null handle leaves the process without a
  // default archive.
  DefaultArchive(const std::string& path, unsigned flags) : osPath(path) {
    unsigned error = 99;
    archive = FileArchiveOpen(TestWidePath(path).c_str(), flags, &error);
    EXPECT_NE(archive, nullptr);
    EXPECT_EQ(error, 0u);
    FileArchiveSetDefault(archive);
  }
  ~DefaultArchive() { Close(); }
  // May be called more than once: the destructor calls it again, and then only the waits run. The
  // object count covers the whole engine, so other files must be closed first or the wait cannot
  // succeed.
  void Close() {
    if (archive) HandleClose(archive);  // clears the default
    archive = nullptr;
    // The file is closed once its last operation has completed, and the OS file
    // (with its sharing lock) a moment after that, on a worker.
    EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
    EXPECT_TRUE(TestWaitUntil([this] { return !OsFileLocked(osPath); }));
  }
};

void WriteId(uint32_t fileId, uint8_t stream, const std::string& content) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToStreamPath(fileId, stream, path);
  unsigned error = 99;
  HFile file = FileOpen(path, FILE_OPEN_WRITE, &error);
  // This assertion returns only from WriteId; the calling test goes on.
  ASSERT_NE(file, nullptr);
  FileWrite(file, content.data(), unsigned(content.size()));
  // The write may still be running when the handle closes; the engine carries it to the end.
  HandleClose(file);
}

std::string ReadId(uint32_t fileId, uint8_t stream) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToStreamPath(fileId, stream, path);
  unsigned error = 99;
  HFile file = FileOpen(path, FILE_OPEN_READ, &error);
  // An open failure becomes text such as "<error 2>", so one comparison can check for either
  // content or absence. A corrupt stream opens normally and reads as an empty string.
  if (!file) return "<error " + std::to_string(error) + ">";
  std::string content = Locked(file);
  HandleClose(file);
  return content;
}

}  // namespace

TEST(FileArchive, StreamsRoundTripCompressedAndStored) {
  std::string path = TestMakeDir("archive_roundtrip") + "/a.dat";
  std::string text = Pattern(1, 4000, true);
  std::string noise = Pattern(2, 300, false);
  {
    DefaultArchive a(path, FILE_OPEN_WRITE);
    unsigned error = 99;
    // Reading alone cannot open an absent stream, while the open below adds write access and
    // succeeds.
    EXPECT_EQ(FileOpenId(5, FILE_OPEN_READ, &error), nullptr);
    EXPECT_EQ(error, 2u);
    HFile both = FileOpenId(5, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(both, nullptr);
    FileWrite(both, text.data(), unsigned(text.size()));
    EXPECT_EQ(Locked(both), text);  // seen at once, expanded on the first lock
    HandleClose(both);
    WriteId(5, 2, noise);
    // An empty stream still exists: it reads back as "", not as "<error 2>".
    WriteId(6, 0, "");
    EXPECT_TRUE(FileArchiveHasFile(nullptr, 5, 2));
    wchar idPath[FILE_ID_MAX_PATH];
    FileIdToStreamPath(5, 2, idPath);
    EXPECT_TRUE(FileArchiveHasPath(nullptr, idPath));
    EXPECT_FALSE(FileArchiveHasPath(nullptr, u"\\tmp"));
    EXPECT_EQ(ReadId(5, 0), text);
    EXPECT_EQ(ReadId(5, 2), noise);
    EXPECT_EQ(ReadId(6, 0), "");
  }
  std::string disk = TestReadFile(path);
  // The compressible stream is stored with its 8-byte size trailer.
  std::string trailer("\x08\x00\x01\x80", 4);
  // The expanded size in little-endian order: 0x0FA0 = 4000, the length of text.
  trailer += std::string("\xA0\x0F\x00\x00", 4);
  EXPECT_NE(disk.find(trailer), std::string::npos);
  // Random bytes do not shrink, so they are found in the file exactly as written.
  EXPECT_NE(disk.find(noise), std::string::npos);
  // Opened without any flags: streams can still be opened for reading through it, since only write
  // access is checked against the archive handle.
  DefaultArchive a(path, 0);
  EXPECT_EQ(ReadId(5, 0), text);
  EXPECT_EQ(ReadId(5, 2), noise);
  EXPECT_EQ(ReadId(6, 0), "");
  EXPECT_EQ(ReadId(7, 0), "<error 2>");
  // Two handles of one stream share the expanded data.
  HFile one = FileOpenId(5, FILE_OPEN_READ, nullptr);
  HFile two = FileOpenId(5, FILE_OPEN_READ, nullptr);
  unsigned bytes1, bytes2;
  const void* data1 = FileLock(one, &bytes1);
  const void* data2 = FileLock(two, &bytes2);
  // One buffer serves both handles, yet each lock was counted on its own handle and needs its own
  // unlock.
  EXPECT_EQ(data1, data2);
  EXPECT_EQ(bytes1, 4000u);
  FileUnlock(one, data1);
  FileUnlock(two, data2);
  HandleClose(one);
  HandleClose(two);
}

TEST(FileArchive, DeletingOneStreamLeavesTheOthers) {
  std::string path = TestMakeDir("archive_delete_stream") + "/a.dat";
  {
    // File 9 gets three streams and file 10 only stream 1, so that deleting one stream can be
    // compared with deleting a file's last one.
    DefaultArchive a(path, FILE_OPEN_WRITE);
    WriteId(9, 0, "map");
    WriteId(9, 1, "bloated");
    WriteId(9, 2, "second");
    WriteId(10, 1, "alone");
    EXPECT_TRUE(FileArchiveDeleteStream(nullptr, 9, 1));
    EXPECT_FALSE(FileArchiveDeleteStream(nullptr, 9, 1));  // absent now
    EXPECT_FALSE(FileArchiveDeleteStream(nullptr, 11, 1));  // no such file
    EXPECT_EQ(ReadId(9, 0), "map");
    EXPECT_EQ(ReadId(9, 1), "<error 2>");
    EXPECT_EQ(ReadId(9, 2), "second");
    // The first stream goes only with the file.
    EXPECT_FALSE(FileArchiveDeleteStream(nullptr, 9, 0));
    EXPECT_EQ(ReadId(9, 0), "map");
    // A file's only stream takes the file id with it.
    EXPECT_TRUE(FileArchiveDeleteStream(nullptr, 10, 1));
    EXPECT_FALSE(FileArchiveHasFile(nullptr, 10, 1));
    // Written after file 10 is gone; the second session checks that this stream and the remaining
    // ones survive together.
    WriteId(12, 0, "reuses the freed entry");
  }
  DefaultArchive a(path, 0);
  EXPECT_EQ(ReadId(9, 0), "map");
  EXPECT_EQ(ReadId(9, 1), "<error 2>");
  EXPECT_EQ(ReadId(9, 2), "second");
  EXPECT_EQ(ReadId(12, 0), "reuses the freed entry");
  EXPECT_EQ(ReadId(10, 1), "<error 2>");
}

// A session that changed something ends with a "close" operation carrying the length to cut to; a
// session that only read must not cut, even with write access.
TEST(FileArchive, ClosingCutsTheFileOnlyAfterAChange) {
  std::string path = TestMakeDir("archive_cut") + "/a.dat";
  IoTrace trace(TestWidePath(path));
  {
    DefaultArchive a(path, FILE_OPEN_WRITE);
    WriteId(1, 0, Pattern(3, 5000, false));
    WriteId(2, 0, Pattern(4, 5000, false));
    EXPECT_TRUE(FileArchiveDelete(nullptr, 1));
    EXPECT_FALSE(FileArchiveDelete(nullptr, 1));
  }
  std::vector<std::string> ops = trace.Take();
  ASSERT_FALSE(ops.empty());
  // rfind with position 0 tests for a prefix.
  ASSERT_EQ(ops.back().rfind("close 0 ", 0), 0u) << ops.back();
  // Skips the 8 characters of "close 0 "; the number after them is the byte count, which is the
  // expected file size.
  int64_t spaceEnd = std::stoll(ops.back().substr(8));
  // The cut runs on a worker after the close.
  EXPECT_TRUE(TestWaitUntil([&] { return OsFileSize(path) == spaceEnd; }));
  // Pad the file: an unmodified session keeps its size.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // The padding makes a cut visible: if the next session trimmed the file, these 4096 bytes would
  // be gone.
  ASSERT_EQ(write(fd, std::string(4096, 0).data(), 4096), 4096);
  close(fd);
  {
    DefaultArchive a(path, FILE_OPEN_WRITE);
    EXPECT_EQ(ReadId(2, 0), Pattern(4, 5000, false));
  }
  EXPECT_EQ(OsFileSize(path), spaceEnd + 4096);
  // Take returns only the second session's operations here, because the first call emptied the
  // list.
  for (const std::string& op : trace.Take()) EXPECT_NE(op.rfind("close", 0), 0u) << op;
}

// While a path is open as a standalone file it cannot open as an archive, and the reverse; both
// give the sharing result.
TEST(FileArchive, APathOpensAsOneKindOnly) {
  std::string path = TestMakeDir("archive_kind") + "/a.dat";
  unsigned error = 99;
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error), nullptr);
  EXPECT_EQ(error, 5u);
  // Nothing was written through this handle, so no pending operation keeps the file in use, and
  // the archive open can follow without a wait.
  HandleClose(file);
  HArchive archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error), nullptr);
  EXPECT_EQ(error, 5u);
  // A second archive handle shares the engine object.
  HArchive again = FileArchiveOpen(TestWidePath(path).c_str(), 0, &error);
  EXPECT_EQ(FileArchiveGetEngine(again), FileArchiveGetEngine(archive));
  HandleClose(again);
  HandleClose(archive);
}

// The same content that is no archive gives 6 without write access, but is formatted into a new
// archive with it.
TEST(FileArchive, NoArchiveAndNoWriteAccessFails) {
  std::string path = TestMakeDir("archive_bad") + "/a.dat";
  TestWriteFile(path, std::string(100, 'x'));
  unsigned error = 99;
  EXPECT_EQ(FileArchiveOpen(TestWidePath(path).c_str(), 0, &error), nullptr);
  EXPECT_EQ(error, 6u);
  HArchive archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(archive, nullptr);  // formatted
  HandleClose(archive);
}

TEST(FileArchive, ACorruptStreamReadsEmptyAndIsRepaired) {
  std::string path = TestMakeDir("archive_corrupt") + "/a.dat";
  // Incompressible, so the stored bytes equal the content and can be found in the file below.
  std::string content = Pattern(5, 3000, false);
  {
    DefaultArchive a(path, FILE_OPEN_WRITE);
    WriteId(7, 0, content);
    WriteId(8, 0, "fine");
  }
  std::string disk = TestReadFile(path);
  size_t at = disk.find(content);
  ASSERT_NE(at, std::string::npos);
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  // The exclusive or with a nonzero value always changes the byte, whatever it was.
  char flipped = char(disk[at + 100] ^ 0x55);
  ASSERT_EQ(pwrite(fd, &flipped, 1, off_t(at + 100)), 1);
  close(fd);

  // Created before the archive opens so that no message of the session is missed.
  LogQueue* log = LogQueueCreate(0);
  {
    DefaultArchive a(path, FILE_OPEN_WRITE);
    HFile file = FileOpenId(7, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    unsigned bytes = 99;
    const void* data = FileLock(file, &bytes);
    ASSERT_NE(data, nullptr);
    // Corruption shows as 0 bytes behind a valid pointer that still has to be unlocked, not as a
    // failed lock.
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(static_cast<const char*>(data)[0], 0);
    FileUnlock(file, data);
    HandleClose(file);
    EXPECT_EQ(ReadId(8, 0), "fine");
  }
  bool logged = false;
  int severity;
  while (const wchar* text = LogQueueNext(log, &severity))
    if (std::u16string(text).find(u"File 0x7 stream 0x0 is corrupt") != std::u16string::npos)
      logged = true;
  LogQueueDestroy(log);
  EXPECT_TRUE(logged);
  // The flags are at byte 28 of the header. Reading the damaged stream set this bit, and the
  // session's close left it in the file.
  EXPECT_TRUE(LoadU32At(TestReadFile(path), 28) & 2);  // repair on the next open
  DefaultArchive a(path, FILE_OPEN_WRITE);
  // Accepts both an absent and an empty stream; what matters is that the damaged content does not
  // come back as good.
  EXPECT_NE(ReadId(7, 0), content);
  EXPECT_EQ(ReadId(8, 0), "fine");
}

TEST(FileArchiveDeathTest, DestroyingAnArchiveWithAnOpenStreamReportsIt) {
  std::string path = TestMakeDir("archive_open_files") + "/a.dat";
  // The statement runs in a child process, so the deliberate reference misuse cannot harm the
  // other tests. Getting as far as exit(0) fails the test, as exit code 1 is expected.
  EXPECT_EXIT(
      {
        DefaultArchive a(path, FILE_OPEN_WRITE);
        WriteId(0x21, 3, "data");
        HFile file = FileOpenArchiveId(nullptr, 0x21, 3, FILE_OPEN_READ, nullptr);
        CExeArchive* engine = static_cast<CExeArchive*>(FileArchiveGetEngine(file));
        // Misuse: drop the references the stream and its handle hold.
        ExeArchiveRelease(engine);
        ExeArchiveRelease(engine);
        ExeArchiveRelease(engine);
        a.Close();
        fprintf(stderr, "still running\n");
        exit(0);
      },
      testing::ExitedWithCode(1), "");
  // The report is read from the log file, which the child wrote before it exited.
  std::string log = TestReadFile(TestDataDir() + "/Zentharo.log");
  EXPECT_NE(log.find("Open files"), std::string::npos);
  // The open stream is named as file id and stream, matching the 0x21 and 3 used above.
  EXPECT_NE(log.find("File 0x21:0x3"), std::string::npos);
}

namespace {

// Content that names itself: the id and version, then bytes derived from them.
std::string Versioned(uint32_t fileId, uint32_t version) {
  std::string out = std::to_string(fileId) + ":" + std::to_string(version) + ":";
  // The length varies from 200 to 3199 bytes beyond the prefix, and even versions are
  // compressible. Id 1 version 0 is "1:0:" followed by 200 + 37 = 237 bytes.
  out += Pattern(fileId * 7919 + version, 200 + (fileId * 37 + version * 101) % 3000,
                 version % 2 == 0);
  return out;
}

// Reads the version from the content and generates that version again, so a mix of two versions or
// a cut stream fails the comparison. version is set only when the id matches.
bool IsSomeVersion(uint32_t fileId, const std::string& content, uint32_t* version) {
  size_t colon = content.find(':');
  if (colon == std::string::npos || content.substr(0, colon) != std::to_string(fileId))
    return false;
  *version = uint32_t(std::stoul(content.substr(colon + 1)));
  return content == Versioned(fileId, *version);
}

}  // namespace

// Each thread writes its own archive files and its own standalone file, while all of them read one
// common file. Content is checked during the run through the API and afterwards from a fresh open
// and from disk.
TEST(FileEngine, ManyThreadsOpenLockWriteAndClose) {
  std::string dir = TestMakeDir("engine_stress");
  std::string archivePath = dir + "/a.dat";
  constexpr int kThreads = 4;
  constexpr int kRounds = 60;
  TestWriteFile(dir + "/common", "shared by all");
  {
    DefaultArchive a(archivePath, FILE_OPEN_WRITE);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::u16string own = TestWidePath(dir + "/own" + std::to_string(t));
        std::u16string common = TestWidePath(dir + "/common");
        for (int i = 0; i < kRounds; ++i) {
          // Ids of different threads never meet: thread 0 uses 1 to 5, thread 1 uses 101 to 105.
          // Each id is written again every fifth round.
          uint32_t fileId = uint32_t(t * 100 + i % 5 + 1);
          std::string content = Versioned(fileId, uint32_t(i));
          WriteId(fileId, 0, content);
          if (ReadId(fileId, 0) != content) ++failures;
          unsigned error;
          HFile shared = FileOpen(common.c_str(), FILE_OPEN_READ, &error);
          if (!shared || Locked(shared) != "shared by all") ++failures;
          // Odd rounds ask for tail-first writing, so the same file is written in both ways in
          // turn.
          HFile file = FileOpen(own.c_str(),
                                FILE_OPEN_READ | FILE_OPEN_WRITE |
                                    (i % 2 ? unsigned(FILE_OPEN_TAIL_FIRST) : 0u),
                                &error);
          if (!file) {
            ++failures;
          } else {
            std::string body = Versioned(uint32_t(t), uint32_t(i));
            FileWrite(file, body.data(), unsigned(body.size()));
            if (Locked(file) != body) ++failures;
            HandleClose(file);
          }
          if (shared) HandleClose(shared);
        }
      });
    }
    // All threads must be done before the archive closes at the end of the block, whose wait needs
    // every file closed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
  }
  DefaultArchive a(archivePath, 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < 5; ++k) {
      uint32_t fileId = uint32_t(t * 100 + k + 1);
      // The last round that wrote slot k: with 60 rounds, slot 0 was last written in round 55 and
      // slot 4 in round 59.
      int last = kRounds - 5 + k;
      EXPECT_EQ(ReadId(fileId, 0), Versioned(fileId, uint32_t(last))) << fileId;
    }
    // Reading the OS file directly is possible because closing the first archive waited until no
    // engine object was left, so the final lengths are set too.
    EXPECT_EQ(TestReadFile(dir + "/own" + std::to_string(t)),
              Versioned(uint32_t(t), uint32_t(kRounds - 1)));
  }
}

// The child of the kill test: writes and deletes streams until it is killed. A
// helper process, not a test: disabled, and left out of ctest's list.
TEST(TestHelper, DISABLED_ArchiveKillWriter) {
  const char* path = getenv("KRZ_TEST_KILL_ARCHIVE");
  // Does nothing unless the parent named an archive, so running the disabled tests by hand is
  // harmless.
  if (!path) return;
  DefaultArchive a(path, FILE_OPEN_WRITE);
  for (uint32_t version = 0; version < 100000; ++version) {
    for (uint32_t fileId = 1; fileId <= 12; ++fileId) {
      // Deletions move through the ids: version 0 deletes only file 9, version 6 deletes files 3
      // and 12. The stream is a fixed function of the id, which the parent uses again to read it.
      if ((fileId + version) % 9 == 0) FileArchiveDelete(nullptr, fileId);
      else WriteId(fileId, uint8_t(fileId % 3), Versioned(fileId, version));
    }
    // Tells the parent that 21 versions have been issued, so a kill falls on an archive already in
    // use.
    if (version == 20) TestWriteFile(std::string(path) + ".started", "");
  }
}

// A real archive file, its writer killed at random moments: every reopen finds
// a loadable archive whose streams are each some whole version. (This shows the
// order of the process's writes reaching the file; it cannot show what a power
// loss would keep, which the archive's own crash tests model.)
TEST(FileArchiveKill, EveryKillLeavesWholeStreams) {
  std::string dir = TestMakeDir("archive_kill");
  std::string path = dir + "/a.dat";
  std::mt19937 random(1234);
  int present = 0;
  for (int round = 0; round < 4; ++round) {
    // A marker left by the previous round would end the wait at once. The archive itself is kept,
    // so each round goes on from what the last kill left.
    unlink((path + ".started").c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("KRZ_TEST_KILL_ARCHIVE", path.c_str(), 1);
      int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
      dup2(null, STDOUT_FILENO);
      // Starting the test program afresh gives the writer its own engine; continuing in the forked
      // copy would inherit the parent's state without its worker threads.
      execl("/proc/self/exe", "rtl_test", "--gtest_also_run_disabled_tests",
            "--gtest_filter=TestHelper.DISABLED_ArchiveKillWriter", nullptr);
      // Reached only if the exec fails. The marker then never appears and the wait below reports
      // it.
      _exit(127);
    }
    EXPECT_TRUE(TestWaitUntil([&] { return OsFileSize(path + ".started") == 0; }));
    // A delay of 0 to 199 ms moves the kill to different points of the writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 200));
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the writer is gone, as its sharing lock on the archive ends with the process and
    // the reopen needs it free.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << round;
    DefaultArchive a(path, FILE_OPEN_WRITE);
    for (uint32_t fileId = 1; fileId <= 12; ++fileId) {
      std::string content = ReadId(fileId, uint8_t(fileId % 3));
      // Absence is a valid state, since the writer also deletes files.
      if (content == "<error 2>") continue;
      ++present;
      uint32_t version;
      EXPECT_TRUE(IsSomeVersion(fileId, content, &version)) << round << " " << fileId;
    }
  }
  // Guards against passing on empty archives, where every file would have been skipped.
  EXPECT_GT(present, 0);
}

// A stream deleted while a handle holds it stays readable through the handle,
// and a file that reuses its entry is a different stream.
TEST(FileArchive, DeletedStreamsStayWithTheirHolders) {
  std::string path = TestMakeDir("archive_reuse") + "/a.dat";
  DefaultArchive a(path, FILE_OPEN_WRITE);
  WriteId(1, 0, "first");
  HFile held = FileOpenId(1, FILE_OPEN_READ, nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(FileArchiveDelete(nullptr, 1));
  // Several new files follow the delete so that one of them can take the freed entry while the old
  // stream is still held.
  for (uint32_t fileId = 2; fileId < 6; ++fileId) WriteId(fileId, 0, "other " + std::to_string(fileId));
  // The handle keeps its own stream, not whatever now uses the entry.
  EXPECT_EQ(Locked(held), "first");
  for (uint32_t fileId = 2; fileId < 6; ++fileId)
    EXPECT_EQ(ReadId(fileId, 0), "other " + std::to_string(fileId));
  EXPECT_EQ(ReadId(1, 0), "<error 2>");
  HandleClose(held);
}

// A file too large for one buffer is refused for reading, as outside data.
TEST(FileEngine, HugeFilesAreRefusedForReading) {
  std::string path = TestMakeDir("engine_huge") + "/f";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // 5 * 2^30 = 5368709120 bytes, more than the 32-bit byte count of FileLock can express.
  ASSERT_EQ(ftruncate(fd, off_t(5) << 30), 0);  // sparse
  close(fd);
  unsigned error = 99;
  EXPECT_EQ(FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error), nullptr);
  EXPECT_EQ(error, 4u);
  // Opening for writing only needs no buffer for the old content, so it succeeds, and closing
  // without a write leaves the size alone.
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(file, nullptr);
  HandleClose(file);
  EXPECT_EQ(OsFileSize(path), int64_t(5) << 30);
}

namespace {

// An archive with a few files, closed; returns its bytes.
std::string MakeArchive(const std::string& path) {
  // Mixes compressible and random content and gives file 2 two streams, so a reload has several
  // layouts to get right.
  DefaultArchive a(path, FILE_OPEN_WRITE);
  WriteId(1, 0, Pattern(11, 3000, true));
  WriteId(2, 0, Pattern(12, 2500, false));
  WriteId(2, 1, "second stream");
  WriteId(3, 0, Pattern(13, 900, false));
  // Closed explicitly because the bytes are read before the destructor runs; the file is complete
  // only after the close has waited.
  a.Close();
  return TestReadFile(path);
}

// Opens without write access so that the check itself cannot change the file. The patterns must
// match those in MakeArchive.
void ExpectArchiveContent(const std::string& path) {
  DefaultArchive a(path, 0);
  EXPECT_EQ(ReadId(1, 0), Pattern(11, 3000, true));
  EXPECT_EQ(ReadId(2, 0), Pattern(12, 2500, false));
  EXPECT_EQ(ReadId(2, 1), "second stream");
  EXPECT_EQ(ReadId(3, 0), Pattern(13, 900, false));
}

}  // namespace

// An archive object opened without write access is not shared with an open
// that asks for it: that open gets the sharing result.
TEST(FileArchive, WriteAccessIsNotGrantedThroughAReadOnlyOpen) {
  std::string path = TestMakeDir("archive_ro_rw") + "/a.dat";
  MakeArchive(path);
  std::u16string wide = TestWidePath(path);
  unsigned error = 99;
  HArchive readOnly = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(readOnly, nullptr);
  HArchive writable = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  EXPECT_EQ(writable, nullptr);
  // The result is sharing, not access: the path is in use by an object that cannot provide what is
  // asked.
  EXPECT_EQ(error, 5u);
  if (writable) HandleClose(writable);
  HandleClose(readOnly);
  // The engine object can outlive its last handle while operations finish, and until it is gone a
  // writable open would still meet it.
  EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
  // Once it is closed, write access is granted.
  writable = FileArchiveOpen(wide.c_str(), FILE_OPEN_WRITE, &error);
  ASSERT_NE(writable, nullptr);
  HandleClose(writable);
  EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
}

// Every modifying call through a handle without write access, or on an archive
// object opened without it, fails with a log line; the file's bytes stay.
TEST(FileArchive, ReadOnlyHandlesChangeNothing) {
  std::string path = TestMakeDir("archive_ro_calls") + "/a.dat";
  const std::string before = MakeArchive(path);
  std::u16string wide = TestWidePath(path);
  // The first pass has only a read-only object. In the second a writable handle exists first, so
  // the refusal must come from the reader handle's own flags.
  for (bool objectWritable : {false, true}) {
    SCOPED_TRACE(objectWritable ? "read-only handle of a writable object" : "read-only object");
    unsigned error = 99;
    HArchive writer =
        objectWritable ? FileArchiveOpen(wide.c_str(), FILE_OPEN_WRITE, &error) : nullptr;
    HArchive reader = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(reader, nullptr);
    FileArchiveSetDefault(reader);
    TestLog log;
    EXPECT_FALSE(FileArchiveDelete(reader, 1));
    wchar idPath[FILE_ID_MAX_PATH];
    FileIdToPath(2, idPath);
    error = 99;
    EXPECT_FALSE(FileDelete(idPath, &error));
    EXPECT_EQ(error, 4u);
    // Returns nothing, so the count of log lines below is what shows the refusal.
    FileArchiveSetAutoFlush(reader, false);
    error = 99;
    EXPECT_FALSE(FileArchiveFlush(reader, &error));
    EXPECT_EQ(error, 4u);
    // Direct engine calls carry no handle flags. On the writable object they would succeed and
    // change the file, so they are tried on the read-only object alone.
    if (!objectWritable) {
      CExeArchive* engine = static_cast<CExeArchive*>(FileArchiveGetEngine(reader));
      EXPECT_FALSE(ExeArchiveDelete(engine, 3));
      EXPECT_FALSE(ExeArchiveLink(engine, 9, 1));
      ExeArchiveSetAutoFlush(engine, true);
      EXPECT_EQ(ExeArchiveFlush(engine), 4u);
      uintptr_t hold = 0;
      EXPECT_FALSE(ExeArchiveStreamWrite(engine, 4, 0, "new", 3, 0, &hold));
      // A refused write must not leave a hold, because there would be nothing to close.
      EXPECT_EQ(hold, 0u);
      EXPECT_FALSE(ExeArchiveHasStream(engine, 4, 0));
    }
    // One line per refused call: four through the handle (delete by id, delete by path,
    // auto-flush, flush), and five more on the engine (delete, link, auto-flush, flush, write).
    EXPECT_EQ(log.Take().size(), objectWritable ? 4u : 9u);
    EXPECT_TRUE(FileArchiveHasFile(nullptr, 1, 0));
    HandleClose(reader);
    if (writer) HandleClose(writer);
    EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
    EXPECT_TRUE(TestWaitUntil([&] { return !OsFileLocked(path); }));
    // Compared inside EXPECT_TRUE so that a failure does not print the whole binary image.
    EXPECT_TRUE(TestReadFile(path) == before);
  }
  ExpectArchiveContent(path);
}

// A read that fails while the archive loads (at any byte of the load) makes
// the open fail with the read's result and leaves the file untouched; a later
// clean open sees everything. Also when the load would repair or scan.
TEST(FileArchive, ReadFailuresDuringTheLoadLeaveTheFileAlone) {
  std::string dir = TestMakeDir("archive_read_errors");
  const std::string clean = MakeArchive(dir + "/a.dat");
  std::string flagged = clean;
  // The same header bit that ACorruptStreamReadsEmptyAndIsRepaired finds set after damage.
  flagged[28] = char(flagged[28] | 2);  // the corrupt flag: every file is checked
  std::string scanned = clean;
  scanned[9] = char(scanned[9] ^ 1);  // damaged header start: the load scans
  struct Case {
    const char* name;
    std::string image;
  } cases[] = {{"clean", clean}, {"corrupt flag", flagged}, {"damaged header", scanned}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + std::to_string(&c - cases);
    TestWriteFile(path, c.image);
    std::u16string wide = TestWidePath(path);
    bool opened = false;
    unsigned failures = 0;
    // Lets 53 more bytes be read each time until an open succeeds, so the failure moves through
    // the whole load. The limit of four image sizes leaves room for a load that reads parts more
    // than once, and still ends the loop.
    for (uint64_t budget = 0; !opened && budget < 4 * c.image.size(); budget += 53) {
      TestLog log;
      unsigned error = 99;
      // The failure is active only during the open, so the checks below read the file normally.
      ExeIoFileTestFailReads(EIO, budget);
      HArchive archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_WRITE, &error);
      ExeIoFileTestFailReads(0);
      if (archive) {
        opened = true;
        HandleClose(archive);
      } else {
        ++failures;
        EXPECT_NE(error, 0u);
        // A failed read must not be taken for "not an archive": with write access such a file
        // would be formatted and its content lost.
        EXPECT_NE(error, 6u);
      }
      // Waited for on success too, so the next step meets neither an old engine object nor its
      // lock.
      EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
      EXPECT_TRUE(TestWaitUntil([&] { return !OsFileLocked(path); }));
      if (!archive) {
        ASSERT_TRUE(TestReadFile(path) == c.image) << "budget " << budget;
      }
    }
    EXPECT_TRUE(opened);
    // Shows that the failure really struck at several points of the load and not just at its
    // start.
    EXPECT_GT(failures, 3u);
    ExpectArchiveContent(path);
  }
}

// A synchronous write that fails is no success: formatting whose header
// cannot be written opens no archive.
TEST(FileArchive, AFormatWhoseHeaderWriteFailsOpensNothing) {
  // Content that is no archive, opened with write access, leads to formatting, and the failing
  // writes then hit the new header.
  std::string path = TestMakeDir("archive_format_fail") + "/a.dat";
  const std::string garbage(3000, 'x');
  TestWriteFile(path, garbage);
  TestLog log;
  unsigned error = 99;
  ExeIoFileTestFailWrites(EIO);
  HArchive archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
  ExeIoFileTestFailWrites(0);
  EXPECT_EQ(archive, nullptr);
  EXPECT_NE(error, 0u);
  if (archive) HandleClose(archive);
  EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
  EXPECT_TRUE(TestWaitUntil([&] { return !OsFileLocked(path); }));
  // With no header written, the old content has to be intact.
  EXPECT_TRUE(TestReadFile(path) == garbage);
}

// ANSI text is converted up to the given byte count, never further.
TEST(FileEngine, TextConversionStopsAtTheGivenBytes) {
  std::string path = TestMakeDir("engine_text_bytes") + "/f";
  TestWriteFile(path, "abcdef");
  unsigned error;
  HFile file = FileOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(file, nullptr);
  unsigned bytes = 0;
  const void* data = FileLock(file, &bytes);
  ASSERT_EQ(bytes, 6u);
  unsigned textBytes = 0;
  // Converts only 3 of the 6 locked bytes: the mark and three characters make 4 units, or 8 bytes.
  const wchar* text = static_cast<const wchar*>(ExeBufferToText(data, 3, &textBytes));
  EXPECT_EQ(textBytes, 8u);
  EXPECT_EQ(std::u16string(text, textBytes / 2), u"\xFEFF" u"abc");
  FileUnlock(file, text);
  HandleClose(file);
}

// A stream whose read fails reads as empty with a log line, but is no damage:
// the archive is not marked for repair and a later read gets the data.
TEST(FileArchive, AFailedStreamReadIsNoCorruption) {
  std::string path = TestMakeDir("archive_stream_read_error") + "/a.dat";
  MakeArchive(path);
  {
    DefaultArchive a(path, FILE_OPEN_WRITE);
    TestLog log;
    // Set before the open because the open may already start the read, and kept until FileLock has
    // waited for the result.
    ExeIoFileTestFailReads(EIO, 0);
    HFile file = FileOpenId(2, FILE_OPEN_READ, nullptr);
    ASSERT_NE(file, nullptr);
    unsigned bytes = 99;
    const void* data = FileLock(file, &bytes);
    ExeIoFileTestFailReads(0);
    // To the caller this looks the same as corruption; only the log line and the header flag tell
    // the two apart.
    EXPECT_EQ(bytes, 0u);
    FileUnlock(file, data);
    HandleClose(file);
    bool logged = false;
    for (const std::string& line : log.Take()) {
      EXPECT_EQ(line.find("corrupt"), std::string::npos) << line;
      logged = logged || line.find("Reading file 0x2 stream 0x0 failed") != std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
  // The repair flag stays clear, so the next open does not treat the stream as damaged.
  EXPECT_EQ(LoadU32At(TestReadFile(path), 28) & 2, 0u);
  ExpectArchiveContent(path);
}

// An archive's load and repair run outside the engine lock: while a repair's
// progress procedure waits, another thread's work on another file goes on.
TEST(FileArchive, ARepairDoesNotStallOtherFiles) {
  std::string dir = TestMakeDir("archive_repair_unlocked");
  std::string path = dir + "/a.dat";
  std::string image = MakeArchive(path);
  // Sets the repair flag by hand, so the progress procedure is called during the next open.
  image[28] = char(image[28] | 2);  // the next open repairs
  TestWriteFile(path, image);
  TestWriteFile(dir + "/other", "other file");
  unsigned error;
  HFile other = FileOpen(TestWidePath(dir + "/other").c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(Locked(other), "other file");

  struct Shared {
    std::atomic<bool> inProgress{false};
    std::atomic<bool> otherDone{false};
    std::atomic<bool> sawOtherDone{false};
  } shared;
  auto progress = [](void* user, uint32_t, uint32_t) {
    Shared* s = static_cast<Shared*>(user);
    // Only the first progress call waits; later ones return at once, so the repair can finish.
    if (s->inProgress.exchange(true)) return;
    // Bounded: with the lock held here the other thread could never finish.
    TestWaitUntil([s] { return s->otherDone.load(); });
    // Records whether the other thread got through or the bounded wait just ran out.
    s->sawOtherDone = s->otherDone.load();
  };
  HArchive archive = nullptr;
  std::thread opener([&] {
    unsigned openError = 99;
    archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &openError, progress,
                              &shared);
  });
  // From here the repair is known to be held up inside its progress procedure, so the lock below
  // really overlaps with it.
  ASSERT_TRUE(TestWaitUntil([&] { return shared.inProgress.load(); }));
  EXPECT_EQ(Locked(other), "other file");
  shared.otherDone = true;
  // archive is written by the opener thread and may be read only after this join.
  opener.join();
  EXPECT_TRUE(shared.sawOtherDone);
  ASSERT_NE(archive, nullptr);
  HandleClose(archive);
  HandleClose(other);
  EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
  ExpectArchiveContent(path);
}

// A stream handle opened for writing only keeps its archive after the
// archive's handle is closed.
TEST(FileArchive, AWriteOnlyStreamHandleKeepsItsArchive) {
  std::string path = TestMakeDir("archive_write_only_handle") + "/a.dat";
  MakeArchive(path);  // a clean archive: its open leaves nothing in flight
  {
    unsigned error = 99;
    HArchive archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(archive, nullptr);
    // File 4 is not in the archive yet, so the handle starts without a hold on any stream and only
    // its archive reference keeps the archive open.
    HFile file = FileOpenArchiveId(archive, 4, 0, FILE_OPEN_WRITE, &error);
    ASSERT_NE(file, nullptr);
    HandleClose(archive);
    // Reaches the archive through the stream handle alone; 41 is the length of the text.
    FileWrite(file, "written after the archive's handle closed", 41);
    HandleClose(file);
    // Also shows that closing the stream handle dropped the last reference, since otherwise the
    // object would remain.
    EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
    EXPECT_TRUE(TestWaitUntil([&] { return !OsFileLocked(path); }));
  }
  DefaultArchive a(path, 0);
  EXPECT_EQ(ReadId(4, 0), "written after the archive's handle closed");
}

namespace {

// The archive as the file holds it now (the engine may still have it open),
// read by a manager of its own: stored bytes as they are. flags receives the
// header's flags.
ArchiveContent InTheFile(const std::string& path, uint32_t* flags = nullptr) {
  std::string bytes = TestReadFile(path);
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  // A file too short for a header gives all bits set, which no check for clean flags can mistake
  // for success.
  if (flags) *flags = image.size() >= ARCHIVE_HEADER_BYTES ? LoadU32(image.data() + 28) : ~0u;
  TestArchive copy(image);
  // File id 0 is never valid, so this entry cannot equal any expected content.
  if (!copy.Open(false)) return {{0, {{0, "<no archive>"}}}};
  return copy.Content();
}

void WriteStream(CExeArchive* archive, uint32_t fileId, const std::string& text) {
  // Starts without a hold, lets the write set one and gives it back at once, so the archive is
  // left as the stream's only owner.
  uintptr_t hold = 0;
  EXPECT_TRUE(
      ExeArchiveStreamWrite(archive, fileId, 0, text.data(), unsigned(text.size()), 0, &hold));
  ExeArchiveStreamClose(archive, fileId, 0, &hold);
}

}  // namespace

// A flush returns once a commit holding every earlier change is in the file,
// the header naming it included and its flags clean again: with automatic
// commits off, and with a change made while a commit runs.
TEST(FileArchive, FlushReturnsOnceTheCommitIsInTheFile) {
  std::string path = TestMakeDir("archive_flush") + "/a.dat";
  DefaultArchive a(path, FILE_OPEN_WRITE);
  unsigned error = 99;
  EXPECT_TRUE(FileArchiveFlush(nullptr, &error));  // the new archive's first commit
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(InTheFile(path), ArchiveContent{});
  // Without this an automatic commit could write the change by itself, and the next check could
  // not show that only the flush did it.
  FileArchiveSetAutoFlush(nullptr, false);
  WriteId(1, 0, "one");
  EXPECT_EQ(InTheFile(path), ArchiveContent{});  // nothing committed it
  error = 99;
  EXPECT_TRUE(FileArchiveFlush(a.archive, &error));
  EXPECT_EQ(error, 0u);
  uint32_t flags = 99;
  EXPECT_EQ(InTheFile(path, &flags), (ArchiveContent{{1, {{0, "one"}}}}));
  // Zero flags mean that the header was written again as clean after the commit.
  EXPECT_EQ(flags, 0u);

  // Switching automatic commits on starts a commit; the change made next
  // (automatic commits off again) is held by none that runs yet.
  WriteId(2, 0, "two");
  FileArchiveSetAutoFlush(nullptr, true);
  FileArchiveSetAutoFlush(nullptr, false);
  WriteId(3, 0, "three");
  // The commit already started may hold only file 2, so the flush has to wait for a further one
  // that includes file 3.
  EXPECT_TRUE(FileArchiveFlush(nullptr, &error));
  EXPECT_EQ(InTheFile(path, &flags),
            (ArchiveContent{{1, {{0, "one"}}}, {2, {{0, "two"}}}, {3, {{0, "three"}}}}));
  EXPECT_EQ(flags, 0u);
  // The writer is closed first so that the reopened archive is loaded from the file and does not
  // share the old object's memory.
  a.Close();
  DefaultArchive reopened(path, 0);
  EXPECT_EQ(ReadId(3, 0), "three");
}

// A write of the commit fails: the flush returns the failure, the file keeps
// naming the last commit, and later flushes return it again.
TEST(FileArchive, FlushReturnsAFailedWriteOfItsCommit) {
  std::string path = TestMakeDir("archive_flush_fail") + "/a.dat";
  unsigned error = 99;
  CExeArchive* archive = ExeArchiveOpen(TestWidePath(path).c_str(),
                                        FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr, nullptr);
  ASSERT_NE(archive, nullptr);
  ExeArchiveSetAutoFlush(archive, false);
  WriteStream(archive, 1, "one");
  // A first good commit gives the file a known state to keep when the next one fails.
  EXPECT_EQ(ExeArchiveFlush(archive), 0u);
  TestLog log;
  // Switched on before the write, so that both the stream's data and the commit that follows meet
  // the failure.
  ExeIoFileTestFailWrites(EIO);
  WriteStream(archive, 2, "two");
  uint32_t result = ExeArchiveFlush(archive);
  ExeIoFileTestFailWrites(0);
  EXPECT_EQ(result, ExeIoErrorFromErrno(EIO));
  EXPECT_NE(result, 0u);
  std::vector<std::string> lines = log.Take();
  // The loss is logged exactly once, however many writes of the commit failed.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "1:Archive write failed: changes since the last commit are lost"),
            1);
  WriteStream(archive, 3, "three");
  // Writes work again by now, yet the archive keeps returning the first failure and no longer
  // commits.
  EXPECT_EQ(ExeArchiveFlush(archive), result);  // nothing is committed any more
  EXPECT_EQ(InTheFile(path), (ArchiveContent{{1, {{0, "one"}}}}));
  ExeArchiveRelease(archive);
  EXPECT_TRUE(TestWaitUntil([] { return ExeEngineObjectCount() == 0; }));
  EXPECT_TRUE(TestWaitUntil([&] { return !OsFileLocked(path); }));
  // A fresh load confirms it: only the stream committed before the failure exists, and the one
  // written after it is lost as well.
  DefaultArchive reopened(path, 0);
  EXPECT_EQ(ReadId(1, 0), "one");
  EXPECT_EQ(ReadId(2, 0), "<error 2>");
  EXPECT_EQ(ReadId(3, 0), "<error 2>");
}
