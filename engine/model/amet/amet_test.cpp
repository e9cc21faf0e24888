// The material effects table: reading and checking files, the load-time
// conversions, key search, appending layers and finding binary entries.
#include "engine/model/amet/amet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/model/amet/amet_testwriter.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Shared start of the failure line. The log check matches a part of the text, so the quoted file
// name that follows it need not be given here; the setup test at the end spells out the whole
// line.
constexpr char16_t kFailure[] = u"ModelEffectsInitialize() failed on file";

// A file-id table with two keys, three names and every kind of section.
AmetTestFile IdFile() {
  AmetTestFile f;
  f.ids = true;
  // Small counts put the first bad index close by: one texture, two colours and two values make 1,
  // 2 and 2 the lowest refused indices. The limit tests rely on these sizes, so adding an item
  // here means changing them too.
  f.nameIds = {0x100, 0x200, 0x300};
  f.constNames = {"grConstColor", "mdlGlowColor"};
  f.texIds = {0x5001};
  f.colors = {0xff112233, 0xff445566};
  f.values = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  AmetTestEffect a;
  a.key = 5;
  a.flags = 0x1;
  // A layer is op, kind, index, flags and coordinate source. Kind 0 picks a colour, 1 a table
  // texture and 2 leaves the texture null, so {7, 0, 1, 0x5, -1} is op 7 over colour 1. Source -3
  // is the lowest accepted value.
  a.layers = {{7, 0, 1, 0x5, -1}, {12, 1, 0, 0x3, 0}, {13, 2, 0, 0x4, -3}};
  AmetTestEntry e;
  e.replacementId = 0x7001;
  // Textures are {kind, index} and constants {name, kind, value}: {0, 3, 1} binds value 1 to
  // grConstColor, while {1, 4, 2} points mdlGlowColor at constant 2 of the replaced material.
  e.textures = {{1, 0}, {2, 1}};
  e.consts = {{0, 3, 1}, {1, 4, 2}};
  // An entry belongs to the name at the same position, and a default one means the key has nothing
  // for that name. Key 5 therefore replaces only 0x200, and key 0x305 replaces 0x100 and 0x300.
  a.entries = {{}, e, {}};
  AmetTestEffect b;
  // Shares its low byte with key 5, so a search that compared less than the whole key would mix up
  // the two.
  b.key = 0x305;
  b.flags = 0x2;
  b.layers = {{1, 1, 0, 0x9, 1}};
  b.entries = {e, {}, e};
  f.effects = {a, b};
  return f;
}

class MdlEffects : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    CreateValidated();
    m_dir = TestMakeDir("amet");
    // File-id textures open through the default archive.
    unsigned error = 0;
    m_archive =
        FileArchiveOpen(TestWidePath(m_dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, m_archive);
    // Must come before any table is read, because reading a table also makes its textures.
    FileArchiveSetDefault(m_archive);
  }
  void TearDown() override {
    // Tables hold texture handles, so both the local and the global ones are emptied while the
    // device still exists. The base TearDown has to stay last.
    ModelEffectsClear(&m_table);
    ModelEffectsSetup(0, nullptr);
    // The default is reset before the archive is closed, so it never refers to a closed handle.
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
    GrDeviceFixture::TearDown();
  }
  std::u16string WriteFile(const std::string& bytes, const char* name = "effects.amet") {
    const std::string path = m_dir + "/" + name;
    TestWriteFile(path, bytes);
    return TestWidePath(path);
  }
  bool Read(const std::string& bytes) {
    // Every call overwrites the same file and reads into the same table. A refused file after a
    // good one thus also shows that the earlier contents are gone.
    const std::u16string path = WriteFile(bytes);
    return ModelEffectsInitialize(&m_table, path.c_str());
  }
  // The layers a key appends to an empty material.
  struct Appended {
    uint32_t count = 0;
    // Sixteen slots match the limit on a material's layers, so the arrays hold whatever the call
    // may append.
    HGrTexture textures[16] = {};
    uint32_t ops[16] = {}, flags[16] = {};
    int32_t texArray[16] = {}, values[16] = {};
    uint32_t setFlags = 0;
    const uint8_t* record = nullptr;
    bool found = false;
  };
  // A nonzero start stands for layers the material already has: new ones go in from that slot, and
  // the slots before it stay zero. Projection defaults to 9 so that a value passed through differs
  // from the zero fill.
  Appended Apply(uint32_t key, uint32_t start = 0, int32_t projection = 9) {
    Appended a;
    a.count = start;
    a.found = MdlEffectApplyLayers(&m_table, key, a.textures, a.ops, a.flags, a.texArray, a.values,
                                   &a.count, projection, &a.setFlags, &a.record);
    return a;
  }

  MdlEffectTable m_table;
  std::string m_dir;
  HArchive m_archive = nullptr;
};

TEST(MdlEffectConvert, OpTableAndFlagMap) {
  // Pairs of stored op and engine op. 0 and 13 both become 0, and so does the unknown op 99.
  const uint32_t ops[][2] = {{0, 0}, {1, 3}, {6, 13}, {7, 14}, {8, 1}, {12, 6}, {13, 0}, {99, 0}};
  for (const auto& c : ops) EXPECT_EQ(c[1], MdlEffectConvertOp(c[0])) << c[0];
  // Pairs of stored and engine flags. 0x1 needs exactly one argument flag: with 0x4 it gives 0x9
  // and with 0x8 it gives 0x21, but alone or with both it gives 0. 0x1 and 0x2 together also
  // cancel out, while 0x80 passes unchanged.
  const uint32_t flags[][2] = {
      {0x3, 0},
      {0x5, 0x9},
      {0x4, 0},
      {0x1, 0},
      {0x9, 0x21},
      {0x2 | 0x10, 0x200000},
      {0x1 | 0x4 | 0x8, 0},
      {0x1 | 0x800 | 0x1000, 0},
      {0x2 | 0x800, 0x12},
      {0x80 | 0x10000, 0x80 | 0x80000},
  };
  for (const auto& c : flags) EXPECT_EQ(c[1], MdlEffectConvertLayerFlags(c[0])) << std::hex << c[0];
}

TEST_F(MdlEffects, ValidityOfTheHeader) {
  const std::string good = CAmetTestWriter::Write(IdFile());
  ASSERT_TRUE(Read(good));
  EXPECT_TRUE(m_table.valid);
  EXPECT_EQ(1u, m_table.textures.Count());
  EXPECT_EQ(2u, m_table.colors.Count());

  // Patches one 32-bit word of a file known to be good, so a refusal can only come from that word.
  auto withWord = [&](uint32_t pos, uint32_t v) {
    std::string b = good;
    memcpy(&b[pos], &v, 4);
    return b;
  };
  // The length case shows that the stored length must not equal the file size. The cut at 60 bytes
  // keeps the tag but ends inside the 76-byte header.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"12 bytes", good.substr(0, 12)},
      {"wrong tag", withWord(0, 0x54454d42)},
      {"type 2", withWord(4, 2)},
      {"length = size", withWord(8, uint32_t(good.size()))},
      {"shorter than the header", good.substr(0, 60)},
  };
  for (const auto& c : cases) {
    TestLogCapture log;
    EXPECT_FALSE(Read(c.bytes)) << c.what;
    EXPECT_FALSE(m_table.valid) << c.what;
    EXPECT_EQ(0u, m_table.bytes.Count()) << c.what;
    EXPECT_TRUE(log.Contains(kFailure)) << c.what;
  }
}

TEST_F(MdlEffects, MissingFileLeavesTheTableEmpty) {
  TestLogCapture log;
  const std::u16string path = TestWidePath(m_dir + "/none.amet");
  EXPECT_FALSE(ModelEffectsInitialize(&m_table, path.c_str()));
  EXPECT_TRUE(log.Contains(kFailure));
  // Readers may be called after a failed read: the empty table simply reports the key as not
  // found.
  EXPECT_FALSE(Apply(5).found);
}

TEST_F(MdlEffects, EveryOffsetPastTheEndRefusesTheFile) {
  std::vector<uint32_t> offsets;
  const std::string good = CAmetTestWriter::Write(IdFile(), &offsets);
  // Guards the loop below, which would pass without testing anything if the writer reported no
  // offsets.
  ASSERT_GT(offsets.size(), 30u);
  for (uint32_t at : offsets) {
    std::string b = good;
    // Offsets count from their own position, so the target is at + v. With v = size + 1 - at, that
    // is size + 1 for each field, just past the end.
    const uint32_t v = uint32_t(b.size()) + 1 - at;
    memcpy(&b[at], &v, 4);
    TestLogCapture log;
    EXPECT_FALSE(Read(b)) << "offset at " << at;
    EXPECT_FALSE(m_table.valid);
    EXPECT_TRUE(log.Contains(kFailure)) << "offset at " << at;
  }
  // Path tables: the strings' offsets too.
  AmetTestFile f = IdFile();
  f.ids = false;
  f.names = {u"a.amat", u"b.amat", u"c.amat"};
  f.texNames = {u"tex/t.dds"};
  for (AmetTestEffect& e : f.effects)
    for (AmetTestEntry& entry : e.entries)
      if (entry.replacementId) entry.replacementName = u"fx/r.amat";
  const std::string path = CAmetTestWriter::Write(f, &offsets);
  // The unpatched path table must read first; otherwise the refusals below could have some other
  // cause.
  ASSERT_TRUE(Read(path));
  for (uint32_t at : offsets) {
    std::string b = path;
    const uint32_t v = uint32_t(b.size()) + 1 - at;
    memcpy(&b[at], &v, 4);
    EXPECT_FALSE(Read(b)) << "offset at " << at;
  }
  // A count that takes an array past the end.
  std::string b = good;
  // With 4-byte items this count takes 2^32 bytes, which wraps to 0 in 32 bits. The check must not
  // be fooled by such a product.
  const uint32_t many = 0x40000000;
  memcpy(&b[16], &many, 4);
  EXPECT_FALSE(Read(b));
}

TEST_F(MdlEffects, LimitsOfTheFileAreRefusedWhenRead) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer. Each one changes a fresh IdFile
    // in a single place, so the cases don't affect each other.
    void (*change)(AmetTestFile*);
  };
  const Case cases[] = {
      {"texture kind 3", [](AmetTestFile* f) { f->effects[0].layers[0].type = 3; }},
      {"colour index at its count", [](AmetTestFile* f) { f->effects[0].layers[0].index = 2; }},
      {"texture index at its count", [](AmetTestFile* f) { f->effects[0].layers[1].index = 1; }},
      {"coordinate source -4", [](AmetTestFile* f) { f->effects[1].layers[0].source = -4; }},
      {"identity texture flag without an argument",
       [](AmetTestFile* f) { f->effects[1].layers[0].flags = 0x10; }},
      {"binary texture kind 3",
       [](AmetTestFile* f) { f->effects[0].entries[1].textures[0].first = 3; }},
      {"binary table texture beyond the textures",
       [](AmetTestFile* f) { f->effects[0].entries[1].textures[0].second = 1; }},
      {"constant name beyond the names",
       [](AmetTestFile* f) { f->effects[0].entries[1].consts[0].name = 1000; }},
      {"value beyond the values",
       [](AmetTestFile* f) { f->effects[0].entries[1].consts[0].value = 2; }},
  };
  for (const Case& c : cases) {
    AmetTestFile f = IdFile();
    c.change(&f);
    TestLogCapture log;
    EXPECT_FALSE(Read(CAmetTestWriter::Write(f))) << c.what;
    EXPECT_TRUE(log.Contains(kFailure)) << c.what;
  }
  // A kind-4 constant's value is an index into the replaced material's
  // constants, known only at use.
  AmetTestFile f = IdFile();
  // The same index 1000 would be refused for a kind-3 constant, whose value must lie within the
  // table's two values.
  f.effects[0].entries[1].consts[1].value = 1000;
  EXPECT_TRUE(Read(CAmetTestWriter::Write(f)));
}

TEST_F(MdlEffects, LayersAreConvertedAndAppended) {
  ASSERT_TRUE(Read(CAmetTestWriter::Write(IdFile())));
  Appended a = Apply(5);
  ASSERT_TRUE(a.found);
  ASSERT_EQ(3u, a.count);
  EXPECT_EQ(14u, a.ops[0]);
  EXPECT_EQ(6u, a.ops[1]);
  EXPECT_EQ(0u, a.ops[2]);
  // Stored flags 0x5, 0x3 and 0x4 become 0x9, 0 and 0: only the first layer pairs 0x1 with a
  // single argument.
  EXPECT_EQ(0x9u, a.flags[0]);
  EXPECT_EQ(0u, a.flags[1]);
  EXPECT_EQ(0u, a.flags[2]);
  // Kind 0 with index 1 gives the second colour, kind 1 with index 0 the only texture, and kind 2
  // a null texture.
  EXPECT_EQ(m_table.colors[1], a.textures[0]);
  EXPECT_EQ(m_table.textures[0], a.textures[1]);
  EXPECT_EQ(nullptr, a.textures[2]);
  // Coordinate sources are copied as they are, negative ones included.
  EXPECT_EQ((std::vector<int32_t>{-1, 0, -3}), std::vector<int32_t>(a.texArray, a.texArray + 3));
  EXPECT_EQ(0, a.values[0]);  // no projection flag
  EXPECT_EQ(0x1000u, a.setFlags);
  EXPECT_EQ(1u, MdlEffectRecordFlags(a.record));

  Appended b = Apply(0x305, 0, 9);
  ASSERT_TRUE(b.found);
  // Record flag 0x2 is what lets the caller's 9 through; key 5 lacks it and kept 0 above.
  EXPECT_EQ(9, b.values[0]);  // projection
  EXPECT_EQ(0x800u, b.setFlags);

  // 14 layers and 4 more: the last two dropped.
  AmetTestFile f = IdFile();
  // A fourth layer makes 14 + 4 = 18, two over the limit. The call still succeeds, filling slots
  // 14 and 15 with the key's first two layers, ops 7 and 12 converted to 14 and 6.
  f.effects[0].layers.push_back({1, 2, 0, 0, 0});
  ASSERT_TRUE(Read(CAmetTestWriter::Write(f)));
  Appended c = Apply(5, 14);
  ASSERT_TRUE(c.found);
  EXPECT_EQ(16u, c.count);
  EXPECT_EQ(14u, c.ops[14]);
  EXPECT_EQ(6u, c.ops[15]);

  // The misses lie between the two keys (6) and below the first (0 and 4); 0xFFFFFFFF lies above
  // the last.
  EXPECT_FALSE(Apply(6).found);
  EXPECT_FALSE(Apply(0).found);
  EXPECT_FALSE(Apply(4).found);
  EXPECT_EQ(-1, MdlEffectFindKey(&m_table, 0xFFFFFFFF));
  EXPECT_EQ(1, MdlEffectFindKey(&m_table, 0x305));
}

// Two records whose arrays overlap: the second's op array lies over the first's
// texture indices, so converting its op (1 becomes 3) turns colour index 1 into
// 3, past the two colours. The converted table no longer checks: refused.
TEST_F(MdlEffects, ConversionOverOtherArraysRefusesTheFile) {
  std::string bytes = CAmetTestWriter::Write(IdFile());
  auto word = [&](uint32_t pos) {
    uint32_t v;
    memcpy(&v, bytes.data() + pos, 4);
    return v;
  };
  // Follows an offset stored relative to its own position, as everywhere in the file.
  auto target = [&](uint32_t pos) { return pos + word(pos); };
  const uint32_t records = target(28);
  const uint32_t recordA = target(records), recordB = target(records + 4);
  const uint32_t indicesA = target(recordA + 16);
  ASSERT_EQ(1u, word(indicesA));  // colour 1
  // The new offset is again counted from the field that holds it. Record B has one layer, so its
  // op array covers just the first index of record A. Before conversion that shared word, 1, is
  // valid both as an op and as a colour index, so only a check made after converting can refuse
  // the file.
  const uint32_t opsB = recordB + 8, moved = indicesA - opsB;
  memcpy(bytes.data() + opsB, &moved, 4);
  TestLogCapture log;
  EXPECT_FALSE(Read(bytes));
  EXPECT_TRUE(log.Contains(kFailure));
  EXPECT_FALSE(Apply(5).found);
}

TEST_F(MdlEffects, FileIdEntriesAreFoundAndMissesLogged) {
  ASSERT_TRUE(Read(CAmetTestWriter::Write(IdFile())));
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x200, name);
  const uint8_t* entry = MdlEffectFindEntry(&m_table, 5, u"model", name);
  ASSERT_NE(nullptr, entry);
  MdlEffectEntryInfo info;
  MdlEffectGetEntry(entry, &info);
  EXPECT_EQ(0x7001u, info.replacementId);
  EXPECT_EQ(2u, info.texCount);
  ASSERT_EQ(2u, info.constCount);
  uint32_t kind, index;
  // Kind 2 gives reference 1 of the replaced material, not a texture of this table.
  MdlEffectGetEntryTexture(entry, 1, &kind, &index);
  EXPECT_EQ(2u, kind);
  EXPECT_EQ(1u, index);
  const char* constName;
  uint32_t value;
  MdlEffectGetEntryConst(&m_table, entry, 1, &constName, &kind, &value);
  EXPECT_STREQ("mdlGlowColor", constName);
  EXPECT_EQ(4u, kind);
  EXPECT_EQ(2u, value);
  uint32_t v[4];
  // Value 1 is {5, 6, 7, 8}; the first and last words show that all 16 bytes are copied in order.
  MdlEffectGetValue(&m_table, 1, v);
  EXPECT_EQ(5u, v[0]);
  EXPECT_EQ(8u, v[3]);

  {
    TestLogCapture log;
    // 0x100 is a known name without an entry for key 5, and 0x250 below is no name of the table at
    // all. Both end in the same log line.
    FileIdToPath(0x100, name);
    EXPECT_EQ(nullptr, MdlEffectFindEntry(&m_table, 5, u"model", name));
    EXPECT_TRUE(log.Contains(u"binary material 0x100 lacks effect entry for for 0x5"));
  }
  {
    TestLogCapture log;
    FileIdToPath(0x250, name);
    EXPECT_EQ(nullptr, MdlEffectFindEntry(&m_table, 5, u"model", name));
    EXPECT_TRUE(log.Contains(u"binary material 0x250 lacks effect entry for for 0x5"));
  }
  {
    TestLogCapture log;
    // The key is looked up before the name, so an unknown key has its own line whatever the name
    // holds.
    EXPECT_EQ(nullptr, MdlEffectFindEntry(&m_table, 7, u"model", name));
    EXPECT_TRUE(log.Contains(u"no effect found for 0x7"));
  }
}

TEST_F(MdlEffects, PathEntriesAreFoundRelativeToTheArtRoot) {
  const std::string art = TestMakeDir("art");
  const std::string models = TestMakeDir("art/Models");
  // Has to be set before the read, since reading a table is what fetches the art root.
  setenv("ArtRoot", (art + "/").c_str(), 1);
  AmetTestFile f = IdFile();
  f.ids = false;
  f.names = {u"Models\\a.amat", u"models\\b.amat", u"models\\c.amat"};
  f.texNames = {u"tex/t.dds"};
  for (AmetTestEffect& e : f.effects)
    for (AmetTestEntry& entry : e.entries)
      if (entry.replacementId) entry.replacementName = u"fx/r.amat";
  ASSERT_TRUE(Read(CAmetTestWriter::Write(f)));
  EXPECT_EQ(std::u16string(art.begin(), art.end()) + u"/", std::u16string(MdlEffectGetArtRoot()));
  const std::u16string model = TestWidePath(models + "/m.mdl");
  // The relative name is lowered, so "B.amat" finds "models/b.amat" in a
  // folder "Models".
  const uint8_t* entry = MdlEffectFindEntry(&m_table, 5, model.c_str(), u"B.amat");
  ASSERT_NE(nullptr, entry);
  MdlEffectEntryInfo info;
  MdlEffectGetEntry(entry, &info);
  // The name is UTF-16LE bytes, so element 0 is the low byte of the first character of
  // "fx/r.amat".
  EXPECT_EQ('f', info.replacementName[0]);
  {
    TestLogCapture log;
    EXPECT_EQ(nullptr, MdlEffectFindEntry(&m_table, 5, model.c_str(), u"a.amat"));
    EXPECT_TRUE(log.Contains(u"binary material 'models\\a.amat' lacks effect entry for 0x5"))
        << (log.Messages().empty()
                ? std::string()
                : std::string(log.Messages().back().begin(), log.Messages().back().end()));
  }
  {
    TestLogCapture log;
    EXPECT_EQ(nullptr, MdlEffectFindEntry(&m_table, 5, model.c_str(), u"zz.amat"));
    EXPECT_TRUE(log.Contains(u"lacks effect entry for 0x5"));
  }
  {
    // A path that does not fit: no key.
    TestLogCapture log;
    // 300 characters are too long for the key's path. The lookup stops there, and the line names
    // the model instead of a material.
    const std::u16string longName(300, u'x');
    EXPECT_EQ(nullptr, MdlEffectFindEntry(&m_table, 5, model.c_str(), longName.c_str()));
    EXPECT_TRUE(log.Contains(u"unable to create effect key for model " + model));
  }
  // The variable belongs to the whole process and would otherwise set the art root for later
  // tests.
  unsetenv("ArtRoot");
}

TEST_F(MdlEffects, UnsafeTextureNamesAreRefused) {
  AmetTestFile f = IdFile();
  f.ids = false;
  f.names = {u"a", u"b", u"c"};
  // One name climbs to a parent folder, one is absolute, one has a drive, and the last is an
  // accepted relative path.
  f.texNames = {u"..\\x.dds", u"/etc/passwd", u"C:\\x.dds", u"tex\\a.dds"};
  for (AmetTestEffect& e : f.effects)
    for (AmetTestEntry& entry : e.entries)
      if (entry.replacementId) entry.replacementName = u"r.amat";
  TestLogCapture log;
  ASSERT_TRUE(Read(CAmetTestWriter::Write(f)));
  // A refused name does not refuse the file. Its slot still gets a texture, so the indices of the
  // other textures stay right and layers never meet a null table texture.
  EXPECT_EQ(4u, m_table.textures.Count());
  for (HGrTexture t : m_table.textures) EXPECT_NE(nullptr, t);
  EXPECT_TRUE(log.Contains(u"refused name '..\\x.dds'"));
  EXPECT_TRUE(log.Contains(u"refused name '/etc/passwd'"));
  EXPECT_TRUE(log.Contains(u"refused name 'C:\\x.dds'"));
  EXPECT_FALSE(log.Contains(u"refused name 'tex\\a.dds'"));
}

TEST_F(MdlEffects, SetupReadsTableAFromItsFileId) {
  const std::string bytes = CAmetTestWriter::Write(IdFile());
  HFile file = FileOpenArchiveId(nullptr, MDL_EFFECT_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(nullptr, file);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  // Closed before the setup call, which opens the same file id for reading.
  HandleClose(file);
  ModelEffectsSetup(MDL_EFFECT_FILE_ID, nullptr);
  EXPECT_TRUE(MdlEffectGetTable(0)->valid);
  EXPECT_FALSE(MdlEffectGetTable(1)->valid);
  EXPECT_EQ(1, MdlEffectFindKey(MdlEffectGetTable(0), 0x305));
  // A file id without a file: the failure line with the id's display name.
  TestLogCapture log;
  // This also replaces the table read above: a failed read leaves table A empty instead of keeping
  // the old one. The id is shown with six hex digits.
  ModelEffectsSetup(0x1234, nullptr);
  EXPECT_FALSE(MdlEffectGetTable(0)->valid);
  EXPECT_TRUE(log.Contains(u"ModelEffectsInitialize() failed on file '0x001234'"));
}

TEST_F(MdlEffects, SetupClearsBothTables) {
  // Fills table B directly, so the next call has something to clear.
  ASSERT_TRUE(ModelEffectsInitialize(MdlEffectGetTable(1),
                                     WriteFile(CAmetTestWriter::Write(IdFile())).c_str()));
  ModelEffectsSetup(0, nullptr);
  EXPECT_FALSE(MdlEffectGetTable(0)->valid);
  EXPECT_FALSE(MdlEffectGetTable(1)->valid);
  const std::u16string path = WriteFile(CAmetTestWriter::Write(IdFile()), "b.amet");
  // With id 0 only the path is read, so table A stays empty while B becomes valid.
  ModelEffectsSetup(0, path.c_str());
  EXPECT_FALSE(MdlEffectGetTable(0)->valid);
  EXPECT_TRUE(MdlEffectGetTable(1)->valid);
  ModelEffectsSetup(0, nullptr);
}

// Writes the fuzz target's seeds into $KRZ_SEED_DIR.
TEST(MdlAmetFuzzSeeds, DISABLED_Write) {
  const char* dir = getenv("KRZ_SEED_DIR");
  ASSERT_NE(nullptr, dir);
  AmetTestFile f = IdFile();
  TestWriteFile(std::string(dir) + "/ids", CAmetTestWriter::Write(f));
  // The second seed is the same table with names as strings, so that both ways of naming files are
  // covered.
  f.ids = false;
  f.names = {u"a.amat", u"b.amat", u"c.amat"};
  f.texNames = {u"tex/t.dds"};
  for (AmetTestEffect& e : f.effects)
    for (AmetTestEntry& entry : e.entries)
      if (entry.replacementId) entry.replacementName = u"fx/r.amat";
  TestWriteFile(std::string(dir) + "/paths", CAmetTestWriter::Write(f));
}

}  // namespace
