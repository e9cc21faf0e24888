// The generator test of the terrain's built-in programs and materials: every
// program and material is rebuilt from the programs' texts
// (engine/gr/testlib/grbuiltingen.h). When a committed array differs, the test
// fails, prints the new generated section and writes the whole new file.
#include "engine/map/terrain/trnbuiltin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/testlib/grbuiltingen.h"

namespace {

// Describes the built-in materials as passes over the terrain programs, so that the tests can
// regenerate the committed arrays and compare them. TerrainDescriptions returns the materials in
// enum order; the rebuild test hands them, with the program texts, to the generator and checks
// tokens and material bytes one by one. Differences are gathered first, and one new source file is
// written at the end if there were any. A second test checks the version tokens and the byte order
// of the programs.
std::vector<builtingen::MaterialDesc> TerrainDescriptions() {
  builtingen::Constants vs;
  // The register number is the name's index, so the order of kTrnProgramConstants fixes c0 to c14;
  // the two light colours follow at c15 and c16.
  for (uint32_t i = 0; i < TRN_PROGRAM_CONSTANTS; ++i) vs.push_back({kTrnProgramConstants[i], i});
  vs.push_back({"lightDiffusePlusAmbient", TRN_PROGRAM_CONSTANTS});
  vs.push_back({"lightAmbient", TRN_PROGRAM_CONSTANTS + 1});
  // The shiny pass adds (SRCBLEND, DESTBLEND ONE; ALPHABLENDENABLE); display
  // mode 4's grey goes over by its alpha.
  const builtingen::States add = {{19, 2}, {20, 2}, {27, 1}};
  // In Direct3D 9 terms the source is weighted by its alpha (5) and the destination by one minus
  // that alpha (6), with blending switched on by state 27.
  const builtingen::States over = {{19, 5}, {20, 6}, {27, 1}};
  const auto clamp = builtingen::LinearClampSampler();
  const auto wrap = builtingen::LinearWrapSampler();
  struct Kind {
    const char* array;
    const char* comment;
    uint32_t textureCount;
    std::vector<builtingen::PassDesc> passes;
    // Where given, one sampler for each texture in texture order. Only the bumped kinds fill it,
    // since their shiny texture wraps while the others clamp.
    std::vector<std::vector<uint32_t>> samplers;
  };
  using P = builtingen::PassDesc;
  const P plain{TRN_VS_PLAIN, TRN_PS_DATA, vs, {}, {0, 1, 2, 3}, {}};
  const P plainX2{TRN_VS_PLAIN, TRN_PS_DATA_X2, vs, {}, {0, 1, 2, 3}, {}};
  const P lo{TRN_VS_LO_PLAIN, TRN_PS_LO_DATA, vs, {}, {0, 1}, {}};
  const P loX2{TRN_VS_LO_PLAIN, TRN_PS_LO_DATA_X2, vs, {}, {0, 1}, {}};
  // Rows must stand in the order of TrnBuiltinMaterial: the test compares row m with
  // TrnBuiltinMaterialData(m). A missing last row would still compile, leaving an empty
  // description. In the bumped kinds the texture list 4, 4, 4, 5 names the shiny texture three
  // times and then the cube map.
  const Kind kinds[TRN_AMATS] = {
      {"kTrnPlainAmat", "Level 0: trnVs, trnDataPs", 4, {plain}, {}},
      {"kTrnPlainX2Amat", "Level 0 overbright: trnVs, trnDataPsX2", 4, {plainX2}, {}},
      {"kTrnLoPlainAmat", "Below level 0: trnLoVs, trnLoDataPs", 2, {lo}, {}},
      {"kTrnLoPlainX2Amat", "Below level 0 overbright: trnLoVs, trnLoDataPsX2", 2, {loX2}, {}},
      {"kTrnShinyAmat",
       "Level 0 shiny: the plain pass, then trnShinyVs, trnShinyPs",
       5,
       {plain, P{TRN_VS_SHINY, TRN_PS_SHINY, vs, {}, {4}, add}},
       {}},
      {"kTrnShinyBumpAmat",
       "Level 0 shiny, bumped: the plain pass, then trnShinyBumpVs, trnShinyBumpPs",
       6,
       {plain, P{TRN_VS_SHINY_BUMP, TRN_PS_SHINY_BUMP, vs, {}, {4, 4, 4, 5}, add}},
       {clamp, clamp, clamp, clamp, wrap, clamp}},
      {"kTrnLoShinyAmat",
       "Below level 0 shiny: the plain pass, then trnShinyVs, trnShinyPs",
       3,
       {lo, P{TRN_VS_SHINY, TRN_PS_SHINY, vs, {}, {2}, add}},
       {}},
      {"kTrnLoShinyBumpAmat",
       "Below level 0 shiny, bumped: the plain pass, then trnShinyBumpVs, trnShinyBumpPs",
       4,
       {lo, P{TRN_VS_SHINY_BUMP, TRN_PS_SHINY_BUMP, vs, {}, {2, 2, 2, 3}, add}},
       {clamp, clamp, wrap, clamp}},
      {"kTrnMode4Amat", "Level 0, display mode 4: the plain pass, then trnVs, trnGreyPs", 4,
       {plain, P{TRN_VS_PLAIN, TRN_PS_GREY, vs, {}, {}, over}}, {}},
      {"kTrnMode4X2Amat",
       "Level 0 overbright, display mode 4: the plain pass, then trnVs, trnGreyPs", 4,
       {plainX2, P{TRN_VS_PLAIN, TRN_PS_GREY, vs, {}, {}, over}}, {}},
      {"kTrnLoMode4Amat", "Below level 0, display mode 4: the plain pass, then trnLoVs, trnGreyPs",
       2, {lo, P{TRN_VS_LO_PLAIN, TRN_PS_GREY, vs, {}, {}, over}}, {}},
      {"kTrnLoMode4X2Amat",
       "Below level 0 overbright, display mode 4: the plain pass, then trnLoVs, trnGreyPs", 2,
       {loX2, P{TRN_VS_LO_PLAIN, TRN_PS_GREY, vs, {}, {}, over}}, {}},
  };
  std::vector<builtingen::MaterialDesc> out;
  for (const Kind& k : kinds) {
    builtingen::MaterialDesc m;
    m.array = k.array;
    m.comment = k.comment;
    m.textureCount = k.textureCount;
    m.sortClass = 0;  // sort order 1
    m.passes = k.passes;
    // The ground's underside is culled (counter-clockwise faces), as on the
    // terrain's other routes.
    for (builtingen::PassDesc& pass : m.passes) pass.flags = 1;
    m.samplers = k.samplers;
    // Major version in the high byte, minor in the low: pixel shader 1.1, as in the programs' own
    // version tokens.
    m.psMin = 0x0101;
    out.push_back(m);
  }
  return out;
}

TEST(TrnBuiltin, EveryProgramAndMaterialIsRebuiltFromItsText) {
  std::vector<builtingen::ProgramText> texts;
  // Filled in enum order, since passes name programs by TrnProgram value and g.tokens is indexed
  // the same way below.
  for (const TrnBuiltinProgram& p : kTrnPrograms) texts.push_back({p.name, p.text});
  const std::vector<builtingen::MaterialDesc> materials = TerrainDescriptions();
  const builtingen::Generated g = builtingen::Generate(texts.data(), TRN_PROGRAMS, materials);
  // Does not stop the test, so the comparisons still run and show which arrays are affected.
  EXPECT_TRUE(g.errors.empty()) << g.errors;
  bool same = true;
  for (uint32_t i = 0; i < TRN_PROGRAMS; ++i) {
    const TrnBuiltinProgram& p = kTrnPrograms[i];
    if (std::vector<uint32_t>(p.tokens, p.tokens + p.count) != g.tokens[i]) {
      ADD_FAILURE() << "program " << p.name << ": the committed tokens differ";
      same = false;
    }
  }
  for (uint32_t m = 0; m < TRN_AMATS; ++m) {
    uint32_t bytes = 0;
    const uint8_t* data = TrnBuiltinMaterialData(TrnBuiltinMaterial(m), &bytes);
    // The length is passed explicitly because the data is binary and may hold zero bytes, which
    // would cut a plain C string short.
    if (std::string(reinterpret_cast<const char*>(data), bytes) != g.materials[m]) {
      ADD_FAILURE() << materials[m].array << ": the committed bytes differ";
      same = false;
    }
  }
  if (!same) {
    const std::string section = builtingen::Section(texts.data(), TRN_PROGRAMS, materials, g);
    const std::string path = testing::TempDir() + "trnbuiltin.cpp";
    // The new section is spliced into the text of the current source, and the result goes to the
    // temporary directory; the committed file is not touched.
    std::ofstream(path) << builtingen::Splice(KRZ_TRNBUILTIN_SOURCE, section);
    ADD_FAILURE() << "new file written to " << path;
  }
}

// Every program is version 1.1 and its bytes are its tokens little-endian.
TEST(TrnBuiltin, ProgramsAreVersion11) {
  for (uint32_t i = 0; i < TRN_PROGRAMS; ++i) {
    const TrnBuiltinProgram& p = kTrnPrograms[i];
    SCOPED_TRACE(p.name);
    ASSERT_GT(p.count, 1u);
    // The high half tells a vertex program (FFFE) from a pixel program (FFFF); the low half 0101
    // is version 1.1.
    EXPECT_TRUE(p.tokens[0] == 0xFFFE0101u || p.tokens[0] == 0xFFFF0101u);
    uint32_t bytes = 0;
    const uint8_t* data = TrnProgramBytes(TrnProgram(i), &bytes);
    ASSERT_EQ(bytes, p.count * 4);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0x01);
    // 0xFFFE0101 is stored as 01 01 FE FF. Byte 2 differs between vertex and pixel programs and is
    // therefore not checked here.
    EXPECT_EQ(data[3], 0xFF);
  }
}

}  // namespace
