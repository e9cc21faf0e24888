/*
 * Drives the file operations on real files in per-test folders and checks both their direct
 * results and the notifications they deliver. A test posts items, waits on a work key with
 * ExeWorkWait, and only then looks at buffers or takes the records that the shared notify
 * procedure stored under a lock. That store and the failure switches belong to the whole process,
 * so a test has to empty the one and turn off the other before it ends. Cases that end the program
 * run in a death test's child process. A last group checks replacing a whole file, down to the
 * temporary names left behind.
 */
#include "base/os/file.h"
#include "base/os/osmsgbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/os/event.h"
#include "base/os/exe/exe.h"
#include "base/os/ospath.h"
#include "base/os/work.h"
#include "testing/testdir.h"

namespace {

// Records every notification.
struct Recorded {
  unsigned code;
  uintptr_t user;
  uint32_t key;
  uint32_t result;
};
// Queued items run on workers while the test thread takes the list, so both sides go through this
// lock.
std::mutex s_recordLock;
std::vector<Recorded> s_records;

void Record(ExeIoFile*, unsigned code, ExeIoFileRequest* request, uintptr_t*) {
  std::lock_guard<std::mutex> lock(s_recordLock);
  s_records.push_back({code, request->user, request->key, request->result});
}

// The result is move-constructed before the lock is released, and a vector moved from this way is
// empty, so a call gives just what arrived since the previous one.
std::vector<Recorded> TakeRecords() {
  std::lock_guard<std::mutex> lock(s_recordLock);
  return std::move(s_records);
}

// Every file opened here reports to Record, with 0 as the file's user word; a failed open gives
// null and leaves its result in error.
ExeIoFile* Open(const std::string& path, unsigned flags, unsigned* error, uint64_t* size = nullptr,
                uint64_t* time = nullptr) {
  return ExeIoFileOpen(TestWidePath(path).c_str(), Record, error, flags, 0, size, time);
}

}  // namespace

TEST(File, MissingFilesAreCreatedOnlyWhenAsked) {
  std::string dir = TestMakeDir("file_create");
  unsigned error = 99;
  // error starts at 99 so that a result the open failed to store would show up as a wrong value.
  EXPECT_EQ(Open(dir + "/a", IO_FILE_WRITE | IO_FILE_NO_CREATE, &error), nullptr);
  EXPECT_EQ(error, 2u);
  // With no flags a read-write and then a read-only open are tried, and neither may create the
  // file.
  EXPECT_EQ(Open(dir + "/a", 0, &error), nullptr);
  EXPECT_EQ(error, 2u);
  // Creating is allowed here, but the folder itself is missing, which is told apart from a missing
  // file: 3 instead of 2.
  EXPECT_EQ(Open(dir + "/missing/a", IO_FILE_WRITE, &error), nullptr);
  EXPECT_EQ(error, 3u);
  // The 7 proves that the open stores the size of a new file, 0, rather than leaving the variable
  // alone.
  uint64_t size = 7;
  ExeIoFile* file = Open(dir + "/a", IO_FILE_WRITE, &error, &size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(size, 0u);
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
  // TestReadFile gives "<missing>" for an absent file, so an empty string proves that the file
  // exists.
  EXPECT_EQ(TestReadFile(dir + "/a"), "");
}

TEST(File, FoldersAndDevicesAreNotFiles) {
  std::string dir = TestMakeDir("file_folder");
  for (unsigned flags : {0u, unsigned(IO_FILE_WRITE), unsigned(IO_FILE_READ_ONLY)}) {
    unsigned error = 99;
    EXPECT_EQ(Open(dir, flags, &error), nullptr) << flags;
    EXPECT_EQ(error, 2u) << flags;
  }
  unsigned error = 99;
  // The device exists and can be read, yet it gets the same result as a missing file.
  EXPECT_EQ(Open("/dev/null", IO_FILE_READ_ONLY, &error), nullptr);
  EXPECT_EQ(error, 2u);
}

// Two opens in one process conflict as two processes would: the lock belongs to
// the open file description.
TEST(File, SharingFollowsTheHoldersAccess) {
  std::string path = TestMakeDir("file_share") + "/f";
  TestWriteFile(path, "x");
  struct Case {
    int holderFlags;  // -1: no holder
    unsigned flags;
    bool opens;
    // Checked for successful opens as well: 5 stays behind when the read-write attempt failed or
    // was skipped. With a read-only holder and flags 0, the exclusive lock is refused (5), the
    // shared one is granted, and the file opens with error still 5.
    unsigned error;
  } cases[] = {
      {IO_FILE_WRITE, IO_FILE_WRITE, false, 5},
      {IO_FILE_WRITE, 0, false, 5},
      {IO_FILE_WRITE, IO_FILE_READ_ONLY, false, 5},
      {IO_FILE_READ_ONLY, IO_FILE_WRITE, false, 5},
      {IO_FILE_READ_ONLY, 0, true, 5},
      {IO_FILE_READ_ONLY, IO_FILE_READ_ONLY, true, 5},
      {-1, 0, true, 0},
      {-1, IO_FILE_READ_ONLY, true, 5},
  };
  for (const Case& c : cases) {
    unsigned error = 99;
    ExeIoFile* holder = nullptr;
    if (c.holderFlags >= 0) {
      holder = Open(path, unsigned(c.holderFlags), &error);
      ASSERT_NE(holder, nullptr);
    }
    error = 99;
    ExeIoFile* file = Open(path, c.flags, &error);
    EXPECT_EQ(file != nullptr, c.opens) << c.holderFlags << " " << c.flags;
    EXPECT_EQ(error, c.error) << c.holderFlags << " " << c.flags;
    if (file) ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
    // Both closes come before the next case, which opens the same path and counts on no other
    // holder.
    if (holder) ExeIoFileClose(holder, IO_FILE_DONT_TRUNCATE);
  }
}

TEST(File, ReadsPastTheEndGiveZeros) {
  std::string path = TestMakeDir("file_read") + "/f";
  TestWriteFile(path, std::string(100, 'a'));
  unsigned error;
  ExeIoFile* file = Open(path, 0, &error);
  ASSERT_NE(file, nullptr);
  // Filled with 'x' so that the zeros expected past the end must have been written by the read.
  std::vector<char> buffer(100, 'x');
  // The file has 100 bytes, so a read of 100 at offset 90 gets 10 from the file and 90 zeros.
  uint32_t key = ExeIoFileRead(file, 90, buffer.data(), 100, IO_FLAG_NOTIFY, 42);
  ASSERT_NE(key, 0u);
  // A worker fills the buffer, so nothing may be checked before this wait returns.
  ExeWorkWait(key, EVENT_INFINITE);
  EXPECT_EQ(std::string(buffer.data(), 100), std::string(10, 'a') + std::string(90, '\0'));
  std::vector<Recorded> records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].code, unsigned(NOTIFY_FILE_READ));
  EXPECT_EQ(records[0].user, 42u);
  EXPECT_EQ(records[0].key, key);

  std::fill(buffer.begin(), buffer.end(), 'x');
  EXPECT_EQ(ExeIoFileRead(file, 95, buffer.data(), 10, IO_FLAG_SYNC, 0), 0u);
  EXPECT_EQ(std::string(buffer.data(), 10), std::string(5, 'a') + std::string(5, '\0'));
  // The synchronous read above reported through its return value alone; a record here would mean
  // it also notified.
  EXPECT_TRUE(TakeRecords().empty());
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST(File, CloseSetsTheSizeUnlessTold) {
  std::string dir = TestMakeDir("file_close");
  TestWriteFile(dir + "/a", "0123456789");
  TestWriteFile(dir + "/b", "0123456789");
  unsigned error;
  ExeIoFileClose(Open(dir + "/a", IO_FILE_WRITE, &error), 0);
  ExeIoFileClose(Open(dir + "/b", IO_FILE_WRITE, &error), IO_FILE_DONT_TRUNCATE);
  // The cut runs on a worker; a new open with write access waits for the
  // closed file's lock, which goes only after it.
  ExeIoFileClose(Open(dir + "/a", IO_FILE_WRITE, &error), IO_FILE_DONT_TRUNCATE);
  // A result of 0 shows that the exclusive lock was obtained, hence that the cut of the first
  // close is done and the content can be checked.
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(TestReadFile(dir + "/a"), "");
  EXPECT_EQ(TestReadFile(dir + "/b"), "0123456789");
}

// With two workers the items of one file still complete, and are reported, in
// posting order.
TEST(File, NotificationsArriveInPostingOrder) {
  std::string path = TestMakeDir("file_order") + "/f";
  unsigned error;
  ExeIoFile* file = Open(path, IO_FILE_WRITE, &error);
  ASSERT_NE(file, nullptr);
  std::vector<std::string> blocks;
  // The strings live until the end of the test, past the wait, so the posted pointers stay valid
  // while the workers write.
  for (int i = 0; i < 300; ++i) blocks.push_back(std::string(64, char('a' + i % 26)));
  uint32_t last = 0;
  for (int i = 0; i < 300; ++i) {
    switch (i % 3) {
      case 0:
        last = ExeIoFileWrite(file, uint64_t(i) * 64, blocks[i].data(), 64, IO_FLAG_NOTIFY, i);
        break;
      case 1:
        last = ExeIoFileNotify(file, true, i);
        break;
      default:
        last = ExeIoFileFlush(file, IO_FILE_DONT_TRUNCATE, true, i);
        break;
    }
  }
  // Items without the notify flag keep their place but report nothing.
  ExeIoFileNotify(file, false, 1000);
  // Waiting for the last posted item covers all earlier ones, because the items of one file run in
  // order.
  last = ExeIoFileNotify(file, true, 300);
  ExeWorkWait(last, EVENT_INFINITE);
  std::vector<Recorded> records = TakeRecords();
  // 300 items from the loop and the closing one with user value 300; the silent item with user
  // value 1000 must not appear.
  ASSERT_EQ(records.size(), 301u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].user, i);
    // Item 300 needs its own case: 300 % 3 is 0, which would otherwise stand for a write (3), but
    // it is a notify-only item (2).
    EXPECT_EQ(records[i].code, i == 300 ? 2u : (i % 3 == 0 ? 3u : i % 3 == 1 ? 2u : 0u));
    EXPECT_EQ(records[i].result, 0u);
  }
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
  std::string content = TestReadFile(path);
  // The last write is item 297, as 298 and 299 are a notification and a flush, so the file ends at
  // 297 * 64 + 64 = 298 * 64.
  ASSERT_EQ(content.size(), 298u * 64);
}

TEST(File, AFailedWriteIsTheResultOfEveryLaterFlush) {
  std::string path = TestMakeDir("file_write_error") + "/f";
  unsigned error;
  ExeIoFile* file = Open(path, IO_FILE_WRITE, &error);
  ASSERT_NE(file, nullptr);
  ExeIoFileWrite(file, 0, "abc", 3, IO_FLAG_NOTIFY, 1);
  ExeIoFileFlush(file, IO_FILE_DONT_TRUNCATE, true, 2);
  // The failure switch acts on writes as they run, not as they are posted, so the first write must
  // have run before the switch goes on.
  ExeWorkWait(ExeIoFileNotify(file, true, 3), EVENT_INFINITE);
  ExeIoFileTestFailWrites(EIO);
  ExeIoFileWrite(file, 3, "def", 3, IO_FLAG_NOTIFY, 4);
  // For the same reason the failing write must have run before the switch goes off; the silent
  // item is posted just to be waited on.
  ExeWorkWait(ExeIoFileNotify(file, false, 0), EVENT_INFINITE);
  ExeIoFileTestFailWrites(0);
  ExeIoFileWrite(file, 6, "ghi", 3, IO_FLAG_NOTIFY, 5);
  ExeIoFileFlush(file, IO_FILE_DONT_TRUNCATE, true, 6);
  ExeWorkWait(ExeIoFileFlush(file, 9, true, 7), EVENT_INFINITE);
  std::vector<Recorded> records = TakeRecords();
  ASSERT_EQ(records.size(), 7u);
  // In order: write, flush and notification succeed; the write of "def" fails with 3; the write of
  // "ghi" succeeds with its own result 0; both later flushes still give 3, also the one that cuts
  // the file at 9.
  uint32_t expected[] = {0, 0, 0, 3, 0, 3, 3};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(records[i].result, expected[i]) << i;
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// A synchronous write reports its failure and, as a queued one, is the result
// of every later flush.
TEST(File, AFailedSynchronousWriteIsReportedAndKept) {
  std::string path = TestMakeDir("file_sync_write_error") + "/f";
  unsigned error;
  ExeIoFile* file = Open(path, IO_FILE_WRITE, &error);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ExeIoFileWrite(file, 0, "abc", 3, IO_FLAG_SYNC, 0), 0u);
  ExeIoFileTestFailWrites(EIO);
  EXPECT_NE(ExeIoFileWrite(file, 3, "def", 3, IO_FLAG_SYNC, 0), 0u);
  // With the switch off the flush itself has no reason to fail, so a result other than 0 must come
  // from the kept write error.
  ExeIoFileTestFailWrites(0);
  ExeWorkWait(ExeIoFileFlush(file, IO_FILE_DONT_TRUNCATE, true, 1), EVENT_INFINITE);
  std::vector<Recorded> records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].result, 0u);
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// The read-failure seam: reads succeed up to the given byte count, then fail;
// both the synchronous and the queued read report it, and what failed is zeroed.
TEST(File, FailedReadsAreReported) {
  std::string path = TestMakeDir("file_read_error") + "/f";
  TestWriteFile(path, "0123456789");
  unsigned error;
  ExeIoFile* file = Open(path, 0, &error);
  ASSERT_NE(file, nullptr);
  char buffer[10];
  // Four bytes may still be read, so the read of ten gets "0123", then fails and has its last six
  // bytes zeroed.
  ExeIoFileTestFailReads(EIO, 4);
  EXPECT_NE(ExeIoFileRead(file, 0, buffer, 10, IO_FLAG_SYNC, 0), 0u);
  EXPECT_EQ(std::string(buffer, 10), std::string("0123") + std::string(6, '\0'));
  // The four bytes are used up by now, so this read fails from its first byte.
  ExeWorkWait(ExeIoFileRead(file, 0, buffer, 10, IO_FLAG_NOTIFY, 7), EVENT_INFINITE);
  ExeIoFileTestFailReads(0);
  std::vector<Recorded> records = TakeRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].result, 0u);
  // A read error is not kept for the file, unlike a write error: once the switch is off the same
  // read succeeds.
  EXPECT_EQ(ExeIoFileRead(file, 0, buffer, 10, IO_FLAG_SYNC, 0), 0u);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

TEST(FileDeathTest, AFullDiskEndsTheProgram) {
  std::string path = TestMakeDir("file_full") + "/f";
  // The statement runs in a child process, so the switch set there does not reach other tests.
  // Should the wait return, exit(0) breaks the expected code 1.
  EXPECT_EXIT(
      {
        unsigned error;
        ExeIoFile* file = Open(path, IO_FILE_WRITE, &error);
        ExeIoFileTestFailWrites(ENOSPC);
        ExeWorkWait(ExeIoFileWrite(file, 0, "abc", 3, IO_FLAG_NOTIFY, 1), EVENT_INFINITE);
        fprintf(stderr, "still running\n");
        exit(0);
      },
      testing::ExitedWithCode(1), "Disk full!");
}

TEST(File, TimesAreFileTimes) {
  // From 1601 to 1970 there are 11644473600 seconds, times 10000000 units a second.
  EXPECT_EQ(ExeIoFileTimeFromUnix(0, 0), 116444736000000000ull);
  // One second adds 10000000 units, and 250 ns add 2, the rest of 50 ns being dropped.
  EXPECT_EQ(ExeIoFileTimeFromUnix(1, 250), 116444736010000002ull);
  std::string path = TestMakeDir("file_time") + "/f";
  TestWriteFile(path, "x");
  unsigned error;
  ExeIoFile* file = Open(path, IO_FILE_WRITE, &error);
  ASSERT_NE(file, nullptr);
  // The nanoseconds are a multiple of 100, so the conversion loses nothing and the time read back
  // can be compared exactly.
  uint64_t wanted = ExeIoFileTimeFromUnix(1700000000, 123456700);
  ExeIoFileSetTime(file, wanted);
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
  uint64_t time = 0;
  file = Open(path, 0, &error, nullptr, &time);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(time, wanted);
  ExeIoFileClose(file, IO_FILE_DONT_TRUNCATE);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
}

TEST(File, DeleteRemovesTheFile) {
  std::string path = TestMakeDir("file_delete") + "/f";
  TestWriteFile(path, "x");
  EXPECT_TRUE(ExeIoFileDelete(TestWidePath(path).c_str()));
  EXPECT_FALSE(ExeIoFileDelete(TestWidePath(path).c_str()));
  EXPECT_EQ(TestReadFile(path), "<missing>");
}

namespace {

// Records each box as "caption|text" lines in the file named by the context.
int RecordBox(void* context, HWindow, const wchar* text, const wchar* caption, uint32_t style) {
  // The hook runs in the death test's child, whose memory the parent cannot see, so the record
  // goes through a file; appending would make a second box visible.
  FILE* f = fopen(static_cast<const std::string*>(context)->c_str(), "a");
  if (!f) return -1;
  std::u16string line = std::u16string(caption) + u"|" + text;
  // Each UTF-16 unit is cut to one byte, which is enough for the ASCII texts expected here.
  for (char16_t c : line) fputc(char(c), f);
  fprintf(f, "|%x\n", unsigned(style));
  fclose(f);
  return -1;
}

}  // namespace

TEST(FileDeathTest, AFullDiskShowsABoxOnlyWithAWindow) {
  for (bool window : {true, false}) {
    SCOPED_TRACE(window);
    std::string dir = TestMakeDir(window ? "file_full_box" : "file_full_nobox");
    std::string boxes = dir + "/boxes";
    EXPECT_EXIT(
        {
          OsMessageBoxSetTestHook(RecordBox, &boxes);
          if (window) {
            WinCreateInfo info;
            info.proc = WinDefWindowProc;
            // Code 5 differs from the expected 1, so a window that cannot be made fails the test
            // instead of passing as the disk-full exit.
            if (!WinCreate(info)) exit(5);
          }
          unsigned error;
          ExeIoFile* file = Open(dir + "/f", IO_FILE_WRITE, &error);
          ExeIoFileTestFailWrites(ENOSPC);
          ExeWorkWait(ExeIoFileWrite(file, 0, "abc", 3, IO_FLAG_NOTIFY, 1), EVENT_INFINITE);
          exit(0);
        },
        testing::ExitedWithCode(1), "Disk full!");
    // The hook creates the file at its first box, so without a window it must not exist at all.
    std::string expected = window ? "Error|Disk full!|1010\n" : "<missing>";
    EXPECT_EQ(TestReadFile(boxes), expected);
  }
}

namespace {

// Hidden temporary siblings left in a folder.
std::vector<std::string> Leftovers(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, the same as one without leftovers.
  std::vector<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] == '.' && strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
        out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

TEST(File, WriteReplaceSwapsWholeFilesAndFailsCleanly) {
  std::string dir = TestMakeDir("write_replace");
  std::string target = dir + "/Krz";
  TestWriteFile(target, "old bytes");
  const char* step = "unset";
  ASSERT_EQ(0, OsFileWriteReplace(target.c_str(), "new", 3, 0755, "test", &step));
  EXPECT_EQ("new", TestReadFile(target));
  struct stat st;
  ASSERT_EQ(0, stat(target.c_str(), &st));
  // The mask drops the file type and keeps the permission bits, which must be those given and not
  // the old file's.
  EXPECT_EQ(0755u, st.st_mode & 07777);
  EXPECT_TRUE(Leftovers(dir).empty());
  // Null data is allowed with size 0, and step may be left out.
  ASSERT_EQ(0, OsFileWriteReplace(target.c_str(), nullptr, 0, 0600, "test"));  // empty
  EXPECT_EQ("", TestReadFile(target));
  ASSERT_EQ(0, stat(target.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 07777);

  // A target that is a folder: the rename fails, the folder stays, no
  // temporary file is left.
  std::string folder = dir + "/folder";
  mkdir(folder.c_str(), 0755);
  TestWriteFile(folder + "/inside", "kept");
  // A regular file cannot be renamed over a folder, so the bytes are written and synced before the
  // last step fails.
  EXPECT_NE(0, OsFileWriteReplace(folder.c_str(), "x", 1, 0644, "test", &step));
  EXPECT_STREQ("rename", step);
  EXPECT_EQ("kept", TestReadFile(folder + "/inside"));
  EXPECT_TRUE(Leftovers(dir).empty());
  // Below a regular file: nothing can be created.
  std::string below = target + "/sub";
  // The parent of this path is a regular file, so not even the temporary sibling can be made.
  EXPECT_EQ(ENOTDIR, OsFileWriteReplace(below.c_str(), "x", 1, 0644, "test", &step));
  EXPECT_STREQ("create", step);
  EXPECT_EQ("", TestReadFile(target));
}

}  // namespace
