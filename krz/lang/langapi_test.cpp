/*
 * Checks the language functions against written-out expectations. The user's language is read once
 * per process, so the order test cannot switch locales in place: it runs this same binary again
 * with other variables and compares the line the child prints. The remaining tests run on whatever
 * locale the machine has, as their expectations do not depend on it.
 */
#include "krz/lang/langapi.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/services/tokentable.h"

namespace {

// Prints what a child with its own locale environment sees.
TEST(LangChild, DISABLED_Report) {
  std::string order;
  for (unsigned i = 0; i < LangGetCount(); ++i)
    order += (i ? "," : "") + std::to_string(LangGetOrdered(i));
  // The ORDER= and END marks let the parent cut this line out of the test framework's own output.
  // Language 8 is not valid, so its audio answer shows the fallback.
  printf("ORDER=%s AUDIO8=%u END\n", order.c_str(), LangSanitizeAudio(8));
}

// Runs the report in a child whose three locale variables are set as given.
std::string RunChild(const char* lcAll, const char* lcMessages, const char* lang) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // Empty values are set too, replacing what the machine's environment would otherwise pass on.
    setenv("LC_ALL", lcAll, 1);
    setenv("LC_MESSAGES", lcMessages, 1);
    setenv("LANG", lang, 1);
    char* argv[] = {const_cast<char*>("lang_test"),
                    const_cast<char*>("--gtest_filter=LangChild.DISABLED_Report"),
                    const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
    // A fork alone would inherit an order already built in the parent; the new program image
    // builds its own from the changed variables.
    execv("/proc/self/exe", argv);
    // Reached only when execv fails; the parent's exit status check then reports 127 as a failure.
    _exit(127);
  }
  // While the parent held this write end open, the read loop below would never see the end of the
  // output.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained, since a child blocked on a full pipe would never
  // exit.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  size_t at = out.find("ORDER=");
  size_t end = out.find(" END");
  // Without both marks the whole output is returned, so the failed comparison shows what the child
  // printed.
  return at == std::string::npos || end == std::string::npos ? out : out.substr(at, end - at);
}

TEST(Lang, OrderAndAudioFollowTheUserLocale) {
  struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* report;
  } cases[] = {
      {"", "", "ja_JP.UTF-8", "ORDER=8,0,1,2,3,4,5,6,7,9,10,17 AUDIO8=0"},
      {"", "", "C", "ORDER=0,1,2,3,4,5,6,7,8,9,10,17 AUDIO8=0"},
      {"", "", "es_ES.UTF-8", "ORDER=5,0,1,2,3,4,6,7,8,9,10,17 AUDIO8=5"},
      // The first non-empty variable counts.
      {"", "ko_KR.UTF-8", "ja_JP.UTF-8", "ORDER=1,0,2,3,4,5,6,7,8,9,10,17 AUDIO8=1"},
      {"ru_RU.UTF-8", "es_ES.UTF-8", "C", "ORDER=10,0,1,2,3,4,5,6,7,8,9,17 AUDIO8=0"},
  };
  for (auto& c : cases)
    EXPECT_EQ(RunChild(c.lcAll, c.lcMessages, c.lang), c.report) << c.lang;
}

TEST(Lang, ValidityAndNames) {
  EXPECT_EQ(LangGetCount(), 12u);
  struct {
    unsigned language;
    bool valid;
    uint32_t name;
    uint32_t native;
  } cases[] = {
      {0, true, 2563, 57796},    {1, true, 2564, 57797},    {5, true, 2568, 57801},
      {6, false, 2569, 57802},   {7, true, 2570, 57803},    {8, false, 57795, 57804},
      {9, false, 44179, 57805},  {10, false, 58781, 58782}, {17, false, 2572, 57806},
      {11, false, 100298, 100298}, {16, false, 100298, 100298},
      {0xFFFFFFFF, false, 100298, 100298},
  };
  for (auto& c : cases) {
    EXPECT_EQ(LangIsValid(c.language), c.valid) << c.language;
    EXPECT_EQ(LangGetNameId(c.language), c.name) << c.language;
    EXPECT_EQ(LangGetNativeNameId(c.language), c.native) << c.language;
    if (c.valid) {
      EXPECT_EQ(LangSanitizeAudio(c.language), c.language);
    }
  }
  // Every language appears once in the order.
  uint32_t seen = 0;
  for (unsigned i = 0; i < LangGetCount(); ++i) seen |= 1u << LangGetOrdered(i);
  // Bits 0 to 10 make 0x7FF and bit 17 adds 0x20000. Twelve entries setting twelve different bits
  // leave no room for a duplicate.
  EXPECT_EQ(seen, 0x207FFu);
}

TEST(Lang, FlagTokens) {
  struct {
    const char16_t* text;
    bool found;
    uint32_t value;
  } cases[] = {
      {u"langjpn", true, 0x100},        {u"LANGENGLISH", true, 0x1},
      {u"LangCHS", true, 0x80},         {u"LangCHT", true, 0x40},
      {u"LangRussian", true, 0x400},    {u"LocAmerica", true, 0x10000},
      {u"LocKorea", true, 0x20000},     {u"LocEurope", true, 0x40000},
      {u"LocCHT", true, 0x80000},       {u"LocJPN", true, 0x100000},
      {u"LocCHS", true, 0x200000},      {u"LocCHN", true, 0x400000},
      {u"LangKlingon", false, 0xFFFFFFFF},
  };
  for (auto& c : cases) {
    // Starting from 0 shows that a failed Find writes 0xFFFFFFFF itself.
    uint32_t value = 0;
    EXPECT_EQ(LangGetFlagTokens().Find(c.text, &value), c.found);
    EXPECT_EQ(value, c.value);
  }
}

TEST(LangDeath, OrderedIndexIsBounded) {
  // The last valid position is 11, so 12 is the first the assertion must stop.
  EXPECT_EXIT(LangGetOrdered(12), testing::ExitedWithCode(1), "");
}

}  // namespace
