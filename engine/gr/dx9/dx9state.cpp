// The mirror of the device's render, sampler and texture stage states: state
// blocks change only what differs from what the device holds.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9shadercache.h"

using IDx9::DxContext;

namespace {

constexpr uint32_t N = kDxNoDefault;

uint32_t RenderDefault(uint32_t state) {
  switch (state) {
    case 8: return 3;    // FILLMODE solid
    case 15: return 0;   // ALPHATESTENABLE
    case 19: return 2;   // SRCBLEND one
    case 20: return 1;   // DESTBLEND zero
    case 22: return 3;   // CULLMODE counter-clockwise
    case 24: return 0;   // ALPHAREF
    case 25: return 8;   // ALPHAFUNC always
    case 27: return 0;   // ALPHABLENDENABLE
    case 34: return 0;   // FOGCOLOR
    case 55: return 1;   // STENCILPASS keep
    case 56: return 8;   // STENCILFUNC always
    default: return N;
  }
}

uint32_t SamplerDefault(uint32_t state) {
  switch (state) {
    case 1: return 1;   // ADDRESSU wrap
    case 2: return 1;   // ADDRESSV wrap
    case 5: return 1;   // MAGFILTER point
    case 6: return 1;   // MINFILTER point
    case 7: return 0;   // MIPFILTER none
    case 8: return 0;   // MIPMAPLODBIAS
    case 10: return 1;  // MAXANISOTROPY
    default: return N;
  }
}

uint32_t StageDefault(uint32_t stage, uint32_t state) {
  switch (state) {
    case 1: return stage == 0 ? 4 : 1;  // COLOROP modulate / disable
    case 2: return 2;                   // COLORARG1 texture
    case 3: return 1;                   // COLORARG2 current
    case 4: return stage == 0 ? 2 : 1;  // ALPHAOP select arg 1 / disable
    case 5: return 2;
    case 6: return 1;
    case 7: case 8: case 9: case 10: return 0;  // BUMPENVMAT00..11
    case 11: return stage;              // TEXCOORDINDEX
    case 24: return 0;                  // TEXTURETRANSFORMFLAGS disable
    default: return N;
  }
}

// The walk shared by the three block kinds: `masks` mask words, then values;
// `set` sends one state to the device, `def` answers a default.
template <typename Set, typename Def>
void ApplyBlock(uint32_t words, const uint32_t* block, uint32_t maskWords, uint32_t* mirrorMask,
                uint32_t* values, Set set, Def def) {
  ASSERT(words >= maskWords);
  uint32_t listed = 0;
  for (uint32_t m = 0; m < maskWords; ++m) listed += uint32_t(std::popcount(block[m]));
  ASSERT(words == maskWords + listed);
  // States the device holds a value for that the block drops go back to their
  // defaults; a state without a default can never be dropped.
  for (uint32_t m = 0; m < maskWords; ++m) {
    uint32_t dropped = mirrorMask[m] & ~block[m];
    for (; dropped; dropped &= dropped - 1) {
      uint32_t state = m * 32 + uint32_t(std::countr_zero(dropped));
      uint32_t value = def(state);
      if (value == N) LogMsgA(1, "index %u", state);
      ASSERTMSG(value != N, "a block drops a state without a default");
      set(state, value);
    }
  }
  const uint32_t* v = block + maskWords;
  for (uint32_t m = 0; m < maskWords; ++m) {
    for (uint32_t bits = block[m]; bits; bits &= bits - 1) {
      uint32_t state = m * 32 + uint32_t(std::countr_zero(bits));
      uint32_t value = *v++;
      if (!((mirrorMask[m] >> (state & 31)) & 1) || values[state] != value) set(state, value);
      values[state] = value;
    }
    mirrorMask[m] = block[m];
  }
  const uint32_t* term = block + words;
  ASSERTMSG(v == term, "state == term");
}

}  // namespace

uint32_t IDxRenderStateDefault(uint32_t state) {
  ASSERT(state < kDxRenderStates);
  return RenderDefault(state);
}
uint32_t IDxSamplerStateDefault(uint32_t state) {
  ASSERT(state < kDxSamplerStates);
  return SamplerDefault(state);
}
uint32_t IDxStageStateDefault(uint32_t stage, uint32_t state) {
  ASSERT(state < kDxStageStates);
  return StageDefault(stage, state);
}

void IDxShaderApplyRenderStates(DxContext* c, uint32_t words, const uint32_t* block) {
  ASSERT(words >= 2);
  IDx9::DxStateMirror& m = c->mirror;
  ApplyBlock(
      words, block, 2, m.rsMask, m.rs,
      [&](uint32_t state, uint32_t value) { c->device->SetRenderState(state, value); },
      RenderDefault);
}

void IDxShaderApplySamplerStates(DxContext* c, uint32_t sampler, uint32_t words,
                                 const uint32_t* block) {
  ASSERT(sampler < kDxMirrorStages && words >= 1);
  IDx9::DxStateMirror& m = c->mirror;
  ApplyBlock(
      words, block, 1, &m.sampMask[sampler], m.samp[sampler],
      [&](uint32_t state, uint32_t value) { c->device->SetSamplerState(sampler, state, value); },
      SamplerDefault);
}

void IDxShaderApplyStageStates(DxContext* c, uint32_t stage, uint32_t words,
                               const uint32_t* block) {
  ASSERT(stage < kDxMirrorStages && words >= 1);
  IDx9::DxStateMirror& m = c->mirror;
  ApplyBlock(
      words, block, 1, &m.tssMask[stage], m.tss[stage],
      [&](uint32_t state, uint32_t value) { c->device->SetTextureStageState(stage, state, value); },
      [stage](uint32_t state) { return StageDefault(stage, state); });
}

void IDxShaderSetRenderState(DxContext* c, uint32_t state, uint32_t value) {
  ASSERT(state < kDxRenderStates);
  IDx9::DxStateMirror& m = c->mirror;
  uint32_t word = state / 32, bit = 1u << (state % 32);
  uint32_t def = RenderDefault(state);
  uint32_t now = (m.rsMask[word] & bit) ? m.rs[state] : def;
  if (now == value && ((m.rsMask[word] & bit) || def != N)) return;
  c->device->SetRenderState(state, value);
  if (value == def) {
    m.rsMask[word] &= ~bit;
  } else {
    m.rsMask[word] |= bit;
    m.rs[state] = value;
  }
}

void IDxShaderResetStates(DxContext* c) {
  IDx9::DxStateMirror& m = c->mirror;
  m.rsMask[0] = m.rsMask[1] = 0;
  memset(m.rs, 0, sizeof(m.rs));
  for (uint32_t i = 0; i < kDxMirrorStages; ++i) m.tssMask[i] = m.sampMask[i] = 0;
  c->vsCurrent = nullptr;
  c->vsFvf = 0;
  // The next binary pass sets its pixel shader again.
  c->psCurrent = nullptr;
  if (!c->device) return;
  // A cache made for another device (re-created rather than reset) goes.
  if (!c->shaderCache || IDxShaderCacheDevice(c->shaderCache) != c->device) IDxShaderCacheRenew(c);
  for (uint32_t state = 0; state < kDxRenderStates; ++state)
    if (RenderDefault(state) != N) c->device->SetRenderState(state, RenderDefault(state));
  // Stage and sampler 7 get their defaults too, outside the mirror: the device
  // has eight, the mirror tracks seven.
  for (uint32_t stage = 0; stage < 8; ++stage) {
    for (uint32_t state = 0; state < kDxSamplerStates; ++state)
      if (SamplerDefault(state) != N) c->device->SetSamplerState(stage, state, SamplerDefault(state));
    for (uint32_t state = 0; state < kDxStageStates; ++state) {
      // TEXCOORDINDEX of stages 1..7 keeps the device's own default.
      if (state == 11 && stage != 0) continue;
      if (StageDefault(stage, state) != N)
        c->device->SetTextureStageState(stage, state, StageDefault(stage, state));
    }
  }
  c->device->SetPixelShaderConstantF(0, m.psConstants[0], 8);
  c->device->SetVertexShaderConstantF(0, m.vsConstants[0], 53);
}

void IDxShaderSetOverlayStates(DxContext* c) {
  if (c->pixelShaderSet) {
    c->device->SetPixelShader(nullptr);
    c->pixelShaderSet = false;
    c->psCurrent = nullptr;
  }
  // SRCBLEND 5, DESTBLEND 6, ALPHABLENDENABLE 1.
  const uint32_t render[] = {(1u << 19) | (1u << 20) | (1u << 27), 0, 5, 6, 1};
  IDxShaderApplyRenderStates(c, 5, render);
  // MAGFILTER and MINFILTER point: the defaults.
  const uint32_t sampler[] = {0};
  IDxShaderApplySamplerStates(c, 0, 1, sampler);
  // COLOROP 4 and COLORARG1 2 (defaults of stage 0), COLORARG2 0 (diffuse),
  // ALPHAOP 4 (modulate), ALPHAARG1 2 (a default).
  const uint32_t stage[] = {(1u << 3) | (1u << 4), 0, 4};
  IDxShaderApplyStageStates(c, 0, 3, stage);
}

namespace {
// The built-in constant names, sorted for the binary search, with their ids.
struct ConstantName {
  const char* name;
  uint32_t id;
};
const ConstantName* SortedConstantNames() {
  static const auto table = [] {
    static std::array<std::string, 54> names;
    static std::array<ConstantName, 54> sorted;
    const char* fixed[] = {"grProjection", "grView", "grViewProj", "grWorld", "grWorldView",
                           "grWorldViewProj", "grLightAmbient"};
    for (uint32_t i = 0; i < 7; ++i) names[i] = fixed[i];
    const char* lights[] = {"grLightDirDiffuse", "grLightDirDir", "grLightPtDiffuse",
                            "grLightPtPos", "grTexTrans"};
    for (uint32_t k = 0; k < 5; ++k)
      for (uint32_t i = 0; i < 8; ++i) names[7 + k * 8 + i] = lights[k] + std::to_string(i);
    const char* rest[] = {"grCameraPosition", "grModelColor", "grTime", "grHazeColor",
                          "grHazeHeight", "grHazeParams", "grBones"};
    for (uint32_t i = 0; i < 7; ++i) names[47 + i] = rest[i];
    for (uint32_t i = 0; i < 54; ++i) sorted[i] = {names[i].c_str(), i};
    std::sort(sorted.begin(), sorted.end(),
              [](const ConstantName& a, const ConstantName& b) { return strcmp(a.name, b.name) < 0; });
    return sorted.data();
  }();
  return table;
}
}  // namespace

uint32_t IDxShaderGetConstantId(const char* name) {
  if (!name || name[0] != 'g' || name[1] != 'r') return 54;
  const ConstantName* names = SortedConstantNames();
  const ConstantName* end = names + 54;
  const ConstantName* at = std::lower_bound(
      names, end, name, [](const ConstantName& a, const char* n) { return strcmp(a.name, n) < 0; });
  return at != end && strcmp(at->name, name) == 0 ? at->id : 54;
}

void IDxShaderInstallHooks(IDxHooks& hooks) {
  hooks.shaderResetStates = IDxShaderResetStates;
  hooks.shaderFreeAll = IDxShaderFreeAll;
  hooks.shaderRelease = IDxShaderFree;
  hooks.validateMaterial = IDxShaderValidate;
  hooks.declarationsFree = IDxFvfReleaseAll;
}
