// Tests: how each built-in post-processing material is made from the programs
// (postproc_builtin.h), in pass order; read by the generator test and the pixel
// tests.
#pragma once

#include <vector>

#include "engine/gr/testlib/grbuiltingen.h"
#include "engine/services/postproc/postproc_builtin.h"

inline std::vector<builtingen::MaterialDesc> PostProcBuiltinDescriptions() {
  using builtingen::MaterialDesc;
  // No culling (CULLMODE 22). The depth states have no default that a block
  // could return to, so the back end refuses blocks that list them: the
  // passes draw at depth 0, in front of everything.
  const builtingen::States replace = {{22, 1}};
  // The zoom blend also blends by its alpha: SRCBLEND 19 source alpha,
  // DESTBLEND 20 its complement, ALPHABLENDENABLE 27.
  builtingen::States blend = replace;
  blend.insert(blend.end(), {{19, 5}, {20, 6}, {27, 1}});
  const builtingen::Constants dims = {{"ScreenDimsInv", 0}};
  const builtingen::Constants bloom = {{"BloomAmount", 0}};
  const builtingen::Constants sat = {{"BloomAmount", 0}, {"PostProcSaturation", 1}};
  const builtingen::Constants tint = {{"BloomAmount", 0},
                                      {"PostProcSaturation", 1},
                                      {"PostProcTintColor", 2},
                                      {"PostProcTintColorComp", 3}};
  auto one = [&](const char* array, const char* comment, uint32_t vs, uint32_t ps,
                 builtingen::Constants vsc, builtingen::Constants psc,
                 const builtingen::States& render = {}) {
    MaterialDesc m;
    m.array = array;
    m.comment = comment;
    m.textureCount = 1;
    m.passes = {{vs, ps, vsc, psc, {0}, render.empty() ? replace : render}};
    return m;
  };
  auto two = [&](const char* array, const char* comment, uint32_t vs, uint32_t ps,
                 builtingen::Constants vsc, builtingen::Constants psc) {
    MaterialDesc m;
    m.array = array;
    m.comment = comment;
    m.textureCount = 2;
    m.passes = {{vs, ps, vsc, psc, {0, 1}, replace}};
    return m;
  };
  return {
      one("kDownsampleAmat", "Downsample: vsDownsample, psDownsample", POSTPROC_VS_DOWNSAMPLE,
          POSTPROC_PS_DOWNSAMPLE, dims, {}),
      one("kBlurHAmat", "Blur along x: vsBlurH, psBlur", POSTPROC_VS_BLUR_H, POSTPROC_PS_BLUR,
          {{"BlurParams", 0}}, {}),
      one("kBlurVAmat", "Blur along y: vsBlurV, psBlur", POSTPROC_VS_BLUR_V, POSTPROC_PS_BLUR,
          {{"BlurParams", 0}}, {}),
      one("kCopyAmat", "Copy: vsHalf, psCopy", POSTPROC_VS_HALF, POSTPROC_PS_COPY, dims, {}),
      one("kZoomBlendAmat", "Zoom blend, alpha-blended: vsZoom, psZoom", POSTPROC_VS_ZOOM,
          POSTPROC_PS_ZOOM, {{"MotionBlur", 0}, {"ScreenDimsInv", 1}}, {{"MotionBlur", 0}},
          blend),
      two("kBloomAmat", "Bloom: vsCombine, psBloom", POSTPROC_VS_COMBINE, POSTPROC_PS_BLOOM,
          dims, bloom),
      two("kBloomAddSmoothAmat", "Add-smooth bloom: vsCombine, psAddSmooth",
          POSTPROC_VS_COMBINE, POSTPROC_PS_ADD_SMOOTH, dims, bloom),
      two("kBloomSatAmat", "Saturation: vsCombine, psSaturation", POSTPROC_VS_COMBINE,
          POSTPROC_PS_SAT, dims, sat),
      two("kBloomTintAmat", "Tint: vsCombine, psTint", POSTPROC_VS_COMBINE, POSTPROC_PS_TINT,
          dims, tint),
      two("kBloomWaveAmat", "Wave: vsWave on the grid, psTint", POSTPROC_VS_WAVE,
          POSTPROC_PS_TINT, {{"ScreenDimsInv", 0}, {"DistortAFT", 1}}, tint),
  };
}
