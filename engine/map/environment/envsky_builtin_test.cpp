// The generator test of the sky's built-in programs and materials: every
// program and material is rebuilt from the programs' texts
// (engine/gr/testlib/grbuiltingen.h). When a committed array differs, the test
// fails, prints the new generated section and writes the whole new file.
#include "engine/map/environment/envsky_builtin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/gr/testlib/grbuiltingen.h"

namespace {

std::vector<builtingen::MaterialDesc> SkyDescriptions() {
  // The device's transform rows (four registers from c0), the scroll and the
  // haze; the pixel programs' weights and the device's haze colour.
  const builtingen::Constants domeVs = {
      {"grWorldViewProj", 4u << 16 | 0}, {"skyCloudScroll1", 4}, {"skyHazeScale", 5}};
  const builtingen::Constants overlayVs = {
      {"grWorldViewProj", 4u << 16 | 0}, {"skyCloudScroll2", 4}, {"skyHazeScale", 5}};
  const builtingen::Constants ps = {
      {"skyBlendWeights0", 0}, {"skyBlendWeights1", 1}, {"grHazeColor", 2}};
  // Seen from inside: no culling (CULLMODE 22). The overlay blends by its
  // alpha (SRCBLEND 19, DESTBLEND 20, ALPHABLENDENABLE 27). The depth states
  // have no default a block could return to, so blocks leave them out.
  const builtingen::States opaque = {{22, 1}};
  const builtingen::States over = {{19, 5}, {20, 6}, {22, 1}, {27, 1}};
  // Ramps clamp; the scrolled textures repeat.
  const auto clamp = builtingen::LinearClampSampler(), wrap = builtingen::LinearWrapSampler();
  builtingen::MaterialDesc dome1;
  dome1.array = "kSkyDome1Amat";
  dome1.comment = "The dome, one layer: skyDomeVs, skyDomePs1";
  dome1.textureCount = 2;
  dome1.sortClass = 3;
  dome1.passes = {{ENV_SKY_VS_DOME, ENV_SKY_PS_DOME1, domeVs, ps, {0, 1}, opaque}};
  dome1.samplers = {clamp, wrap};
  builtingen::MaterialDesc dome2 = dome1;
  dome2.array = "kSkyDome2Amat";
  dome2.comment = "The dome, two layers: skyDomeVs, skyDomePs2";
  dome2.textureCount = 4;
  dome2.passes = {{ENV_SKY_VS_DOME, ENV_SKY_PS_DOME2, domeVs, ps, {0, 1, 2, 3}, opaque}};
  dome2.samplers = {clamp, wrap, clamp, wrap};
  builtingen::MaterialDesc overlay1;
  overlay1.array = "kSkyOverlay1Amat";
  overlay1.comment = "The overlay, one layer: skyOverlayVs, skyOverlayPs1";
  overlay1.textureCount = 1;
  overlay1.sortClass = 11;
  overlay1.passes = {{ENV_SKY_VS_OVERLAY, ENV_SKY_PS_OVERLAY1, overlayVs, ps, {0}, over}};
  overlay1.samplers = {wrap};
  builtingen::MaterialDesc overlay2 = overlay1;
  overlay2.array = "kSkyOverlay2Amat";
  overlay2.comment = "The overlay, two layers: skyOverlayVs, skyOverlayPs2";
  overlay2.textureCount = 2;
  overlay2.passes = {{ENV_SKY_VS_OVERLAY, ENV_SKY_PS_OVERLAY2, overlayVs, ps, {0, 1}, over}};
  overlay2.samplers = {wrap, wrap};
  return {dome1, dome2, overlay1, overlay2};
}

TEST(EnvSkyBuiltin, EveryProgramAndMaterialIsRebuiltFromItsText) {
  std::vector<builtingen::ProgramText> texts;
  for (const EnvSkyBuiltinProgram& p : kEnvSkyPrograms) texts.push_back({p.name, p.text});
  const std::vector<builtingen::MaterialDesc> materials = SkyDescriptions();
  const builtingen::Generated g = builtingen::Generate(texts.data(), ENV_SKY_PROGRAMS, materials);
  EXPECT_TRUE(g.errors.empty()) << g.errors;
  bool same = true;
  for (uint32_t i = 0; i < ENV_SKY_PROGRAMS; ++i) {
    const EnvSkyBuiltinProgram& p = kEnvSkyPrograms[i];
    if (std::vector<uint32_t>(p.tokens, p.tokens + p.count) != g.tokens[i]) {
      ADD_FAILURE() << "program " << p.name << ": the committed tokens differ";
      same = false;
    }
  }
  for (uint32_t m = 0; m < 4; ++m) {
    uint32_t bytes = 0;
    const uint8_t* data = EnvSkyBuiltinMaterial(m >= 2, m % 2 + 1, &bytes);
    if (std::string(reinterpret_cast<const char*>(data), bytes) != g.materials[m]) {
      ADD_FAILURE() << materials[m].array << ": the committed bytes differ";
      same = false;
    }
  }
  if (!same) {
    const std::string section = builtingen::Section(texts.data(), ENV_SKY_PROGRAMS, materials, g);
    const std::string path = testing::TempDir() + "envsky_builtin.cpp";
    std::ofstream(path) << builtingen::Splice(KRZ_ENVSKY_BUILTIN_SOURCE, section);
    ADD_FAILURE() << "new file written to " << path << "\n" << section;
  }
}

}  // namespace
