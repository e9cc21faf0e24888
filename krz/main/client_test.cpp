// The client's start pieces: the seed words, the sound options, the
// installation check (each case in a child process run from its own program
// folder), and the program's early ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/os/osmsgbox.h"
#include "base/os/osreg.h"
#include "base/rtl/bytehash.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/sound/sound.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constprogram.h"
#include "krz/download/dnui.h"
#include "krz/main/client.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/param/param.h"
#include "testing/peers/fcfakeserver.h"
#include "testing/refusedport.h"
#include "testing/testdir.h"

extern char** environ;

namespace {

// --- the seed words

TEST(ClientSeed, WordsFromTheFileTime) {
  // lo 0x89ABCDEF, hi 0x01234567: A = ((hi << 22) | (lo >> 10)) ^ ~lo and
  // B = ~hi ^ lo, worked out by hand.
  const uint32_t a = 0x59E26AF3 ^ 0x76543210, b = 0xFEDCBA98 ^ 0x89ABCDEF;
  EXPECT_EQ(a, 0x2FB658E3u);
  const uint8_t aBytes[4] = {0xE3, 0x58, 0xB6, 0x2F};
  const uint8_t bBytes[4] = {0x77, 0x77, 0x77, 0x77};
  EXPECT_EQ(b, 0x77777777u);
  uint32_t seed0 = 0, seed1 = 0;
  ClientSeedWords(0x0123456789ABCDEFull, &seed0, &seed1);
  EXPECT_EQ(seed0, ByteHash(aBytes, 4));
  EXPECT_EQ(seed1, ByteHash(bBytes, 4));
}

// --- the sound options

TEST(ClientSound, FirstMatchWins) {
  struct Case {
    std::vector<unsigned> flags;
    uint32_t type;
    uint32_t param;  // the parameter set to 1, or 0
  } cases[] = {
      {{PARAM_FLAG_NOSOUND, PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND, PARAM_FLAG_SNDASIO}, 4, 0},
      {{PARAM_FLAG_MUTE, PARAM_FLAG_DSOUND, PARAM_FLAG_SNDWINMM}, 3, 0},
      {{PARAM_FLAG_DSOUND, PARAM_FLAG_SNDASIO}, 2, 0},
      {{PARAM_FLAG_SNDASIO, PARAM_FLAG_SNDWINMM, PARAM_FLAG_SNDFASTBUF}, 1, 0x30027BEA},
      {{PARAM_FLAG_SNDWINMM, PARAM_FLAG_SNDFASTBUF}, 1, 0x30311CD0},
      {{PARAM_FLAG_SNDFASTBUF}, 0, 0x636FFF0F},
      {{}, 0, 0},
  };
  const unsigned all[] = {PARAM_FLAG_NOSOUND, PARAM_FLAG_MUTE,    PARAM_FLAG_DSOUND,
                          PARAM_FLAG_SNDASIO, PARAM_FLAG_SNDWINMM, PARAM_FLAG_SNDFASTBUF};
  const uint32_t params[] = {0x30027BEA, 0x30311CD0, 0x636FFF0F};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case with type " << c.type);
    for (unsigned f : all) ParamSetFlag(f, 0);
    for (unsigned f : c.flags) ParamSetFlag(f, 1);
    SndSetDeviceType(0);
    for (uint32_t p : params) SndSetParam(p, 0);
    ClientApplySoundOptions();
    EXPECT_EQ(SndGetDeviceType(), c.type);
    for (uint32_t p : params) EXPECT_EQ(SndGetParam(p), p == c.param ? 1u : 0u) << std::hex << p;
  }
  for (unsigned f : all) ParamSetFlag(f, 0);
}

// --- child processes

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Runs program (with args) with extra environment entries (replacing those of
// the same name; an entry without "=" removes the variable) and a data folder of
// its own; returns the exit status and the child's standard output (and, when
// asked, its standard error). A child still running after five minutes is
// killed (status -2): a run that never ends fails its test instead of hanging
// the suite.
int RunChild(const std::string& program, const std::vector<std::string>& args,
        const std::vector<std::string>& env, std::string* output,
        const std::string& cwd = std::string(), std::string* errors = nullptr) {
  static int runs = 0;
  std::string runDir = TestMakeDir("run" + std::to_string(runs++));
  std::string outPath = runDir + "/out.txt";
  std::string errPath = runDir + "/err.txt";
  std::filesystem::create_directories(runDir + "/data");
  std::vector<std::string> all = env;
  all.push_back("KRZ_TEST_DATADIR=" + runDir + "/data");
  auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& o : all)
      if (name(entry) == name(o)) replaced = true;
    if (!replaced) envText.push_back(entry);
  }
  for (const std::string& e : all)
    if (e.find('=') != std::string::npos) envText.push_back(e);
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errors)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error) return -1;
  int status = 0;
  const bool ended = TestWaitUntil(
      [&] {
        pid_t done = waitpid(pid, &status, WNOHANG);
        return done == pid || (done < 0 && errno != EINTR);
      },
      300000);
  if (!ended) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  *output = TestReadFile(outPath);
  if (errors) *errors = TestReadFile(errPath);
  if (!ended) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// --- the installation check

// The scripted install-choice window: records what it was asked and answers
// with the choice of KRZ_TEST_CHOICE.
struct ChoiceUi : IDownloadUi {
  unsigned windows = 0;
  bool hideRun = false;
  unsigned choice = 3;
  DownloadWindow* Create(unsigned kind) override {
    ++windows;
    // The installed file disappears while the window is open.
    if (getenv("KRZ_TEST_GONE")) unlink(getenv("KRZ_TEST_REGISTERED"));
    EXPECT_EQ(kind, unsigned(DOWNLOAD_WINDOW_INSTALL_CHOICE));
    return reinterpret_cast<DownloadWindow*>(this);
  }
  void Destroy(DownloadWindow*) override {}
  void ShowPage(DownloadWindow*, unsigned, const DownloadPageArgs& args) override {
    hideRun = args.hideRun;
  }
  void SetValue(DownloadWindow*, unsigned, uint32_t) override {}
  void SetText(DownloadWindow*, unsigned, const char*) override {}
  void Redraw(DownloadWindow*) override {}
  bool Pump(DownloadWindow*, bool, unsigned* command) override {
    if (choice == 3) return false;
    *command = choice + 1;
    return true;
  }
};

std::string s_patchTarget;
bool s_admin = true;
std::string s_messageBox;

bool RecordAdmin() { return s_admin; }
bool RecordPatch(const void*, unsigned, const wchar* target, bool) {
  char text[1024];
  StrToUtf8(text, target, sizeof(text));
  s_patchTarget = text;
  return true;
}
int RecordMessageBox(void*, HWindow, const wchar* text, const wchar*, uint32_t) {
  char utf8[512];
  StrToUtf8(utf8, text, sizeof(utf8));
  s_messageBox = utf8;
  return 1;
}

void RegisterInstalledPath(const char* path) {
  std::u16string key = std::u16string(u"Software\\Zentharo\\") + ProductGetName();
  RegKey k = RegKeyCreate(REG_HKEY_CURRENT_USER, key.c_str(), REG_ACCESS_ALL);
  ASSERT_TRUE(k);
  ASSERT_TRUE(RegWriteString(k, u"Path", TestWidePath(path).c_str()));
  RegKeyClose(k);
}

// The child: registers KRZ_TEST_REGISTERED as the installed path, as the
// installer would, and copies the user store into the data folder
// KRZ_TEST_STORE (its own data folder goes when it ends).
TEST(TestHelper, DISABLED_Register) {
  const char* registered = getenv("KRZ_TEST_REGISTERED");
  const char* store = getenv("KRZ_TEST_STORE");
  ASSERT_TRUE(registered && store);
  RegisterInstalledPath(registered);
  std::filesystem::create_directories(store);
  std::filesystem::copy(TestDataDir() + "/registry", std::string(store) + "/registry",
                        std::filesystem::copy_options::recursive);
}

// The child: registers KRZ_TEST_REGISTERED (if set) as the installed path,
// runs the check and prints what happened.
TEST(TestHelper, DISABLED_InstallCheck) {
  ClientSetInstallTexts();
  if (const char* registered = getenv("KRZ_TEST_REGISTERED")) RegisterInstalledPath(registered);
  ChoiceUi ui;
  if (const char* choice = getenv("KRZ_TEST_CHOICE")) ui.choice = unsigned(atoi(choice));
  s_admin = !getenv("KRZ_TEST_NO_ADMIN");
  if (getenv("KRZ_TEST_UNINSTALL")) ParamSetFlag(PARAM_FLAG_UNINSTALL, 1);
  DownloadSetUi(&ui);
  ClientInstallSeam seam = {RecordAdmin, RecordPatch};
  ClientSetInstallSeam(&seam);
  OsMessageBoxSetTestHook(RecordMessageBox, nullptr);
  bool result = ClientCheckInstall();
  std::string stillRegistered = "0";
  {
    std::u16string key = std::u16string(u"Software\\Zentharo\\") + ProductGetName();
    RegKey k = RegKeyOpen(REG_HKEY_CURRENT_USER, key.c_str(), REG_ACCESS_READ);
    if (k) {
      wchar value[8];
      RegReadString(k, u"Path", 8, value);
      if (value[0]) stillRegistered = "1";
      RegKeyClose(k);
    }
  }
  printf("result=%d installed=%d windows=%u hideRun=%d patch=%s box=%s registered=%s\n",
         int(result), int(ClientIsInstalledCopy()), ui.windows, int(ui.hideRun),
         s_patchTarget.c_str(), s_messageBox.c_str(), stillRegistered.c_str());
  fflush(stdout);
  DownloadSetUi(nullptr);
}

TEST(ClientInstallCheck, Table) {
  std::string self = SelfPath();
  struct Case {
    const char* name;
    const char* programName;    // the copy's file name
    const char* registered;     // "self", "link", "other", "gone" or null
    bool datBeside;
    bool uninstall;
    int choice;                 // -1: none scripted
    bool noAdmin;
    const char* want;           // the start of the child's line
  } cases[] = {
      {"no path", "Krz", nullptr, false, false, -1, false, "result=1 installed=0 windows=0"},
      {"the installed copy", "Krz", "self", false, false, -1, false,
       "result=1 installed=1 windows=0"},
      {"through a symlink", "Krz", "link", false, false, -1, false,
       "result=1 installed=1 windows=0"},
      {"archive beside", "Krz", "other", true, false, -1, false, "result=1 installed=1 windows=0"},
      {"archive beside, uninstall", "Krz", "other", true, true, 3, false,
       "result=0 installed=0 windows=1 hideRun=1"},
      {"a download being installed", "Krz.tmp", "other", false, false, -1, false,
       "result=1 installed=0 windows=0"},
      {"run the installed copy", "Krz", "other", false, false, 0, false,
       "result=0 installed=0 windows=1 hideRun=0 patch=<other>"},
      {"run, but the installed file is gone", "Krz", "gone", false, false, 0, false,
       "result=1 installed=0 windows=1 hideRun=0 patch= "},
      {"reinstall", "Krz", "other", false, false, 1, false, "result=1 installed=0 windows=1"},
      {"uninstall", "Krz", "other", false, false, 2, false,
       "result=0 installed=0 windows=1 hideRun=0 patch= box=Uninstall Successful registered=0"},
      {"window closed", "Krz", "other", false, false, 3, false, "result=0 installed=0 windows=1"},
      {"rights refused", "Krz", "other", false, false, 0, true, "result=0 installed=0 windows=0"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = TestMakeDir("install" + std::to_string(index++));
    std::string program = dir + "/" + c.programName;
    std::filesystem::copy_file(self, program);
    chmod(program.c_str(), 0700);
    std::string other = TestMakeDir("installed" + std::to_string(index)) + "/Krz";
    TestWriteFile(other, "installed program");
    std::vector<std::string> env;
    if (c.registered) {
      std::string registered = program;
      if (!strcmp(c.registered, "link")) {
        registered = dir + "/link-to-Krz";
        symlink(program.c_str(), registered.c_str());
      } else if (!strcmp(c.registered, "other")) {
        registered = other;
      } else if (!strcmp(c.registered, "gone")) {
        registered = other;
        env.push_back("KRZ_TEST_GONE=1");
      }
      env.push_back("KRZ_TEST_REGISTERED=" + registered);
    }
    if (c.datBeside) TestWriteFile(dir + "/Krz.dat", "");
    if (c.uninstall) env.push_back("KRZ_TEST_UNINSTALL=1");
    if (c.choice >= 0) env.push_back("KRZ_TEST_CHOICE=" + std::to_string(c.choice));
    if (c.noAdmin) env.push_back("KRZ_TEST_NO_ADMIN=1");
    std::string out;
    int status = RunChild(program,
                     {"--gtest_also_run_disabled_tests", "--gtest_filter=TestHelper.DISABLED_InstallCheck"},
                     env, &out);
    EXPECT_EQ(status, 0) << out;
    std::string want = c.want;
    size_t mark = want.find("<other>");
    if (mark != std::string::npos) {
      char wide[1024];
      StrToUtf8(wide, TestWidePath(other).c_str(), sizeof(wide));
      want.replace(mark, 7, wide);
    }
    EXPECT_NE(out.find(want), std::string::npos) << out;
  }
}

// --- the program

// How a run of the program finds the screen: SDL's offscreen driver named in
// its environment, or no display at all (nothing names a driver; the window
// layer picks the offscreen one itself).
enum class Screen { OFFSCREEN, NONE };

// A program folder holding a copy of Krz (the settings loader reads the
// executable's folder), with its own data folder, runtime folder and home.
struct ProgramRun {
  Screen screen = Screen::OFFSCREEN;
  std::string root, program, data;
  explicit ProgramRun(const std::string& name, const std::string& settings) {
    root = TestMakeDir(name);
    std::filesystem::create_directories(root + "/prog");
    std::filesystem::create_directories(root + "/rt");
    chmod((root + "/rt").c_str(), 0700);
    program = root + "/prog/Krz";
    std::filesystem::copy_file(KRZ_PROGRAM, program);
    chmod(program.c_str(), 0700);
    // The machine's registry store moves below this folder too.
    if (!settings.empty())
      TestWriteFile(root + "/prog/Krz.ini",
                    settings + "[Install]\nInstallRoot = " + root + "/sys\n");
    data = root + "/xdg/Zentharo";
  }
  std::vector<std::string> Env() const {
    std::vector<std::string> env = {"XDG_DATA_HOME=" + root + "/xdg",
                                    "XDG_RUNTIME_DIR=" + root + "/rt",
                                    "XDG_CONFIG_HOME=" + root + "/config", "HOME=" + root};
    if (screen == Screen::OFFSCREEN)
      env.insert(env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen"});
    else
      env.insert(env.end(), {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    return env;
  }
  int Run(const std::vector<std::string>& args, std::string* out, std::string* errors = nullptr) {
    return RunChild(program, args, Env(), out, root + "/prog", errors);
  }
  // Makes this copy the registered installed program, in the user store of its
  // data folder (written by a child of this test program with the same
  // environment).
  void Register() {
    std::vector<std::string> env = Env();
    env.push_back("KRZ_TEST_STORE=" + data);
    env.push_back("KRZ_TEST_REGISTERED=" + program);
    std::string out;
    EXPECT_EQ(RunChild(SelfPath(),
                       {"--gtest_also_run_disabled_tests",
                        "--gtest_filter=TestHelper.DISABLED_Register"},
                       env, &out),
              0)
        << out;
  }
};

// Every host of the diagnostic, the file server and the authentication server
// on this machine, and harmless commands.
const char kLocalSettings[] =
    "[Diag]\nAddressService = 127.0.0.1:1\nDiagHost = 127.0.0.1:1\nFileServer = 127.0.0.1:1\n"
    "AuthServer = 127.0.0.1:1\nLoginGateway = 127.0.0.1:1\nEchoHost = 127.0.0.1\n"
    "AdaptersCommand = true\nConnectionsCommand = true\nRouteTraceCommand = true\n"
    "GraphicsCommand = true\n[FileServer]\nHost = 127.0.0.1:1\n";

TEST(KrzProgram, ExitLeavesNoDataFolderAndNoArchive) {
  ProgramRun run("exit", kLocalSettings);
  std::string out;
  EXPECT_EQ(run.Run({"-exit"}, &out), 0) << out;
  EXPECT_FALSE(std::filesystem::exists(run.root + "/xdg")) << out;
  EXPECT_FALSE(std::filesystem::exists(run.root + "/prog/Krz.dat"));
}

TEST(KrzProgram, ExitWithoutSettingsFile) {
  ProgramRun run("exit-no-ini", "");
  std::string out;
  EXPECT_EQ(run.Run({"-exit"}, &out), 0) << out;
  EXPECT_FALSE(std::filesystem::exists(run.root + "/xdg"));
}

TEST(KrzProgram, DiagWritesItsLogAndOpensNoArchive) {
  ProgramRun run("diag", kLocalSettings);
  std::string out;
  EXPECT_EQ(run.Run({"-diag"}, &out), 0) << out;
  std::string log = TestReadFile(run.data + "/NetworkDiag.log");
  EXPECT_NE(log.find("Host: 127.0.0.1:1"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(run.root + "/prog/Krz.dat"));
}

// The last line a run wrote on standard error, without its time stamp; the
// stamp of every line is checked on the way.
std::string LastLine(const std::string& errors) {
  std::string last;
  size_t at = 0;
  while (at < errors.size()) {
    size_t end = errors.find('\n', at);
    if (end == std::string::npos) end = errors.size();
    std::string line = errors.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    // "HH:MM:SS.mmm [n] text"; SDL and the sanitizers may write lines of their own.
    if (line.size() > 17 && line[2] == ':' && line[5] == ':' && line[8] == '.' &&
        line[12] == ' ' && line[13] == '[' && line[15] == ']')
      last = line.substr(17);
  }
  return last;
}

std::string WithFileServer(unsigned port) {
  std::string settings = kLocalSettings;
  const std::string hostLine = "[FileServer]\nHost = 127.0.0.1:1";
  settings.replace(settings.find(hostLine), hostLine.size(),
                   "[FileServer]\nHost = 127.0.0.1:" + std::to_string(port));
  return settings;
}

// No file server answers (nothing listens on its port): the start shows its
// "Unable To Connect" page, which nobody can press without a display, and the
// program ends by itself with nothing downloaded, a non-zero code and a last
// line on standard error saying why.
TEST(KrzProgram, AFileServerThatRefusesEndsTheProgram) {
  ProgramRun run("refused", WithFileServer(TestRefusedPort()));
  run.Register();
  std::string out, errors;
  ASSERT_EQ(run.Run({}, &out, &errors), 1) << errors;
  EXPECT_EQ(LastLine(errors), "The start failed: Unable To Connect: no file server answered")
      << errors;
  EXPECT_NE(errors.find("] Download: Unable To Connect (no file server answered)"),
            std::string::npos)
      << errors;
  unsigned error = 0;
  HArchive archive =
      FileArchiveOpen(TestWidePath(run.root + "/prog/Krz.dat").c_str(), FILE_OPEN_READ, &error);
  ASSERT_NE(archive, nullptr) << "the start reached the download: " << error;
  unsigned count = 0;
  const uint32_t* ids = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
  ASSERT_GT(count, 0u);
  EXPECT_FALSE(FileArchiveHasFile(archive, ids[0], 0));
  HandleClose(archive);
}

// A file server that accepts the connection and never answers: after the
// silence limit (30 s) the start fails as a refusal does.
TEST(KrzProgram, AFileServerThatAcceptsAndStaysSilentEndsTheProgram) {
  SilentFileServer silent;
  ProgramRun run("silent", WithFileServer(silent.Port()));
  run.Register();
  std::string out, errors;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run.Run({}, &out, &errors), 1) << errors;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  EXPECT_GE(silent.Accepted(), 1u);
  EXPECT_LT(seconds, 90) << "30 s of silence and the tries of the one server";
  EXPECT_NE(errors.find(": no answer within 30 s of connecting; dropped"), std::string::npos)
      << errors;
  EXPECT_EQ(LastLine(errors), "The start failed: Unable To Connect: no file server answered")
      << errors;
}

// A file server with nothing to serve (no dependency list, no files): the
// core content cannot be had and the start fails at its first content file.
TEST(KrzProgram, AFileServerWithNoContentEndsTheProgram) {
  FakeFileServer empty;
  empty.SetInfo(ConstManifestGetProgramFileId(), 0);
  ProgramRun run("nocontent", WithFileServer(empty.Port()));
  run.Register();
  std::string out, errors;
  ASSERT_EQ(run.Run({}, &out, &errors), 1) << errors;
  EXPECT_NE(errors.find("The file server named no dependency list; going on without one"),
            std::string::npos)
      << errors;
  EXPECT_EQ(LastLine(errors),
            "The start failed: content file 13290 (the composite data) is missing or damaged")
      << errors;
}

// The command line: an option the parser does not know is said on standard
// error (and the rest ignored); -h and --help list the options and end with 0
// before anything else happens.
TEST(KrzProgram, UnknownOptionsAreSaidAndHelpListsTheOptions) {
  ProgramRun run("options", kLocalSettings);
  std::string out, errors;
  EXPECT_EQ(run.Run({"-exit", "-frobnicate"}, &out, &errors), 0) << errors;
  EXPECT_NE(errors.find("] Command line: unknown option 'frobnicate'; it and the rest of the line "
                        "are ignored"),
            std::string::npos)
      << errors;
  for (const char* help : {"--help", "-h"}) {
    SCOPED_TRACE(help);
    EXPECT_EQ(run.Run({help}, &out, &errors), 0) << errors;
    EXPECT_NE(out.find("  -authsrv <text>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  -fps <number>\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  -windowed\n"), std::string::npos) << out;
    EXPECT_EQ(errors.find("unknown option"), std::string::npos) << errors;
    EXPECT_FALSE(std::filesystem::exists(run.root + "/xdg")) << "nothing else ran";
  }
}

// A second copy: the first (here this test, holding the single-instance lock of
// the run's folders with its window marked shown) is asked to the front, and
// the second ends at once with 0, its last line naming the data folder.
int g_raised = 0;
std::mutex g_raisedLock;
void CountRaise() {
  std::lock_guard<std::mutex> lock(g_raisedLock);
  ++g_raised;
}

TEST(KrzProgram, ASecondCopyAsksTheFirstToTheFrontAndEnds) {
  ProgramRun run("second", WithFileServer(TestRefusedPort()));
  run.Register();
  const char* before = getenv("XDG_RUNTIME_DIR");
  const std::string saved = before ? before : "";
  setenv("XDG_RUNTIME_DIR", (run.root + "/rt").c_str(), 1);
  OsSingleInstanceSetRaiseProc(CountRaise);
  bool timedOut = true;
  ASSERT_EQ(OsCheckSingleInstance(u"Kestrune", &timedOut), 0u);
  OsSingleInstanceSetShown(true);
  if (before)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  std::string out, errors;
  EXPECT_EQ(run.Run({}, &out, &errors), 0) << errors;
  EXPECT_EQ(LastLine(errors), "The program ends: another copy of the program is running with the "
                              "data folder " + run.data +
                              " (its window was asked to the front); this copy ends")
      << errors;
  EXPECT_TRUE(TestWaitUntil([] {
    std::lock_guard<std::mutex> lock(g_raisedLock);
    return g_raised == 1;
  }));
  EXPECT_FALSE(std::filesystem::exists(run.root + "/prog/Krz.dat")) << "no archive was opened";
  OsSingleInstanceSetRaiseProc(nullptr);
}

// A file the start stores and the base id that names it (0: none needed).
struct StoredFile {
  uint32_t id, base;
};

// The loopback servers of a whole start: a file server holding the core
// manifest's files (file id = base id + kVersion) and their list, with this
// build as the current program, and an authentication server. The connection
// layer's first connect goes to 127.0.0.1, so no name is looked up.
struct CoreServers {
  static constexpr uint32_t kVersion = 0x01000000;
  static constexpr uint32_t kList = 0x00F00001;
  static constexpr uint32_t kComposite = COMPOSITE_DATA_FILE_ID + kVersion;
  const uint32_t* ids = nullptr;
  unsigned count = 0;
  FakeFileServer files;
  FakeAuthServer auth;

  CoreServers() {
    ids = ConstManifestGetBaseIds(CONST_MANIFEST_CORE, &count);
    std::vector<uint8_t> list(4, 0);
    auto push = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) list.push_back(uint8_t(v >> (8 * i)));
    };
    for (unsigned i = 0; i < count; ++i) {
      // The start loads the composite data file after the download. This one
      // does not parse (one race and no lists): the start refuses it, deletes
      // it and quits there. A file that parses would take the start on to the
      // game window, which nothing ends in a child run.
      if (ids[i] == COMPOSITE_DATA_FILE_ID)
        files.SetFile(kComposite, {1});
      else
        files.SetFile(ids[i] + kVersion, {uint8_t(i), uint8_t(i >> 8), 'k'});
      push(ids[i] + kVersion);
      push(ids[i]);
      push(0);
    }
    files.SetFile(kList, list);
    files.SetInfo(ConstManifestGetProgramFileId(), kList);
  }
  // Every file the start keeps, with the base id naming it: the list (whose
  // stream alone counts, base 0) and the core files but the refused
  // composite data file.
  std::vector<StoredFile> Stored() const {
    std::vector<StoredFile> all = {{kList, 0}};
    for (unsigned i = 0; i < count; ++i)
      if (ids[i] != COMPOSITE_DATA_FILE_ID) all.push_back({ids[i] + kVersion, ids[i]});
    return all;
  }
  std::string Settings() const {
    std::string settings = kLocalSettings;
    const std::string hostLine = "[FileServer]\nHost = 127.0.0.1:1";
    settings.replace(settings.find(hostLine), hostLine.size(),
                     "[FileServer]\nHost = 127.0.0.1:" + std::to_string(files.Port()));
    return settings;
  }
  std::vector<std::string> Args() const {
    return {"-authsrv", "127.0.0.1:" + std::to_string(auth.Port())};
  }
};

// Where a start against the core servers ends (see the main road below): the
// composite data file is not among the core files, so the start fails there,
// saying so.
void ExpectCompositeEnd(int status, const std::string& errors) {
  EXPECT_EQ(status, 1) << errors;
  EXPECT_EQ(LastLine(errors),
            "The start failed: content file 13290 (the composite data) is missing or damaged")
      << errors;
}

// Which of the files are in the archive at path as the file client counts
// them: the stream, named by its base id and by no newer version (opened for
// reading only; a damaged archive is repaired in memory, as a writable open
// would repair it). None when it holds no archive that can be repaired.
std::set<uint32_t> FilesIn(const std::string& path, const std::vector<StoredFile>& files) {
  std::set<uint32_t> in;
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(TestWidePath(path).c_str(), FILE_OPEN_READ, &error);
  if (!archive) return in;
  for (const StoredFile& f : files) {
    uint32_t lo = 0, hi = 0;
    if (FileArchiveHasFile(archive, f.id, 0) &&
        (!f.base || (FileArchiveGetLinkRange(archive, f.id, &lo, &hi) && lo == f.base &&
                     hi == f.id)))
      in.insert(f.id);
  }
  HandleClose(archive);
  return in;
}

// The main road: an installed copy runs through the start, the download splash
// and the start-time download of the core manifest from a loopback file server
// to the composite step, whose quit finds the splash open; a second run finds
// everything in its archive but the composite data file, which it fetches
// again. The run ends there because the served composite data file does not
// parse (CoreServers), so CompositeInitialize deletes it and fails. It does
// not reach UiCreateDevice: with a file that parses the start would open the
// game window and run until a player closes it, which nothing in a child run
// does. ui_first_screen_pixel_test starts the UI from a replayed session
// instead.
TEST(KrzProgram, MainRoadFillsTheArchiveAndASecondRunIsServedLocally) {
  CoreServers servers;
  ASSERT_GT(servers.count, 0u);
  ProgramRun run("road", servers.Settings());
  run.Register();

  std::string out, errors;
  ExpectCompositeEnd(run.Run(servers.Args(), &out, &errors), errors);
  const size_t asked = servers.files.Requests().size();
  EXPECT_GT(asked, 0u);
  const std::vector<StoredFile> stored = servers.Stored();
  EXPECT_EQ(FilesIn(run.root + "/prog/Krz.dat", stored).size(), stored.size());
  // Where the run ended: the composite data file was fetched, refused and
  // deleted.
  const auto requests = servers.files.Requests();
  EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                          [](const auto& r) { return r.first == CoreServers::kComposite; }),
            1);
  EXPECT_EQ(FilesIn(run.root + "/prog/Krz.dat", {{CoreServers::kComposite, COMPOSITE_DATA_FILE_ID}})
                .size(),
            0u);

  // The second run asks only for the composite data file again.
  ExpectCompositeEnd(run.Run(servers.Args(), &out, &errors), errors);
  ASSERT_EQ(servers.files.Requests().size(), asked + 1);
  EXPECT_EQ(servers.files.Requests().back().first, CoreServers::kComposite);
  EXPECT_FALSE(std::filesystem::exists(run.root + "/xdg/Zentharo/Krz.dat"));
}

// What a power cut or a full disk leaves: random bytes over 32 blocks of
// stored streams a quarter into the file and over the table the header names,
// then the file cut short halfway through that table. Older tables and the
// other streams are still there for a repair to find.
std::string TornArchive(const std::string& image) {
  EXPECT_GE(image.size(), 16384u);
  uint64_t tableOffset = 0;
  uint32_t tableBytes = 0;
  for (int i = 7; i >= 0; --i) tableOffset = tableOffset << 8 | uint8_t(image[16 + i]);
  for (int i = 3; i >= 0; --i) tableBytes = tableBytes << 8 | uint8_t(image[24 + i]);
  EXPECT_GT(tableBytes, 0u);
  EXPECT_LE(tableOffset + tableBytes, image.size());
  std::string damaged = image;
  std::mt19937 random(152);
  auto scramble = [&](uint64_t from, uint64_t to) {
    for (uint64_t at = from; at < to && at < damaged.size(); ++at) damaged[at] = char(random());
  };
  scramble(image.size() / 4, image.size() / 4 + 16384);
  scramble(tableOffset, tableOffset + tableBytes);
  damaged.resize(tableOffset + tableBytes / 2);
  return damaged;
}

// A damaged archive on the main road: the start repairs it behind its repair
// window, keeps every file whose checks still pass and whose names survived
// (all are lost when no intact table is left and the archive starts again
// empty), fetches only the others (and the composite data file it refuses),
// and runs on to the composite step (see the main road) without a crash
// report. Each damage once on SDL's offscreen
// driver and once with no display at all.
TEST(KrzProgram, ADamagedArchiveIsRepairedAndOnlyWhatItLostIsFetchedAgain) {
  CoreServers servers;
  ASSERT_GT(servers.count, 0u);
  const std::vector<StoredFile> stored = servers.Stored();
  ProgramRun run("damaged", servers.Settings());
  run.Register();
  const std::string archive = run.root + "/prog/Krz.dat";
  std::string out, errors;
  ExpectCompositeEnd(run.Run(servers.Args(), &out, &errors), errors);
  const std::string filled = TestReadFile(archive);

  struct Damage {
    const char* name;
    std::string image;
    bool keepsSome;  // may keep files whose checks still pass
  } damages[] = {
      {"torn table and streams, cut short", TornArchive(filled), true},
      {"cut to its first 500 bytes", filled.substr(0, 500), false},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    // What a repair keeps, worked out by the archive layer on a copy.
    TestWriteFile(run.root + "/copy.dat", d.image);
    const std::set<uint32_t> kept = FilesIn(run.root + "/copy.dat", stored);
    // An older table a repair finds may still hold the composite data file the
    // first run refused (it is refused again without a fetch).
    const bool keptComposite =
        !FilesIn(run.root + "/copy.dat", {{CoreServers::kComposite, COMPOSITE_DATA_FILE_ID}}).empty();
    std::set<uint32_t> lost;
    for (const StoredFile& f : stored)
      if (!kept.count(f.id)) lost.insert(f.id);
    // The damage left something to fetch. Whether a torn archive still holds an
    // older intact table depends on when the first run committed; when it does
    // not, the repair starts afresh like the cut-short one. A cut to 500 bytes
    // never keeps anything.
    if (!d.keepsSome) {
      ASSERT_TRUE(kept.empty());
    }
    ASSERT_FALSE(lost.empty());

    for (Screen screen : {Screen::OFFSCREEN, Screen::NONE}) {
      SCOPED_TRACE(screen == Screen::OFFSCREEN ? "offscreen driver" : "no display");
      run.screen = screen;
      TestWriteFile(archive, d.image);
      const size_t before = servers.files.Requests().size();
      ExpectCompositeEnd(run.Run(servers.Args(), &out, &errors), errors);
      EXPECT_FALSE(std::filesystem::exists(run.data + "/Crash.dmp"));
      EXPECT_EQ(TestReadFile(run.data + "/Zentharo.log").find("Crash"), std::string::npos)
          << TestReadFile(run.data + "/Zentharo.log");
      std::set<uint32_t> fetched;
      const auto requests = servers.files.Requests();
      for (size_t i = before; i < requests.size(); ++i) fetched.insert(requests[i].first);
      // What it lost, and the composite data file the start refuses each run
      // unless the repair kept it.
      std::set<uint32_t> expected = lost;
      if (!keptComposite) expected.insert(CoreServers::kComposite);
      EXPECT_EQ(fetched, expected);
      EXPECT_EQ(FilesIn(archive, stored).size(), stored.size());
      std::filesystem::remove(run.data + "/Crash.dmp");
      std::filesystem::remove(run.data + "/Zentharo.log");
    }
  }
}

}  // namespace
