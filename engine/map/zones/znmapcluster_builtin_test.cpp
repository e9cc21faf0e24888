// The generator test of the cluster programs and embedded materials: every
// program and material is rebuilt from the programs' texts
// (engine/gr/testlib/grbuiltingen.h). When a committed array differs, the test
// fails, prints the new generated section and writes the whole new file.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/testlib/grbuiltingen.h"
#include "engine/map/zones/znmapcluster.h"

namespace IZones {
namespace {

std::vector<builtingen::MaterialDesc> ClusterDescriptions() {
  // The vertex programs' registers: the model colour in c0 (the fade), the
  // wind and sine constants in c3..c6, the view projection rows (one
  // four-register built-in) in c8..c11, the lighting rows in c15, c16.
  const builtingen::Constants vs = {{"grModelColor", 0}, {"znAfs", 3},
                                    {"znConst3", 4},     {"znConst1", 5},
                                    {"znConst2", 6},     {"grViewProj", 4u << 16 | 8},
                                    {"grTexTrans0T0", 15}, {"grTexTrans0T1", 16}};
  // No culling (CULLMODE 22); blended by the sprite's alpha (SRCBLEND 19,
  // DESTBLEND 20, ALPHABLENDENABLE 27).
  const builtingen::States blend = {{19, 5}, {20, 6}, {22, 1}, {27, 1}};
  std::vector<builtingen::MaterialDesc> out;
  const struct {
    const char* array;
    const char* comment;
    uint32_t vs, ps;
  } kinds[4] = {
      {"kClusterAmat", "Clusters: clusterVs, clusterPs", ZONE_CLUSTER_VS, ZONE_CLUSTER_PS},
      {"kClusterDoubledAmat", "Clusters, lighting doubled: clusterVs, clusterPsDoubled",
       ZONE_CLUSTER_VS, ZONE_CLUSTER_PS_DOUBLED},
      {"kClusterWindAmat", "Clusters in the wind: clusterVsWind, clusterPs", ZONE_CLUSTER_VS_WIND,
       ZONE_CLUSTER_PS},
      {"kClusterWindDoubledAmat",
       "Clusters in the wind, lighting doubled: clusterVsWind, clusterPsDoubled",
       ZONE_CLUSTER_VS_WIND, ZONE_CLUSTER_PS_DOUBLED},
  };
  for (const auto& k : kinds) {
    builtingen::MaterialDesc m;
    m.array = k.array;
    m.comment = k.comment;
    m.textureCount = 2;
    m.sortClass = 7;  // sort order 10, as the other routes
    m.passes = {builtingen::PassDesc{k.vs, k.ps, vs, {}, {0, 1}, blend}};
    out.push_back(m);
  }
  return out;
}

TEST(ZoneClusterBuiltin, EveryProgramAndMaterialIsRebuiltFromItsText) {
  std::vector<builtingen::ProgramText> texts;
  for (const ZoneClusterBuiltinProgram& p : kZoneClusterPrograms) texts.push_back({p.name, p.text});
  const std::vector<builtingen::MaterialDesc> materials = ClusterDescriptions();
  const builtingen::Generated g =
      builtingen::Generate(texts.data(), ZONE_CLUSTER_PROGRAMS, materials);
  EXPECT_TRUE(g.errors.empty()) << g.errors;
  bool same = true;
  for (uint32_t i = 0; i < ZONE_CLUSTER_PROGRAMS; ++i) {
    const ZoneClusterBuiltinProgram& p = kZoneClusterPrograms[i];
    if (std::vector<uint32_t>(p.tokens, p.tokens + p.count) != g.tokens[i]) {
      ADD_FAILURE() << "program " << p.name << ": the committed tokens differ";
      same = false;
    }
  }
  for (uint32_t m = 0; m < 4; ++m) {
    uint32_t bytes = 0;
    const uint8_t* data = ZoneClusterBuiltinMaterial(m >= 2, m & 1, &bytes);
    if (std::string(reinterpret_cast<const char*>(data), bytes) != g.materials[m]) {
      ADD_FAILURE() << materials[m].array << ": the committed bytes differ";
      same = false;
    }
  }
  if (!same) {
    const std::string section =
        builtingen::Section(texts.data(), ZONE_CLUSTER_PROGRAMS, materials, g);
    const std::string path = testing::TempDir() + "znmapcluster_builtin.cpp";
    std::ofstream(path) << builtingen::Splice(KRZ_ZNMAPCLUSTER_BUILTIN_SOURCE, section);
    ADD_FAILURE() << "new file written to " << path << "\n" << section;
  }
}

}  // namespace
}  // namespace IZones
