// The vertex shader cache over the stand-in device: keys, the simplification
// of shaders the device refuses, shared programs and their ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9shadercache.h"
#include "engine/gr/grcallback.h"
#include "platform/d3d9/d3d9vshader.h"
#include "platform/d3d9/testlib/d3d9fixture.h"
#include "testing/logcapture.h"

using IDx9::DxShaderConst;
using IDx9::DxShaderConstList;

namespace {

// Exercises the shader cache through its public functions on a test device whose instruction limit
// can be lowered. The fixture builds one cache per test, Get asks it for generated shaders, and
// Reductions counts simplification steps from the captured log. Program tests assemble binary
// records with ProgramRecord, register them, and check ids, reference counts, constant lists and
// live device objects. A lowered limit is state outside the fixture: it holds until ResetLimits
// runs, in the test itself or in TearDown.
constexpr uint32_t kReduce = 0;
const char16_t kReduceText[] = u"Failed to create vertex shader, reducing complexity.";

class Dx9ShaderCacheTest : public D3d9DeviceTest {
 protected:
  void SetUp() override {
    D3d9DeviceTest::SetUp();
    // The cache is given the address of m_table, so a test can fill in a callback after SetUp and
    // still have it called.
    m_cache = IDxShaderCacheCreate(m_device, &m_table);
  }
  void TearDown() override {
    // The limits go back first so that a lowered slot count cannot reach the next test; the cache
    // is then destroyed while the device that made its shaders still exists.
    d3d9vs::ResetLimits();
    IDxShaderCacheDestroy(m_cache);
    D3d9DeviceTest::TearDown();
  }
  IDirect3DVertexShader9* Get(uint32_t state, uint32_t fvf, std::vector<uint32_t> coords,
                              const DxShaderConstList** list = nullptr) {
    // Receives the list when the caller passes none, so the cache is handed a valid place to write
    // in either case.
    const DxShaderConstList* l = nullptr;
    return IDxShaderCacheGetVertexShader(m_cache, list ? list : &l, IDx9::kNoProgram, state, fvf,
                                         uint32_t(coords.size()), coords.data(), 0);
  }
  uint32_t Reductions(TestLogCapture& log) {
    uint32_t n = kReduce;
    // A message adds 1 however often the text occurs in it, so the sum is the number of messages,
    // one per simplification step.
    for (const std::u16string& m : log.Messages()) n += m.find(kReduceText) != std::u16string::npos;
    return n;
  }
  IGrCallbackTable m_table{};
  IDx9::CShaderCache* m_cache = nullptr;
};

TEST_F(Dx9ShaderCacheTest, KeysDifferingInOneCoordinateWordAreTwoEntries) {
  IDirect3DVertexShader9* a = Get(0x80, 0x202, {0, 1});
  // 0x8001 is texture set 1 with the 2D transform bit 0x8000. Its shader multiplies by a texture
  // matrix, so sharing the entry of plain word 1 would run the wrong code.
  IDirect3DVertexShader9* b = Get(0x80, 0x202, {0, 0x8001});
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 2u);
  EXPECT_EQ(Get(0x80, 0x202, {0, 1}), a);
  EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 2u);
}

TEST_F(Dx9ShaderCacheTest, RefusedShadersLosePointLightsThenDirectionalLightsThenHaze) {
  // The lit shader without lights or haze takes 14 slots: m4x4, the world
  // normal (m3x3, normalise, w), the accumulator and the two colour writes.
  // With 15 allowed only it is taken.
  const uint32_t start = 0x100 | 2 | 3 << 3 | 0x00;
  {
    // Haze mode 0 costs two more instructions, a depth dot product and a multiply-add: 14 + 2 = 16
    // is still over 15, so the haze has to go as well.
    d3d9vs::ActiveLimits().slots = 15;
    TestLogCapture log;
    ASSERT_NE(Get(start, 0x12, {}), nullptr);
    // 3 -> 2 -> 1 -> 0 point lights, 2 -> 1 -> 0 directional, then no haze.
    EXPECT_EQ(Reductions(log), 6u);
    // 0x180 is the diffuse bit 0x100 plus haze mode 2 in bits 6 and 7, the mode for which the
    // generator writes no fog.
    EXPECT_EQ(IDxShaderCacheFinalStateWord(m_cache, start, 0x12, 0, nullptr), 0x180u);
  }
  {
    // Room for two directional lights and one point light: the point
    // lights go first.
    d3d9vs::ResetLimits();
    d3d9vs::ActiveLimits().slots = 60;
    // The first block left its result stored under `start`; asking for that word again would be
    // answered from the entry, without trying the limit of 60.
    const uint32_t key = start | 0x800;  // another key
    TestLogCapture log;
    ASSERT_NE(Get(key, 0x12, {}), nullptr);
    uint32_t final = IDxShaderCacheFinalStateWord(m_cache, key, 0x12, 0, nullptr);
    EXPECT_EQ(final & 0x7, 2u) << std::hex << final;
    EXPECT_LT((final >> 3) & 0x7, 3u) << std::hex << final;
    EXPECT_EQ(final & 0xC0, 0u);
    // A step removes one point light, so the messages must equal the lights missing: two left of
    // three means one message.
    EXPECT_EQ(Reductions(log), 3 - ((final >> 3) & 0x7));
    // The entry stays under its first key: no more attempts.
    TestLogCapture again;
    EXPECT_NE(Get(key, 0x12, {}), nullptr);
    EXPECT_EQ(Reductions(again), 0u);
  }
}

TEST_F(Dx9ShaderCacheTest, NothingLeftToRemoveGivesNoShaderAndSaysSoOnce) {
  d3d9vs::ActiveLimits().slots = 3;  // not even the position transform
  TestLogCapture log;
  // The position transform is an m4x4, which takes four slots, so no amount of simplification gets
  // below the limit of 3.
  EXPECT_EQ(Get(0x100 | 1, 0x12, {}), nullptr);
  EXPECT_TRUE(log.Contains(u"its draws are skipped"));
  TestLogCapture again;
  // The failure is kept under the key. Without that, an item would repeat the attempts and the
  // message on each draw.
  EXPECT_EQ(Get(0x100 | 1, 0x12, {}), nullptr);
  EXPECT_TRUE(again.Messages().empty());
}

TEST_F(Dx9ShaderCacheTest, TooManyConstantsAreSimplifiedWithoutDying) {
  // 7 + 7 lights with haze and five transformed coordinate words pass
  // register 53: generation fails, and the cache simplifies.
  const uint32_t state = 0x100 | 7 | 7 << 3 | 0x40;
  std::vector<uint32_t> coords(5, 0x8000);
  TestLogCapture log;
  const DxShaderConstList* list = nullptr;
  // The full key needs 4 registers for the position matrix, 3 for the world matrix, 1 for ambient,
  // 28 for fourteen lights, 15 for five texture matrices, 2 for haze and 3 for the depth matrix:
  // 56, three more than fit.
  ASSERT_NE(Get(state, 0x512, coords, &list), nullptr);
  EXPECT_GE(Reductions(log), 1u);
  uint32_t final = IDxShaderCacheFinalStateWord(m_cache, state, 0x512, 5, coords.data());
  EXPECT_LT((final >> 3) & 7, 7u);
  // A register word holds the count in its high half and the first register in its low half, so
  // the sum is the register just past the range. Bone matrices start at 53.
  for (const DxShaderConst& k : *list) EXPECT_LE((k.reg & 0xFFFF) + (k.reg >> 16), 53u);
}

// A program record: tokens, then register words, then name offsets and
// names, each offset counted from its own word.
std::vector<uint8_t> ProgramRecord(const std::vector<uint32_t>& tokens,
                                   const std::vector<std::pair<std::string, uint32_t>>& consts) {
  // Seven header words: tag, size, token count, token offset, constant count, register word
  // offset, name table offset. Zeros are filled in once the positions are known.
  std::vector<uint32_t> w = {IDx9::kShaderProgramTag, 0, uint32_t(tokens.size()), 0,
                             uint32_t(consts.size()), 0, 0};
  // The offset word sits at byte 12, so 7 * 4 - 12 = 16 leads from it to the first token at byte
  // 28. The offsets at bytes 20 and 24 work the same way.
  w[3] = uint32_t(w.size() * 4 - 12);
  w.insert(w.end(), tokens.begin(), tokens.end());
  w[5] = uint32_t(w.size() * 4 - 20);
  for (const auto& c : consts) w.push_back(c.second);
  w[6] = uint32_t(w.size() * 4 - 24);
  size_t offsets = w.size();
  w.resize(w.size() + consts.size());
  std::vector<uint8_t> names;
  std::vector<uint32_t> at;
  for (const auto& c : consts) {
    at.push_back(uint32_t(names.size()));
    names.insert(names.end(), c.first.begin(), c.first.end());
    names.push_back(0);
  }
  // Names begin where the words end. With nine tokens and one constant the table is word 17 of 18,
  // so its entry is (18 - 17 - 0) * 4 + 0 = 4.
  for (size_t i = 0; i < consts.size(); ++i)
    w[offsets + i] = uint32_t((w.size() - offsets - i) * 4 + at[i]);
  std::vector<uint8_t> out(w.size() * 4);
  memcpy(out.data(), w.data(), out.size());
  out.insert(out.end(), names.begin(), names.end());
  // The size leaves out the tag and itself, and can be written only now that the names are
  // appended.
  uint32_t size = uint32_t(out.size() - 8);
  memcpy(out.data() + 4, &size, 4);
  return out;
}

// A minimal vs_1_1 program: declare v0 as the position, transform it by the four registers from
// c0, end.
const std::vector<uint32_t> kVsTokens = {0xFFFE0101, 31, 0x80000000, 0x900F0000,
                                         20, 0xC00F0000, 0x90E40000, 0xA0E40000, 0xFFFF};

TEST_F(Dx9ShaderCacheTest, ProgramsAreSharedAndTheirIdsReused) {
  std::vector<uint8_t> a = ProgramRecord(kVsTokens, {{"grWorldViewProj", 4u << 16}});
  // Same tokens and name as `a`, but the matrix starts at register 4. Register words are part of a
  // program's identity, since sharing would send the matrix to the wrong place.
  std::vector<uint8_t> b = ProgramRecord(kVsTokens, {{"grWorldViewProj", 4u << 16 | 4}});
  uint32_t ida = IDxShaderCacheAddProgram(m_cache, a.data(), uint32_t(a.size()));
  ASSERT_NE(ida, IDx9::kNoProgram);
  EXPECT_EQ(IDxShaderCacheAddProgram(m_cache, a.data(), uint32_t(a.size())), ida);
  uint32_t idb = IDxShaderCacheAddProgram(m_cache, b.data(), uint32_t(b.size()));
  EXPECT_NE(idb, ida);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_cache), 2u);
  // A vertex shader made from it goes with its last release.
  const DxShaderConstList* list = nullptr;
  ASSERT_NE(IDxShaderCacheGetVertexShader(m_cache, &list, ida, 0, 0, 0, nullptr, 0), nullptr);
  EXPECT_EQ(*list, (DxShaderConstList{{5, 4u << 16}}));
  EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 1u);
  IDxShaderCacheReleaseProgram(m_cache, ida);
  EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 1u);
  // Two adds need two releases; the first one above must leave the vertex shader alive.
  IDxShaderCacheReleaseProgram(m_cache, ida);
  EXPECT_EQ(IDxShaderCacheEntryCount(m_cache), 0u);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_cache), 1u);
  // The freed id is the next one given out.
  std::vector<uint8_t> c = ProgramRecord(kVsTokens, {});
  EXPECT_EQ(IDxShaderCacheAddProgram(m_cache, c.data(), uint32_t(c.size())), ida);
}

TEST_F(Dx9ShaderCacheTest, ConstantListsAreSortedAndNamedConstantsRegistered) {
  // Static because a lambda without captures, the kind that converts to a plain function pointer,
  // can still reach it. It outlives the test body, hence the clear.
  static std::vector<std::pair<std::string, uint32_t>> registered;
  registered.clear();
  m_table.matConstRegister = [](const char* name, uint32_t count) {
    registered.emplace_back(name, count);
    // Ids start at 10: the first name gets 1 + 9, the second 11, which the list shows as 64 and
    // 65.
    return uint32_t(registered.size() + 9);
  };
  std::vector<uint8_t> p = ProgramRecord(
      kVsTokens, {{"waterPattern", 2u << 16 | 10}, {"grWorldViewProj", 4u << 16},
                  {"grCameraPosition", 1u << 16 | 4}, {"waves", 1u << 16 | 300}});
  uint32_t id = IDxShaderCacheAddProgram(m_cache, p.data(), uint32_t(p.size()));
  ASSERT_NE(id, IDx9::kNoProgram);
  DxShaderConstList list;
  IDxShaderCacheBuildConstants(m_cache, id, &list);
  // The record lists waterPattern first, so this order also proves the sorting. Register 300 is
  // kept here, as the device limit applies to the vertex shader's own list.
  EXPECT_EQ(list, (DxShaderConstList{{5, 4u << 16},
                                     {47, 1u << 16 | 4},
                                     {54 + 10, 2u << 16 | 10},
                                     {54 + 11, 1u << 16 | 300}}));
  ASSERT_EQ(registered.size(), 2u);
  EXPECT_EQ(registered[0], (std::pair<std::string, uint32_t>{"waterPattern", 2}));
  // The vertex shader's list leaves out register 300, past the device's 256.
  TestLogCapture log;
  const DxShaderConstList* vs = nullptr;
  ASSERT_NE(IDxShaderCacheGetVertexShader(m_cache, &vs, id, 0, 0, 0, nullptr, 0), nullptr);
  EXPECT_EQ(vs->size(), 3u);
  EXPECT_TRUE(log.Contains(u"are not sent"));
  m_table.matConstRegister = nullptr;
}

TEST_F(Dx9ShaderCacheTest, PixelProgramsAreCreatedOnceAndRefusalsAnswerNull) {
  // ps_2_0: mov oC0, c0.
  const std::vector<uint32_t> ps = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0xFFFF};
  std::vector<uint8_t> a = ProgramRecord(ps, {{"grModelColor", 1u << 16 | 3}});
  uint32_t id = IDxShaderCacheAddProgram(m_cache, a.data(), uint32_t(a.size()));
  ASSERT_NE(id, IDx9::kNoProgram);
  const DxShaderConstList* list = nullptr;
  uint32_t live = d3d9::testing::LiveObjects();
  IDirect3DPixelShader9* shader = IDxShaderCacheGetPixelShader(m_cache, id, &list);
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(*list, (DxShaderConstList{{48, 1u << 16 | 3}}));
  EXPECT_EQ(IDxShaderCacheGetPixelShader(m_cache, id, nullptr), shader);
  // Two requests, one new device object.
  EXPECT_EQ(d3d9::testing::LiveObjects(), live + 1);
  IDxShaderCacheReleaseProgram(m_cache, id);
  EXPECT_EQ(d3d9::testing::LiveObjects(), live) << "the shader goes with its program";
  // A version the device refuses: null, said once.
  std::vector<uint8_t> b = ProgramRecord({0xFFFF0300, 0xFFFF}, {});
  id = IDxShaderCacheAddProgram(m_cache, b.data(), uint32_t(b.size()));
  TestLogCapture log;
  EXPECT_EQ(IDxShaderCacheGetPixelShader(m_cache, id, nullptr), nullptr);
  EXPECT_EQ(IDxShaderCacheGetPixelShader(m_cache, id, nullptr), nullptr);
  uint32_t said = 0;
  for (const std::u16string& m : log.Messages()) said += m.find(u"was refused") != std::u16string::npos;
  EXPECT_EQ(said, 1u);
}

TEST_F(Dx9ShaderCacheTest, MalformedProgramsAreRejected) {
  std::vector<uint8_t> good = ProgramRecord(kVsTokens, {{"grWorld", 3u << 16}});
  struct Case {
    const char* what;
    uint32_t at, value;
  };
  // Each case overwrites one header word at its byte offset. Some values also probe 32-bit
  // wrapping: 0x40000000 constants of 4 bytes come to 0, and 24 + 0xFFFFFFF0 comes to 8, so a
  // check in plain 32-bit sums would accept them.
  const Case cases[] = {
      {"size past the bytes", 4, 0x10000},
      {"tokens past the end", 8, 0x1000},
      {"token offset past the end", 12, 0x7FFFFFF0},
      {"constant count past the end", 16, 0x40000000},
      {"names offset past the end", 24, 0xFFFFFFF0},
      {"tag", 0, 0x12345678},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> bad = good;
    memcpy(bad.data() + k.at, &k.value, 4);
    EXPECT_EQ(IDxShaderCacheAddProgram(m_cache, bad.data(), uint32_t(bad.size())),
              IDx9::kNoProgram)
        << k.what;
  }
  // A name without its terminator.
  std::vector<uint8_t> open = good;
  // The last byte of the record is the terminator of its one name, so a search for the end of the
  // name would run past the record.
  open.back() = 'x';
  EXPECT_EQ(IDxShaderCacheAddProgram(m_cache, open.data(), uint32_t(open.size())),
            IDx9::kNoProgram);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_cache), 0u);
}

}  // namespace
