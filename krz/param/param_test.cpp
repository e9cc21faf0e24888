/*
 * Checks the parameter store by feeding it command lines as text and reading the slots back, and
 * checks password masking on built argument arrays and in real child processes. Most parse tests
 * are tables: each row resets the store, parses its line and passes its expectations to Check. For
 * the child cases the program runs itself again with a password among its arguments, and the child
 * inspects its own process memory as the system shows it. That needs main's original argument
 * pointers, which are captured before main starts.
 */
#include "krz/param/param.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/os/exe/exe.h"
#include "base/rtl/str.h"
#include "krz/param/param_internal.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// main's argument memory as the process started, for the child cases below.
int s_mainArgc;
// Points at the original argument block, the memory that ParamMaskPassword has to overwrite for
// the change to show in /proc.
char** s_mainArgv;
// Has the signature that glibc uses for entries of .init_array, which it calls with argc, argv and
// the environment. Running before main, it sees the count before GoogleTest takes its own flags
// out of the list.
void CaptureArgs(int argc, char** argv, char**) {
  s_mainArgc = argc;
  s_mainArgv = argv;
}
// The section attribute places this pointer among the start-up functions. Nothing refers to it by
// name, so "used" is needed to keep the compiler from dropping it.
__attribute__((section(".init_array"), used)) void (*s_captureArgs)(int, char**,
                                                                     char**) = CaptureArgs;

// Widens byte by byte, which is right for ASCII only. Text with other characters needs a real
// conversion, as ResponseFiles does with TestWidePath.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One expected slot. A non-null text selects the string comparison, so u"" demands an empty string
// while null means that value counts.
struct Expect {
  unsigned id;
  uint32_t value;         // flags and numbers
  const char16_t* text;   // strings (null: check the value)
};

// A command line and the slots to look at after parsing it; slots not listed are not checked.
struct OptionCase {
  const char* line;
  std::vector<Expect> expect;
};

// Handles flags and numbers only. A string id such as 40 would reach ParamGetValue and assert, so
// rows for strings must set text.
uint32_t ReadId(unsigned id) {
  if (id < PARAM_STRING_FIRST) return ParamGetFlag(id);
  return ParamGetValue(id);
}

// Uses EXPECT, not ASSERT, so one wrong slot does not hide the others; the line and the id in the
// message tell which row failed.
void Check(const char* line, const std::vector<Expect>& expect) {
  for (const Expect& e : expect) {
    if (e.text) {
      EXPECT_EQ(std::u16string(ParamGetString(e.id)), std::u16string(e.text))
          << line << " id " << e.id;
    } else {
      EXPECT_EQ(ReadId(e.id), e.value) << line << " id " << e.id;
    }
  }
}

// The store is static and shared by the whole process, so it is cleared on both sides of each test
// to keep results independent of test order.
class Param : public testing::Test {
 protected:
  void SetUp() override { ParamReset(); }
  void TearDown() override { ParamReset(); }
};

TEST_F(Param, NothingGivenReadsAsNotGiven) {
  ParamParseText(u"");
  // The three loops cover ids 0 to 54, including those that have no option.
  for (unsigned id = 0; id < PARAM_NUM_FLAGS; ++id) EXPECT_EQ(ParamGetFlag(id), 0u);
  for (unsigned id = PARAM_STRING_FIRST; id < PARAM_STRING_FIRST + PARAM_NUM_STRINGS; ++id)
    EXPECT_EQ(ParamGetString(id)[0], 0);
  for (unsigned id = PARAM_VALUE_FIRST; id < PARAM_VALUE_FIRST + PARAM_NUM_VALUES; ++id)
    EXPECT_EQ(ParamGetValue(id), 0u);
}

TEST_F(Param, OptionsOfTheCommandLine) {
  // Several rows pin down parser rules. A minus after a flag turns it off, and the last mention
  // wins. Flag names can be chained in one argument, as in "-nosoundwindowed". Numbers may be
  // hexadecimal: 0x1E is 30. 4294967296 is one more than 32 bits hold and is held at 4294967295,
  // the value that -1 also gives.
  const OptionCase cases[] = {
      {"-NoSound", {{PARAM_FLAG_NOSOUND, 1, nullptr}}},
      {"/nosound", {{PARAM_FLAG_NOSOUND, 1, nullptr}}},
      {"-nosound -nosound-", {{PARAM_FLAG_NOSOUND, 0, nullptr}}},
      {"-nosoundwindowed", {{PARAM_FLAG_NOSOUND, 1, nullptr}, {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      // No abbreviations: an unknown name ends the parse.
      {"-nos -windowed", {{PARAM_FLAG_WINDOWED, 0, nullptr}}},
      {"-windowed -nos", {{PARAM_FLAG_WINDOWED, 1, nullptr}}},
      {"-portaldll=x", {{PARAM_STRING_PORTALDLL, 0, u"x"}, {PARAM_STRING_PORTAL, 0, u""}}},
      {"-portal=x", {{PARAM_STRING_PORTAL, 0, u"x"}, {PARAM_STRING_PORTALDLL, 0, u""}}},
      {"-fps=30", {{PARAM_VALUE_FPS, 30, nullptr}}},
      {"-fps:30", {{PARAM_VALUE_FPS, 30, nullptr}}},
      {"-fps30", {{PARAM_VALUE_FPS, 30, nullptr}}},
      {"-fps 30", {{PARAM_VALUE_FPS, 30, nullptr}}},
      {"-fps=0x1E", {{PARAM_VALUE_FPS, 30, nullptr}}},
      {"-fps=4294967296", {{PARAM_VALUE_FPS, 4294967295u, nullptr}}},
      {"-fps=-1", {{PARAM_VALUE_FPS, 4294967295u, nullptr}}},
      {"-fps=20 -fps=40", {{PARAM_VALUE_FPS, 40, nullptr}}},
      {"-character:Name", {{PARAM_STRING_CHARACTER, 0, u"Name"}}},
      // A value with blanks must be one quoted argument.
      {"-character Two Words -windowed",
       {{PARAM_STRING_CHARACTER, 0, u"Two"}, {PARAM_FLAG_WINDOWED, 0, nullptr}}},
      {"-character \"Two Words\" -windowed",
       {{PARAM_STRING_CHARACTER, 0, u"Two Words"}, {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      {"-windowed -email", {{PARAM_STRING_EMAIL, 0, u""}, {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      // Accepted without effect; the parse goes on.
      {"-dx8 -map=x -oldauth -newauth -port=1 -portaldll=x -windowed",
       {{PARAM_FLAG_WINDOWED, 1, nullptr}, {PARAM_VALUE_PORT, 1, nullptr}}},
      {"-authsrv=host:6112 -bmp -diag -dsound -exit -fqdn -lodfull -image -mce -mute -oldfov "
       "-perf -repair -resetmap -nofqdn -noshaders -noui -sndasio -sndfastbuf -sndwinmm "
       "-uninstall -update -prefresetlocal -email=a@b -password=pw",
       {{PARAM_STRING_AUTHSRV, 0, u"host:6112"}, {PARAM_FLAG_BMP, 1, nullptr},
        {PARAM_FLAG_DIAG, 1, nullptr}, {PARAM_FLAG_DSOUND, 1, nullptr},
        {PARAM_FLAG_EXIT, 1, nullptr}, {PARAM_FLAG_FQDN, 1, nullptr},
        {PARAM_FLAG_LODFULL, 1, nullptr}, {PARAM_FLAG_IMAGE, 1, nullptr},
        {PARAM_FLAG_MCE, 1, nullptr}, {PARAM_FLAG_MUTE, 1, nullptr},
        {PARAM_FLAG_OLDFOV, 1, nullptr}, {PARAM_FLAG_PERF, 1, nullptr},
        {PARAM_FLAG_REPAIR, 1, nullptr}, {PARAM_FLAG_RESETMAP, 1, nullptr},
        {PARAM_FLAG_NOFQDN, 1, nullptr}, {PARAM_FLAG_NOSHADERS, 1, nullptr},
        {PARAM_FLAG_NOUI, 1, nullptr}, {PARAM_FLAG_SNDASIO, 1, nullptr},
        {PARAM_FLAG_SNDFASTBUF, 1, nullptr}, {PARAM_FLAG_SNDWINMM, 1, nullptr},
        {PARAM_FLAG_UNINSTALL, 1, nullptr}, {PARAM_FLAG_UPDATE, 1, nullptr},
        {PARAM_FLAG_PREFRESETLOCAL, 1, nullptr}, {PARAM_STRING_EMAIL, 0, u"a@b"},
        {PARAM_STRING_PASSWORD, 0, u"pw"}}},
      // Ids without an option stay unset whatever the line says.
      {"-7 -flag14 -46=x -windowed", {{7, 0, nullptr}, {PARAM_FLAG_WINDOWED, 0, nullptr}}},
      {"-windowed -plain", {{PARAM_FLAG_WINDOWED, 1, nullptr}}},
      // A name after a flag may leave out what it shares with the flag's name.
      {"-perfassword=pw", {{PARAM_FLAG_PERF, 1, nullptr}, {PARAM_STRING_PASSWORD, 0, u"pw"}}},
      {"plain -windowed", {{PARAM_FLAG_WINDOWED, 0, nullptr}}},
  };
  for (const OptionCase& c : cases) {
    // ParamParseText leaves the slot of an option with an unreadable value untouched, so without a
    // reset a row could see the value of the row before.
    ParamReset();
    ParamParseText(Wide(c.line).c_str());
    Check(c.line, c.expect);
  }
}

// What the parser does not understand is logged, one line naming it, and
// otherwise ignored: an unknown option or a stray word ends the parse, a value
// that cannot be read leaves its option unset.
TEST_F(Param, WhatTheParserCannotReadIsLoggedOnceByName) {
  // Here logged is the complete text of the one expected message, so a change to the wording in
  // OnParseError has to be made here too.
  struct Case {
    const char* line;
    const char16_t* logged;  // the one line (null: none)
    std::vector<Expect> expect;
  } cases[] = {
      {"-windowed -frobnicate -nosound",
       u"Command line: unknown option 'frobnicate'; it and the rest of the line are ignored",
       {{PARAM_FLAG_WINDOWED, 1, nullptr}, {PARAM_FLAG_NOSOUND, 0, nullptr}}},
      {"-fps=abc -windowed", u"Command line: Argument fps invalid value: abc (the option is ignored)",
       {{PARAM_VALUE_FPS, 0, nullptr}, {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      {"-fps=12abc", u"Command line: Argument fps invalid value: 12abc (the option is ignored)",
       {{PARAM_VALUE_FPS, 0, nullptr}}},
      {"-windowed=yes -nosound", u"Command line: Argument windowed invalid value: yes (the option is ignored)",
       {{PARAM_FLAG_WINDOWED, 0, nullptr}, {PARAM_FLAG_NOSOUND, 1, nullptr}}},
      {"stray -windowed",
       u"Command line: 'stray' is no option; it and the rest of the line are ignored",
       {{PARAM_FLAG_WINDOWED, 0, nullptr}}},
      // A word after the password is not repeated.
      {"-password my secret",
       u"Command line: an argument that is no option (not repeated: it follows the password); it "
       u"and the rest of the line are ignored",
       {{PARAM_STRING_PASSWORD, 0, u"my"}}},
      {"-fps=30 -windowed", nullptr, {{PARAM_VALUE_FPS, 30, nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParamReset();
    // Created anew for each row, so that the count below covers this parse alone.
    TestLogCapture log;
    ParamParseText(Wide(c.line).c_str());
    Check(c.line, c.expect);
    const std::vector<std::u16string>& lines = log.Messages();
    if (c.logged) {
      // Stops the test when the count is wrong, because the next line reads lines[0], which an
      // empty list does not have.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], c.logged);
      EXPECT_EQ(log.Severity(c.logged), 1);
    } else {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_FALSE(ParamHelpRequested());
  }
}

// "-h", "--help" and "/?" ask for the list, which is the parser's table: every
// option once, with the kind of its value.
TEST_F(Param, HelpListsTheTableOfOptions) {
  // The forms differ in prefix and case, and one puts the request after another option. None may
  // leave a log line, as OnParseError returns before logging.
  for (const char* line : {"-h", "--help", "/?", "-windowed --HELP", "-H"}) {
    SCOPED_TRACE(line);
    ParamReset();
    TestLogCapture log;
    ParamParseText(Wide(line).c_str());
    EXPECT_TRUE(ParamHelpRequested());
    EXPECT_TRUE(log.Messages().empty());
  }
  const std::string help = ParamHelpText();
  // Each expected piece ends in a newline, so it matches a whole line end: "-bmp" must have no
  // value placeholder, and the line of portaldll cannot stand in for that of portal.
  for (const char* option : {"  -authsrv <text>\n", "  -fps <number>\n", "  -bmp\n",
                             "  -portal <text>\n", "  -portaldll <text>\n",
                             "  -prefresetlocal\n", "  -h, --help\n"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
  size_t lines = 0;
  for (char ch : help) lines += ch == '\n';
  // Gives 39 lines. A new option changes the 36 here and in the static_assert beside the table.
  EXPECT_EQ(lines, 2u + 36u + 1u);  // the heading, the table, help itself
  ParamReset();
  EXPECT_FALSE(ParamHelpRequested());
}

TEST_F(Param, OptionlessIdsStayUnsetAfterAFullLine) {
  // Names each of the 36 options once. The ids run from 0 to 54, which makes 55, so 19 have no
  // option: the 12 flags, 5 strings and 2 numbers checked below.
  ParamParseText(
      u"-authsrv=a -bmp -character=c -diag -dsound -dx8 -email=e -exit -fps=1 -fqdn -lodfull "
      u"-image -map=m -mce -mute -newauth -oldauth -oldfov -password=p -perf -port=2 -portal=p "
      u"-portaldll=d -repair -resetmap -nofqdn -noshaders -nosound -noui -sndasio -sndfastbuf "
      u"-sndwinmm -uninstall -update -windowed -prefresetlocal");
  for (unsigned id : {0u, 2u, 7u, 10u, 11u, 13u, 14u, 16u, 17u, 24u, 31u, 32u})
    EXPECT_EQ(ParamGetFlag(id), 0u) << id;
  for (unsigned id : {39u, 44u, 46u, 47u, 50u}) EXPECT_EQ(ParamGetString(id)[0], 0) << id;
  for (unsigned id : {52u, 54u}) EXPECT_EQ(ParamGetValue(id), 0u) << id;
  EXPECT_EQ(ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL), 1u);
  EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORT), 2u);
}

TEST_F(Param, LongValuesAreCutTo259) {
  // Longer than a slot, which holds 260 characters with the terminator. Both ways in are tried,
  // the parser and ParamSetString, and each must keep the first 259.
  std::u16string value(300, u'v');
  ParamParseText((u"-character=" + value).c_str());
  EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_CHARACTER)), value.substr(0, 259));
  EXPECT_TRUE(ParamSetString(PARAM_STRING_MAP, value.c_str()));
  EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_MAP)), value.substr(0, 259));
}

// An argument that begins with @ names a file whose content is parsed in its place. The -windowed
// after it shows whether the parse went on with the rest of the line.
TEST_F(Param, ResponseFiles) {
  std::string dir = TestMakeDir("param_response");
  // UTF-16 with its byte-order mark.
  std::u16string utf16 = u"\uFEFF-character=Wide -fps=45";
  // Writes the string's memory as it is, two bytes a unit, so the file has the machine's byte
  // order and the mark at its start tells the reader which.
  TestWriteFile(dir + "/utf16.txt",
                std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2));
  // Has no byte-order mark and is read as UTF-8: the bytes C3 A9 must come out as the single
  // character U+00E9.
  TestWriteFile(dir + "/utf8.txt", "-email=caf\xC3\xA9@x -mute");
  TestWriteFile(dir + "/empty.txt", "");
  struct {
    std::string line;
    std::vector<Expect> expect;
  } cases[] = {
      {"@" + dir + "/utf16.txt -windowed",
       {{PARAM_STRING_CHARACTER, 0, u"Wide"}, {PARAM_VALUE_FPS, 45, nullptr},
        {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      {"@" + dir + "/utf8.txt -windowed",
       {{PARAM_STRING_EMAIL, 0, u"caf\u00E9@x"}, {PARAM_FLAG_MUTE, 1, nullptr},
        {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      {"-mute @" + dir + "/empty.txt -windowed",
       {{PARAM_FLAG_MUTE, 1, nullptr}, {PARAM_FLAG_WINDOWED, 1, nullptr}}},
      // A folder is not a response file: the parse ends there.
      {"-mute @" + dir + " -windowed",
       {{PARAM_FLAG_MUTE, 1, nullptr}, {PARAM_FLAG_WINDOWED, 0, nullptr}}},
  };
  for (auto& c : cases) {
    ParamReset();
    // Converts the whole line, not just the file name, since the folder's path is part of it.
    std::u16string line = TestWidePath(c.line);
    ParamParseText(line.c_str());
    Check(c.line.c_str(), c.expect);
  }
}

TEST_F(Param, ParseRunsOnce) {
  ParamParseText(u"-windowed");
  ParamParse();  // parsed already: the process line is not read again
  // A second parse would have written each option's slot again, so the flag would be 0 unless the
  // test program's own line held -windowed.
  EXPECT_EQ(ParamGetFlag(PARAM_FLAG_WINDOWED), 1u);
}

// Needs no fixture: ParamMaskPassword works on the array it is given and does not touch the store.
TEST(ParamMask, PasswordBytesInArgumentsBecomeStars) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> masked;
  } cases[] = {
      {{"krz", "-password=secret", "-windowed"}, {"krz", "-password=******", "-windowed"}},
      {{"krz", "/PASSWORD:secret"}, {"krz", "/PASSWORD:******"}},
      {{"krz", "-passwordsecret"}, {"krz", "-password******"}},
      {{"krz", "-password", "secret", "secret"}, {"krz", "-password", "******", "secret"}},
      {{"krz", "-nosoundpassword=secret"}, {"krz", "-nosoundpassword=******"}},
      {{"krz", "-perfassword=secret"}, {"krz", "-perfassword=******"}},
      {{"krz", "/PerfAssword", "secret"}, {"krz", "/PerfAssword", "******"}},
      // Other arguments keep what they hold.
      {{"krz", "-character=secret", "-password=secret"},
       {"krz", "-character=secret", "-password=******"}},
  };
  for (auto& c : cases) {
    std::vector<std::vector<char>> memory;
    std::vector<char*> argv;
    // The masking writes in place, so each argument gets its own writable buffer; the + 1 takes
    // the terminator along.
    for (auto& a : c.args) memory.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
    for (auto& m : memory) argv.push_back(m.data());
    // Ends the array with null as main's argv does; the count passed below leaves it out.
    argv.push_back(nullptr);
    ParamMaskPassword(int(c.args.size()), argv.data(), "secret");
    for (size_t i = 0; i < c.args.size(); ++i) EXPECT_STREQ(argv[i], c.masked[i].c_str());
  }
}

// --- Child processes started with a password on their command line

constexpr char kChildEnv[] = "KRZ_PARAM_CHILD";

// Runs this test program with the arguments and the child filter; true when the
// child reported success on its standard output.
bool RunChild(const std::vector<std::string>& args, std::string* output) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    // Sends the child's standard output into the pipe. The descriptor survives the exec, so the
    // parent receives what the new program prints.
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    std::vector<std::string> all = {"param_test"};
    // The case's arguments go before the GoogleTest flags: "--gtest_filter" is an unknown option
    // to the parameter parser and ends the parse, so a password behind it would not be read.
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--gtest_filter=ParamChild.DISABLED_PasswordLeavesNoTrace");
    // The child test carries the DISABLED_ prefix, so the filter alone would select it without
    // running it.
    all.push_back("--gtest_also_run_disabled_tests");
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    setenv(kChildEnv, "1", 1);
    // Starts the same program again whatever its path or the current folder is. On success it does
    // not return.
    execv("/proc/self/exe", argv.data());
    // Reached only when the exec fails. _exit skips the exit handlers and buffered output that the
    // fork copied from the parent.
    _exit(127);
  }
  // The parent has to give up its own write end, or read would never report the end of the output
  // and the loop below would hang.
  close(pipeFds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof(buffer))) > 0) output->append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  // Comes after the pipe is drained; a child with more output than the pipe holds would otherwise
  // block while the parent waits for it.
  waitpid(pid, &status, 0);
  // The exit code alone is not enough: a run whose filter matches no test can also end with 0, so
  // the printed mark is required as well.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         output->find("CHILD-OK") != std::string::npos;
}

// Runs only in the children of ParamPassword (disabled in normal runs).
TEST(ParamChild, DISABLED_PasswordLeavesNoTrace) {
  // Must come before ParamParse, which stars out the password through these pointers at the end of
  // its parse.
  ParamSetProcessArgs(s_mainArgc, s_mainArgv);
  ParamParse();
  // Makes sure that the password really was read; without this, its absence from the argument
  // memory would prove nothing.
  ASSERT_EQ(std::u16string(ParamGetString(PARAM_STRING_PASSWORD)), u"secret");
  std::string cmdline;
  // The kernel serves this file from the process's live argument memory, so it shows the
  // overwritten bytes. Arguments are separated by zero bytes, hence the append with a length.
  int fd = open("/proc/self/cmdline", O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof(buffer))) > 0) cmdline.append(buffer, size_t(n));
  close(fd);
  EXPECT_EQ(cmdline.find("secret"), std::string::npos) << cmdline;
  std::u16string copy = OsGetCommandLine();
  // The counterpart of the check above: the separate copy of the command line must still hold the
  // password, since relaunches use it.
  EXPECT_NE(copy.find(u"secret"), std::u16string::npos);
  // The mark that RunChild looks for; a failed expectation above withholds it.
  if (!testing::Test::HasFailure()) printf("CHILD-OK\n");
}

TEST(ParamPassword, ChildProcessesHideThePassword) {
  // The password is tried after =, after :, directly after the name, as the next argument and
  // chained behind a flag, once with the shared letter left out.
  const std::vector<std::string> lines[] = {
      {"-password=secret"},  {"/PASSWORD:secret"},         {"-passwordsecret"},
      {"-password", "secret"}, {"-nosoundpassword=secret"}, {"-perfassword=secret"},
  };
  for (const auto& args : lines) {
    std::string output;
    // On failure the child's own output is printed too, as it names the check that failed.
    EXPECT_TRUE(RunChild(args, &output)) << args[0] << "\n" << output;
  }
}

// The ids sit just outside the ranges: 39 follows the last flag, 51 the last string and 55 the
// last number, while 38 lies just below the strings. unsigned(-1) is the largest id there is. Each
// call runs in a child process that the assertion must end with exit code 1.
TEST(ParamDeath, IdsOutOfRangeAssert) {
  EXPECT_EXIT(ParamGetFlag(39), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ParamSetFlag(unsigned(-1), 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ParamGetString(51), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ParamSetString(38, u"x"), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(ParamGetValue(55), testing::ExitedWithCode(1), "");
}

}  // namespace
