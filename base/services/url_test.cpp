/*
 * Checks address building, encoding, host names and the opener against a small test profile laid
 * over the defaults. The settings are process-wide, so the fixture resets them around each of its
 * tests. The opener tests replace the desktop's program with a shell script that records its
 * argument count and first argument, then wait for UrlOpenersRunning to reach zero before reading
 * the record. Misuse is tested last, by expecting the process to exit.
 */
#include "base/services/url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Parses the text with a byte order mark in front. The caller owns the returned profile and closes
// it; that can follow UrlApplySettings directly, because the values are copied into strings.
HProfile Settings(const std::u16string& text) {
  HProfile p = ProfileCreate();
  std::u16string t = u"\uFEFF" + text;
  ProfileParseText(p, t.data(), unsigned(t.size()));
  return p;
}

class Url : public testing::Test {
 protected:
  void SetUp() override {
    // Reset first, because keys absent from the profile below would otherwise keep values left by
    // earlier code.
    UrlResetSettings();
    // Only some ids are overridden, so the cases can check both sources: id 21 gets "777" from
    // here, while id 40 still shows its compiled-in "40".
    HProfile p = Settings(
        u"[Web]\nProductSite=https://p.test\nAccountSite=https://a.test\n"
        u"SupportSite=https://s.test\nWikiSite=https://w.test\nUrl3=Page_3\n"
        u"Url21=777\nUrl10=http://fixed.test/x\nPassword2=https://s.test/fr-pw\n"
        u"DnsBaseOwn=own.test\nDnsBasePlatform=plat.test\n");
    UrlApplySettings(p);
    HandleClose(p);
    UrlSetLanguage(0);
  }
  void TearDown() override {
    // Also drops the Opener path that some tests set to a script of their own.
    UrlResetSettings();
    UrlSetLanguage(0);
  }
  static std::string Get(unsigned id, const char* page = "") {
    char buf[256];
    UrlGetPage(id, page, sizeof(buf), buf);
    return buf;
  }
};

TEST_F(Url, SitesAreReadBack) {
  struct {
    unsigned kind;
    const char* expect;
  } cases[] = {
      {URL_KIND_PRODUCT, "https://p.test"}, {URL_KIND_ACCOUNT, "https://a.test"},
      {URL_KIND_SUPPORT, "https://s.test"}, {URL_KIND_WIKI, "https://w.test"},
      {URL_KIND_NEWS, ""},
  };
  for (auto& c : cases) {
    char buf[64];
    UrlGetSite(c.kind, sizeof(buf), buf);
    EXPECT_STREQ(buf, c.expect) << c.kind;
  }
  // Eight bytes hold seven characters and the terminator, so the site is cut to "https:/".
  char small[8];
  UrlGetSite(URL_KIND_PRODUCT, sizeof(small), small);
  EXPECT_STREQ(small, "https:/");
}

// The rows cover the branches of UrlGetPage: English support pages use "en-us", a page name beats
// the configured wiki page, and id 18 follows the language. Languages 11 and -1 lie just outside
// the range and fall back to English.
TEST_F(Url, AddressesByKind) {
  struct Case {
    int language;
    unsigned id;
    const char* page;
    const char* expect;
  } cases[] = {
      {0, 4, "", "https://p.test/en"},
      {3, 4, "", "https://p.test/de"},
      {0, 11, "", "https://a.test/account"},
      {2, 21, "", "https://p.test/news/default.php?id=777&lang=fr"},
      {0, 40, "", "https://p.test/news/default.php?id=40&lang=en"},
      {0, 10, "", "http://fixed.test/x"},
      {0, 1, "", "https://s.test/hc/en-us/articles/100001"},
      {8, 1, "", "https://s.test/hc/jpn/articles/100001"},
      {0, 3, "", "https://w.test/wiki/Page_3"},
      {0, 3, "Other", "https://w.test/wiki/Other"},
      {0, 20, "", "https://w.test/wiki/Main_Page"},
      {0, 5, "", "https://w.test/wiki/Skills"},
      {2, 18, "", "https://s.test/fr-pw"},
      {0, 18, "", "https://support.zentharo.example/password"},
      {11, 4, "", "https://p.test/en"},
      {-1, 4, "", "https://p.test/en"},
  };
  for (const Case& c : cases) {
    UrlSetLanguage(c.language);
    EXPECT_EQ(Get(c.id, c.page), c.expect) << c.id << " " << c.language;
  }
  // Twelve bytes leave room for eleven characters, and the return value counts what was written,
  // not the full length.
  char small[12];
  EXPECT_EQ(UrlGet(4, sizeof(small), small), 11u);
  EXPECT_STREQ(small, "https://p.t");
}

// The small sizes probe the cut: "a/b" in 4 bytes stops before the escape, "abc" in 3 bytes keeps
// two letters, and one byte holds just the terminator. The two-byte row is UTF-8 for e with an
// acute accent, each byte escaped separately.
TEST_F(Url, EncodeAndSearch) {
  struct Case {
    const char* text;
    unsigned chars;
    const char* expect;
  } cases[] = {
      {"a b+c", 64, "a+b%2Bc"}, {"\xC3\xA9", 64, "%C3%A9"}, {"A_z09", 64, "A_z09"},
      {"a/b", 4, "a"},          {"abc", 3, "ab"},           {"", 1, ""},
  };
  for (const Case& c : cases) {
    char buf[64];
    UrlEncode(buf, c.text, c.chars);
    EXPECT_STREQ(buf, c.expect);
  }
  // The worst case is three characters for each byte plus the terminator: 3 * 3 + 1.
  EXPECT_EQ(UrlEncodedSize("abc"), 10u);
  char buf[256];
  UrlGetSearch(u"caf\u00e9 x", sizeof(buf), buf);
  EXPECT_STREQ(buf, "https://w.test/wiki/?search=caf%C3%A9+x");
}

// Flags 3 combines DNS_FLAG_QUALIFIED and DNS_FLAG_FORCE_INDEX. Index 0 is written even without
// the force flag, since only index 1 is left out.
TEST_F(Url, DnsNames) {
  struct Case {
    unsigned base;
    int index;
    unsigned flags;
    const char16_t* expect;
  } cases[] = {
      {DNS_BASE_OWN, 1, 0, u"File1.own.test"},
      {DNS_BASE_OWN, 2, 0, u"File1.2.own.test"},
      {DNS_BASE_OWN, 1, DNS_FLAG_QUALIFIED, u"File1.own.test."},
      {DNS_BASE_PLATFORM, 1, DNS_FLAG_FORCE_INDEX, u"File1.1.plat.test"},
      {DNS_BASE_OWN, 0, 3, u"File1.0.own.test."},
      {DNS_BASE_OWN, 123, 0, u"File1.12.own.test"},  // the index part keeps 4 characters
  };
  for (const Case& c : cases) {
    wchar out[64];
    unsigned n = DnsNameBuild(c.base, u"File", 1, c.index, 64, out, c.flags);
    EXPECT_EQ(std::u16string(out), c.expect);
    // The returned length does not include the terminator.
    EXPECT_EQ(n, std::u16string(c.expect).size());
  }
}

TEST_F(Url, OpenStartsTheOpenerWithTheAddress) {
  std::string dir = TestMakeDir("url_open");
  std::string script = dir + "/opener.sh";
  std::string record = dir + "/opened.txt";
  // Writes "<argument count>|<first argument>", so an address that was split into several
  // arguments would show in the count.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
  chmod(script.c_str(), 0755);
  // Widens the path one char at a time, which is right only for ASCII paths.
  std::u16string ini = u"[Web]\nOpener=" + std::u16string(script.begin(), script.end()) + u"\n";
  HProfile p = Settings(ini);
  UrlApplySettings(p);
  HandleClose(p);

  // A shell would split this at the space and act on ";", "$(...)" and "&"; it must arrive
  // unchanged as a single argument.
  const char* address = "https://p.test/a b;$(touch x)&c";
  ASSERT_TRUE(UrlOpenA(address));
  // Polls for up to 500 * 10 ms, about five seconds, so a stuck opener fails the test instead of
  // hanging it.
  for (int i = 0; i < 500 && UrlOpenersRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(UrlOpenersRunning(), 0u);
  std::stringstream got;
  got << std::ifstream(record).rdbuf();
  EXPECT_EQ(got.str(), std::string("1|") + address);
  // waitpid returns -1 when the process has no children; a child still running would give 0 and an
  // unreaped one its pid.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // reaped: no child left

  // Removed so that the second check cannot pass on the first run's record.
  remove(record.c_str());
  EXPECT_TRUE(UrlOpenId(4));
  for (int i = 0; i < 500 && UrlOpenersRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::stringstream got2;
  got2 << std::ifstream(record).rdbuf();
  EXPECT_EQ(got2.str(), "1|https://p.test/en");
}

TEST_F(Url, OpenFileHandsTheOpenerTheFullPath) {
  std::string dir = TestMakeDir("url_open_file");
  std::string script = dir + "/opener.sh";
  std::string record = dir + "/opened.txt";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << record << "'\n";
  chmod(script.c_str(), 0755);
  std::u16string ini = u"[Web]\nOpener=" + std::u16string(script.begin(), script.end()) + u"\n";
  HProfile p = Settings(ini);
  UrlApplySettings(p);
  HandleClose(p);

  // The space and shell characters in the name check that a file path, too, is passed on as one
  // unchanged argument.
  std::string log = dir + "/Net Diag;$(x).log";
  ASSERT_TRUE(UrlOpenFile(std::u16string(log.begin(), log.end()).c_str()));
  for (int i = 0; i < 500 && UrlOpenersRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(UrlOpenersRunning(), 0u);
  std::stringstream got;
  got << std::ifstream(record).rdbuf();
  EXPECT_EQ(got.str(), "1|" + log);

  TestLogCapture capture;
  // Neither path is full: the first could be read as an option, the second is relative with a
  // backslash.
  EXPECT_FALSE(UrlOpenFile(u"-x.log"));
  EXPECT_FALSE(UrlOpenFile(u"relative\\NetworkDiag.log"));
  EXPECT_TRUE(capture.Contains(u"not a full path"));
}

TEST_F(Url, OpenRefusesOtherSchemesAndMissingOpener) {
  TestLogCapture log;
  EXPECT_FALSE(UrlOpenA("file:///etc/passwd"));
  // A web address further along in the text does not help; the scheme must come first.
  EXPECT_FALSE(UrlOpen(u"-x https://p.test"));
  EXPECT_TRUE(log.Contains(u"only http and https"));
  HProfile p = Settings(u"[Web]\nOpener=/nonexistent/opener\n");
  UrlApplySettings(p);
  HandleClose(p);
  EXPECT_FALSE(UrlOpenA("https://p.test"));
  EXPECT_TRUE(log.Contains(u"cannot start the opener"));
  // The failed start must have taken back its own count.
  EXPECT_EQ(UrlOpenersRunning(), 0u);
}

// Each call breaks one precondition: id 0 is URL_ID_NONE, 52 is one past the last id, id 21 is a
// news kind that takes no page name, the page name is null, and base 2 is one past the two
// domains. EXPECT_EXIT runs each in a child process, so the test itself carries on.
TEST(UrlDeathTest, Misuse) {
  char buf[64];
  EXPECT_EXIT(UrlGet(0, sizeof(buf), buf), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(UrlGet(52, sizeof(buf), buf), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(UrlGetPage(21, "page", sizeof(buf), buf), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(UrlGetPage(4, nullptr, sizeof(buf), buf), testing::ExitedWithCode(1), "");
  wchar out[16];
  EXPECT_EXIT(DnsNameBuild(2, u"x", 1, 1, 16, out, 0), testing::ExitedWithCode(1), "");
}

}  // namespace
