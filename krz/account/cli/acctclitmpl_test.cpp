/*
 * Runs the account client's template calls against real files under the test data folder and
 * checks the outcome on disk, in the id manager's records and in the queued notices. Loading a
 * type turns its .txt files into records known by name. A record's data is read from its file when
 * first asked for and then kept in memory. Tests that need the file read again therefore unload
 * and list once more. Reading the notices also empties them, so tests read them once after their
 * setup to discard what it queued.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>

#include "krz/account/cli/acctclipriv.h"
#include "krz/account/cli/acctclitest.h"
#include "testing/testdir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr char kSkillCode[] = "OQAAAAAAAAAAAAAA";  // primary 1, nothing else

std::string SkillDir() { return TestDataDir() + "/Templates/Skills"; }

// Puts a file on disk without going through the client, so no record exists for it until the type
// is loaded. Folders named in the relative path are created first.
void WriteTemplate(const std::string& relative, const std::string& content) {
  fs::path path = fs::path(SkillDir()) / relative;
  fs::create_directories(path.parent_path());
  TestWriteFile(path.string(), content);
}

// The id must belong to a live record, because the result of Get is dereferenced at once.
const wchar* NameOf(uint32_t id) {
  return static_cast<AccountTemplateRecord*>(AccountCliGetContext()->m_templateIdManager.Get(id))
      ->name;
}
// The names the enumeration gives, in id order.
Lines Enum(const char16_t* filter) {
  Lines names;
  // The loop has no step of its own: id starts at 0, each successful call moves it to the next
  // match, and a false result ends the walk.
  for (uint32_t id = 0; AccountCliTemplateEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id);)
    names.push_back(CharTestAscii(NameOf(id)));
  return names;
}
Lines DirEnum(const char16_t* filter) {
  Lines paths;
  for (uint32_t id = 0; AccountCliTemplateDirEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id);)
    paths.push_back(CharTestAscii(AccountCliTemplateDirGetPath(id)));
  return paths;
}
// The id of the record of that exact name, or 0.
uint32_t Find(const char16_t* name) {
  const AccountIdManager& ids = AccountCliGetContext()->m_templateIdManager;
  // Ids start at 1, which leaves 0 free to mean not found, and End is one past the highest id
  // handed out. Validate skips released ids, which NameOf could not read.
  for (uint32_t id = 1; id < ids.End(); ++id)
    if (ids.Validate(id) && std::u16string(NameOf(id)) == name) return id;
  return 0;
}
// Every file below the data folder's templates, relative to the skills folder.
Lines Files() {
  Lines files;
  // Iterating over a missing folder would throw, so a test that has saved nothing yet gets an
  // empty list.
  if (!fs::exists(SkillDir())) return files;
  for (const auto& entry : fs::recursive_directory_iterator(SkillDir()))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), SkillDir()).string());
  // Directory order is unspecified; sorting lets tests compare with a fixed list.
  std::sort(files.begin(), files.end());
  return files;
}

AccountTemplateDataSkill Primary(uint32_t profession) {
  AccountTemplateDataSkill data = {};
  data.profPrimary = profession;
  return data;
}

class AccountTemplates : public AccountCliTest {
 protected:
  void SetUp() override {
    // Files outlive a test, so they are removed before the base class sets up the client.
    fs::remove_all(TestDataDir() + "/Templates");
    AccountCliTest::SetUp();
  }
};

TEST_F(AccountTemplates, SaveCleansTheName) {
  uint32_t error = 9;
  // Leading spaces and dots, the colon, the question mark and the trailing space all go, which
  // leaves "MyBuild".
  ASSERT_TRUE(AccountCliTemplateSkillSave(0, u" ..My:Build? ", Primary(1), &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
  EXPECT_EQ(Files(), Lines{"MyBuild.txt"});
  EXPECT_EQ(TestReadFile(SkillDir() + "/MyBuild.txt"), kSkillCode);
  uint32_t id = Find(u"MyBuild");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(AccountNotices(), (Lines{"10000002 " + std::to_string(id)}));
  // A name of dots and spaces cleans to nothing, so the save fails with the name error and queues
  // no notice.
  EXPECT_FALSE(AccountCliTemplateSkillSave(0, u" . .. ", Primary(1), &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
  EXPECT_EQ(AccountNotices(), Lines{});
}

TEST_F(AccountTemplates, CleanName) {
  struct Row {
    const char16_t* in;
    const char* out;
    // Size of the output buffer, terminator included: 4 keeps "abc" of "abcdef". Trailing spaces
    // are trimmed after the cut: 5 leaves "ab" and two spaces of "ab   cd", which becomes "ab".
    unsigned chars;
  } rows[] = {
      {u" ..My:Build? ", "MyBuild", 260}, {u"\t\x01..x", "x", 260},
      {u"a*b:c/d<e>f|g\"h?i.j", "abcdefghij", 260}, {u"sub\\name", "sub\\name", 260},
      {u"abcdef", "abc", 4}, {u"ab   cd", "ab", 5}, {u"a\x1f b", "a b", 260}, {u" . ", "", 260},
  };
  for (const Row& row : rows) {
    wchar out[260];
    // The result tells whether anything is left of the name. The buffer is filled even when it is
    // false, since the next check reads it.
    EXPECT_EQ(AccountCliTemplateCleanName(out, row.in, row.chars), *row.out != 0);
    EXPECT_EQ(CharTestAscii(out), row.out);
  }
}

TEST_F(AccountTemplates, ListingEnumerationAndLoading) {
  WriteTemplate("a.b.txt", kSkillCode);
  WriteTemplate("Bad.txt", "!!!garbage");
  WriteTemplate("Top.txt", kSkillCode);
  WriteTemplate("PvPRun.txt", kSkillCode);
  WriteTemplate("Upper.TXT", kSkillCode);  // not "*.txt"
  WriteTemplate("PvP/Arena.txt", kSkillCode);
  WriteTemplate("PvP/Deep/x.txt", kSkillCode);
  WriteTemplate("Old/PvPSet.txt", kSkillCode);
  EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
  EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
  EXPECT_EQ(AccountNotices(), (Lines{"10000004 0"}));  // no notice per record
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);  // listed once
  EXPECT_EQ(AccountNotices(), Lines{});

  auto sorted = [](Lines lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  // An empty filter gives the names at the top level, without those in subfolders.
  EXPECT_EQ(sorted(Enum(u"")), (Lines{"Bad", "PvPRun", "Top", "ab"}));
  // Without a trailing backslash the filter is a prefix of the last name part, in whatever folder:
  // "Old\PvPSet" matches, "PvP\Arena" does not.
  EXPECT_EQ(sorted(Enum(u"PvP")), (Lines{"Old\\PvPSet", "PvPRun"}));
  // With a trailing backslash the filter names a folder and gives its direct entries, so
  // "PvP\Deep\x" is left out.
  EXPECT_EQ(sorted(Enum(u"PvP\\")), (Lines{"PvP\\Arena"}));
  EXPECT_EQ(sorted(DirEnum(u"")), (Lines{"Old", "PvP"}));
  EXPECT_EQ(sorted(DirEnum(u"PvP\\")), (Lines{"PvP\\Deep"}));
  EXPECT_EQ(CharTestAscii(AccountCliTemplateGetName(Find(u"PvP\\Deep\\x"))), "x");
  EXPECT_EQ(CharTestAscii(AccountCliTemplateGetName(Find(u"Top"))), "Top");
  EXPECT_EQ(AccountCliTemplateGetType(Find(u"Top")), ACCOUNT_TEMPLATE_TYPE_SKILL);
  EXPECT_EQ(AccountCliTemplateGetStore(Find(u"Top")), ACCOUNT_TEMPLATE_STORE_LOCAL);

  AccountTemplateDataSkill data;
  uint32_t error = 9;
  EXPECT_TRUE(AccountCliTemplateSkillLoad(Find(u"PvP\\Deep\\x"), &data, &error));
  EXPECT_EQ(data.profPrimary, 1u);
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
  // "a.b.txt" is listed as "ab", a file that does not exist.
  memset(&data, 0xAB, sizeof(data));
  EXPECT_FALSE(AccountCliTemplateSkillLoad(Find(u"ab"), &data, &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
  // The 0xAB fill beforehand proves that a failed load clears the caller's data instead of leaving
  // it as it was.
  EXPECT_EQ(data.profPrimary, 0u);
  // A bad code: error 0 and zero data, the record stays unloaded.
  memset(&data, 0xAB, sizeof(data));
  EXPECT_FALSE(AccountCliTemplateSkillLoad(Find(u"Bad"), &data, &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_CODE);
  AccountTemplateDataSkill zero = {};
  EXPECT_EQ(memcmp(&data, &zero, sizeof(data)), 0);
  // Once loaded, the data comes from the record.
  EXPECT_TRUE(AccountCliTemplateSkillLoad(Find(u"Top"), &data, &error));  // read the file
  // With the file gone, the second load can succeed only from the data kept in the record.
  fs::remove(SkillDir() + "/Top.txt");
  EXPECT_TRUE(AccountCliTemplateSkillLoad(Find(u"Top"), &data, &error));
  EXPECT_EQ(data.profPrimary, 1u);
}

TEST_F(AccountTemplates, UnloadAndRelistReuseIds) {
  WriteTemplate("One.txt", kSkillCode);
  WriteTemplate("Two.txt", kSkillCode);
  WriteTemplate("Three.txt", kSkillCode);
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
  // The order in which files are listed is not fixed, so the first listing's order is kept as the
  // reference for the second.
  Lines names = Enum(u"");
  ASSERT_EQ(names.size(), 3u);
  AccountNotices();
  AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
  EXPECT_EQ(AccountNotices(), (Lines{"10000003 1", "10000003 2", "10000003 3"}));
  EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
  EXPECT_EQ(Enum(u""), Lines{});
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
  // The last released id (3) is handed out first: the names come back reversed
  // in id order.
  Lines again = Enum(u"");
  EXPECT_EQ(again, Lines(names.rbegin(), names.rend()));
  // Still one past id 3: the second listing reused the three released ids and added none.
  EXPECT_EQ(AccountCliGetContext()->m_templateIdManager.End(), 4u);
}

TEST_F(AccountTemplates, RenameAndDelete) {
  uint32_t error = 9;
  // The two templates get different professions, so a later load shows whose data it returned.
  ASSERT_TRUE(AccountCliTemplateSkillSave(0, u"Old", Primary(2), &error));
  ASSERT_TRUE(AccountCliTemplateSkillSave(0, u"Taken", Primary(3), &error));
  uint32_t old = Find(u"Old"), taken = Find(u"Taken");
  AccountNotices();
  // Onto an existing name: error 2, nothing changes.
  EXPECT_FALSE(AccountCliTemplateRename(old, u"Taken", &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
  EXPECT_EQ(Files(), (Lines{"Old.txt", "Taken.txt"}));
  EXPECT_EQ(Find(u"Old"), old);
  EXPECT_EQ(AccountNotices(), Lines{});
  AccountTemplateDataSkill data;
  ASSERT_TRUE(AccountCliTemplateSkillLoad(taken, &data, &error));
  EXPECT_EQ(data.profPrimary, 3u);

  ASSERT_TRUE(AccountCliTemplateRename(old, u"Sub\\New", &error));
  uint32_t renamed = Find(u"Sub\\New");
  // The new record is announced before the old one is released, so a rename changes the id and
  // callers must look it up again.
  EXPECT_EQ(AccountNotices(), (Lines{"10000002 " + std::to_string(renamed),
                                     "10000003 " + std::to_string(old)}));
  // The backslash in the name became a subfolder, created by the rename.
  EXPECT_EQ(Files(), (Lines{"Sub/New.txt", "Taken.txt"}));
  ASSERT_TRUE(AccountCliTemplateSkillLoad(renamed, &data, &error));
  EXPECT_EQ(data.profPrimary, 2u);

  // A file that is gone cannot be deleted: the record stays.
  fs::remove(SkillDir() + "/Taken.txt");
  EXPECT_FALSE(AccountCliTemplateDelete(taken, &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
  EXPECT_EQ(Find(u"Taken"), taken);
  EXPECT_TRUE(AccountCliTemplateDelete(renamed, &error));
  EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NONE);
  EXPECT_EQ(Files(), Lines{});
  // One notice for two delete calls: the failed one queued none.
  EXPECT_EQ(AccountNotices(), (Lines{"10000003 " + std::to_string(renamed)}));
}

TEST_F(AccountTemplates, SaveOverAListedNameInAnotherCase) {
  WriteTemplate("MyBuild.txt", kSkillCode);
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
  uint32_t id = Find(u"MyBuild");
  AccountNotices();
  uint32_t error = 9;
  // The name matches the listed one regardless of case, so the file keeps its spelling and the
  // record its id. The notice is 10000005 instead of the 10000002 seen for a new record.
  ASSERT_TRUE(AccountCliTemplateSkillSave(0, u"mybuild", Primary(4), &error));
  EXPECT_EQ(Files(), Lines{"MyBuild.txt"});
  EXPECT_EQ(AccountNotices(), (Lines{"10000005 " + std::to_string(id)}));
  // Listing again drops the data held in memory, so the load below has to read what the save wrote
  // to the file.
  AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
  AccountTemplateDataSkill data;
  ASSERT_TRUE(AccountCliTemplateSkillLoad(Find(u"MyBuild"), &data, &error));
  EXPECT_EQ(data.profPrimary, 4u);
}

TEST_F(AccountTemplates, EquipmentFiles) {
  AccountTemplateDataEquip equip = {};
  equip.itemCount = 1;
  equip.item[0] = {2, 5, 1, {7, 0, 0}, 0};
  uint32_t error = 9;
  ASSERT_TRUE(AccountCliTemplateEquipSave(0, u"Gear", equip, &error));
  EXPECT_EQ(TestReadFile(TestDataDir() + "/Templates/Equipment/Gear.txt"), "PkZUBCOA");
  AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_EQUIP);
  AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_EQUIP);
  uint32_t id = 0;
  ASSERT_TRUE(AccountCliTemplateEnum(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id));
  AccountTemplateDataEquip read;
  ASSERT_TRUE(AccountCliTemplateEquipLoad(id, &read, &error));
  // Compares the whole structure, so the item slots beyond itemCount must come back zero as well.
  EXPECT_EQ(memcmp(&read, &equip, sizeof(equip)), 0);
  EXPECT_EQ(AccountCliTemplateCodeGetType(u"PkZUBCOA"), 1u);
  EXPECT_EQ(AccountCliTemplateCodeGetType(u"OQAAAAAAAAAAAAAA"), 0u);
  EXPECT_EQ(AccountCliTemplateCodeGetType(u"?? not a code"), 2u);
  EXPECT_EQ(AccountCliTemplateCodeGetType(u"////////////////"), 2u);
}

// Hostile names stay below the type's folder once the OS layer has converted
// the path.
TEST_F(AccountTemplates, HostileNamesStayInTheFolder) {
  std::u16string longName(300, u'n');
  const char16_t* names[] = {u"..\\..\\x", u"/etc/passwd", u"C:\\x", u"\\\\host\\share\\x",
                             u"a\\..\\..\\b", longName.c_str(), u"\x01\x02name\x7f\x1b",
                             u"..", u"~/x", u"%HOME%\\y"};
  char base[PATH_MAX];
  uint32_t error = 9;
  // This save creates the skills folder, without which realpath would fail.
  ASSERT_TRUE(AccountCliTemplateSkillSave(0, u"first", Primary(1), &error));
  ASSERT_TRUE(realpath(SkillDir().c_str(), base));
  for (const char16_t* name : names) {
    // Either outcome is accepted, a refusal or a file inside the folder; a refusal must not be
    // reported as a code error.
    if (!AccountCliTemplateSkillSave(0, name, Primary(1), &error)) {
      EXPECT_NE(error, ACCOUNT_TEMPLATE_ERROR_CODE);
      continue;
    }
  }
  // Every file below the data folder is in the skills folder.
  for (const auto& entry : fs::recursive_directory_iterator(TestDataDir())) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(entry.path().c_str(), real));
    // A starts-with test on resolved paths. The added slash keeps a sibling folder whose name
    // merely begins with the same text from passing.
    EXPECT_EQ(std::string(real).rfind(std::string(base) + "/", 0), 0u) << real;
  }
  EXPECT_FALSE(fs::exists(fs::path(TestDataDir()).parent_path() / "x.txt"));
  EXPECT_FALSE(fs::exists("/etc/passwd.txt"));
  Lines files = Files();
  // Guards against passing because everything was refused: besides "first", at least seven of the
  // ten names must have produced a file of their own.
  EXPECT_GE(files.size(), 8u);
}

}  // namespace
