/*
 * Exercises the registry through its public calls, and the store's text form directly. The RegTest
 * cases work on real files, the machine hive below a folder per test and the user hive in the test
 * data folder, and check results by reopening keys, looking at the files or changing them from
 * outside. The RegStore cases need no files: they pass text and stores through RegStoreParse and
 * RegStoreFormat. The user hive is shared by the tests, so TearDown must remove it for the next
 * one to start empty.
 */
#include "base/os/osreg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/os/osreg_store.h"
#include "testing/testdir.h"

namespace {

// Each test gets a machine hive of its own below a fresh install root.
class RegTest : public testing::Test {
 protected:
  // The folder carries the test's name, so tests do not meet in one machine store. The root is set
  // again each time, since one test moves it elsewhere.
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    m_root = TestMakeDir(std::string("reg_") + info->name());
    RegSetInstallRoot(m_root.c_str());
  }
  void TearDown() override {
    // The user hive is shared by the process: remove what the test wrote.
    RegKey key = RegKeyOpen(REG_HKEY_CURRENT_USER, u"Software", REG_ACCESS_READ);
    // An open key is the sign that a user store exists. The tests here write the user hive only
    // below Software, so this check finds what they left.
    if (key) {
      RegKeyClose(key);
      unlink((TestDataDir() + "/registry/store").c_str());
    }
  }
  std::string m_root;
};

// Holds 63 characters at most; a missing value, a null key or another type comes back as an empty
// string.
std::u16string ReadString(RegKey key, const char16_t* name) {
  wchar buf[64];
  RegReadString(key, name, 64, buf);
  return buf;
}

TEST_F(RegTest, TypesRoundTripAcrossReopen) {
  RegKey key = RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo\\Game", REG_ACCESS_ALL);
  ASSERT_TRUE(key);
  // A quote and a line feed would break a text line, so these show that bytes travel as hex
  // digits.
  const uint8_t bytes[] = {0, 0xFF, 0x10, '"', '\n'};
  std::u16string awkward = u"C:\\a \"b\"\n\ttab \u00e9\u20ac \U0001F600 ";
  awkward += char16_t(0xD800);  // a lone surrogate survives too
  EXPECT_TRUE(RegWriteString(key, u"Path", awkward.c_str()));
  // The top bit is set, so a signed conversion on the way would show.
  EXPECT_TRUE(RegWriteDword(key, u"Chapter", 0xFEDCBA98));
  EXPECT_TRUE(RegWriteBinary(key, u"Id", bytes, sizeof(bytes)));
  EXPECT_TRUE(RegWriteString(key, u"Empty", u""));
  RegKeyClose(key);

  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"software\\ZENTHARO\\game", REG_ACCESS_READ);
  ASSERT_TRUE(key);
  wchar text[64];
  RegReadString(key, u"PATH", 64, text);
  EXPECT_EQ(std::u16string(text), awkward);
  uint32_t value = 1;
  EXPECT_EQ(RegReadDword(key, u"chapter", &value), 1);
  EXPECT_EQ(value, 0xFEDCBA98u);
  uint8_t back[8] = {};
  // The stored size, 5, comes back and not the buffer's 8.
  EXPECT_EQ(RegReadBinary(key, u"id", back, sizeof(back)), sizeof(bytes));
  EXPECT_EQ(memcmp(back, bytes, sizeof(bytes)), 0);
  // A short buffer is cut and terminated.
  RegReadString(key, u"Path", 5, text);
  // Five characters include the terminator, so four of the text remain.
  EXPECT_EQ(std::u16string(text), u"C:\\a");
  RegKeyClose(key);

  // The machine hive lies below the install root with its modes.
  struct stat st;
  std::string folder = m_root + "/etc/opt/Zentharo/registry";
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  ASSERT_EQ(stat((folder + "/store").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // The user hive's modes.
  RegKeyClose(RegKeyCreate(REG_HKEY_CURRENT_USER, u"Software\\Zentharo", REG_ACCESS_ALL));
  ASSERT_EQ(stat((TestDataDir() + "/registry").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((TestDataDir() + "/registry/store").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegTest, MismatchedTypesAndMissingValuesGiveNothing) {
  RegKey key = RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo", REG_ACCESS_ALL);
  ASSERT_TRUE(key);
  RegWriteString(key, u"Text", u"12");
  RegWriteDword(key, u"Number", 12);
  // Starts at 7 to show that a failed read overwrites it with 0.
  uint32_t value = 7;
  EXPECT_EQ(RegReadDword(key, u"Text", &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadString(key, u"Number"), u"");
  EXPECT_EQ(RegReadBinary(key, u"Text", nullptr, 0), 0u);
  EXPECT_EQ(ReadString(key, u"Missing"), u"");
  EXPECT_EQ(ReadString(nullptr, u"Text"), u"");
  EXPECT_FALSE(RegWriteString(nullptr, u"Text", u"x"));
  // A value changes type when written again under another spelling.
  EXPECT_TRUE(RegWriteDword(key, u"TEXT", 5));
  EXPECT_EQ(RegReadDword(key, u"text", &value), 1);
  EXPECT_EQ(value, 5u);
  EXPECT_TRUE(RegValueDelete(key, u"number"));
  EXPECT_EQ(RegReadDword(key, u"Number", &value), 0);
  RegKeyClose(key);
  // A read-only handle writes nothing.
  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo", REG_ACCESS_READ);
  ASSERT_TRUE(key);
  EXPECT_FALSE(RegWriteDword(key, u"Number", 1));
  EXPECT_FALSE(RegValueDelete(key, u"Text"));
  // Number was deleted above, so finding it here would mean the refused write went through.
  EXPECT_EQ(RegReadDword(key, u"Number", &value), 0);
  RegKeyClose(key);
}

TEST_F(RegTest, KeysWithSubkeysSurviveDeletion) {
  RegKey key = RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"A\\B\\C", REG_ACCESS_ALL);
  ASSERT_TRUE(key);
  RegKeyClose(key);
  // Parents exist, without values.
  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"a\\b", REG_ACCESS_READ);
  EXPECT_TRUE(key);
  RegKeyClose(key);
  // Deletion returns nothing, so only opening the key again shows that it was refused.
  RegKeyDelete(REG_HKEY_LOCAL_MACHINE, u"A\\B");
  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"A\\B", REG_ACCESS_READ);
  EXPECT_TRUE(key) << "a key with a subkey was deleted";
  RegKeyClose(key);
  // The leaf goes first; A\B then has no subkey and can go too, while A stays.
  RegKeyDelete(REG_HKEY_LOCAL_MACHINE, u"a\\b\\c");
  RegKeyDelete(REG_HKEY_LOCAL_MACHINE, u"A\\B");
  EXPECT_FALSE(RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"A\\B", REG_ACCESS_READ));
  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"A", REG_ACCESS_READ);
  EXPECT_TRUE(key);
  RegKeyClose(key);
  RegKeyDelete(nullptr, u"A");  // nothing
}

TEST_F(RegTest, ProgramStringPrefersTheMachineThenFallsBackToTheUser) {
  wchar text[32];
  // Neither hive has the key yet, which relies on TearDown having removed the user store of
  // earlier tests.
  RegReadProgramString(u"Zentharo", u"Path", text, 32);
  EXPECT_EQ(std::u16string(text), u"");
  RegKey user = RegKeyCreate(REG_HKEY_CURRENT_USER, u"Software\\Zentharo", REG_ACCESS_ALL);
  ASSERT_TRUE(user);
  RegWriteString(user, u"Path", u"user");
  RegKeyClose(user);
  RegReadProgramString(u"zentharo", u"path", text, 32);
  EXPECT_EQ(std::u16string(text), u"user");
  RegKey machine = RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo", REG_ACCESS_ALL);
  ASSERT_TRUE(machine);
  RegWriteString(machine, u"Path", u"machine");
  RegKeyClose(machine);
  RegReadProgramString(u"Zentharo", u"Path", text, 32);
  EXPECT_EQ(std::u16string(text), u"machine");
}

TEST_F(RegTest, UnwritableMachineStoreGivesNull) {
  // Below a regular file no folder can be made (root ignores modes, not this).
  TestWriteFile(m_root + "/file", "x");
  RegSetInstallRoot((m_root + "/file").c_str());
  EXPECT_FALSE(RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo", REG_ACCESS_ALL));
  EXPECT_FALSE(RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo", REG_ACCESS_READ));
  // The user store is still there for the fallback.
  RegKey key = RegKeyCreate(REG_HKEY_CURRENT_USER, u"Software\\Zentharo", REG_ACCESS_ALL);
  EXPECT_TRUE(key);
  RegKeyClose(key);
}

TEST_F(RegTest, TwoProcessesShareTheStoreWithoutLosingChanges) {
  RegKeyClose(RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"Shared", REG_ACCESS_ALL));
  constexpr int kEach = 40;
  // Both processes run the code from here to _exit. The child writes v40 to v79 and the parent v00
  // to v39, each through a handle opened after the fork.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  int offset = pid == 0 ? kEach : 0;
  RegKey key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"Shared", REG_ACCESS_ALL);
  bool ok = key != nullptr;
  for (int i = 0; i < kEach && ok; ++i) {
    // Two digits: offset 40 and i = 7 give v47.
    std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + (offset + i) / 10)) +
                          std::u16string(1, char16_t(u'0' + (offset + i) % 10));
    ok = RegWriteDword(key, name.c_str(), uint32_t(offset + i));
  }
  RegKeyClose(key);
  // _exit ends the child without running TearDown or the rest of the test program; code 3 tells
  // the parent that a write failed.
  if (pid == 0) _exit(ok ? 0 : 3);
  int status = 0;
  // The child must have finished before the values are counted, and it is collected before a false
  // ok can end the test.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ok);
  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"Shared", REG_ACCESS_READ);
  ASSERT_TRUE(key);
  // A rewrite based on a stale copy of the store would drop the other process's values, so all 80
  // must be there.
  for (int i = 0; i < 2 * kEach; ++i) {
    std::u16string name = u"v" + std::u16string(1, char16_t(u'0' + i / 10)) +
                          std::u16string(1, char16_t(u'0' + i % 10));
    uint32_t value = 0;
    EXPECT_EQ(RegReadDword(key, name.c_str(), &value), 1) << i;
    EXPECT_EQ(value, uint32_t(i));
  }
  RegKeyClose(key);
}

TEST_F(RegTest, ChangesOnDiskAreSeenByOpenHandles) {
  RegKey key = RegKeyCreate(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo", REG_ACCESS_ALL);
  ASSERT_TRUE(key);
  RegWriteDword(key, u"Chapter", 1);
  // Replaces the file behind the open handle. It lacks the first line that RegStoreFormat writes,
  // which the parser takes for a comment and does not ask for.
  TestWriteFile(m_root + "/etc/opt/Zentharo/registry/store",
                "[\"Software\\\\Zentharo\"]\n\"Chapter\"=4:00000002\n");
  uint32_t value = 0;
  EXPECT_EQ(RegReadDword(key, u"Chapter", &value), 1);
  EXPECT_EQ(value, 2u);
  RegKeyClose(key);
}

// A store written by hand before the program ever ran has no lock file beside
// it: it is read all the same, the first time (the lock file is made for the
// read), and also from a folder that takes no new file.
TEST_F(RegTest, AHandWrittenStoreWithoutALockFileIsRead) {
  const std::string folder = m_root + "/etc/opt/Zentharo/registry";
  std::filesystem::create_directories(folder);
  TestWriteFile(folder + "/store", "[\"Software\\\\Zentharo\\\\Game\"]\n"
                                   "\"Path\"=1:\"/opt/game/Krz\"\n");
  // Without this the check for the lock after the read would prove nothing.
  ASSERT_NE(access((folder + "/lock").c_str(), F_OK), 0);
  RegKey key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo\\Game", REG_ACCESS_READ);
  ASSERT_TRUE(key);
  EXPECT_EQ(ReadString(key, u"Path"), u"/opt/game/Krz");
  RegKeyClose(key);
  EXPECT_EQ(access((folder + "/lock").c_str(), F_OK), 0);

  // A read-only folder (the modes bind only a user other than root).
  if (geteuid() == 0) return;
  // Must come before the chmod: a file cannot be removed from a folder without write permission.
  unlink((folder + "/lock").c_str());
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  key = RegKeyOpen(REG_HKEY_LOCAL_MACHINE, u"Software\\Zentharo\\Game", REG_ACCESS_READ);
  EXPECT_TRUE(key);
  if (key) {
    EXPECT_EQ(ReadString(key, u"Path"), u"/opt/game/Krz");
  }
  RegKeyClose(key);
  // No lock could be made, so the read went through without one.
  EXPECT_NE(access((folder + "/lock").c_str(), F_OK), 0);
  chmod(folder.c_str(), 0755);
}

TEST(RegStore, DamagedFilesAreReadAsFarAsTheyGo) {
  struct Case {
    const char* text;
    unsigned badLine;
    const char* key;    // a key that must be present (or null)
    const char* value;  // a dword value of that key that must read 1 (or null)
  };
  const Case cases[] = {
      {"[\"K\"]\n\"a\"=4:00000001\n", 0, "K", "a"},
      {"; note\r\n\r\n[\"K\"]\r\n\"a\"=4:00000001\r\n", 0, "K", "a"},
      {"\"a\"=4:00000001\n[\"K\"]\n", 1, "K", nullptr},           // value before any key
      {"[\"K\"]\n\"a\"=4:0001\n\"b\"=4:00000001\n", 2, "K", "b"},  // short dword
      {"[\"K\"]\n\"a\"=9:00\n\"b\"=4:00000001\n", 2, "K", "b"},    // unknown type
      {"[\"K\"]\n\"a\"=3:0g\n", 2, "K", nullptr},                 // bad hex
      {"[\"K\"]\n\"a\"=1:\"open\n", 2, "K", nullptr},              // open quote
      {"[\"K\"]\n\"a\"=1:\"\\q\"\n", 2, "K", nullptr},            // bad escape
      {"[\"K\"]\n\"a\"=1:\"\xff\"\n", 2, "K", nullptr},           // bad UTF-8
      {"[\"K\"\n\"a\"=4:00000001\n", 1, nullptr, nullptr},        // damaged key line
      {"[\"A\\\\B\"]\n", 0, "a", nullptr},                        // parents made
      {"[\"\"]\n", 1, nullptr, nullptr},                          // empty key name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RegStore store;
    // Starts at 99, so a parse that leaves it unset is noticed.
    unsigned badLine = 99;
    EXPECT_EQ(RegStoreParse(c.text, strlen(c.text), &store, &badLine), c.badLine == 0);
    EXPECT_EQ(badLine, c.badLine);
    if (!c.key) continue;
    std::u16string key(c.key, c.key + strlen(c.key));
    RegStoreKey* rec = store.Find(key);
    ASSERT_TRUE(rec);
    if (!c.value) continue;
    // Takes one character, as the value names in the table have just one.
    RegStoreValue* value = RegStore::FindValue(rec, std::u16string(c.value, c.value + 1));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->dword, 1u);
  }
}

TEST(RegStore, KnownTextForKnownStore) {
  RegStore store;
  // Adds Software as well, which is why the expected text lists it without values. The pointer
  // stays good because no key is added after it.
  RegStoreKey* key = store.Create(u"Software\\Z");
  key->values.push_back({u"S", 1, u"a\\\"\u00e9\x01", {}, 0});
  key->values.push_back({u"B", 3, u"", {0x00, 0xAB}, 0});
  key->values.push_back({u"D", 4, u"", {}, 0x1F});
  const char* expected =
      "; Zentharo registry 1\n"
      "[\"Software\"]\n"
      "[\"Software\\\\Z\"]\n"
      "\"S\"=1:\"a\\\\\\\"\xc3\xa9\\u0001\"\n"
      "\"B\"=3:00ab\n"
      "\"D\"=4:0000001f\n";
  EXPECT_EQ(RegStoreFormat(store), expected);
  RegStore back;
  unsigned badLine = 0;
  ASSERT_TRUE(RegStoreParse(expected, strlen(expected), &back, &badLine));
  EXPECT_EQ(RegStoreFormat(back), expected);
}

}  // namespace
