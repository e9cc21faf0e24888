// Stage shaders: a material's stage definitions compiled into texture stage,
// sampler and render state blocks per pass, and applied through the mirror.
#include "engine/gr/dx9/dx9shader.h"

#include <bit>

#include <algorithm>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9shadercache.h"
#include "engine/gr/dx9/dx9shaderbinary.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grstage.h"
#include "platform/d3d9/d3d9.h"

using IDx9::CShader;
using IDx9::CShaderStage;
using IDx9::DxContext;

namespace {

// Turns a material's stage definitions into flat word records, one per pass, and replays them as
// device state when a pass is drawn. A material's first use builds its shader, binary if possible
// and otherwise from stages, and keeps it in the context's shaderArray. A draw begins a pass
// first, which applies its states, and then sets the vertex shader, which needs the shader to
// exist already. The context also holds the vertex shader cache, the last shaders set and a copy
// of the vertex constants, so unchanged state is not sent again.
constexpr uint32_t kProcedural3d = 0x1000000;  // DDI_TEXFLAG_PROCEDURAL_3D

struct StageOp {
  uint8_t d3d;  // 0: disable, the pass cannot be built
  bool swap, complement;
};
// Indexed by a definition's colorOp or alphaOp. Some rows share a D3D operation and differ only in
// how the arguments are fed: 5 and 19 both give 18 with the arguments exchanged, and 13 and 15
// both give 4, with 15 complementing its first argument.
constexpr StageOp kOps[24] = {
    {2, false, false},  {0, false, false},  {0, false, false},  {7, false, false},
    {0, false, false},  {18, false, false}, {11, false, false}, {13, false, false},
    {0, false, false},  {0, false, false},  {0, false, false},  {15, false, false},
    {0, false, false},  {4, false, false},  {5, false, false},  {4, false, true},
    {3, false, false},  {0, false, false},  {0, false, false},  {18, true, false},
    {0, false, false},  {16, false, false}, {16, true, false},  {22, false, false},
};

struct Blend {
  uint8_t src, dst;
  bool test;
};
// Indexed by the colorOp of a pass's closing definition. BuildPass does not read row 0, because
// mode 0 leaves the blend states at their defaults.
constexpr Blend kBlends[24] = {
    {2, 1, false}, {2, 1, true},  {2, 1, true},  {2, 2, false}, {5, 2, true},  {2, 5, true},
    {2, 4, false}, {5, 6, true},  {6, 5, true},  {3, 4, false}, {4, 3, false}, {2, 6, false},
    {6, 2, true},  {9, 1, false}, {9, 3, false}, {1, 4, false}, {1, 2, false}, {2, 1, true},
    {2, 1, true},  {5, 2, true},  {2, 5, true},  {5, 6, true},  {6, 5, true},  {1, 1, false},
};

// The fog colour of a blend mode, or the context's fog colour.
uint32_t FogColorFor(const DxContext* c, uint32_t mode) {
  switch (mode) {
    case 3: case 4: case 5: case 6: case 9: case 11: case 12: case 15: case 19: case 20:
      return 0x00000000;
    case 10: case 13:
      return 0xFFFFFFFF;
    case 14:
      return 0xFF7F7F7F;
    default:
      return c->fogColorWord;
  }
}

// A block of `maskWords` masks built from per-state values (kDxNoDefault:
// unset), with the states equal to their defaults dropped.
template <typename Def>
void AppendBlock(std::vector<uint32_t>& out, const uint32_t* values, uint32_t states,
                 uint32_t maskWords, Def def) {
  // The mask words are reserved first and filled by index, since push_back may move the vector's
  // storage. Values follow in ascending state order: if only states 1 and 3 are kept, the block is
  // the mask 0xA and two values. A reader gets the block's length from the mask's bit count.
  size_t maskAt = out.size();
  out.resize(out.size() + maskWords, 0);
  for (uint32_t i = 0; i < states; ++i) {
    if (values[i] == kDxNoDefault || values[i] == def(i)) continue;
    out[maskAt + i / 32] |= 1u << (i % 32);
    out.push_back(values[i]);
  }
}

// False when the callback is absent or fails, so callers must check the result before trusting the
// value.
bool Metric(DxContext* c, uint32_t metric, uint32_t* value) {
  return c->callbacks && c->callbacks->deviceGetMetric &&
         c->callbacks->deviceGetMetric(c->deviceId, metric, value);
}

// The order of the tests settles conflicting flags: 0x5 gives 2 because 0x1 is tested before 0x4.
// The alpha versions below use the same layout one bit higher, so 0xA gives 2 there.
uint32_t ColorArg1(uint32_t f) { return (f & 0x1) ? 2 : (f & 0x10) ? 0 : (f & 0x4) ? 3 : 1; }
uint32_t ColorArg2(uint32_t f) { return (f & 0x400) ? 0 : (f & 0x100) ? 3 : 1; }
uint32_t AlphaArg1(uint32_t f) { return (f & 0x2) ? 2 : (f & 0x20) ? 0 : (f & 0x8) ? 3 : 1; }
uint32_t AlphaArg2(uint32_t f) { return (f & 0x800) ? 0 : (f & 0x200) ? 3 : 1; }

}  // namespace

// Expects shaderArray to reach shaderId already, as IDxShaderGet ensures. Passes are requested
// until the material reports the last one. If any pass cannot be built, all passes are dropped and
// the object stays registered with a pass count of 0.
CShaderStage::CShaderStage(DxContext* c, uint32_t shaderId) : CShader(c), m_shaderId(shaderId) {
  c->shaderArray[shaderId] = this;
  GrStageDef stages[kShaderMaxStages];
  uint32_t adapterStages = c->adapter.stages;
  for (uint32_t pass = 0;; ++pass) {
    ASSERT(pass < kShaderMaxPasses);
    // One more than the adapter's stages, because the last definition carries the frame blend and
    // uses no texture stage.
    m_stageCount[pass] = std::min(adapterStages + 1, kShaderMaxStages);
    m_stateOffset[pass] = uint32_t(m_states.size());
    uint32_t flags = 0, last = 0;
    for (;;) {
      ASSERT(m_stageCount[pass] <= kShaderMaxStages);
      if (!c->callbacks || !c->callbacks->materialGetPassStages ||
          !c->callbacks->materialGetPassStages(shaderId, pass, m_stageCount, stages, &flags, &last)) {
        m_passCount = 0;
        m_states.clear();
        if (c->callbacks && c->callbacks->idMarkUsed) c->callbacks->idMarkUsed(c->deviceId, 7, shaderId);
        return;
      }
      // Read only after the callback, which was handed the whole count array.
      uint32_t count = m_stageCount[pass];
      if (count >= 2 && count - 1 <= adapterStages && BuildPass(stages, count, flags, pass == 0))
        break;
      // Refused: one stage fewer, and the material asked again.
      m_states.resize(m_stateOffset[pass]);
      // Two is the least: one texture stage and the blend. An adapter with 4 stages is tried with
      // 5, 4, 3 and 2 definitions before the shader is given up.
      if (m_stageCount[pass] <= 2) {
        m_passCount = 0;
        m_states.clear();
        if (c->callbacks && c->callbacks->idMarkUsed) c->callbacks->idMarkUsed(c->deviceId, 7, shaderId);
        return;
      }
      --m_stageCount[pass];
    }
    if (last) {
      m_passCount = pass + 1;
      // The extra offset closes the last pass, so the words of pass p always run from offset p to
      // offset p + 1.
      m_stateOffset[m_passCount] = uint32_t(m_states.size());
      m_states.shrink_to_fit();
      break;
    }
  }
  if (c->callbacks && c->callbacks->idMarkUsed) c->callbacks->idMarkUsed(c->deviceId, 7, shaderId);
}

// Appends one record: three header words, then coordinate sources, layers and transforms with
// `count` words each, then a stage and a sampler block per stage, and the render state block. A
// refusal can come after words were appended, so the caller must cut m_states back to the pass's
// start.
bool CShaderStage::BuildPass(const GrStageDef* d, uint32_t count, uint32_t shaderFlags,
                             bool firstPass) {
  const GrStageDef& blend = d[count - 1];
  std::vector<uint32_t>& out = m_states;
  // Kept as an index because the vector may reallocate while the record grows.
  size_t header = out.size();
  uint32_t passFlags = 0;
  if (shaderFlags & 0x1800020)
    passFlags |= 0x4;
  else if (shaderFlags & 0x40)
    passFlags |= 0x8;
  bool keepFlag10 = false, colorWord = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (d[i].texLayer != -1 && (d[i].texFlags & 0x80000)) keepFlag10 = true;
    if (d[i].texTransform != -1) {
      passFlags |= 0x800;
      if (d[i].texFlags & 0x800000) passFlags |= 0x400;
    }
    if ((d[i].texFlags & 0x60) || (d[i].argFlags & 0x30)) colorWord = true;
  }
  // Only passes after the first can get 0x10, and one textured definition with flag 0x80000 is
  // enough to withhold it.
  if (!firstPass && (shaderFlags & 0x44000000) && !keepFlag10) passFlags |= 0x10;
  out.push_back(blend.colorOp);
  out.push_back(0);
  out.push_back(colorWord ? 1 : 0);
  // The closing definition gets a word too, which keeps the three arrays the same length. For
  // texArray -2 with flag 0x1000 the word is 43 + 0x100 + 0x200 = 0x32B without a transform, and
  // 43 + 0x100 + 0x10000 = 0x1012B with one when the procedural flag is set.
  for (uint32_t i = 0; i < count; ++i) {
    const GrStageDef& s = d[i];
    if (s.texLayer == -1) {
      out.push_back(0xFFFFFFFFu);
      continue;
    }
    uint32_t w = 0;
    if (s.texArray >= 0)
      w = uint32_t(s.texArray);
    else if (s.texArray == -1)
      w = 44;
    else if (s.texArray == -2)
      w = 43;
    else if (s.texArray == -3)
      w = 0x2028;
    else
      ASSERTMSG(false, "No valid case for switch variable 'texArray'");
    if (s.texFlags & 0x1000) w += 0x100;
    if (s.texTransform != -1)
      w += (s.texFlags & kProcedural3d) ? 0x10000 : 0x8000;
    else if (s.texArray < 0)
      w += 0x200;
    out.push_back(w);
  }
  for (uint32_t i = 0; i < count; ++i) out.push_back(uint32_t(d[i].texLayer));
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(d[i].texTransform == -1 ? 0xFFFFFFFFu
                                          : uint32_t(d[i].texTransform) +
                                                ((d[i].texFlags & 0x800000) ? 0x100 : 0));
  if (blend.pixelProgram != -1 || blend.vertexProgram != -1) return false;
  ASSERTMSG(count >= 2, "stage");
  DxContext* c = m_context;
  uint32_t metric12 = 0;
  bool anisoMetric = Metric(c, GR_METRIC_ANISOTROPY, &metric12) && metric12 == 1;
  bool alphaRef192 = false;
  // Stops before the closing definition, whose colorOp is a blend mode and not an index into kOps.
  for (uint32_t st = 0; st + 1 < count; ++st) {
    const GrStageDef& s = d[st];
    if ((s.colorOp == 23 || s.alphaOp == 23) && (c->adapter.compatFlags & 0x400)) return false;
    // The range test must come first, as it guards the table lookup.
    if (s.colorOp >= 24 || !kOps[s.colorOp].d3d) return false;
    uint32_t tss[kDxStageStates], samp[kDxSamplerStates];
    for (uint32_t& v : tss) v = kDxNoDefault;
    for (uint32_t& v : samp) v = kDxNoDefault;
    const StageOp& op = kOps[s.colorOp];
    uint32_t a1 = ColorArg1(s.argFlags), a2 = ColorArg2(s.argFlags);
    // Argument 1 is the previous stage's result in D3D9, and the first stage has none.
    ASSERTMSG(!(st == 0 && a1 == 1), "stage");
    // The definition's flag and the operation's own complement cancel out: operation 15 with flag
    // 0x40 reads the argument plainly, and without it complemented. This is done before the swap
    // so that the bit moves with its argument.
    if (((s.argFlags & 0x40) != 0) != op.complement) a1 |= 0x10;
    if (s.argFlags & 0x1000) a2 |= 0x10;
    tss[1] = op.d3d;
    tss[2] = op.swap ? a2 : a1;
    tss[3] = op.swap ? a1 : a2;
    // Selects the second alpha argument and leaves both arguments unset, so they take their
    // defaults.
    if (s.alphaOp == 16) {
      tss[4] = 3;
      alphaRef192 = false;
    } else {
      if (s.alphaOp >= 24 || !kOps[s.alphaOp].d3d) return false;
      const StageOp& aop = kOps[s.alphaOp];
      uint32_t b1 = AlphaArg1(s.argFlags), b2 = AlphaArg2(s.argFlags);
      if (((s.argFlags & 0x80) != 0) != aop.complement) b1 |= 0x10;
      if (s.argFlags & 0x2000) b2 |= 0x10;
      tss[4] = aop.d3d;
      tss[5] = aop.swap ? b2 : b1;
      tss[6] = aop.swap ? b1 : b2;
      // Overwritten by each stage, so the last texture stage decides the reference used by the
      // frame blend.
      alphaRef192 = (s.texFlags & 0x40000) != 0;
    }
    samp[5] = 2;
    uint32_t caps = c->adapter.caps;
    // Anisotropic minification needs caps bit 0x2, and a stage using operation 23 keeps filter 2.
    // The highest caps bit sets the limit: 0xE gives 16, 0x6 gives 8 and 0x2 gives 4.
    if (((s.texFlags & 0x2000) || anisoMetric) && (caps & 0x2) && s.colorOp != 23 &&
        s.alphaOp != 23) {
      samp[6] = 3;
      samp[10] = (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : 4;
    } else {
      samp[6] = 2;
    }
    // Flag 0x10000 forces point mips (1) over every reason for linear ones.
    samp[7] = ((c->shaderFeatureSwitch || (s.texFlags & 0x20000) || anisoMetric) &&
               !(s.texFlags & 0x10000))
                  ? 2
                  : 1;
    // The sampler state takes a float's bit pattern in a 32-bit word, so -0.5 is stored as
    // 0xBF000000. Flag 0x8000 wins when both are set.
    if (s.texFlags & 0x8000)
      samp[8] = std::bit_cast<uint32_t>(-0.5f);
    else if (s.texFlags & 0x4000)
      samp[8] = std::bit_cast<uint32_t>(0.5f);
    if (s.texLayer != -1) {
      if (s.texFlags & 0x1000) {
        ASSERTMSG(s.texFlags & kProcedural3d, "stageDef.texFlags & DDI_TEXFLAG_PROCEDURAL_3D");
        ASSERTMSG(s.texArray < 0, "stageDef.texArray < 0");
        // The projected bit, matching the 0x100 added to this stage's coordinate word above.
        tss[24] = 0x100;
      }
      if (s.texFlags & 0x80) samp[1] = 3;
      if (s.texFlags & 0x100) samp[2] = 3;
    }
    // The defaults depend on the stage number, so the same value may be listed for one stage and
    // dropped for another.
    AppendBlock(out, tss, kDxStageStates, 1, [st](uint32_t i) { return IDxStageStateDefault(st, i); });
    AppendBlock(out, samp, kDxSamplerStates, 1, [](uint32_t i) { return IDxSamplerStateDefault(i); });
  }
  // The frame blend.
  uint32_t rs[kDxRenderStates];
  for (uint32_t& v : rs) v = kDxNoDefault;
  uint32_t b = blend.colorOp;
  if (b >= 24) return false;
  if (b != 0) {
    rs[27] = 1;
    rs[19] = kBlends[b].src;
    rs[20] = kBlends[b].dst;
    if (kBlends[b].test) {
      rs[15] = 1;
      // Mode 5 compares greater or equal with 0, which passes any alpha.
      if (b == 5) {
        rs[25] = 7;
        rs[24] = 0;
      } else {
        // Modes 2 and 8 test from the other end, less or equal with 255 - v. Mode 1 keeps alpha of
        // 128 and up, mode 2 keeps 127 and down; with the 192 reference, mode 8 keeps 63 and down.
        uint32_t v = alphaRef192 ? 192 : (b == 1 || b == 2) ? 128 : 1;
        if (b == 2 || b == 8) {
          rs[25] = 4;
          rs[24] = 255 - v;
        } else {
          rs[25] = 7;
          rs[24] = v;
        }
      }
    }
  }
  rs[22] = (shaderFlags & 0x4) ? 3 : (shaderFlags & 0x8) ? 2 : 1;
  // The first matching flag wins, and the 0x2000000 case leaves state 55 at its default.
  if (shaderFlags & 0x800000)
    rs[55] = 4;
  else if (shaderFlags & 0x1000000)
    rs[55] = 5;
  else if (shaderFlags & 0x2000000)
    rs[56] = 2;
  else
    rs[55] = 3;
  if (blend.texFlags & 0x400000) rs[8] = 2;
  // Empty stage and sampler masks for the stage after the last one used. Applying them returns
  // that stage to its defaults, and in D3D9 a stage past the first is disabled by default, so a
  // longer earlier pass leaves no stage running.
  out.push_back(0);
  out.push_back(0);
  // Two masks because state numbers pass 31: state 55 is bit 23 of the second.
  AppendBlock(out, rs, kDxRenderStates, 2, [](uint32_t i) { return IDxRenderStateDefault(i); });
  out[header + 1] |= passFlags;
  return true;
}

// Deletes the object, so the caller's pointer is dead afterwards. The entry is cleared first, and
// the next IDxShaderGet for the material builds a new shader.
void CShaderStage::Destroy() {
  ASSERT(m_shaderId < m_context->shaderArray.size() && m_context->shaderArray[m_shaderId] == this);
  m_context->shaderArray[m_shaderId] = nullptr;
  delete this;
}

std::vector<uint32_t> CShaderStage::PassRecord(uint32_t pass) const {
  if (pass >= m_passCount) return {};
  return std::vector<uint32_t>(m_states.begin() + m_stateOffset[pass],
                               m_states.begin() + m_stateOffset[pass + 1]);
}

// The coordinate pointer refers into m_states, which does not change after construction, so it
// holds until the shader is destroyed. The count leaves out the closing definition's word.
void CShaderStage::VertexInputs(uint32_t pass, int32_t* program, uint32_t* colorWord,
                                uint32_t* coordCount, const uint32_t** coords) const {
  ASSERT(pass < m_passCount);
  const uint32_t* r = m_states.data() + m_stateOffset[pass];
  *program = -1;
  *colorWord = r[2];
  *coordCount = m_stageCount[pass] - 1;
  *coords = r + 3;
}

// Walks the record in the order BuildPass wrote it, so a layout change must be made in both.
uint32_t CShaderStage::ApplyPass(uint32_t pass, IDx9::DxPassInfo* out) {
  ASSERT(pass < m_passCount);
  DxContext* c = m_context;
  uint32_t count = m_stageCount[pass];
  const uint32_t* r = m_states.data() + m_stateOffset[pass];
  out->zero = 0;
  // The counts leave out the closing definition, but the arrays are still `count` words apart:
  // with 3 definitions the layers start at word 6, the transforms at 9 and the state blocks at 12.
  out->samplerCount = count - 1;
  out->coordCount = count - 1;
  out->coords = r + 3;
  out->layers = r + 3 + count;
  out->transforms = r + 3 + 2 * count;
  out->passFlags = r[1];
  out->last = m_passCount == pass + 1;
  const uint32_t* p = r + 3 + 3 * count;
  // Stages 0..count - 2 and the closing empty pair of stage count - 1.
  for (uint32_t st = 0; st < count; ++st) {
    // One mask word plus a value per set bit: mask 0xE gives 4 words, which is also the step to
    // the next block.
    uint32_t n = 1 + uint32_t(std::popcount(p[0]));
    IDxShaderApplyStageStates(c, st, n, p);
    p += n;
    n = 1 + uint32_t(std::popcount(p[0]));
    IDxShaderApplySamplerStates(c, st, n, p);
    p += n;
  }
  uint32_t n = 2 + uint32_t(std::popcount(p[0]) + std::popcount(p[1]));
  IDxShaderApplyRenderStates(c, n, p);
  // The fog colour after the pass's block: the block lists no fog colour, so
  // it would drop one set before it back to its default (black).
  if (c->fogOn) IDxShaderSetRenderState(c, 34, FogColorFor(c, r[0]));
  // Fixed-function stages run only without a pixel shader. Clearing psCurrent makes the next
  // binary pass set its shader again.
  if (c->pixelShaderSet) {
    c->device->SetPixelShader(nullptr);
    c->pixelShaderSet = false;
    c->psCurrent = nullptr;
  }
  return 1;
}

CShader* IDxShaderGet(DxContext* c, uint32_t materialId) {
  // Grown here because the stage shader's constructor writes its entry without resizing.
  if (c->shaderArray.size() <= materialId) c->shaderArray.resize(size_t(materialId) + 1, nullptr);
  if (CShader* s = c->shaderArray[materialId]) return s;
  // Binary shaders register their programs in the cache of this device.
  if (c->device && (!c->shaderCache || IDxShaderCacheDevice(c->shaderCache) != c->device))
    IDxShaderCacheRenew(c);
  // A binary that yields no passes removes itself and returns null, and the material falls back to
  // its stage definitions.
  if (c->callbacks && c->callbacks->materialIsBinary && c->callbacks->materialIsBinary(materialId))
    if (CShader* s = IDxShaderBinaryCreate(c, materialId)) return s;
  // A shader that could not be built stays in the array too, so it is not compiled again on every
  // draw.
  return new CShaderStage(c, materialId);
}

uint32_t IDxShaderBeginPass(DxContext* c, uint32_t materialId, uint32_t pass,
                            IDx9::DxPassInfo* out) {
  CShader* s = IDxShaderGet(c, materialId);
  // Returns before touching `out`, which the caller must not read after a 0.
  if (!s->PassCount()) return 0;
  return s->ApplyPass(pass, out);
}

void IDxShaderFree(DxContext* c, uint32_t materialId) {
  if (materialId >= c->shaderArray.size() || !c->shaderArray[materialId]) return;
  c->shaderArray[materialId]->Destroy();
}

// Shaders are destroyed before the cache, because a binary shader's Destroy releases its programs
// into it. The loop runs over a copy since Destroy writes to shaderArray.
void IDxShaderCacheRenew(DxContext* c) {
  // Shaders holding programs of the old cache go with it.
  for (CShader* s : std::vector<CShader*>(c->shaderArray))
    if (s && s->HoldsPrograms()) s->Destroy();
  IDxShaderCacheDestroy(c->shaderCache);
  c->shaderCache = IDxShaderCacheCreate(c->device, c->callbacks,
                                        c->adapter.vsConstants ? c->adapter.vsConstants : 256);
  // A new shader could get the old one's address and be mistaken for the one already set.
  c->vsCurrent = nullptr;
}

void IDxShaderFreeAll(DxContext* c) {
  for (CShader* s : std::vector<CShader*>(c->shaderArray))
    if (s) s->Destroy();
  c->shaderArray.clear();
  IDxShaderCacheDestroy(c->shaderCache);
  c->shaderCache = nullptr;
  c->vsCurrent = nullptr;
}

namespace {
// The value of named constant `id` in the draw's list (20-byte records
// sorted by id), or null.
bool FindNamed(const uint8_t* list, uint32_t count, uint32_t id, float* value) {
  // Searches the half-open range lo to hi, so an empty list ends at once. The fields are copied
  // with memcpy because the list is raw bytes with no promised alignment: the id first, then four
  // floats.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    uint32_t at;
    memcpy(&at, list + size_t(mid) * kDxNamedConstSize, 4);
    if (at == id) {
      memcpy(value, list + size_t(mid) * kDxNamedConstSize + 4, 16);
      return true;
    }
    if (at < id)
      lo = mid + 1;
    else
      hi = mid;
  }
  return false;
}
}  // namespace

bool IDxShaderSetVertexShader(DxContext* c, uint32_t materialId, uint32_t drawFlags,
                              uint32_t pass, uint32_t fvf, uint32_t dirLights,
                              uint32_t pointLights, const void* named, uint32_t namedCount,
                              uint32_t* registerMap) {
  // The pass must have been begun, or the shader otherwise fetched, before this call.
  ASSERT(materialId < c->shaderArray.size() && c->shaderArray[materialId]);
  CShader* s = c->shaderArray[materialId];
  int32_t program = -1;
  uint32_t colorWord = 0, coordCount = 0;
  const uint32_t* coords = nullptr;
  s->VertexInputs(pass, &program, &colorWord, &coordCount, &coords);
  // A shader handles 7 lights of each kind; an eighth is left out (its
  // constants get no register), never wrapped round to none.
  uint32_t haze = (!c->fogOn || (drawFlags & 0x100)) ? 2 : c->hazeOn ? 1 : 0;
  // The colour word starts at bit 8: a word of 1 with draw flag 0x800 adds (1 + 8) << 8 = 0x900.
  uint32_t state = std::min(dirLights, IDx9::kVsMaxLights) |
                   std::min(pointLights, IDx9::kVsMaxLights) << IDx9::kVsPointLightShift |
                   haze << IDx9::kVsHazeShift |
                   (colorWord + ((drawFlags & 0x800) ? 8 : 0)) << 8;
  if (!c->shaderCache || IDxShaderCacheDevice(c->shaderCache) != c->device) IDxShaderCacheRenew(c);
  const IDx9::DxShaderConstList* list = nullptr;
  IDirect3DVertexShader9* vs = IDxShaderCacheGetVertexShader(
      c->shaderCache, &list, program < 0 ? IDx9::kNoProgram : uint32_t(program), state, fvf,
      coordCount, coords, c->boneMatrixCount);
  if (!vs) return false;
  uint32_t destroyed = IDxShaderCacheDestroyedCount(c->shaderCache);
  // The pointer alone is not enough: once the cache has destroyed shaders, a new one may sit at an
  // old address, so a changed count also forces the call.
  if (vs != c->vsCurrent || destroyed != c->vsCacheDestroyed) {
    if (int32_t hr = c->device->SetVertexShader(vs); hr < 0) IDxReportFailure(hr);
    c->vsCurrent = vs;
    c->vsCacheDestroyed = destroyed;
  }
  if (fvf != c->vsFvf) {
    // Without its declaration the item would be drawn with another layout.
    if (!IDxFvfSet(c, fvf)) {
      // Forgets the remembered format, so that it is not taken as set on a later draw.
      c->vsFvf = 0;
      return false;
    }
    c->vsFvf = fvf;
  }
  uint32_t globalCount = 0;
  const float* globals = nullptr;
  if (c->callbacks && c->callbacks->deviceGetConstants)
    c->callbacks->deviceGetConstants(c->deviceId, &globalCount, &globals);
  for (uint32_t i = 0; i < 54; ++i) registerMap[i] = 0xFFFFFFFFu;
  const uint8_t* namedList = static_cast<const uint8_t*>(named);
  for (const IDx9::DxShaderConst& k : *list) {
    // Built-in constants are only reported by register here; their values are not uploaded by this
    // function.
    if (k.id < 54) {
      registerMap[k.id] = k.reg;
      continue;
    }
    // Named ids follow the 54 built-in ones, so constant 60 is name 6 and its global value starts
    // at float 24.
    uint32_t n = k.id - 54, reg = k.reg & 0xFFFF;
    float value[4];
    // The draw's own value comes first, then the context's per-draw value, then the device global.
    // perDraw counts from 1, with 0 meaning none.
    bool found = namedList && FindNamed(namedList, namedCount, n, value);
    if (!found && k.perDraw) {
      memcpy(value, c->drawConstants[k.perDraw - 1], 16);
      found = true;
    }
    if (!found && globals && n < globalCount) {
      memcpy(value, globals + size_t(n) * 4, 16);
      found = true;
    }
    // With no value from any source the register is left as it was.
    if (!found) continue;
    // The copy holds the built-in registers 0..52; a program's register
    // beyond them is sent every time rather than written past the copy.
    if (reg < IDx9::kVsMaxBuiltinConst) {
      float* copy = c->mirror.vsConstants[reg];
      // The copy is only right if other writes to these registers update it as well.
      if (memcmp(copy, value, 16) == 0) continue;
      memcpy(copy, value, 16);
    }
    if (int32_t hr = c->device->SetVertexShaderConstantF(reg, value, 1); hr < 0)
      IDxReportFailure(hr);
  }
  return true;
}

uint32_t IDxShaderValidate(DxContext* c, const void* record) {
  // Fetching the shader builds it when needed, so validating a material also prepares it for
  // drawing.
  uint32_t id = DdiGet32(record, DdiValidateMaterial::SHADER);
  return IDxShaderGet(c, id)->IsValid() ? DDI_OK : DDI_ERR_NOT_POSSIBLE;
}
