// The generator test of the water's built-in programs and materials: every
// program and material is rebuilt from the programs' texts
// (engine/gr/testlib/grbuiltingen.h). When a committed array differs, the test
// fails, prints the new generated section and writes the whole new file.
#include "engine/map/mapwater_builtin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/grmatfile.h"
#include "engine/gr/testlib/grbuiltingen.h"
#include "engine/map/mapwater.h"

namespace {

std::vector<builtingen::MaterialDesc> WaterDescriptions() {
  builtingen::Constants all;
  for (uint32_t i = 0; i < MAP_WATER_PROGRAM_CONSTANTS; ++i)
    all.push_back({kMapWaterConstantNames[i], i});
  // No culling (CULLMODE 22); the first pass blends by its alpha (SRCBLEND
  // 19, DESTBLEND 20, ALPHABLENDENABLE 27), the specular pass adds (ONE,
  // ONE). The depth states have no default a block could return to, so the
  // back end refuses blocks that list them.
  const builtingen::States over = {{19, 5}, {20, 6}, {22, 1}, {27, 1}};
  const builtingen::States add = {{19, 2}, {20, 2}, {22, 1}, {27, 1}};
  const builtingen::PassDesc first{MAP_WATER_VS, MAP_WATER_PS, all, all, {0, 1, 2, 3}, over};
  const builtingen::PassDesc second{MAP_WATER_VS, MAP_WATER_PS_SPECULAR, all, all, {0, 4}, add};
  // Perturbation and pattern repeat; reflection, Fresnel and specular clamp.
  const std::vector<std::vector<uint32_t>> samplers = {
      builtingen::LinearWrapSampler(), builtingen::LinearClampSampler(),
      builtingen::LinearClampSampler(), builtingen::LinearWrapSampler(),
      builtingen::LinearClampSampler()};
  builtingen::MaterialDesc t3;
  t3.array = "kWaterT3Amat";
  t3.comment = "Technique 3: waterVs, waterPs";
  t3.textureCount = 4;
  t3.sortClass = 5;  // sort order 5, the other techniques' MAP_WATER_SORT_ORDER
  t3.passes = {first};
  t3.samplers = samplers;
  builtingen::MaterialDesc t4 = t3;
  t4.array = "kWaterT4Amat";
  t4.comment = "Technique 4: waterVs, waterPs, then waterVs, waterPsSpecular";
  t4.textureCount = 5;
  t4.passes = {first, second};
  return {t3, t4};
}

TEST(MapWaterBuiltin, TheMaterialsDrawInTheWatersSortOrder) {
  for (const builtingen::MaterialDesc& m : WaterDescriptions())
    EXPECT_EQ(AmatSortOrder(m.sortClass), uint32_t(MAP_WATER_SORT_ORDER)) << m.array;
}

TEST(MapWaterBuiltin, EveryProgramAndMaterialIsRebuiltFromItsText) {
  std::vector<builtingen::ProgramText> texts;
  for (const MapWaterBuiltinProgram& p : kMapWaterPrograms) texts.push_back({p.name, p.text});
  const std::vector<builtingen::MaterialDesc> materials = WaterDescriptions();
  const builtingen::Generated g = builtingen::Generate(texts.data(), MAP_WATER_PROGRAMS, materials);
  EXPECT_TRUE(g.errors.empty()) << g.errors;
  bool same = true;
  for (uint32_t i = 0; i < MAP_WATER_PROGRAMS; ++i) {
    const MapWaterBuiltinProgram& p = kMapWaterPrograms[i];
    if (std::vector<uint32_t>(p.tokens, p.tokens + p.count) != g.tokens[i]) {
      ADD_FAILURE() << "program " << p.name << ": the committed tokens differ";
      same = false;
    }
  }
  for (uint32_t m = 0; m < 2; ++m) {
    uint32_t bytes = 0;
    const uint8_t* data = MapWaterBuiltinMaterial(3 + m, &bytes);
    if (std::string(reinterpret_cast<const char*>(data), bytes) != g.materials[m]) {
      ADD_FAILURE() << materials[m].array << ": the committed bytes differ";
      same = false;
    }
  }
  if (!same) {
    const std::string section = builtingen::Section(texts.data(), MAP_WATER_PROGRAMS, materials, g);
    const std::string path = testing::TempDir() + "mapwater_builtin.cpp";
    std::ofstream(path) << builtingen::Splice(KRZ_MAPWATER_BUILTIN_SOURCE, section);
    ADD_FAILURE() << "new file written to " << path << "\n" << section;
  }
}

}  // namespace
