// Expansion of downloaded files: classes, scripted expansions and the log.
#include "krz/download/dnbloat.h"

#include <cstring>
#include <string>
#include <vector>

#include "engine/map/testlib/maptestlib.h"
#include "krz/download/dntest_util.h"
#include "testing/logcapture.h"

namespace {

// Gives the four signature bytes and then the type byte at offset 4, five bytes in all, so
// Chunk(3) is the shortest map these tests use.
std::vector<uint8_t> Chunk(uint8_t type) {
  std::vector<uint8_t> data = {'f', 'f', 'z', 't', type};
  return data;
}
// Leaves out the terminating zero, so "ATE" and "ffz" are three bytes long and fall below the four
// bytes a class needs.
std::vector<uint8_t> Bytes(const char* text) { return {text, text + strlen(text)}; }

TEST(DownloadClassify, ClassTable) {
  struct Case {
    std::vector<uint8_t> data;
    unsigned fileClass;
  } cases[] = {
      {{}, DOWNLOAD_CLASS_PLAIN},
      {Bytes("ffz"), DOWNLOAD_CLASS_PLAIN},
      {Bytes("ATEXrest"), DOWNLOAD_CLASS_TEXTURE},
      {Bytes("ATTXrest"), DOWNLOAD_CLASS_TERRAIN_TEXTURE},
      {Bytes("ATE"), DOWNLOAD_CLASS_PLAIN},
      {Bytes("plain text"), DOWNLOAD_CLASS_PLAIN},
      {Chunk(1), DOWNLOAD_CLASS_PLAIN},  // a server map is stored as it came
      {Chunk(2), DOWNLOAD_CLASS_MODEL},
      {Chunk(3), DOWNLOAD_CLASS_MAP},
      {Chunk(4), DOWNLOAD_CLASS_PLAIN},
      {Chunk(5), DOWNLOAD_CLASS_MODEL_PICTURES},
      {Chunk(6), DOWNLOAD_CLASS_PLAIN},
      {Chunk(7), DOWNLOAD_CLASS_PLAIN},
      {Chunk(8), DOWNLOAD_CLASS_OTHER},
  };
  // Both functions are checked on each row because the need follows from the class: 3 for
  // Chunk(3), the one map in the table, and 0 for the rest.
  for (const Case& c : cases) {
    EXPECT_EQ(DownloadClassifyFile(unsigned(c.data.size()), c.data.data()), c.fileClass)
        << std::string(c.data.begin(), c.data.end());
    EXPECT_EQ(DownloadBloatNeeds(unsigned(c.data.size()), c.data.data()),
              c.fileClass == DOWNLOAD_CLASS_MAP ? 3u : 0u);
  }
  // A 0-byte file may come with null data.
  EXPECT_EQ(DownloadClassifyFile(0, nullptr), unsigned(DOWNLOAD_CLASS_PLAIN));
}

// Scripted expansions.
struct Script {
  unsigned slices = 0;  // further calls before the last
  bool fail = false;
  std::vector<uint8_t> output;
  // Counts calls from all four expanders together, so 0 proves that none of them ran.
  unsigned calls = 0;
};
// The expanders are plain functions with no context argument, so the script they follow has to be
// a global; SetUp resets it for each test.
Script s_script;
// Only its address is used, as a non-null incremental state.
int s_token;

// Plays one call of the script. With slices = 2 and an incremental pointer, calls one and two set
// the token and return true; call three clears the pointer, appends the output and returns !fail.
// A null incremental finishes in the first call, whatever slices holds.
bool Step(TArray<uint8_t>* output, void** incremental) {
  ++s_script.calls;
  // A pending slice returns true even when fail is set, so the failure shows only in the last
  // call.
  if (incremental && s_script.slices) {
    --s_script.slices;
    *incremental = &s_token;
    return true;
  }
  if (incremental) *incremental = nullptr;
  // Model passes no output, so a scripted output has no effect on models.
  if (output)
    for (uint8_t b : s_script.output) output->Add(b);
  return !s_script.fail;
}
int Atex(size_t, const void*, TArray<uint8_t>* output, void** incremental) {
  return Step(output, incremental) ? 1 : 0;
}
// This signature has no incremental state, and neither has Tile's, so both always finish in one
// call.
bool Map(uint32_t, unsigned, const void*, TArray<uint8_t>* output, void (*)(uintptr_t, void*, float),
         void*) {
  return Step(output, nullptr);
}
bool Model(uint32_t, unsigned, const void*, void** incremental) { return Step(nullptr, incremental); }
bool Tile(const void*, unsigned, TArray<uint8_t>* output) { return Step(output, nullptr); }
// Initialized by position: the order must stay texture, map, model, terrain texture.
const DownloadExpanders kScripted = {Atex, Map, Model, Tile};

class DownloadBloat : public testing::Test {
 protected:
  void SetUp() override {
    s_script = Script();
    DownloadTestSetExpanders(&kScripted);
  }
  // The scripted table must not stay installed, since DownloadBloatMap below needs the real map
  // expansion.
  void TearDown() override { DownloadTestSetExpanders(nullptr); }
  unsigned Run(const std::vector<uint8_t>& data, void** incremental, TArray<uint8_t>* out) {
    // 99 is neither result, so a call that never writes corrupt fails the comparison.
    unsigned corrupt = 99;
    DownloadBloatFile(0x1234, unsigned(data.size()), data.data(), &corrupt, out, incremental);
    return corrupt;
  }
};

TEST_F(DownloadBloat, AFailingExpansionMarksTheFileCorrupt) {
  s_script.fail = true;
  TArray<uint8_t> out;
  EXPECT_EQ(Run(Chunk(2), nullptr, &out), 1u);
  // The terrain texture counts as success whatever it returns.
  s_script = Script();
  s_script.fail = true;
  EXPECT_EQ(Run(Bytes("ATTXdata"), nullptr, &out), 0u);
}

TEST_F(DownloadBloat, ASlicedExpansionReportsNothingUntilDone) {
  TestLogCapture log;
  // Two slices make three calls. The same state variable goes back in each time, and the scripted
  // failure reaches corrupt only with the third.
  s_script.slices = 2;
  s_script.fail = true;
  std::vector<uint8_t> data = Bytes("ATEXdata");
  void* state = nullptr;
  TArray<uint8_t> out;
  EXPECT_EQ(Run(data, &state, &out), 0u);
  EXPECT_NE(state, nullptr);
  EXPECT_EQ(Run(data, &state, &out), 0u);
  EXPECT_NE(state, nullptr);
  EXPECT_EQ(Run(data, &state, &out), 1u);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(s_script.calls, 3u);
  EXPECT_FALSE(log.Contains(u"Bloating mismatch"));
}

TEST_F(DownloadBloat, ShortOrDifferentOutputIsLoggedAsAMismatch) {
  std::vector<uint8_t> data = Chunk(3);
  // The input is now six bytes, ending in 3, 9. An output matches when it is empty or begins with
  // all six; the last row differs at its sixth byte, 8 against 9.
  data.push_back(9);
  struct Case {
    std::vector<uint8_t> output;
    bool mismatch;
  } cases[] = {
      {{}, false},
      {{'f', 'f', 'z', 't', 3, 9, 1, 2}, false},  // longer with the same start
      {{'f', 'f', 'z', 't', 3}, true},            // shorter
      {{'f', 'f', 'z', 't', 3, 8, 1}, true},      // different
  };
  for (const Case& c : cases) {
    TestLogCapture log;
    s_script = Script();
    s_script.output = c.output;
    TArray<uint8_t> out;
    // A mismatch is only logged: corrupt stays 0 in every row.
    EXPECT_EQ(Run(data, nullptr, &out), 0u);
    EXPECT_EQ(log.Contains(u"Bloating mismatch 0x1234 type 3"), c.mismatch) << c.output.size();
  }
}

TEST_F(DownloadBloat, UnexpectedChunkTypesAreStoredWithALogLine) {
  for (uint8_t type : {1, 4, 6, 7}) {
    TestLogCapture log;
    TArray<uint8_t> out;
    void* state = nullptr;
    EXPECT_EQ(Run(Chunk(type), &state, &out), 0u);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(s_script.calls, 0u);
    unsigned lines = 0;
    // Adds one for each message that names the file, so a second line about the same file would
    // fail the test too.
    for (const std::u16string& m : log.Messages()) lines += m.find(u"0x1234") != std::u16string::npos;
    EXPECT_EQ(lines, 1u) << int(type);
  }
}

// A downloaded map through the real expansion: the Bloated image goes to
// stream 1 only, so the store keeps stream 0 as downloaded and nothing
// mismatches.
TEST(DownloadBloatMap, RealExpansionLeavesTheOutputEmpty) {
  // Set up before the expansion runs, because stream 1 of the file is read back from it below.
  MapTestArchive archive;
  TestLogCapture log;
  const MapBytes stripped = MapTestMinimalImage(1).Build();
  TArray<uint8_t> out;
  unsigned corrupt = 99;
  DownloadBloatFile(0x4321, unsigned(stripped.size()), stripped.data(), &corrupt, &out, nullptr);
  EXPECT_EQ(corrupt, 0u);
  EXPECT_EQ(out.Count(), 0u);
  EXPECT_FALSE(archive.Read(0x4321, 1).empty());
  EXPECT_FALSE(log.Contains(u"Bloating mismatch"));
}

}  // namespace
