/*
 * Runs the installer against a throwaway machine root and home folder and checks what it leaves
 * behind. The fixture points the install root, HOME and the XDG variables into a fresh test
 * folder, sets the verification key and records message boxes instead of showing them. A typical
 * test signs a small payload, installs it, then reads back files, registry values and box texts,
 * or compares folder listings taken before and after. The environment, the box hook and the key
 * belong to the whole process, so teardown has to put them back before the next test.
 */
#include "base/os/install/install.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/crypt/codeverify.h"
#include "base/crypt/codeverify_testsign.h"
#include "base/os/datadir.h"
#include "base/os/install/ospatch.h"
#include "base/os/osmsgbox.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"
#include "base/os/osreg.h"
#include "base/os/oswindow.h"
#include "base/rtl/log.h"
#include "testing/testdir.h"

namespace {

// Made on first use and never deleted. The fixture's key and the images signed in Run() must come
// from this same signer, or verification would refuse them.
const TestCodeSigner& Signer() {
  static TestCodeSigner* signer = new TestCodeSigner;
  return *signer;
}

// The position is the text number the installer asks for, so the order matters. Entry 0 also
// becomes a folder name and the name of the .desktop files, and entry 13 must keep its two %u,
// filled with the needed and the available megabytes in that order.
const char* const kTexts[INSTALL_TEXT_COUNT] = {
    "Zentharo Game", "t1", "t2", "t3", "Path not found:", "No rights to install here.",
    "t6", "t7", "t8", "Support", "Forum", "http://127.0.0.1/support", "http://127.0.0.1/forum",
    "Needs %u MB, has %u MB.", "Uninstalled."};
const uint8_t kGameId[16] = {1, 2, 3};

// Widens byte by byte. The loop variable is unsigned so that a byte of 0x80 or more would not be
// sign-extended.
std::u16string Wide(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out += char16_t(c);  // the tests' paths are ASCII
  return out;
}

// Every entry below a folder (relative paths; folders end in "/").
void Walk(const std::string& base, const std::string& rel, std::set<std::string>* out) {
  // A folder that cannot be opened adds nothing below its own entry and raises no error.
  DIR* d = opendir((base + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat, not stat: a link to a folder is listed as a plain entry and not entered, so a link
    // cycle cannot make the walk endless.
    if (lstat((base + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      out->insert(path + "/");
      Walk(base, path, out);
    } else {
      out->insert(path);
    }
  }
  closedir(d);
}
// Tests compare two of these sets to show that nothing was added or lost. Only names and folder
// marks count; changed contents or modes go unnoticed.
std::set<std::string> Tree(const std::string& base) {
  std::set<std::string> out;
  Walk(base, "", &out);
  return out;
}

std::vector<std::u16string> s_boxes;
// Keeps the text and drops the caption, so tests can check how many boxes appeared and what each
// one said.
int RecordBox(void*, HWindow, const wchar* text, const wchar*, uint32_t) {
  s_boxes.push_back(text);
  return -1;
}

// A temporary machine root and home; the user's store emptied.
class InstallTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    m_dir = TestMakeDir(std::string("install_") + info->name());
    m_root = m_dir + "/root";
    m_home = m_dir + "/home";
    // Parents stand before their children because mkdir makes one level at a time.
    for (const char* sub : {"/root", "/root/opt", "/root/usr", "/root/usr/local",
                            "/root/usr/local/share", "/root/usr/local/share/applications",
                            "/home", "/home/.local", "/home/.local/share",
                            "/home/.local/share/applications", "/home/Desktop"})
      mkdir((m_dir + sub).c_str(), 0755);
    RegSetInstallRoot(m_root.c_str());
    Save("HOME", m_home);
    Save("XDG_DATA_HOME", m_home + "/.local/share");
    Save("XDG_DESKTOP_DIR", m_home + "/Desktop");
    Save("XDG_RUNTIME_DIR", m_dir);
    // An installation recorded by an earlier test would otherwise still be found here.
    unlink((TestDataDir() + "/registry/store").c_str());
    InstallResetForTest();
    InstallInit(kTexts, kGameId);
    // A fatal failure in SetUp makes gtest skip the test body; TearDown still runs and restores
    // the environment.
    ASSERT_TRUE(Signer().SetKey());
    // The list is shared by all tests of the process, so boxes of the previous test have to go.
    s_boxes.clear();
    OsMessageBoxSetTestHook(RecordBox, nullptr);
  }
  void TearDown() override {
    OsMessageBoxSetTestHook(nullptr, nullptr);
    OsPatchUnlock();
    CodeVerifyClearKey();
    // Restores in the order of saving. A name must therefore be saved once per test: a second
    // Save() would record the test's own value, and that one would be put back last.
    for (auto& [name, value] : m_saved) {
      if (value.first) setenv(name.c_str(), value.second.c_str(), 1);
      else unsetenv(name.c_str());
    }
    unlink((TestDataDir() + "/registry/store").c_str());
  }
  // The bool tells a variable that was unset from one that was set but empty, since teardown must
  // unset the first and set the second.
  void Save(const std::string& name, const std::string& value) {
    const char* old = getenv(name.c_str());
    m_saved.push_back({name, {old != nullptr, old ? old : ""}});
    setenv(name.c_str(), value.c_str(), 1);
  }
  // The machine store cannot be made: its folder is a regular file.
  void BlockMachineStore() {
    mkdir((m_root + "/etc").c_str(), 0755);
    mkdir((m_root + "/etc/opt").c_str(), 0755);
    mkdir((m_root + "/etc/opt/Zentharo").c_str(), 0755);
    // A regular file in the folder's place makes everything below it fail with ENOTDIR. Unlike
    // permission bits, that also holds when the tests run as root.
    TestWriteFile(m_root + "/etc/opt/Zentharo/registry", "not a folder");
  }
  // The target is the full path of the program file, not its folder. The signed image is passed
  // from memory, so no setup file has to exist.
  bool Run(const std::string& target) {
    std::vector<uint8_t> image = Signer().Sign(Payload(), CODE_ROLE_PROGRAM);
    return InstallRun(image.data(), unsigned(image.size()), TestWidePath(target).c_str(), false);
  }
  static std::vector<uint8_t> Payload() {
    std::string script = "#!/bin/sh\nexit 0\n";
    return std::vector<uint8_t>(script.begin(), script.end());
  }
  // Tests take an empty result to mean that nothing was recorded under that root.
  static std::u16string Read(RegKey root, const char16_t* name) {
    RegKey key = RegKeyOpen(root, u"Software\\Zentharo\\Kestrune", REG_ACCESS_READ);
    wchar value[1024] = {};
    RegReadString(key, name, 1024, value);
    RegKeyClose(key);
    return value;
  }

  std::string m_dir, m_root, m_home;
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

TEST_F(InstallTest, MachineScopeWhenTheMachineStoreIsWritable) {
  std::string target = m_root + "/opt/Zentharo/Krz";
  ASSERT_TRUE(Run(target));
  std::vector<uint8_t> bytes = Payload();
  std::string payload(bytes.begin(), bytes.end());
  // The installer was given the signed image, but the installed file must equal the bare payload.
  EXPECT_EQ(TestReadFile(target), payload);
  EXPECT_EQ(Read(REG_HKEY_LOCAL_MACHINE, u"Path"), TestWidePath(target));
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Path"), u"");
  std::string entry = TestReadFile(m_root + "/usr/local/share/applications/Zentharo Game.desktop");
  EXPECT_NE(entry.find("Type=Application\n"), std::string::npos) << entry;
  std::string link = TestReadFile(m_root + "/usr/local/share/applications/Support.desktop");
  EXPECT_NE(link.find("Type=Link\n"), std::string::npos) << link;
  EXPECT_NE(link.find("\nURL=http://127.0.0.1/support\n"), std::string::npos) << link;
  // TestReadFile gives "<missing>" for a file that is not there, so this checks that the user's
  // menu got no second entry.
  EXPECT_EQ(TestReadFile(m_home + "/.local/share/applications/Zentharo Game.desktop"),
            "<missing>");
  wchar path[1024];
  InstallGetPath(1024, path);
  EXPECT_EQ(std::u16string(path), TestWidePath(target));

  // Territory and chapters go where the installation is recorded.
  EXPECT_EQ(InstallGetTerritory(), -1);
  // The -1 above is the answer while no territory has been recorded.
  InstallSetTerritory(7);
  InstallSetChapter(3);
  EXPECT_EQ(InstallGetTerritory(), 7);
  // Each chapter is a value of its own, named with its number and set to "1"; it must appear in
  // the machine store and not in the user's.
  EXPECT_EQ(Read(REG_HKEY_LOCAL_MACHINE, u"Chapter 3"), u"1");
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Chapter 3"), u"");
}

TEST_F(InstallTest, UserScopeOnlyWhenTheMachineStoreIsNot) {
  BlockMachineStore();
  std::string target = m_home + "/Zentharo/Krz";
  ASSERT_TRUE(Run(target));
  // A machine store that cannot be made is no failure of the run: it goes on in user scope and
  // reports success.
  EXPECT_EQ(InstallGetLastRunFailure(), unsigned(INSTALL_RUN_OK));
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Path"), TestWidePath(target));
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Src").empty(), false);
  EXPECT_NE(TestReadFile(m_home + "/.local/share/applications/Zentharo Game.desktop"),
            "<missing>");
  // The desktop gets its own entry besides the menu, at the place XDG_DESKTOP_DIR names.
  EXPECT_NE(TestReadFile(m_home + "/Desktop/Zentharo Game.desktop"), "<missing>");
  EXPECT_EQ(TestReadFile(m_root + "/usr/local/share/applications/Zentharo Game.desktop"),
            "<missing>");
}

TEST_F(InstallTest, AFailingProgramWriteUndoesOnlyTheFolder) {
  std::set<std::string> before = Tree(m_root), homeBefore = Tree(m_home);
  // A file name too long for its temporary sibling: the write fails.
  std::string target = m_root + "/opt/Zentharo/" + std::string(250, 'k');
  // File names on the usual Linux file systems end at 255 bytes. The 250 letters fit by
  // themselves, but a temporary name more than five bytes longer does not.
  EXPECT_FALSE(Run(target));
  EXPECT_EQ(InstallGetLastRunFailure(), unsigned(INSTALL_RUN_WRITE));
  // The Zentharo folder made for the write must be gone again, while /opt, which was there before,
  // stays.
  EXPECT_EQ(Tree(m_root), before);
  EXPECT_EQ(Tree(m_home), homeBefore);
  EXPECT_EQ(Read(REG_HKEY_LOCAL_MACHINE, u"Path"), u"");
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Path"), u"");
}

TEST_F(InstallTest, RefusedImagesInstallNothing) {
  std::set<std::string> before = Tree(m_root);
  // The same bytes that Run() signs, here without a signature, so the missing signature is the
  // only difference.
  std::vector<uint8_t> unsigned_ = Payload();
  EXPECT_FALSE(InstallRun(unsigned_.data(), unsigned(unsigned_.size()),
                          TestWidePath(m_root + "/opt/Zentharo/Krz").c_str(), false));
  // The caller can tell the refusal from a failed write.
  EXPECT_EQ(InstallGetLastRunFailure(), unsigned(INSTALL_RUN_SIGNATURE));
  // The refusal has to come before any folder is made, or be fully undone.
  EXPECT_EQ(Tree(m_root), before);
}

TEST_F(InstallTest, AUserOnlyUninstallLeavesTheTreeAsItWas) {
  BlockMachineStore();
  // Taken after the store is blocked, so the blocking file counts as part of the original tree.
  std::set<std::string> before = Tree(m_root), homeBefore = Tree(m_home);
  std::string target = m_root + "/opt/Zentharo/Krz";
  ASSERT_TRUE(Run(target));
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Path"), TestWidePath(target));
  // Neither file was written by the installation, yet both must go: otherwise the program folder
  // would stay and the trees would differ.
  TestWriteFile(m_root + "/opt/Zentharo/Zentharo.log", "a log");
  TestWriteFile(m_root + "/opt/Zentharo/Krz.dat", "an archive");
  InstallUninstall();
  EXPECT_EQ(Tree(m_root), before);
  EXPECT_EQ(Tree(m_home), homeBefore);
  EXPECT_EQ(Read(REG_HKEY_CURRENT_USER, u"Path"), u"");
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], u"Uninstalled.");
  // Nothing recorded: nothing to do.
  InstallUninstall();
  // Still one box: the second call must not report an uninstall again.
  EXPECT_EQ(s_boxes.size(), 1u);
}

// Reads an Exec value back as a desktop launcher does: string escapes, then
// field codes, then quoting.
std::vector<std::string> ParseExec(const std::string& value) {
  // The passes undo the writer's layers from the outside in. One backslash in a path is doubled
  // for the quoting and doubled again as a string escape; this pass turns the four into two, and
  // the quoting pass below turns the two into one.
  std::string s;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char e = value[++i];
      // Any other escaped character stands for itself, which covers the doubled backslash.
      s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 's' ? ' ' : e;
    } else {
      s += value[i];
    }
  }
  // "%%" becomes one "%", so "100%%" reads as "100%". A single "%" stays as it is, since real
  // field codes are not expanded here.
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    t += s[i];
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
  }
  std::vector<std::string> args;
  std::string arg;
  // "any" marks that an argument has begun, so that "" in quotes counts as an empty argument while
  // repeated spaces add none. Quotes may also start inside a word: a"b c"d gives the one argument
  // "ab cd".
  bool quoted = false, any = false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (quoted) {
      if (c == '\\' && i + 1 < t.size()) arg += t[++i];
      else if (c == '"') quoted = false;
      else arg += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any) args.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
      any = true;
    }
  }
  // The last argument has no space after it to end it.
  if (any) args.push_back(arg);
  return args;
}

TEST_F(InstallTest, ExecLinesCarryAnyPath) {
  for (const char* path : {"/opt/Krz", "/opt/a b/\"q\"/$HOME/`x`/back\\slash/100%/Krz"}) {
    SCOPED_TRACE(path);
    // Exactly one argument must come back; a space or quote that was not escaped would split or
    // alter the path.
    EXPECT_EQ(ParseExec(InstallExecValue(path)), std::vector<std::string>{path});
  }
  // Through an installation (a "\" is the system's separator in its paths).
  std::string target = m_root + "/opt/A b \"c\" $d `e` 5%/Krz";
  ASSERT_TRUE(Run(target));
  std::string entry = TestReadFile(m_root + "/usr/local/share/applications/Zentharo Game.desktop");
  // The leading newline ties the match to the start of a line, so a key that merely ends in
  // "Exec", such as TryExec, is not taken. The match is 6 characters long, which is the offset
  // used below.
  size_t at = entry.find("\nExec=");
  ASSERT_NE(at, std::string::npos);
  std::string value = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);
  EXPECT_EQ(ParseExec(value), std::vector<std::string>{target});
}

TEST_F(InstallTest, RightsMeanCreatingFilesInTheProgramFolder) {
  // Only the folder part matters for the check; no file called Krz exists there.
  InstallSetProgramFileForTest((m_dir + "/Krz").c_str());
  EXPECT_TRUE(InstallCheckAdmin());
  EXPECT_TRUE(s_boxes.empty());
  // Using a regular file as the program folder makes creation fail with ENOTDIR whatever rights
  // the test runs with.
  TestWriteFile(m_dir + "/plain", "x");
  InstallSetProgramFileForTest((m_dir + "/plain/Krz").c_str());
  EXPECT_FALSE(InstallCheckAdmin());
  // The box says which folder and what the system answered.
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], u"No rights to install here.\n\nCreating a file in " +
                            Wide(m_dir + "/plain") + u": " + Wide(strerror(ENOTDIR)));
  // What failed first comes above, in the same box.
  EXPECT_FALSE(InstallCheckAdminFor("Opening /x/Krz.dat for writing: Permission denied"));
  ASSERT_EQ(s_boxes.size(), 2u);
  // rfind with position 0 matches only at the start, so this is a prefix test. The folder and the
  // system's answer after it are left open.
  EXPECT_EQ(s_boxes[1].rfind(u"No rights to install here.\n\nOpening /x/Krz.dat for writing: "
                             u"Permission denied\nCreating a file in ",
                             0),
            0u);
  // TearDown does not clear this override, so the test does.
  InstallSetProgramFileForTest(nullptr);
}

// A data folder that cannot be created is logged and shown in the same box,
// with the folder and the system's error text.
TEST_F(InstallTest, ADataFolderThatCannotBeCreatedIsToldOnce) {
  TestWriteFile(m_dir + "/plain", "x");
  const std::string folder = m_dir + "/plain/Zentharo";
  // The reader is made before the failure is provoked, so that the log line is there for it to
  // read.
  LogQueue* reader = LogQueueCreate(0);
  DataDirResetForTest();
  DataDirSet(Wide(folder).c_str());
  wchar out[1024];
  // Asked twice on purpose: the second call must add neither a box nor a log line.
  InstallGetUserDataPath(out, 1024);
  InstallGetUserDataPath(out, 1024);
  // Back to the test's own folder before anything else writes there.
  DataDirResetForTest();
  DataDirSet(Wide(TestDataDir()).c_str());
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], u"No rights to install here.\n\nCreating the data folder " + Wide(folder) +
                            u": " + Wide(strerror(ENOTDIR)));
  int severity = 0, lines = 0;
  // Counts only lines that hold both the phrase and the folder, so unrelated log output does not
  // disturb the result.
  while (const wchar* text = LogQueueNext(reader, &severity)) {
    std::u16string line(text);
    if (line.find(u"cannot be created") != std::u16string::npos &&
        line.find(Wide(folder)) != std::u16string::npos)
      ++lines;
  }
  EXPECT_EQ(lines, 1);
  LogQueueDestroy(reader);
}

TEST_F(InstallTest, FolderCheckTellsWhyAFolderCannotBeUsed) {
  wchar empty[OS_PATH_BYTES] = {};
  EXPECT_EQ(InstallCheckFolder(nullptr, OS_PATH_BYTES, empty), 0);
  wchar enoent[256];
  // The system's text is fetched instead of written out, because it can differ between systems.
  // The (2) in the expected box is the value of ENOENT on Linux.
  OsFormatError(ENOENT, 256, enoent);
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], u"Path not found: " + std::u16string(enoent) + u" (2)");

  // Below a regular file: "not a folder" counts as path not found too.
  TestWriteFile(m_dir + "/plain", "x");
  std::u16string below = TestWidePath(m_dir + "/plain/Zentharo");
  wchar path[OS_PATH_BYTES];
  // One more than the size, to copy the terminating zero as well. The check takes a writable
  // buffer, so the string itself is not passed.
  std::copy(below.c_str(), below.c_str() + below.size() + 1, path);
  EXPECT_EQ(InstallCheckFolder(nullptr, OS_PATH_BYTES, path), 0);
  ASSERT_EQ(s_boxes.size(), 2u);
  EXPECT_EQ(s_boxes[1].rfind(u"Path not found: ", 0), 0u);

  // A usable folder is accepted and left in place when it existed.
  std::u16string good = TestWidePath(m_dir);
  std::copy(good.c_str(), good.c_str() + good.size() + 1, path);
  EXPECT_EQ(InstallCheckFolder(nullptr, OS_PATH_BYTES, path), 1);
  EXPECT_EQ(s_boxes.size(), 2u);
  // The probe file that the check writes to try the folder must be removed again.
  EXPECT_EQ(TestReadFile(m_dir + "/_temp$.dat"), "<missing>");

  // Too little space: text 13, and the folders the test made are gone, up to
  // the first one it made; the empty parent that was there stays.
  mkdir((m_dir + "/empty").c_str(), 0755);
  std::u16string deep = TestWidePath(m_dir + "/empty/new/Zentharo");
  std::copy(deep.c_str(), deep.c_str() + deep.size() + 1, path);
  // The figure is in megabytes, as the box text below shows: 3000 is under the 3600 needed.
  InstallSetFreeSpaceForTest(3000);
  EXPECT_EQ(InstallCheckFolder(nullptr, OS_PATH_BYTES, path), 0);
  // Put back before the next ASSERT, which could leave the test early and carry the small figure
  // into later ones.
  InstallSetFreeSpaceForTest(~uint64_t(0));
  ASSERT_EQ(s_boxes.size(), 3u);
  EXPECT_EQ(s_boxes[2], u"Needs 3600 MB, has 3000 MB.");
  struct stat st;
  EXPECT_NE(stat((m_dir + "/empty/new").c_str(), &st), 0);
  EXPECT_EQ(stat((m_dir + "/empty").c_str(), &st), 0);
}

TEST_F(InstallTest, CreatingAFolderMakesItsParentsOrSaysWhyNot) {
  std::u16string deep = TestWidePath(m_dir + "/made/new/Zentharo");
  EXPECT_EQ(InstallCreateFolder(nullptr, deep.c_str()), 1);
  struct stat st;
  EXPECT_EQ(stat((m_dir + "/made/new/Zentharo").c_str(), &st), 0);
  EXPECT_EQ(InstallCreateFolder(nullptr, deep.c_str()), 1);  // already there
  EXPECT_TRUE(s_boxes.empty());
  TestWriteFile(m_dir + "/plain", "x");
  std::u16string below = TestWidePath(m_dir + "/plain/Zentharo");
  // Making folders below a regular file fails with ENOTDIR; the box must name the full folder
  // asked for and the system's reason.
  EXPECT_EQ(InstallCreateFolder(nullptr, below.c_str()), 0);
  ASSERT_EQ(s_boxes.size(), 1u);
  EXPECT_EQ(s_boxes[0], u"No rights to install here.\n\nCreating the folder " +
                            Wide(m_dir + "/plain/Zentharo") + u": " + Wide(strerror(ENOTDIR)));
}

TEST_F(InstallTest, TheProbeFileNeverFollowsALink) {
  std::string victim = m_dir + "/victim";
  TestWriteFile(victim, "keep me");
  mkdir((m_dir + "/shared").c_str(), 0755);
  // The link sits where the check puts its probe file. Opening it in the ordinary way to write
  // would follow the link and empty the victim.
  ASSERT_EQ(symlink(victim.c_str(), (m_dir + "/shared/_temp$.dat").c_str()), 0);
  std::u16string shared = TestWidePath(m_dir + "/shared");
  wchar path[OS_PATH_BYTES];
  std::copy(shared.c_str(), shared.c_str() + shared.size() + 1, path);
  // The folder is still accepted: the planted link must not make the check fail either.
  EXPECT_EQ(InstallCheckFolder(nullptr, OS_PATH_BYTES, path), 1);
  EXPECT_EQ(TestReadFile(victim), "keep me");
}

TEST_F(InstallTest, DefaultFolders) {
  std::string product = "Zentharo Game";
  wchar folder[OS_PATH_BYTES];
  // A new installation, whatever the running program is: the player's own
  // program folder by the XDG convention; nothing is made on the way.
  for (const char* program : {"/game/Krz", "/setup/KrzSetup"}) {
    InstallSetProgramFileForTest((m_dir + program).c_str());
    InstallGetDefaultFolder(OS_PATH_BYTES, folder);
    EXPECT_EQ(std::u16string(folder),
              TestWidePath(m_home + "/.local/share/Zentharo/" + product));
  }
  struct stat st;
  // Asking for the default must not create the folder it names.
  EXPECT_NE(stat((m_home + "/.local/share/Zentharo").c_str(), &st), 0);
  // Without XDG_DATA_HOME (or with a relative one): ~/.local/share.
  setenv("XDG_DATA_HOME", (m_dir + "/xdg/").c_str(), 1);
  InstallGetDefaultFolder(OS_PATH_BYTES, folder);
  // The variable was set with a trailing slash; the result must not contain a doubled separator.
  EXPECT_EQ(std::u16string(folder), TestWidePath(m_dir + "/xdg/Zentharo/" + product));
  for (const char* value : {"", "relative/share"}) {
    setenv("XDG_DATA_HOME", value, 1);
    InstallGetDefaultFolder(OS_PATH_BYTES, folder);
    EXPECT_EQ(std::u16string(folder),
              TestWidePath(m_home + "/.local/share/Zentharo/" + product));
  }
  setenv("XDG_DATA_HOME", (m_home + "/.local/share").c_str(), 1);
  // A recorded installation wins.
  ASSERT_TRUE(Run(m_home + "/Games/" + product + "/Krz"));
  // The recorded path names the program file; the default is the folder that holds it, and it
  // takes precedence over the XDG one.
  InstallGetDefaultFolder(OS_PATH_BYTES, folder);
  EXPECT_EQ(std::u16string(folder), TestWidePath(m_home + "/Games/" + product));
  InstallSetProgramFileForTest(nullptr);
}

}  // namespace

TEST_F(InstallTest, DialogTextsComeFromTheInstallTexts) {
  COsWindow dialog(u"Install", 470, 290, false);
  // The two arrays run in parallel: window id 0, the title, gets text 3, id 101 gets text 1, and
  // so on. The folder dialog sets its texts with the same numbers.
  const unsigned ids[] = {0, 101, 102, 1, 2}, texts[] = {3, 1, 2, 6, 7};
  InstallSetDlgTexts(&dialog, 5, ids, texts);
  for (unsigned i = 0; i < 5; ++i)
    EXPECT_STREQ(dialog.GetItemText(ids[i]), kTexts[texts[i]]) << ids[i];
  // An item that was never given a text reads as an empty string, not as null.
  EXPECT_STREQ(dialog.GetItemText(103), "");
  const unsigned again[] = {8};
  InstallSetDlgTexts(&dialog, 1, &ids[3], again);  // a second set replaces the text
  EXPECT_STREQ(dialog.GetItemText(1), kTexts[8]);
  // The second call named only item 1, so the text of item 2 must be untouched.
  EXPECT_STREQ(dialog.GetItemText(2), kTexts[7]);
}
