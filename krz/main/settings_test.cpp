// The settings loader over small "Krz.ini" files: each key reaches its module,
// malformed or refused values keep the default with a log line, and a missing
// file keeps every default.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "base/crypt/codeverify.h"
#include "base/crypt/crypt.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/services/url.h"
#include "engine/agent/agent.h"
#include "engine/text/text.h"
#include "krz/main/settings.h"
#include "krz/ui/account/actctllogin.h"
#include "net/msg/msgconn.h"
#include "net/services/vlkencrypt/vlkencrypt.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// A well-formed public key: a 256-byte modulus, odd with its top bit set, and
// the exponent 65537 (both little-endian hex).
std::string KeyText() {
  // The lowest byte comes first: 01 makes the number odd, the loop adds 254 middle bytes, and c3
  // at the end sets the top bit, 256 bytes in total.
  std::string modulus = "01";
  for (int i = 1; i < 255; ++i) modulus += "5a";
  modulus += "c3";
  return modulus + ", 010001";
}

// Writes the high digit of each byte first, the form ParseBytes reads back: 0x5A becomes "5a".
std::string Hex(const void* data, size_t bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
  return out;
}

// The modules keep their settings for the whole process, so the fixture puts the ones it can reset
// back to their defaults around each test.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests do not share a "Krz.ini".
    dir_ = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    UrlResetSettings();
    CryptSetDeriveConstants(CryptDeriveDefaults());
    MsgSetFoldConstants(MsgFoldDefaults());
    MsgSetKeyParams(MSG_KEY_PARAM_BYTES, MsgGetDefaultKeyParams());
    VlkResetPublicKey();
    CodeVerifyClearKey();
    AgentSetIdLimit(AGENT_DEFAULT_ID_LIMIT);
    // Empty text clears the suffix of each territory that has a key; 0 and 2 stay null, as
    // LoadLogin passes them.
    const wchar* none[ACT_LOGIN_SUFFIX_TERRITORIES] = {nullptr, u"", nullptr, u"", u"", u"", u""};
    ActLoginSetDomainSuffixes(none);
  }
  // Running SetUp again keeps the values a test loaded from leaking into whatever runs next in the
  // process.
  void TearDown() override { SetUp(); }

  // Returns the loader's count of malformed or refused values. Repeated calls in one test write to
  // the same path, so each text has to replace the last.
  unsigned Load(const std::string& text) {
    std::string path = dir_ + "/Krz.ini";
    TestWriteFile(path, text);
    return ClientLoadSettings(TestWidePath(path).c_str());
  }

  std::string dir_;
};

TEST_F(SettingsTest, EachKeyReachesItsModule) {
  MsgFoldConstants fold;
  // Matches the FoldConstants line in the text below, which writes the same numbers in hex without
  // a prefix.
  for (unsigned i = 0; i < 7; ++i) fold.k[i] = 0x1000 + i;
  for (unsigned i = 0; i < 3; ++i) fold.m[i] = 0xF0F0 + i;
  std::string text =
      "[Web]\nProductSite = https://example.test/\n"
      "[Keys]\n"
      "DeriveConstants = 1, 2, 3, 4, 5, 0xFF, ff00, ABCDEF01\n"
      "FoldConstants = 1000, 1001, 1002, 1003, 1004, 1005, 1006, F0F0, F0F1, F0F2\n"
      "KeyParams = " +
      Hex(MsgGetDefaultKeyParams(), MSG_KEY_PARAM_BYTES) +
      "\n"
      "CardKey = " +
      KeyText() + "\nUpdateKey = " + KeyText() +
      "\n[Agent]\nIdLimit = 100\n"
      "[Text]\nPackTable = \"abcdefghijklmnopqrstuvwxyz01234\"\n"
      "[CrashMail]\nServer = mail.test:25\nSenderDomain = test\nSender = crash@test\n"
      "Recipients = a@test\nTimeout = 3E8\n"
      "[Login]\nSuffix1 = @kr.example\nSuffix6 = @cn.example\n";
  // Must exist before the load so that it sees the loader's log lines.
  TestLogCapture log;
  EXPECT_EQ(Load(text), 0u);

  char site[128];
  UrlGetSite(URL_KIND_PRODUCT, sizeof(site), site);
  EXPECT_STREQ(site, "https://example.test/");
  CryptDeriveConstants derive = CryptGetDeriveConstants();
  // The same words as in the text, which mixes plain digits, a "0x" prefix and both letter cases
  // to show that all are read alike.
  const uint32_t want[8] = {1, 2, 3, 4, 5, 0xFF, 0xFF00, 0xABCDEF01};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(derive.k[i], want[i]);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(derive.m[i], want[5 + i]);
  MsgFoldConstants got = MsgGetFoldConstants();
  EXPECT_EQ(0, std::memcmp(&got, &fold, sizeof(got)));
  MsgKeyParamBlock params = MsgGetKeyParams();
  EXPECT_EQ(params.bytes, MSG_KEY_PARAM_BYTES);
  EXPECT_EQ(0, std::memcmp(params.data, MsgGetDefaultKeyParams(), MSG_KEY_PARAM_BYTES));
  // The file's "100" is hex, hence 256 and not one hundred.
  EXPECT_EQ(AgentGetIdLimit(), 0x100u);
  EXPECT_EQ(std::u16string(TextGetPackTable(), TEXT_PACK_TABLE_SIZE),
            u"abcdefghijklmnopqrstuvwxyz01234");
  const ErrMailSettings& mail = ErrGetMailSettings();
  EXPECT_STREQ(mail.server, "mail.test:25");
  EXPECT_STREQ(mail.recipients, "a@test");
  // "3E8" is hex for 1000.
  EXPECT_EQ(mail.timeoutMs, 1000u);
  EXPECT_EQ(std::u16string(ActLoginGetDomainSuffix(1)), u"@kr.example");
  EXPECT_EQ(std::u16string(ActLoginGetDomainSuffix(6)), u"@cn.example");
  // Suffix3 is not in the file, so it keeps the empty text from SetUp even though its neighbours
  // were set.
  EXPECT_EQ(std::u16string(ActLoginGetDomainSuffix(3)), u"");
  EXPECT_FALSE(log.Contains(u"Krz.ini"));
}

// Covers both ways to lose a value. KeyParams "012" fails in ParseBytes on its odd digit, while
// "0102" parses to two bytes and is turned down by the setter. Likewise, IdLimit "-5" fails on the
// sign, while "0" parses and is stopped by the zero check.
TEST_F(SettingsTest, MalformedValuesKeepTheDefaultAndLog) {
  struct Case {
    const char* text;
    // The key name that the log line has to mention.
    const char* what;
  } cases[] = {
      {"[Keys]\nDeriveConstants = 1, 2, 3\n", "DeriveConstants"},
      {"[Keys]\nDeriveConstants = 1, 2, 3, 4, 5, 6, 7, xyz\n", "DeriveConstants"},
      {"[Keys]\nDeriveConstants = 1, 2, 3, 4, 5, 6, 7, 123456789\n", "DeriveConstants"},
      {"[Keys]\nFoldConstants = 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\n", "FoldConstants"},
      {"[Keys]\nKeyParams = 0102\n", "KeyParams"},
      {"[Keys]\nKeyParams = 012\n", "KeyParams"},
      {"[Keys]\nCardKey = 0101, 03\n", "CardKey"},
      {"[Keys]\nCardKey = 0101\n", "CardKey"},
      {"[Keys]\nUpdateKey = zz, 03\n", "UpdateKey"},
      {"[Agent]\nIdLimit = 0\n", "IdLimit"},
      {"[Agent]\nIdLimit = -5\n", "IdLimit"},
      {"[Text]\nPackTable = short\n", "PackTable"},
      {"[Install]\nInstallRoot = relative/root\n", "InstallRoot"},
      {"[Graphics]\nDisplayModes = 400, 300\n", "DisplayModes"},
      {"[Graphics]\nDesktopMode = 0, 300, 3C\n", "DesktopMode"},
      {"[Login]\nSuffix3 = tw.example\n", "Suffix3"},
      {"[Login]\nSuffix4 = @a b\n", "Suffix4"},
      {"[Login]\nSuffix5 = @a, @b\n", "Suffix5"},
  };
  // SetUp does not run between cases. Each one must leave the defaults in place, or the next would
  // fail too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
    // check.
    TestLogCapture log;
    const wchar* tableBefore = TextGetPackTable();
    // The fixture does not reset the pack table, and an earlier test may have changed it, so the
    // comparison is with a copy taken just before the load rather than with a default.
    std::u16string packBefore(tableBefore, TEXT_PACK_TABLE_SIZE);
    // Exactly one: a key is reported once, at its first fault, and not again by its setter.
    // "Suffix5 = @a, @b" is counted for its two values and then withheld from the login module.
    EXPECT_EQ(Load(c.text), 1u);
    // Widens the name character by character, which works because the key names are plain ASCII.
    std::u16string what(c.what, c.what + std::strlen(c.what));
    EXPECT_TRUE(log.Contains(u"Krz.ini") && log.Contains(what));
    // Every module is checked in every case, so a bad value that disturbed a different setting
    // would also show.
    CryptDeriveConstants derive = CryptGetDeriveConstants();
    EXPECT_EQ(0, std::memcmp(&derive, &CryptDeriveDefaults(), sizeof(derive)));
    MsgFoldConstants fold = MsgGetFoldConstants();
    EXPECT_EQ(0, std::memcmp(&fold, &MsgFoldDefaults(), sizeof(fold)));
    MsgKeyParamBlock params = MsgGetKeyParams();
    EXPECT_EQ(0, std::memcmp(params.data, MsgGetDefaultKeyParams(), MSG_KEY_PARAM_BYTES));
    EXPECT_EQ(AgentGetIdLimit(), AGENT_DEFAULT_ID_LIMIT);
    EXPECT_EQ(std::u16string(TextGetPackTable(), TEXT_PACK_TABLE_SIZE), packBefore);
    for (unsigned t = 0; t < ACT_LOGIN_SUFFIX_TERRITORIES; ++t)
      EXPECT_EQ(std::u16string(ActLoginGetDomainSuffix(t)), u"") << t;
  }
}

TEST_F(SettingsTest, AMissingFileKeepsEveryDefault) {
  // The "none" folder is never created, so stat fails and the loader takes the quiet path that
  // returns 0.
  std::string path = dir_ + "/none/Krz.ini";
  EXPECT_EQ(ClientLoadSettings(TestWidePath(path).c_str()), 0u);
  CryptDeriveConstants derive = CryptGetDeriveConstants();
  EXPECT_EQ(0, std::memcmp(&derive, &CryptDeriveDefaults(), sizeof(derive)));
  EXPECT_EQ(AgentGetIdLimit(), AGENT_DEFAULT_ID_LIMIT);
}

TEST_F(SettingsTest, AFileThatCannotBeReadIsReportedNotTakenForMissing) {
  // A "Krz.ini" that exists but cannot be opened (here a folder): the
  // deployment's values are lost, which the caller and the log must show.
  std::string path = dir_ + "/Krz.ini";
  // A folder under the file's name makes stat succeed while the profile cannot be read, which is
  // what separates this case from a missing file.
  std::filesystem::create_directories(path);
  TestLogCapture log;
  EXPECT_EQ(ClientLoadSettings(TestWidePath(path).c_str()), 1u);
  EXPECT_TRUE(log.Contains(u"cannot be read")) << "no log line";
  // The two outcomes have different log texts; seeing the wrong one would mean the deployment's
  // lost values passed as a normal start.
  EXPECT_FALSE(log.Contains(u"not found"));
}

// "zz" costs only its own key: the count is 1 and DeriveConstants still arrives. The order in the
// file does not matter, since ClientLoadSettings runs LoadKeys before LoadSimple.
TEST_F(SettingsTest, AMalformedLineDoesNotStopTheOthers) {
  EXPECT_EQ(Load("[Agent]\nIdLimit = zz\n[Keys]\nDeriveConstants = 9, 8, 7, 6, 5, 4, 3, 2\n"),
            1u);
  EXPECT_EQ(AgentGetIdLimit(), AGENT_DEFAULT_ID_LIMIT);
  // The first of the eight words lands in k[0], which shows that the set was applied.
  EXPECT_EQ(CryptGetDeriveConstants().k[0], 9u);
}

}  // namespace
