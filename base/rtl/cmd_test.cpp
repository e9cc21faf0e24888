/*
 * Tests the parser through its public calls: value forms, errors, positional order, response files
 * and misuse. CmdRun ties a fresh parser to the errors and extra tokens that its callbacks record,
 * and most tests parse a short text with it and then compare values by id. The response file tests
 * write their own files into a test directory and name them with "@".
 */
#include "base/rtl/cmd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/os/exe/exe.h"
#include "base/os/osutf.h"
#include "base/rtl/str.h"
#include "testing/testdir.h"

namespace {

// kDefs has 15 entries, which gives an id index of 30 slots. The small ids are found directly,
// while ID_FILE lies past the index too and takes the search path.
enum : uint32_t {
  ID_PORT = 1,
  ID_PORTAL,
  ID_MUTE,
  ID_SNDASIO,
  ID_SNDWINMM,
  ID_A,
  ID_B,
  ID_MAP,
  ID_FPS,
  ID_EMAIL,
  ID_SCALE,
  ID_LIGHTS,
  ID_CASE,
  ID_FILE = 100,
  ID_EXTRA = 5000,  // beyond the id index: found by search
};

// The names overlap on purpose: "port" is a prefix of "portal", and "sndasio" and "sndwinmm" share
// "snd", so both the longest match and the combined switches are exercised. The one positional
// definition makes a second plain token an extra.
const CmdDefinition kDefs[] = {
    {CMD_TYPE_UNSIGNED, u"port", ID_PORT},
    {CMD_TYPE_STRING, u"portal", ID_PORTAL},
    {CMD_TYPE_BOOL, u"mute", ID_MUTE},
    {CMD_TYPE_BOOL, u"sndasio", ID_SNDASIO},
    {CMD_TYPE_BOOL, u"sndwinmm", ID_SNDWINMM},
    {CMD_TYPE_BOOL, u"a", ID_A},
    {CMD_TYPE_BOOL, u"b", ID_B},
    {CMD_TYPE_STRING, u"map", ID_MAP},
    {CMD_TYPE_INT, u"fps", ID_FPS},
    {CMD_TYPE_STRING, u"email", ID_EMAIL},
    {CMD_TYPE_FLOAT, u"scale", ID_SCALE},
    {CMD_TYPE_BOOL | CMD_FLAG_DEFAULT_ON, u"lights", ID_LIGHTS},
    {CMD_TYPE_STRING | CMD_FLAG_CASE_SENSITIVE, u"Case", ID_CASE},
    {CMD_KIND_OPTIONAL | CMD_TYPE_STRING, nullptr, ID_FILE},
    {CMD_TYPE_INT, u"extra", ID_EXTRA},
};

struct Error {
  unsigned code;
  std::u16string message, arg1, arg2;
};

// One parser per run, since values persist between parses and would leak from case to case.
struct CmdRun {
  HCmdParser parser = CmdParserCreate(kDefs, arrsize(kDefs));
  std::vector<Error> errors;
  std::vector<std::u16string> extras;
  bool acceptExtras = false;
  ~CmdRun() { HandleClose(parser); }

  // The callbacks are plain function pointers and cannot capture, so the run's own address travels
  // as userData and is cast back inside them. The strings are copied into the run because
  // ReportError frees its message once the callback returns.
  bool Parse(const char16_t* text) {
    return CmdParse(
        parser,
        [](const wchar* token, uintptr_t user) {
          CmdRun* run = reinterpret_cast<CmdRun*>(user);
          run->extras.emplace_back(token);
          return run->acceptExtras;
        },
        [](const wchar* message, unsigned code, const wchar* a1, const wchar* a2, uintptr_t user) {
          reinterpret_cast<CmdRun*>(user)->errors.push_back({code, message, a1, a2});
        },
        text, reinterpret_cast<uintptr_t>(this));
  }
  uintptr_t Value(uint32_t id) { return CmdGetValue(parser, id); }
  std::u16string Str(uint32_t id) { return CmdGetString(parser, id); }
};

// No parse has happened here, so these are the values set by CmdParserCreate: an empty string
// rather than null, 1 for the switch that is on by default, and 0 elsewhere.
TEST(Cmd, Defaults) {
  CmdRun run;
  EXPECT_EQ(run.Value(ID_PORT), 0u);
  EXPECT_EQ(run.Str(ID_PORTAL), u"");
  EXPECT_EQ(run.Value(ID_MUTE), 0u);
  EXPECT_EQ(run.Value(ID_LIGHTS), 1u);
  EXPECT_EQ(run.Value(ID_EXTRA), 0u);
  EXPECT_FALSE(CmdIsGiven(run.parser, ID_PORT));
}

// Numbers are read with base 0, so "0x10" gives 16 and "010" gives 8. A case checks a single id,
// which is why "-a-b" and "-ab" are listed twice: in the first the minus after a switches it off,
// in the second both letters are set.
TEST(Cmd, ValueForms) {
  struct Case {
    const char16_t* text;
    uint32_t id;
    uintptr_t value;
  } cases[] = {
      {u"-port 6112", ID_PORT, 6112},  {u"-port=6112", ID_PORT, 6112},
      {u"-port:6112", ID_PORT, 6112},  {u"-port6112", ID_PORT, 6112},
      {u"/port 0x10", ID_PORT, 16},    {u"--port 010", ID_PORT, 8},
      {u"-mute", ID_MUTE, 1},          {u"-mute-", ID_MUTE, 0},
      {u"-mute+", ID_MUTE, 1},         {u"-MUTE", ID_MUTE, 1},
      {u"-lights", ID_LIGHTS, 0},      {u"-lights+", ID_LIGHTS, 1},
      {u"-sndasiowinmm", ID_SNDASIO, 1}, {u"-sndasiowinmm", ID_SNDWINMM, 1},
      {u"-a-b", ID_A, 0},              {u"-a-b", ID_B, 1},
      {u"-ab", ID_A, 1},               {u"-ab", ID_B, 1},
      {u"-fps -12", ID_FPS, uint32_t(-12)}, {u"-extra=7", ID_EXTRA, 7},
      {u"-mute=-", ID_MUTE, 0},
  };
  for (const Case& c : cases) {
    CmdRun run;
    EXPECT_TRUE(run.Parse(c.text)) << std::string(c.text, c.text + StrLen(c.text));
    EXPECT_EQ(run.Value(c.id), c.value) << std::string(c.text, c.text + StrLen(c.text));
    EXPECT_TRUE(run.errors.empty());
  }
}

// "-portal x" must not be read as "port" with the value "al", and the second "-map=" must replace
// the first. The quoted address keeps its blanks but loses its quotes.
TEST(Cmd, StringsAndPositional) {
  struct Case {
    const char16_t* text;
    uint32_t id;
    const char16_t* value;
  } cases[] = {
      {u"-portal x", ID_PORTAL, u"x"},
      {u"-MAP name", ID_MAP, u"name"},
      {u"-email \"John Smith <j@x>\"", ID_EMAIL, u"John Smith <j@x>"},
      {u"-map=a -map=b", ID_MAP, u"b"},
      {u"file.txt -mute", ID_FILE, u"file.txt"},
      {u"-Case v", ID_CASE, u"v"},
  };
  for (const Case& c : cases) {
    CmdRun run;
    EXPECT_TRUE(run.Parse(c.text));
    EXPECT_EQ(run.Str(c.id), c.value);
  }
  CmdRun run;
  EXPECT_TRUE(run.Parse(u"-scale 1.5"));
  // 1.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(CmdGetFloat(run.parser, ID_SCALE), 1.5f);
}

TEST(Cmd, Errors) {
  {
    CmdRun run;
    // An unknown name ends the parse with a single error, whose argument is the text without its
    // dash.
    EXPECT_FALSE(run.Parse(u"-zzz"));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, CMD_ERROR_ARGUMENT);
    EXPECT_EQ(run.errors[0].arg1, u"zzz");
    EXPECT_EQ(run.errors[0].message, u"Invalid argument: zzz");
  }
  {
    CmdRun run;  // case-sensitive name
    EXPECT_FALSE(run.Parse(u"-case v"));
  }
  {
    CmdRun run;  // a trailing pending option is left unset
    EXPECT_TRUE(run.Parse(u"-mute -map"));
    EXPECT_EQ(run.Str(ID_MAP), u"");
    EXPECT_FALSE(CmdIsGiven(run.parser, ID_MAP));
  }
  {
    CmdRun run;
    // A bad value is reported but does not stop the parse, so the switch after it is still set.
    EXPECT_TRUE(run.Parse(u"-fps=abc -mute"));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, CMD_ERROR_VALUE);
    EXPECT_EQ(run.errors[0].message, u"Argument fps invalid value: abc");
    EXPECT_EQ(run.Value(ID_FPS), 0u);
    EXPECT_EQ(run.Value(ID_MUTE), 1u);
  }
  {
    CmdRun run;
    EXPECT_TRUE(run.Parse(u"-port 12x"));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.Value(ID_PORT), 12u);
  }
  {
    CmdRun run;
    // "one" fills ID_FILE, the only positional definition. The callback then turns down "two",
    // which makes it an error.
    EXPECT_FALSE(run.Parse(u"one two"));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, CMD_ERROR_TOO_MANY);
    EXPECT_EQ(run.errors[0].message, u"Too many arguments: two");
  }
  {
    CmdRun run;
    // With the callback accepting, only the tokens beyond the first reach it; "one" still goes to
    // the definition.
    run.acceptExtras = true;
    EXPECT_TRUE(run.Parse(u"one two three"));
    EXPECT_EQ(run.extras, (std::vector<std::u16string>{u"two", u"three"}));
  }
}

// The optional definition stands before the required one in the table, yet the required one must
// take the first plain token.
TEST(Cmd, RequiredPositional) {
  const CmdDefinition defs[] = {
      {CMD_KIND_OPTIONAL | CMD_TYPE_STRING, nullptr, 1},
      {CMD_KIND_REQUIRED | CMD_TYPE_INT, nullptr, 2},
      {CMD_TYPE_BOOL, u"x", 3},
  };
  HCmdParser parser = CmdParserCreate(defs, 3);
  unsigned lastCode = 99;
  auto onError = [](const wchar*, unsigned code, const wchar*, const wchar*, uintptr_t user) {
    *reinterpret_cast<unsigned*>(user) = code;
  };
  // The switch is valid, but no plain token fills the required argument, so the error comes after
  // the whole text has been read.
  EXPECT_FALSE(CmdParse(parser, nullptr, onError, u"-x", uintptr_t(&lastCode)));
  EXPECT_EQ(lastCode, CMD_ERROR_TOO_FEW);
  // The same parser is used again: the positional count starts from zero with each parse, so "5"
  // goes to the required number and "name" to the optional string.
  EXPECT_TRUE(CmdParse(parser, nullptr, onError, u"5 name", uintptr_t(&lastCode)));
  EXPECT_EQ(CmdGetValue(parser, 2), 5u);  // required ones come first
  EXPECT_EQ(std::u16string(CmdGetString(parser, 1)), u"name");
  HandleClose(parser);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
// Puts the little-endian mark in front and a zero byte after each character, which is correct for
// ASCII input only.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The outer file names the inner one in its middle, so "-map m" shows that parsing resumes after a
// nested file, and "-b" shows the same for the command line. The ANSI file has no mark and has to
// be converted.
TEST(Cmd, ResponseFiles) {
  std::string dir = TestMakeDir("cmd_response");
  WriteFile(dir + "/inner.rsp", Utf16Le("-portal \"a b\"\r\n-mute"));
  WriteFile(dir + "/outer.rsp", Utf16Le("-port 7 @" + dir + "/inner.rsp -map m"));
  WriteFile(dir + "/ansi.rsp", "-map ansi -fps 3");
  {
    CmdRun run;
    EXPECT_TRUE(run.Parse(Wide("-a @" + dir + "/outer.rsp -b").c_str()));
    EXPECT_TRUE(run.errors.empty());
    EXPECT_EQ(run.Value(ID_PORT), 7u);
    EXPECT_EQ(run.Str(ID_PORTAL), u"a b");
    EXPECT_EQ(run.Value(ID_MUTE), 1u);
    EXPECT_EQ(run.Str(ID_MAP), u"m");
    EXPECT_EQ(run.Value(ID_B), 1u);
  }
  {
    CmdRun run;
    EXPECT_TRUE(run.Parse(Wide("@" + dir + "/ansi.rsp").c_str()));
    EXPECT_EQ(run.Str(ID_MAP), u"ansi");
    EXPECT_EQ(run.Value(ID_FPS), 3u);
  }
  {
    CmdRun run;
    std::u16string missing = Wide(dir + "/missing.rsp");
    EXPECT_FALSE(run.Parse((u"@" + missing).c_str()));
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, CMD_ERROR_FILE);
    EXPECT_EQ(run.errors[0].message, u"Invalid file: " + missing);
  }
}

// "x.rsp" and "y.rsp" name each other, and the way back is spelled "/./x.rsp", so comparing paths
// as text would miss the cycle. One error is expected however deep the failure lies, because the
// outer levels only pass the false on.
TEST(Cmd, ResponseFileCyclesAndDepth) {
  std::string dir = TestMakeDir("cmd_cycle");
  WriteFile(dir + "/self.rsp", Utf16Le("-mute @" + dir + "/self.rsp"));
  WriteFile(dir + "/x.rsp", Utf16Le("@" + dir + "/y.rsp"));
  WriteFile(dir + "/y.rsp", Utf16Le("@" + dir + "/./x.rsp"));
  for (const char* start : {"/self.rsp", "/x.rsp"}) {
    CmdRun run;
    EXPECT_FALSE(run.Parse(Wide("@" + dir + start).c_str())) << start;
    ASSERT_EQ(run.errors.size(), 1u);
    EXPECT_EQ(run.errors[0].code, CMD_ERROR_FILE);
  }
  // A chain deeper than the bound is refused without a cycle.
  for (unsigned i = 0; i <= CMD_MAX_RESPONSE_DEPTH; ++i)
    WriteFile(dir + "/d" + std::to_string(i) + ".rsp",
              Utf16Le("-fps " + std::to_string(i) + " @" + dir + "/d" + std::to_string(i + 1) +
                      ".rsp"));
  WriteFile(dir + "/d" + std::to_string(CMD_MAX_RESPONSE_DEPTH + 1) + ".rsp", Utf16Le("-mute"));
  CmdRun run;
  // d0 to d15 fill the 16 levels and d16 is refused, so the "-mute" in d17 is never reached.
  EXPECT_FALSE(run.Parse(Wide("@" + dir + "/d0.rsp").c_str()));
  ASSERT_EQ(run.errors.size(), 1u);
  EXPECT_EQ(run.errors[0].code, CMD_ERROR_FILE);
  EXPECT_EQ(run.Value(ID_MUTE), 0u);
}

// The literal for U+001A is split in two because a hex escape would otherwise take in the
// following "b" as another digit.
TEST(Cmd, ProcessArgumentsHoldingSeparatorsComeBackWhole) {
  // The process command line is rebuilt from the arguments; each value must
  // reach the parser as the one argument it was.
  const char* values[] = {"a b", "a\tb", "a\rb", "a\nb", "a\x1A" "b", "", " ", "\r\n", "plain"};
  for (const char* value : values) {
    // Each argument ends with its own zero byte, and the size passed on counts both, so an empty
    // value is still an argument.
    std::string args = std::string("-email") + '\0' + value + '\0';
    char joined[256];
    OsJoinArguments(args.data(), args.size(), joined, sizeof(joined));
    wchar wide[256];
    OsUtf8ToUtf16(wide, arrsize(wide), joined);
    CmdRun run;
    EXPECT_TRUE(run.Parse(wide)) << joined;
    EXPECT_TRUE(run.errors.empty()) << joined;
    std::u16string want;
    for (const char* p = value; *p; ++p) want.push_back(char16_t(*p));
    EXPECT_EQ(want, run.Str(ID_EMAIL)) << joined;
  }
}

// Three misuses that must end the process with exit code 1: an id that no definition has, a
// positional definition with a name, and a null handle.
TEST(CmdDeathTest, Misuse) {
  EXPECT_EXIT(
      {
        HCmdParser p = CmdParserCreate(kDefs, arrsize(kDefs));
        CmdGetValue(p, 4242);
      },
      testing::ExitedWithCode(1), "");
  const CmdDefinition named[] = {{CMD_KIND_REQUIRED | CMD_TYPE_INT, u"x", 1}};
  EXPECT_EXIT(CmdParserCreate(named, 1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(CmdParse(nullptr, nullptr, nullptr, u"", 0), testing::ExitedWithCode(1), "");
}

}  // namespace
