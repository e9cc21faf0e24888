/*
 * Tests a layer that offers Windows-style file, search and single-instance calls on a POSIX
 * system. The file tests set up a folder through plain POSIX calls on narrow paths, pass the same
 * place to the tested call as a wide backslash path, and check the outcome on disk again through
 * POSIX. The single-instance tests fork a child that holds a title and reports over a pipe, while
 * the parent plays the later copy. Current directory, environment and single-instance wait times
 * belong to the whole process, so tests that change them put them back.
 */
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/array.h"
#include "base/rtl/str.h"
#include "testing/testdir.h"

namespace {

using U16 = std::u16string;

// Gives the wide form of a host path, with backslashes as separators. A failed conversion is only
// recorded as a test failure; the function still returns.
U16 Wide(const std::string& s) {
  wchar buf[OS_PATH_BYTES];
  EXPECT_TRUE(PathFromOs(buf, OS_PATH_BYTES, s.c_str()));
  return buf;
}

// The temporary stream is closed at the end of the statement, so the file and its size are on disk
// before the next call looks. An existing file is cut to the new content.
void Touch(const std::string& path, size_t bytes = 0) {
  std::ofstream(path) << std::string(bytes, 'x');
}

// stat follows links, so a link to a folder counts as a folder and a dangling link does not.
bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Restores an environment variable at the end of a test.
struct EnvGuard {
  std::string name;
  std::string old;
  // Tells an unset variable from one set to an empty string, so the destructor can unset the first
  // and restore the second.
  bool had;
  explicit EnvGuard(const char* n) : name(n) {
    const char* v = getenv(n);
    had = v != nullptr;
    // Copied, because a later setenv may invalidate the pointer getenv returned.
    if (had) old = v;
  }
  ~EnvGuard() {
    if (had) setenv(name.c_str(), old.c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(OsPathFs, CreateDirectoryResults) {
  std::string root = TestMakeDir("create");
  U16 r = Wide(root);
  Touch(root + "/file");
  EXPECT_EQ(PathCreateDirectory((r + u"\\new").c_str(), 0), PATH_CREATE_OK);
  EXPECT_TRUE(IsDir(root + "/new"));
  // An existing folder counts as success unless PATH_CREATE_EXISTING_FAILS is given, as the next
  // call does; its trailing separator makes no difference.
  EXPECT_EQ(PathCreateDirectory((r + u"\\new").c_str(), 0), PATH_CREATE_OK);
  EXPECT_EQ(PathCreateDirectory((r + u"\\new\\").c_str(), PATH_CREATE_EXISTING_FAILS),
            PATH_CREATE_EXISTS);
  EXPECT_EQ(PathCreateDirectory((r + u"\\file").c_str(), 0), PATH_CREATE_IS_FILE);
  EXPECT_EQ(PathCreateDirectory((r + u"\\a\\b\\c").c_str(), 0), PATH_CREATE_FAILED);
  // PATH_CREATE_SYSTEM_ERROR swaps the PATH_CREATE_* code for the errno value: the same missing
  // parent gives PATH_CREATE_FAILED above and ENOENT here.
  EXPECT_EQ(PathCreateDirectory((r + u"\\a\\b\\c").c_str(), PATH_CREATE_SYSTEM_ERROR),
            unsigned(ENOENT));
  // Forward slashes and a trailing one are accepted too. The parents a and a/b do not exist yet,
  // which is why the two calls before this one had to fail.
  EXPECT_EQ(PathCreateDirectory((r + u"/a/b/c/").c_str(), PATH_CREATE_PARENTS), PATH_CREATE_OK);
  EXPECT_TRUE(IsDir(root + "/a/b/c"));
  EXPECT_EQ(PathCreateDirectory((r + u"\\a").c_str(),
                                PATH_CREATE_EXISTING_FAILS | PATH_CREATE_SYSTEM_ERROR),
            unsigned(EEXIST));
  // Without PATH_CREATE_EXISTING_FAILS the existing folder is no error, so the errno form answers
  // 0 instead of EEXIST.
  EXPECT_EQ(PathCreateDirectory((r + u"\\a").c_str(), PATH_CREATE_SYSTEM_ERROR), 0u);
  // The path names a file: its folder is created.
  EXPECT_EQ(PathCreateDirectory((r + u"\\p\\q\\f.txt").c_str(),
                                PATH_CREATE_PARENTS | PATH_CREATE_FILE_PATH),
            PATH_CREATE_OK);
  EXPECT_TRUE(IsDir(root + "/p/q"));
  EXPECT_FALSE(IsDir(root + "/p/q/f.txt"));
  // A relative path is taken against the current directory.
  char cwd[OS_PATH_BYTES];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(root.c_str()), 0);
  EXPECT_EQ(PathCreateDirectory(u"rel\\dir", PATH_CREATE_PARENTS), PATH_CREATE_OK);
  // The current directory belongs to the process, so it goes back before anything else runs; the
  // check below uses a path built on root.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_TRUE(IsDir(root + "/rel/dir"));
  // Root passes permission checks, so the refusal can only be seen as an ordinary user. Mode 0500
  // takes away the write bit that mkdir needs in the parent.
  if (geteuid() != 0) {
    ASSERT_EQ(chmod((root + "/a").c_str(), 0500), 0);
    EXPECT_EQ(PathCreateDirectory((r + u"\\a\\denied").c_str(), 0), PATH_CREATE_ACCESS);
    chmod((root + "/a").c_str(), 0700);
  }
}

TEST(OsPathFs, RemoveDirectoryAndEmptiedParents) {
  std::string root = TestMakeDir("remove");
  U16 r = Wide(root);
  ASSERT_EQ(PathCreateDirectory((r + u"\\keep\\a\\b\\c").c_str(), PATH_CREATE_PARENTS), 0u);
  Touch(root + "/keep/file");
  // Removal climbs from c to b to a and ends at keep, which still holds a file.
  PathRemoveDirectory((r + u"\\keep\\a\\b\\c\\").c_str(), PATH_REMOVE_PARENTS);
  EXPECT_FALSE(IsDir(root + "/keep/a"));
  EXPECT_TRUE(IsDir(root + "/keep"));  // not empty: stays
  // Without the flag only the folder itself goes.
  ASSERT_EQ(PathCreateDirectory((r + u"\\x\\y").c_str(), PATH_CREATE_PARENTS), 0u);
  // With PATH_REMOVE_FILE_PATH the last part is taken as a file name and dropped, so y is the
  // folder removed. name.txt need not exist.
  PathRemoveDirectory((r + u"\\x\\y\\name.txt").c_str(), PATH_REMOVE_FILE_PATH);
  EXPECT_FALSE(IsDir(root + "/x/y"));
  EXPECT_TRUE(IsDir(root + "/x"));
  // A link to a folder is not removed, nor is what it points to.
  ASSERT_EQ(symlink((root + "/x").c_str(), (root + "/link").c_str()), 0);
  PathRemoveDirectory((r + u"\\link").c_str(), 0);
  EXPECT_TRUE(IsDir(root + "/x"));
  // True only if the link is still there and still leads to a folder, since IsDir follows it.
  EXPECT_TRUE(IsDir(root + "/link"));
}

TEST(OsPathFs, FilesExistAndDelete) {
  std::string root = TestMakeDir("files");
  U16 r = Wide(root);
  Touch(root + "/f");
  EXPECT_TRUE(PathFileExists((r + u"\\f").c_str()));
  // A folder is not a file for PathFileExists, and PathDeleteFile below refuses it as well.
  EXPECT_FALSE(PathFileExists(r.c_str()));
  EXPECT_FALSE(PathFileExists((r + u"\\missing").c_str()));
  EXPECT_FALSE(PathDeleteFile(r.c_str()));
  EXPECT_TRUE(PathDeleteFile((r + u"\\f").c_str()));
  EXPECT_FALSE(PathFileExists((r + u"\\f").c_str()));
  EXPECT_FALSE(PathDeleteFile((r + u"\\f").c_str()));
  // A name with a 4-byte UTF-8 sequence opens again under the same wide name.
  U16 smiley = r + u"\\\U0001F600.txt";
  char os[OS_PATH_BYTES];
  // U+1F600 is a surrogate pair in UTF-16 and the four bytes F0 9F 98 80 in UTF-8. The file is
  // made under the converted name, then looked up by its wide name and by those raw bytes.
  ASSERT_TRUE(PathToOs(os, sizeof(os), smiley.c_str()));
  Touch(os);
  EXPECT_TRUE(PathFileExists(smiley.c_str()));
  EXPECT_TRUE(IsDir(root) && access((root + "/\xF0\x9F\x98\x80.txt").c_str(), F_OK) == 0);
}

TEST(OsPathFs, WildcardMatching) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  };
  // The rules that differ from a plain shell match: "*.*" also takes names without a dot, "x.*"
  // also takes a bare "x", and "*." takes only names without a dot. Case counts, "?" needs exactly
  // one character, and an empty pattern does not match "a".
  const Case cases[] = {
      {u"*", u"anything.x", true},    {u"*.*", u"noext", true},     {u"*.*", u"a.b", true},
      {u"*.txt", u"a.txt", true},     {u"*.txt", u"a.txt.bak", false}, {u"*.txt", u"a.TXT", false},
      {u"a?c", u"abc", true},         {u"a?c", u"ac", false},       {u"a*c", u"ac", true},
      {u"a*b*c", u"axxbyyc", true},   {u"a*b*c", u"axxbyy", false}, {u"x.*", u"x", true},
      {u"x.*", u"x.y", true},         {u"x.*", u"xy", false},       {u"*.", u"noext", true},
      {u"*.", u"a.b", false},         {u"**", u"deep", true},       {u"**.txt", u"a.txt", true},
      {u"", u"a", false},             {u"?", u"a", true},           {u"???", u"ab", false},
  };
  for (const Case& c : cases) {
    // On a failure the pattern and name are printed by narrowing each UTF-16 unit to a char, which
    // is enough for the ASCII cases in the table.
    EXPECT_EQ(PathMatchWildcard(c.pattern, c.name), c.match)
        << std::string(c.pattern, c.pattern + StrLen(c.pattern)) << " "
        << std::string(c.name, c.name + StrLen(c.name));
  }
}

// Collects what PathForEachFile reports, in the order it reports it. The callback captures
// nothing, so the vector travels through the void* parameter. If records is given, its old content
// is replaced, not added to.
std::vector<U16> Find(const U16& pattern, unsigned flags, std::vector<PathFindRecord>* records = nullptr) {
  std::vector<PathFindRecord> found;
  PathForEachFile(
      pattern.c_str(), flags,
      [](const PathFindRecord& r, void* param) {
        static_cast<std::vector<PathFindRecord>*>(param)->push_back(r);
      },
      &found);
  std::vector<U16> paths;
  for (const auto& r : found) paths.push_back(r.path);
  if (records) *records = found;
  return paths;
}

TEST(OsPathFs, FindFilesByFlagsAndPattern) {
  std::string root = TestMakeDir("find");
  U16 r = Wide(root);
  Touch(root + "/a.txt", 5);
  Touch(root + "/b.dat");
  Touch(root + "/noext");
  Touch(root + "/.hidden");
  mkdir((root + "/sub").c_str(), 0700);
  Touch(root + "/sub/c.txt");
  mkdir((root + "/.hd").c_str(), 0700);
  Touch(root + "/.hd/d.txt");
  symlink((root + "/sub").c_str(), (root + "/link").c_str());
  // A pipe is neither a regular file nor a folder, so it shows up only when PATH_FIND_SYSTEM is
  // asked for.
  mkfifo((root + "/pipe").c_str(), 0600);
  using V = std::vector<U16>;
  U16 s = r + u"\\";
  EXPECT_EQ(Find(s + u"*.txt", PATH_FIND_FILES), (V{s + u"a.txt"}));
  EXPECT_EQ(Find(s + u"*.*", PATH_FIND_FILES), (V{s + u"a.txt", s + u"b.dat", s + u"noext"}));
  // Results come in name order, and "." sorts before the letters, so .hidden leads.
  EXPECT_EQ(Find(s + u"*", PATH_FIND_FILES | PATH_FIND_HIDDEN),
            (V{s + u".hidden", s + u"a.txt", s + u"b.dat", s + u"noext"}));
  EXPECT_EQ(Find(s + u"*", PATH_FIND_FILES | PATH_FIND_SYSTEM),
            (V{s + u"a.txt", s + u"b.dat", s + u"noext", s + u"pipe"}));
  // Folders, never "." and "..", a link to a folder among them.
  EXPECT_EQ(Find(s + u"*", PATH_FIND_DIRS), (V{s + u"link", s + u"sub"}));
  EXPECT_EQ(Find(s + u"*.*", PATH_FIND_DIRS | PATH_FIND_HIDDEN),
            (V{s + u".hd", s + u"link", s + u"sub"}));
  // "**" searches the subfolders (not through the link, not hidden ones unless asked).
  EXPECT_EQ(Find(s + u"**.txt", PATH_FIND_FILES), (V{s + u"a.txt", s + u"sub\\c.txt"}));
  // PATH_FIND_RECURSE searches subfolders without "**" in the pattern. A folder's own matches come
  // before those of its subfolders, so a.txt precedes .hd\d.txt despite the name order.
  EXPECT_EQ(Find(s + u"*.txt", PATH_FIND_FILES | PATH_FIND_HIDDEN | PATH_FIND_RECURSE),
            (V{s + u"a.txt", s + u".hd\\d.txt", s + u"sub\\c.txt"}));
  // A missing folder, or a file used as one, gives no matches rather than an error.
  EXPECT_EQ(Find(s + u"missing\\*", PATH_FIND_FILES), V{});
  EXPECT_EQ(Find(s + u"a.txt\\*", PATH_FIND_FILES), V{});

  // Record fields: flags, size, last-write time as a file time.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 123456700}};
  // The first entry is the access time and the second the modification time. Only the second has a
  // fraction, so mixing them up would show in the check below.
  ASSERT_EQ(utimensat(AT_FDCWD, (root + "/a.txt").c_str(), times, 0), 0);
  std::vector<PathFindRecord> records;
  Find(s + u"a.txt", PATH_FIND_FILES, &records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].flags, unsigned(PATH_FIND_FILES));
  EXPECT_EQ(records[0].size, 5u);
  // A file time counts 100 ns units from 1601: the Unix seconds are shifted by the 11644473600
  // seconds up to 1970 and multiplied by 10000000, and 123456700 ns adds 1234567 units.
  EXPECT_EQ(records[0].lastWriteTime, (1000000000ull + 11644473600ull) * 10000000ull + 1234567);
  // Matches .hd and .hidden, in that order because "d" sorts before "i"; hence the folder is
  // record 0 and the file record 1.
  Find(s + u".h*", PATH_FIND_FILES | PATH_FIND_DIRS | PATH_FIND_HIDDEN, &records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].flags, unsigned(PATH_FIND_DIRS | PATH_FIND_HIDDEN));
  EXPECT_EQ(records[1].flags, unsigned(PATH_FIND_FILES | PATH_FIND_HIDDEN));

  // A relative pattern gives paths relative the same way.
  char cwd[OS_PATH_BYTES];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(root.c_str()), 0);
  V relative = Find(u"*.dat", PATH_FIND_FILES);
  V relativeSub = Find(u"sub/*", PATH_FIND_FILES);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(relative, (V{u"b.dat"}));
  // The pattern was written with "/", yet the path comes back with a backslash.
  EXPECT_EQ(relativeSub, (V{u"sub\\c.txt"}));
}

TEST(OsPathFs, FindFilesIntoAnArray) {
  std::string root = TestMakeDir("findarray");
  // Counting from 100 gives names of equal length, f100 to f169, so name order is also number
  // order and the first and last element can be checked.
  for (int i = 0; i < 70; ++i) Touch(root + "/f" + std::to_string(100 + i));
  mkdir((root + "/d").c_str(), 0700);
  TArray<PathFindRecord> found(4);
  found.Add(PathFindRecord{});  // existing elements stay
  PathFindFiles(&found, (Wide(root) + u"\\f1*").c_str(), PATH_FIND_FILES);
  // The search itself must have raised the array's chunk, which the array was not built with.
  EXPECT_GE(found.Chunk(), 64u);
  // The one element added beforehand plus 70 matches; the matches therefore fill indexes 1 to 70.
  ASSERT_EQ(found.Count(), 71u);
  EXPECT_EQ(U16(found[1].path), Wide(root) + u"\\f100");
  EXPECT_EQ(U16(found[70].path), Wide(root) + u"\\f169");
  for (unsigned i = 1; i < found.Count(); ++i) EXPECT_EQ(found[i].flags, unsigned(PATH_FIND_FILES));
}

TEST(OsPathFs, FindFilesSkipsPathsTooLongForARecord) {
  std::string root = TestMakeDir("long");
  std::string name(250, 'n');
  Touch(root + "/" + name);
  Touch(root + "/short");
  U16 s = Wide(root) + u"\\";
  auto found = Find(s + u"*", PATH_FIND_FILES);
  // The long path has s.size() + 250 characters and needs one more for the ending zero, so it
  // fails to fit from MAX_PATH on. With a shorter test folder it would fit, and there is nothing
  // to check.
  if (s.size() + name.size() >= MAX_PATH) {
    EXPECT_EQ(found, (std::vector<U16>{s + u"short"}));
  }
}

TEST(OsPathFs, TempAndPersonalFolders) {
  EnvGuard tmp("TMPDIR");
  wchar out[MAX_PATH];
  setenv("TMPDIR", "/var/x", 1);
  PathGetTempDir(out, MAX_PATH);
  EXPECT_EQ(U16(out), u"\\var\\x\\");
  unsetenv("TMPDIR");
  PathGetTempDir(out, MAX_PATH);
  EXPECT_EQ(U16(out), u"\\tmp\\");
  setenv("TMPDIR", "/a/very/long/temporary/folder", 1);
  // The TMPDIR path does not fit in 8 characters, so the default is used instead of a cut-off
  // path; "\tmp\" needs 6 with its zero.
  PathGetTempDir(out, 8);
  EXPECT_EQ(U16(out), u"\\tmp\\");
  // "/a/very/long/temporary/folder" has 29 characters; the added trailing separator and the ending
  // zero make 31.
  EXPECT_EQ(OsGetTempPath(4, out), 31u);  // the size needed

  EnvGuard home("HOME");
  EnvGuard config("XDG_CONFIG_HOME");
  EnvGuard docs("XDG_DOCUMENTS_DIR");
  unsetenv("XDG_DOCUMENTS_DIR");
  std::string h = TestMakeDir("home");
  setenv("HOME", h.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/cfg").c_str(), 1);
  // The cfg folder does not exist yet, so there is no user-dirs.dirs to read and the result falls
  // back to Documents under HOME, which the call also creates.
  GetPersonalDir(out, MAX_PATH);
  EXPECT_EQ(U16(out), Wide(h) + u"\\Documents\\");
  EXPECT_TRUE(IsDir(h + "/Documents"));
  mkdir((h + "/cfg").c_str(), 0700);
  // The entry wanted comes after a comment and another key, is indented, and holds $HOME and a
  // space, so the parser must cope with all of these.
  std::ofstream(h + "/cfg/user-dirs.dirs")
      << "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\n  XDG_DOCUMENTS_DIR=\"$HOME/My Docs\"\n";
  GetPersonalDir(out, MAX_PATH);
  EXPECT_EQ(U16(out), Wide(h) + u"\\My Docs\\");
  EXPECT_TRUE(IsDir(h + "/My Docs"));
  // A folder that cannot be made gives an empty result.
  Touch(h + "/blocked");
  // The parent is a regular file, so no folder can be made there. The user-dirs.dirs entry is
  // still usable, so an empty result also shows that the variable comes first and that there is no
  // fallback.
  setenv("XDG_DOCUMENTS_DIR", (h + "/blocked/docs").c_str(), 1);
  GetPersonalDir(out, MAX_PATH);
  EXPECT_EQ(out[0], 0);
}

TEST(OsPathFs, DiskFreeSpace) {
  U16 root = Wide(TestDataDir());
  EXPECT_GT(OsGetDiskFreeSpace(root.c_str()), 0u);
  EXPECT_EQ(OsGetDiskFreeSpace((root + u"\\no\\such\\folder").c_str()), 0u);
}

TEST(OsPathFs, CreateFileFollowsEachDisposition) {
  std::string root = TestMakeDir("create");
  U16 f = Wide(root) + u"\\f";
  const uint32_t rw = OS_GENERIC_READ | OS_GENERIC_WRITE;
  struct Step {
    uint32_t access, disposition;
    int error;            // 0: opens
    const char* before;   // "-": the file is missing before the step, else it holds "abc"
  } steps[] = {
      {rw, OS_OPEN_EXISTING, ENOENT, "-"},
      {rw, OS_TRUNCATE_EXISTING, ENOENT, "-"},
      {rw, OS_CREATE_NEW, 0, "-"},
      {rw, OS_CREATE_NEW, EEXIST, ""},
      {OS_GENERIC_READ, OS_OPEN_EXISTING, 0, ""},
      {OS_GENERIC_READ, OS_TRUNCATE_EXISTING, EACCES, ""},
      {rw, OS_OPEN_ALWAYS, 0, ""},
      {rw, OS_CREATE_ALWAYS, 0, ""},
      {rw, 9, EINVAL, ""},
  };
  // Each step starts afresh: the file is rewritten to "abc", then removed if the step wants it
  // missing, so no step depends on the one before.
  for (const Step& step : steps) {
    TestWriteFile(root + "/f", "abc");
    if (!strcmp(step.before, "-")) unlink((root + "/f").c_str());
    // Cleared so that an error left by an earlier call cannot pass for this one's.
    errno = 0;
    int fd = OsCreateFile(f.c_str(), step.access, step.disposition);
    SCOPED_TRACE(testing::Message() << step.access << " " << step.disposition);
    if (step.error) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, step.error);
      continue;
    }
    ASSERT_GE(fd, 0);
    // Only the dispositions that truncate empty the file; a read-only open cannot write.
    bool truncates = step.disposition == OS_CREATE_ALWAYS || step.disposition == OS_CREATE_NEW;
    EXPECT_EQ(TestReadFile(root + "/f"), truncates ? "" : "abc");
    // Comes after the content check because a successful write changes the file. On a read-only
    // descriptor write returns -1.
    EXPECT_EQ(write(fd, "x", 1) == 1, (step.access & OS_GENERIC_WRITE) != 0);
    // The descriptor must be close-on-exec, so a program started later does not inherit it.
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(fd);
  }
}

TEST(OsPathFs, FindFirstAndNextWalkTheMatchesInNameOrder) {
  std::string root = TestMakeDir("findfirst");
  for (const char* name : {"b.txt", "a.txt", "c.dat", ".h.txt"}) Touch(root + "/" + name);
  mkdir((root + "/d.txt").c_str(), 0777);
  OsFindData data;
  OsFind* find = OsFindFirstFile((Wide(root) + u"\\*.txt").c_str(), &data);
  ASSERT_NE(find, nullptr);
  std::vector<std::pair<U16, uint32_t>> seen;
  // OsFindFirstFile has already filled data with the first match, so it is stored before asking
  // for the next. Hidden names and folders come without any flag, unlike with PathForEachFile.
  do seen.emplace_back(data.fileName, data.attributes);
  while (OsFindNextFile(find, &data));
  // ENOENT marks the normal end of the matches; it is read before OsFindClose, which might change
  // errno.
  EXPECT_EQ(errno, ENOENT);
  OsFindClose(find);
  std::vector<std::pair<U16, uint32_t>> want = {
      {u".h.txt", FILE_ATTRIBUTE_HIDDEN},
      {u"a.txt", FILE_ATTRIBUTE_NORMAL},
      {u"b.txt", FILE_ATTRIBUTE_NORMAL},
      {u"d.txt", FILE_ATTRIBUTE_DIRECTORY},
  };
  EXPECT_EQ(seen, want);
  errno = 0;
  EXPECT_EQ(OsFindFirstFile((Wide(root) + u"\\*.none").c_str(), &data), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OsFindFirstFile((Wide(root) + u"\\missing\\*").c_str(), &data), nullptr);
}

TEST(OsPathFs, WrappersOfSystemCalls) {
  std::string root = TestMakeDir("wrap");
  U16 r = Wide(root);
  EXPECT_TRUE(OsCreateDirectory((r + u"\\d").c_str()));
  // Unlike PathCreateDirectory with no flags, this call fails on an existing folder.
  EXPECT_FALSE(OsCreateDirectory((r + u"\\d").c_str()));
  EXPECT_EQ(OsGetFileAttributes((r + u"\\d").c_str()), uint32_t(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(OsGetFileAttributes((r + u"\\none").c_str()), INVALID_FILE_ATTRIBUTES);
  Touch(root + "/f");
  Touch(root + "/.g");
  EXPECT_EQ(OsGetFileAttributes((r + u"\\f").c_str()), uint32_t(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(OsGetFileAttributes((r + u"\\.g").c_str()), uint32_t(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(OsSetFileAttributes((r + u"\\f").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(OsGetFileAttributes((r + u"\\f").c_str()), uint32_t(FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(OsSetFileAttributes((r + u"\\f").c_str(), FILE_ATTRIBUTE_NORMAL));
  symlink((root + "/d").c_str(), (root + "/ln").c_str());
  // The folder bit comes from the target and the reparse bit from the link itself.
  EXPECT_EQ(OsGetFileAttributes((r + u"\\ln").c_str()),
            uint32_t(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  // Moving never replaces.
  EXPECT_FALSE(OsMoveFile((r + u"\\f").c_str(), (r + u"\\.g").c_str()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(OsMoveFile((r + u"\\f").c_str(), (r + u"\\h").c_str()));
  EXPECT_TRUE(PathFileExists((r + u"\\h").c_str()));
  EXPECT_TRUE(OsDeleteFile((r + u"\\h").c_str()));
  EXPECT_FALSE(OsDeleteFile((r + u"\\d").c_str()));
  // A link to a folder is refused here, while the real folder below goes.
  EXPECT_TRUE(OsRemoveDirectory((r + u"\\ln").c_str()) == false);
  EXPECT_TRUE(OsRemoveDirectory((r + u"\\d").c_str()));

  char cwd[OS_PATH_BYTES];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  EXPECT_TRUE(OsSetCurrentDirectory(r.c_str()));
  wchar out[OS_PATH_BYTES];
  // On success the length excludes the ending zero; with a buffer too small, as in the call with 3
  // below, the result is the size needed including it.
  EXPECT_EQ(OsGetCurrentDirectory(OS_PATH_BYTES, out), r.size());
  EXPECT_EQ(U16(out), r);
  EXPECT_EQ(OsGetCurrentDirectory(3, out), r.size() + 1);
  wchar* filePart = nullptr;
  // The current directory is r at this point, so the result is r plus the 6 characters of
  // "\x.txt". filePart points at the last part of the path.
  EXPECT_EQ(OsGetFullPathName(u"x.txt", OS_PATH_BYTES, out, &filePart), r.size() + 6);
  EXPECT_EQ(U16(out), r + u"\\x.txt");
  EXPECT_EQ(U16(filePart), u"x.txt");
  ASSERT_EQ(chdir(cwd), 0);

  wchar program[OS_PATH_BYTES];
  EXPECT_GT(OsGetModuleFileName(program, OS_PATH_BYTES), 0u);
  wchar file[OS_PATH_BYTES];
  PathGetProgramFile(file, OS_PATH_BYTES);
  EXPECT_EQ(U16(file), U16(program));
  EXPECT_NE(U16(file).find(u"os_test"), U16::npos);
  // A path that does not fit gives an empty string, not a shortened path.
  PathGetProgramFile(file, 4);
  EXPECT_EQ(file[0], 0);
}

// --- Single instance: each scenario runs the holder in a child process.

struct Holder {
  pid_t pid = -1;
  // What OsCheckSingleInstance returned in the child: 0 when it got the title. It stays -1 if the
  // child never reported.
  int result = -1;
};

// Starts a child that takes the title, optionally marks its window shown, reports
// its result, then waits (or exits after lifeMs).
Holder StartHolder(const wchar* title, bool shown, int lifeMs) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  Holder h;
  h.pid = fork();
  if (h.pid == 0) {
    close(fds[0]);
    bool timedOut = false;
    char result = char(OsCheckSingleInstance(title, &timedOut));
    // The mark is set before the result is written, so once the parent has read the byte it can
    // count on the mark being there.
    if (shown) OsSingleInstanceSetShown(true);
    if (write(fds[1], &result, 1) != 1) _exit(3);
    // A negative lifeMs means the child lives until Stop kills it; pause returns after a handled
    // signal, hence the loop.
    if (lifeMs < 0) {
      for (;;) pause();
    }
    usleep(unsigned(lifeMs) * 1000);
    // _exit leaves without running the exit handlers copied from the test process.
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 instead of
  // blocking forever.
  close(fds[1]);
  char result = -1;
  EXPECT_EQ(read(fds[0], &result, 1), 1);
  close(fds[0]);
  h.result = result;
  return h;
}

// SIGKILL gives the holder no chance to tidy up, as in a crash. Waiting for it ensures the process
// has ended before the test asks for the title again.
void Stop(Holder& h) {
  kill(h.pid, SIGKILL);
  waitpid(h.pid, nullptr, 0);
}

class SingleInstance : public testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", TestMakeDir("run").c_str(), 1); }
  // The wait times outlive a test, so the ones a test shortened are set back here. The second
  // value is the whole wait in milliseconds, 60000 being 60 s.
  void TearDown() override { OsSingleInstanceSetWait(250, 60000); }
  // Initialised before SetUp changes the variable and destroyed after TearDown, so it saves and
  // restores the original value.
  EnvGuard runtime_{"XDG_RUNTIME_DIR"};
};

// A later copy asks the holder to bring its window to the front: the request
// reaches the holder's raise procedure (on the holder's own thread), once per
// request; with no holder listening nothing is delivered.
int g_raisePipe = -1;
void RaiseToPipe() {
  const char mark = 'R';
  if (write(g_raisePipe, &mark, 1) != 1) _exit(4);
}

TEST_F(SingleInstance, ALaterCopyAsksTheHolderToTheFront) {
  EXPECT_FALSE(OsSingleInstanceRaiseHolder(u"Game Raise"));  // no lock file yet
  int raised[2];
  ASSERT_EQ(pipe(raised), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(raised[0]);
    close(ready[0]);
    g_raisePipe = raised[1];
    // Set before the title is taken, so the procedure is in place by the time the parent learns
    // that this child is the holder.
    OsSingleInstanceSetRaiseProc(RaiseToPipe);
    bool timedOut = false;
    char result = char(OsCheckSingleInstance(u"Game Raise", &timedOut));
    OsSingleInstanceSetShown(true);
    if (write(ready[1], &result, 1) != 1) _exit(3);
    for (;;) pause();
  }
  close(raised[1]);
  close(ready[1]);
  char result = -1;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  EXPECT_EQ(result, 0);
  // Preset to the opposite of the expected value, so the check also proves that the call writes
  // it.
  bool timedOut = true;
  EXPECT_EQ(OsCheckSingleInstance(u"Game Raise", &timedOut), 1u);
  EXPECT_FALSE(timedOut);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(OsSingleInstanceRaiseHolder(u"Game Raise"));
    pollfd p{raised[0], POLLIN, 0};
    // The 10 s limit turns a lost request into a failure instead of a hang.
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char mark = 0;
    ASSERT_EQ(read(raised[0], &mark, 1), 1);
    EXPECT_EQ(mark, 'R');
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The holder is gone: its lock file stays, and nobody listens.
  EXPECT_FALSE(OsSingleInstanceRaiseHolder(u"Game Raise"));
  close(raised[0]);
  close(ready[0]);
}

TEST_F(SingleInstance, ShownHolderAnswersAtOnceAndADeadHolderFreesTheTitle) {
  Holder first = StartHolder(u"Game One", true, -1);
  EXPECT_EQ(first.result, 0);
  bool timedOut = true;
  // With the full 60 s wait: the window mark makes the answer immediate.
  EXPECT_EQ(OsCheckSingleInstance(u"Game One", &timedOut), 1u);
  EXPECT_FALSE(timedOut);
  Stop(first);
  EXPECT_EQ(OsCheckSingleInstance(u"Game One", &timedOut), 0u);
  EXPECT_FALSE(timedOut);
  // The holder is this process now; asking again keeps it.
  EXPECT_EQ(OsCheckSingleInstance(u"Game One", &timedOut), 0u);
  // The new holder starts unmarked and marks its window in the lock file.
  std::string file = std::string(getenv("XDG_RUNTIME_DIR")) + "/ZT-Mutex-Window-Game One";
  std::ifstream before(file);
  // The killed holder had marked its window in this file, so taking the title over must also have
  // emptied it. A mark left behind would make later copies believe a window is shown.
  EXPECT_EQ(before.get(), EOF);
  EXPECT_FALSE(OsSingleInstanceIsShown());
  OsSingleInstanceSetShown(true);
  std::ifstream after(file);
  EXPECT_EQ(after.get(), '1');
  EXPECT_TRUE(OsSingleInstanceIsShown());
}

TEST_F(SingleInstance, WaitsForAHolderWithoutItsWindow) {
  // The holder ends during the wait: the title is ours.
  OsSingleInstanceSetWait(20, 60000);
  Holder ending = StartHolder(u"Game Two", false, 200);
  EXPECT_EQ(ending.result, 0);
  bool timedOut = true;
  // Blocks while the child lives out its 200 ms, then takes the title long before the 60 s are
  // over.
  EXPECT_EQ(OsCheckSingleInstance(u"Game Two", &timedOut), 0u);
  EXPECT_FALSE(timedOut);
  waitpid(ending.pid, nullptr, 0);
}

TEST_F(SingleInstance, OtherCallsStayAnsweredWhileOneWaitsForTheHolder) {
  // A call waiting for another process's holder must not hold up this
  // process's other single-instance calls: they answer, and the holder's end
  // still gives the waiting call the title well within its wait.
  OsSingleInstanceSetWait(10, 3000);
  Holder stays = StartHolder(u"Game Four", false, -1);
  ASSERT_EQ(stays.result, 0);
  std::atomic<bool> started{false};
  // 9 is neither answer of the call, so a value of 0 later shows that the thread really set it.
  // result and timedOut need no lock, because they are read only after join.
  unsigned result = 9;
  bool timedOut = true;
  std::thread waiter([&] {
    started = true;
    result = OsCheckSingleInstance(u"Game Four", &timedOut);
  });
  while (!started) std::this_thread::yield();
  EXPECT_FALSE(OsSingleInstanceIsShown());
  OsSingleInstanceSetShown(true);  // nothing held yet: no effect
  Stop(stays);
  waiter.join();
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(timedOut);
  EXPECT_FALSE(OsSingleInstanceIsShown());
}

TEST_F(SingleInstance, TimesOutWhenTheHolderStaysWithoutItsWindow) {
  OsSingleInstanceSetWait(20, 100);
  Holder stays = StartHolder(u"Game/Three", false, -1);
  EXPECT_EQ(stays.result, 0);
  EXPECT_TRUE(access((std::string(getenv("XDG_RUNTIME_DIR")) + "/ZT-Mutex-Window-Game_Three").c_str(),
                     F_OK) == 0);
  bool timedOut = false;
  // The holder lives on without a window mark, so after the 100 ms wait the answer is 1 with
  // timedOut set; a shown holder gives 1 with timedOut false. The file name checked above has "_"
  // for the "/" in the title.
  EXPECT_EQ(OsCheckSingleInstance(u"Game/Three", &timedOut), 1u);
  EXPECT_TRUE(timedOut);
  Stop(stays);
}

TEST_F(SingleInstance, ALinkInPlaceOfTheLockFileIsRefused) {
  std::string dir = getenv("XDG_RUNTIME_DIR");
  Touch(dir + "/target");
  ASSERT_EQ(symlink((dir + "/target").c_str(), (dir + "/ZT-Mutex-Window-Evil").c_str()), 0);
  bool timedOut = false;
  // The title is not granted, and the caller sees the same pair of answers as after a wait that
  // ran out.
  EXPECT_EQ(OsCheckSingleInstance(u"Evil", &timedOut), 1u);
  EXPECT_TRUE(timedOut);
}

}  // namespace
