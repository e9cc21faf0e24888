// Material shader binaries: validation of the "DX9S" block, the choice of a
// technique for the device and the shader level, the pass records with their
// programs registered in the shader cache, and applying a pass.
#include "engine/gr/dx9/dx9shaderbinary.h"

#include <bit>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9shadercache.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice.h"
#include "platform/d3d9/d3d9.h"

using IDx9::CShaderBinary;
using IDx9::DxBinaryPass;
using IDx9::DxContext;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxTextures = 7, kMaxCoords = 7;
// Fixed fields of the records.
constexpr size_t kRootBytes = 32, kTechniqueBytes = 28, kPassBytes = 52, kTextureBytes = 12,
                 kProgramBytes = 28;
// Sampler states the anisotropy upgrade reads and writes.
constexpr uint32_t kMinFilter = 6, kMipFilter = 7, kMaxAnisotropy = 10;
constexpr uint32_t kCullMode = 22, kFogColor = 34, kTextureTransformFlags = 24,
                   kProjected = 0x100;

uint32_t Rd32(const uint8_t* p, size_t at) {
  uint32_t v;
  memcpy(&v, p + at, 4);
  return v;
}
uint16_t Rd16(const uint8_t* p, size_t at) {
  uint16_t v;
  memcpy(&v, p + at, 2);
  return v;
}

// Bounded reads of one block of `total` bytes.
struct Block {
  const uint8_t* p;
  size_t total;
  // `count` elements of `size` bytes from `start` lie inside.
  bool Range(size_t start, uint64_t count, size_t size) const {
    return start <= total && count <= (total - start) / size;
  }
  // The target of the self-relative offset word at `at` (itself inside).
  bool Follow(size_t at, size_t* target) const {
    if (!Range(at, 1, 4)) return false;
    uint32_t offset = Rd32(p, at);
    if (offset > total - at) return false;
    *target = at + offset;
    return true;
  }
  // The record a self-relative offset names, with `fixed` bytes inside.
  bool Record(size_t at, size_t fixed, size_t* target) const {
    return Follow(at, target) && Range(*target, 1, fixed);
  }
  // A record's tag and its size field, which keeps the record inside.
  bool Tagged(size_t at, uint32_t tag, size_t fixed, size_t* end) const {
    if (Rd32(p, at) != tag) return false;
    uint64_t bytes = uint64_t(Rd32(p, at + 4)) + 8;
    if (bytes < fixed || bytes > total - at) return false;
    *end = at + size_t(bytes);
    return true;
  }
  // A name at the offset word `at`, ending with a NUL inside.
  bool Name(size_t at, size_t* name) const {
    return Follow(at, name) && *name < total && memchr(p + *name, 0, total - *name) != nullptr;
  }
  // The element `i` of the offset array whose offset word is at `at`, read
  // as a record with `fixed` bytes.
  bool Element(size_t array, uint32_t i, size_t fixed, size_t* target) const {
    return Record(array + size_t(i) * 4, fixed, target);
  }
};

// A state block of `words` words at `at`: its masks (`maskWords`) account for
// every word, and it sets no state without a default.
template <typename Def>
bool StateBlock(const Block& b, size_t at, uint32_t words, uint32_t maskWords, Def def) {
  if (words < maskWords || !b.Range(at, words, 4)) return false;
  uint32_t listed = 0;
  for (uint32_t m = 0; m < maskWords; ++m) {
    uint32_t mask = Rd32(b.p, at + m * 4);
    listed += uint32_t(std::popcount(mask));
    for (; mask; mask &= mask - 1)
      if (def(m * 32 + uint32_t(std::countr_zero(mask))) == kDxNoDefault) return false;
  }
  return words == maskWords + listed;
}

// Where the parts of a valid block are.
struct Layout {
  size_t textures = 0, programs = 0, techniques = 0;  // offset arrays
  uint32_t textureCount = 0, programCount = 0, techniqueCount = 0;
};

bool ReadRoot(const Block& b, Layout* l) {
  if (b.total < kRootBytes || Rd32(b.p, 0) != IDx9::kDx9sTag) return false;
  l->textureCount = Rd32(b.p, 8);
  l->programCount = Rd32(b.p, 16);
  l->techniqueCount = Rd32(b.p, 24);
  return b.Follow(12, &l->textures) && b.Range(l->textures, l->textureCount, 4) &&
         b.Follow(20, &l->programs) && b.Range(l->programs, l->programCount, 4) &&
         b.Follow(28, &l->techniques) && b.Range(l->techniques, l->techniqueCount, 4);
}

// The first version token of program `i` (valid block).
uint32_t ProgramVersion(const Block& b, const Layout& l, uint32_t i) {
  size_t at = 0, tokens = 0;
  b.Element(l.programs, i, kProgramBytes, &at);
  b.Follow(at + 12, &tokens);
  return Rd32(b.p, tokens);
}

bool ValidProgram(const Block& b, size_t at) {
  size_t end = 0;
  if (!b.Tagged(at, IDx9::kShaderProgramTag, kProgramBytes, &end)) return false;
  // The program goes to the cache as its own record: everything it names
  // lies inside the record.
  Block r{b.p + at, end - at};
  uint32_t tokenCount = Rd32(r.p, 8), constCount = Rd32(r.p, 16);
  size_t tokens = 0, regs = 0, names = 0;
  if (!tokenCount || !r.Follow(12, &tokens) || !r.Range(tokens, tokenCount, 4) ||
      !r.Follow(20, &regs) || !r.Range(regs, constCount, 4) || !r.Follow(24, &names) ||
      !r.Range(names, constCount, 4))
    return false;
  uint32_t version = Rd32(r.p, tokens);
  uint32_t kind = version >> 16;
  uint32_t file;
  if (kind == 0xFFFE)
    file = 256;
  else if (kind == 0xFFFF)
    file = ((version >> 8) & 0xFF) == 1 ? 8 : 32;
  else
    return false;
  for (uint32_t k = 0; k < constCount; ++k) {
    uint32_t word = Rd32(r.p, regs + size_t(k) * 4);
    if (word < 0x10000 || (word & 0xFFFF) + (word >> 16) > file) return false;
    size_t name = 0;
    if (!r.Name(names + size_t(k) * 4, &name)) return false;
  }
  return true;
}

bool ValidPass(const Block& b, const Layout& l, size_t at) {
  size_t end = 0, states = 0, textures = 0, coords = 0, transforms = 0;
  if (!b.Tagged(at, IDx9::kPassTag, kPassBytes, &end)) return false;
  if (!b.Follow(at + 12, &states) ||
      !StateBlock(b, states, Rd32(b.p, at + 8), 2,
                  [](uint32_t s) { return IDxRenderStateDefault(s); }))
    return false;
  uint32_t textureCount = Rd32(b.p, at + 16);
  if (textureCount > kMaxTextures || !b.Follow(at + 20, &textures) ||
      !b.Range(textures, textureCount, 4))
    return false;
  for (uint32_t i = 0; i < textureCount; ++i)
    if (Rd32(b.p, textures + size_t(i) * 4) >= l.textureCount) return false;
  uint32_t pixel = Rd32(b.p, at + 24), vertex = Rd32(b.p, at + 28);
  if (pixel >= l.programCount || ProgramVersion(b, l, pixel) >> 16 != 0xFFFF) return false;
  if (vertex < l.programCount && ProgramVersion(b, l, vertex) >> 16 != 0xFFFE) return false;
  uint32_t coordCount = Rd32(b.p, at + 32);
  if (coordCount > kMaxCoords || !b.Follow(at + 36, &coords) || !b.Range(coords, coordCount, 4) ||
      !b.Follow(at + 40, &transforms) || !b.Range(transforms, coordCount, 4))
    return false;
  for (uint32_t i = 0; i < coordCount; ++i) {
    uint32_t word = Rd32(b.p, coords + size_t(i) * 4);
    // Vector kinds 14 and 15 do not exist for the generator.
    if (word != kNone && (word & 0xF) > 13) return false;
  }
  return true;
}

bool ValidTechnique(const Block& b, const Layout& l, size_t at) {
  size_t end = 0, name = 0, passes = 0;
  if (!b.Tagged(at, IDx9::kTechniqueTag, kTechniqueBytes, &end) || !b.Name(at + 8, &name))
    return false;
  // A shader has at most eight passes.
  uint32_t passCount = Rd32(b.p, at + 16);
  if (passCount > IDx9::kShaderMaxPasses || !b.Follow(at + 20, &passes) ||
      !b.Range(passes, passCount, 4))
    return false;
  for (uint32_t i = 0; i < passCount; ++i) {
    size_t pass = 0;
    if (!b.Element(passes, i, kPassBytes, &pass) || !ValidPass(b, l, pass)) return false;
  }
  return true;
}

bool Validate(const Block& b, Layout* l) {
  if (!ReadRoot(b, l)) return false;
  for (uint32_t i = 0; i < l->textureCount; ++i) {
    size_t at = 0, sampler = 0;
    if (!b.Element(l->textures, i, kTextureBytes, &at) || !b.Follow(at + 8, &sampler) ||
        !StateBlock(b, sampler, Rd32(b.p, at + 4), 1,
                    [](uint32_t s) { return IDxSamplerStateDefault(s); }))
      return false;
  }
  for (uint32_t i = 0; i < l->programCount; ++i) {
    size_t at = 0;
    if (!b.Element(l->programs, i, kProgramBytes, &at) || !ValidProgram(b, at)) return false;
  }
  for (uint32_t i = 0; i < l->techniqueCount; ++i) {
    size_t at = 0;
    if (!b.Element(l->techniques, i, kTechniqueBytes, &at) || !ValidTechnique(b, *l, at))
      return false;
  }
  return true;
}

std::vector<uint32_t> Words(const Block& b, size_t at, uint32_t count) {
  std::vector<uint32_t> out(count);
  if (count) memcpy(out.data(), b.p + at, size_t(count) * 4);
  return out;
}

// A render state block (two masks, then the values) with `state` set to `value`.
std::vector<uint32_t> WithState(const std::vector<uint32_t>& block, uint32_t state,
                                uint32_t value) {
  uint32_t values[64] = {};
  const uint32_t* v = block.data() + 2;
  uint32_t mask[2] = {block[0], block[1]};
  for (uint32_t m = 0; m < 2; ++m)
    for (uint32_t bits = mask[m]; bits; bits &= bits - 1)
      values[m * 32 + uint32_t(std::countr_zero(bits))] = *v++;
  mask[state / 32] |= 1u << (state % 32);
  values[state] = value;
  std::vector<uint32_t> out = {mask[0], mask[1]};
  for (uint32_t m = 0; m < 2; ++m)
    for (uint32_t bits = mask[m]; bits; bits &= bits - 1)
      out.push_back(values[m * 32 + uint32_t(std::countr_zero(bits))]);
  return out;
}

// The anisotropy limit of the upgrade, 0 for none.
uint32_t AnisotropyLimit(const DxContext* c) {
  uint32_t anisotropy = 0, caps = 0;
  if (!c->callbacks || !c->callbacks->deviceGetMetric) return 0;
  if (!c->callbacks->deviceGetMetric(c->deviceId, GR_METRIC_ANISOTROPY, &anisotropy) ||
      anisotropy != 1)
    return 0;
  if (!c->callbacks->deviceGetMetric(c->deviceId, GR_METRIC_CAPS, &caps)) return 0;
  return (caps & 0x8) ? 16 : (caps & 0x4) ? 8 : (caps & 0x2) ? 4 : 0;
}

// A sampler block, upgraded to anisotropic filtering unless it asks for point
// minification, no or point mips, or more anisotropy than the limit.
std::vector<uint32_t> SamplerBlock(std::vector<uint32_t> block, uint32_t limit) {
  if (!limit) return block;
  uint32_t mask = block[0];
  uint32_t value[32] = {};
  const uint32_t* v = block.data() + 1;
  for (uint32_t bits = mask; bits; bits &= bits - 1) value[std::countr_zero(bits)] = *v++;
  auto sets = [&](uint32_t s) { return (mask >> s) & 1; };
  if ((sets(kMinFilter) && value[kMinFilter] == 1) ||
      (sets(kMipFilter) && value[kMipFilter] <= 1) ||
      (sets(kMaxAnisotropy) && value[kMaxAnisotropy] > limit))
    return block;
  mask |= 1u << kMinFilter | 1u << kMipFilter | 1u << kMaxAnisotropy;
  value[kMinFilter] = 3;
  value[kMipFilter] = 2;
  value[kMaxAnisotropy] = limit;
  std::vector<uint32_t> out = {mask};
  for (uint32_t bits = mask; bits; bits &= bits - 1) out.push_back(value[std::countr_zero(bits)]);
  return out;
}

}  // namespace

bool IDxShaderBinaryValidate(const void* block, size_t available) {
  if (!block || available < 8) return false;
  const auto* p = static_cast<const uint8_t*>(block);
  uint64_t total = uint64_t(Rd32(p, 4)) + 8;
  if (total > available) return false;
  Layout l;
  return Validate(Block{p, size_t(total)}, &l);
}

CShaderBinary::CShaderBinary(DxContext* c, uint32_t materialId)
    : CShader(c), m_materialId(materialId) {
  if (c->shaderArray.size() <= materialId) c->shaderArray.resize(size_t(materialId) + 1, nullptr);
  c->shaderArray[materialId] = this;
  m_cache = c->shaderCache;
  uint32_t q = c->shaderLevel;
  if (!q || !c->device || !m_cache || !c->callbacks || !c->callbacks->materialGetShaderData) return;
  uint32_t shaderFlags = 0, transformCount = 0;
  const uint32_t* transforms = nullptr;
  const auto* p = static_cast<const uint8_t*>(c->callbacks->materialGetShaderData(
      materialId, IDx9::kDx9sTag, &shaderFlags, &transformCount, &transforms));
  if (!p) return;
  // The material found the block inside its data: its size is its extent.
  Block b{p, size_t(Rd32(p, 4)) + 8};
  Layout l;
  if (!Validate(b, &l)) {
    LogMsgA(1, "Invalid shader data for %u.", materialId);
    return;
  }
  if (!transforms) transformCount = 0;
  uint32_t ps = c->adapter.psVersion & 0xFFFF, vs = c->adapter.vsVersion & 0xFFFF;
  std::vector<uint32_t> untaken;  // version-compatible techniques not taken by name
  for (uint32_t t = 0; t < l.techniqueCount && m_technique == kNone; ++t) {
    size_t at = 0, name = 0;
    b.Element(l.techniques, t, kTechniqueBytes, &at);
    if (Rd16(p, at + 24) > ps || Rd16(p, at + 26) > vs) continue;
    b.Name(at + 8, &name);
    bool taken;
    switch (p[name]) {
      case 'h': taken = q > 2; break;
      case 'm': taken = q > 1; break;
      case 'l': taken = q > 0; break;
      default:
        LogMsgA(1, "Invalid shader technique name for %u.", materialId);
        taken = true;
    }
    if (!taken) {
      untaken.push_back(t);
      continue;
    }
    if (BuildTechnique(p, t, shaderFlags, transformCount, transforms)) m_technique = t;
  }
  // None taken: the last compatible technique whose programs the device takes.
  for (size_t i = untaken.size(); i-- > 0 && m_technique == kNone;)
    if (BuildTechnique(p, untaken[i], shaderFlags, transformCount, transforms))
      m_technique = untaken[i];
  if (m_passes.empty()) {
    m_technique = kNone;
    return;
  }
  if (c->callbacks->idMarkUsed) c->callbacks->idMarkUsed(c->deviceId, 7, materialId);
}

bool CShaderBinary::BuildTechnique(const uint8_t* block, uint32_t t, uint32_t shaderFlags,
                                   uint32_t transformCount, const uint32_t* transforms) {
  // A block validated before.
  const Block b{block, size_t(Rd32(block, 4)) + 8};
  Layout l;
  ReadRoot(b, &l);
  DxContext* c = m_context;
  size_t tech = 0, passes = 0;
  b.Element(l.techniques, t, kTechniqueBytes, &tech);
  ASSERTMSG(Rd32(b.p, tech) == IDx9::kTechniqueTag, "technique->id == AMAT_DATA_CHUNK_TECHNIQUE");
  uint32_t passCount = Rd32(b.p, tech + 16);
  b.Follow(tech + 20, &passes);
  uint32_t limit = AnisotropyLimit(c);
  bool refused = false;
  m_passes.clear();
  m_passes.reserve(passCount);
  for (uint32_t i = 0; i < passCount && !refused; ++i) {
    size_t at = 0;
    b.Element(passes, i, kPassBytes, &at);
    ASSERTMSG(Rd32(b.p, at) == IDx9::kPassTag, "passData->id == AMAT_DATA_CHUNK_PASS");
    m_passes.emplace_back();
    DxBinaryPass& r = m_passes.back();
    r.pixelProgram = kNone;
    uint32_t passFlags = Rd32(b.p, at + 48);
    r.passFlags = passFlags;
    if (shaderFlags & 0x4)
      r.cull = 3;
    else if (shaderFlags & 0x8)
      r.cull = 2;
    else if (shaderFlags & 0x10)
      r.cull = 1;
    else
      r.cull = (passFlags & 1) ? 3 : (passFlags & 2) ? 2 : 1;
    r.colorWord = Rd32(b.p, at + 44) + ((shaderFlags & 0x1000) ? 0x10 : 0);
    size_t states = 0, textures = 0, coords = 0, sources = 0;
    b.Follow(at + 12, &states);
    r.renderStates = WithState(Words(b, states, Rd32(b.p, at + 8)), kCullMode, r.cull);
    uint32_t textureCount = Rd32(b.p, at + 16);
    b.Follow(at + 20, &textures);
    for (uint32_t k = 0; k < textureCount; ++k) {
      size_t record = 0, sampler = 0;
      b.Element(l.textures, Rd32(b.p, textures + size_t(k) * 4), kTextureBytes, &record);
      r.layers.push_back(Rd32(b.p, record));
      b.Follow(record + 8, &sampler);
      r.samplers.push_back(SamplerBlock(Words(b, sampler, Rd32(b.p, record + 4)), limit));
    }
    uint32_t coordCount = Rd32(b.p, at + 32);
    b.Follow(at + 36, &coords);
    b.Follow(at + 40, &sources);
    r.coords = Words(b, coords, coordCount);
    for (uint32_t k = 0; k < coordCount; ++k) {
      uint32_t source = Rd32(b.p, sources + size_t(k) * 4);
      uint32_t index = source & 0xFF;
      r.transforms.push_back(source == kNone || index >= transformCount
                                 ? kNone
                                 : transforms[index] + ((source & 0x100) ? 0x100 : 0));
    }
    // The programs: registered, and made now, so that a program the device
    // refuses skips the technique instead of failing a draw.
    uint32_t pixel = Rd32(b.p, at + 24), vertex = Rd32(b.p, at + 28);
    ASSERTMSG(pixel < l.programCount, "passData->pixelShader < m_data->shaderCount");
    auto add = [&](uint32_t index) {
      size_t program = 0;
      b.Element(l.programs, index, kProgramBytes, &program);
      return IDxShaderCacheAddProgram(m_cache, b.p + program, Rd32(b.p, program + 4) + 8);
    };
    r.pixelProgram = add(pixel);
    if (r.pixelProgram == kNone ||
        !IDxShaderCacheGetPixelShader(m_cache, r.pixelProgram, nullptr)) {
      refused = true;
      continue;
    }
    if (vertex < l.programCount) {
      r.vertexProgram = add(vertex);
      if (r.vertexProgram == kNone ||
          !IDxShaderCacheGetVertexShader(m_cache, nullptr, r.vertexProgram, 0, 0, 0, nullptr,
                                         c->boneMatrixCount))
        refused = true;
    }
  }
  if (!refused) return true;
  LogMsgA(1, "Shader technique %u of material %u uses a program the device refuses: skipped.",
          t, m_materialId);
  ReleasePrograms();
  m_passes.clear();
  return false;
}

void CShaderBinary::ReleasePrograms() {
  for (DxBinaryPass& r : m_passes) {
    if (r.pixelProgram != kNone) IDxShaderCacheReleaseProgram(m_cache, r.pixelProgram);
    if (r.vertexProgram != kNone) IDxShaderCacheReleaseProgram(m_cache, r.vertexProgram);
    r.pixelProgram = r.vertexProgram = kNone;
  }
}

void CShaderBinary::Destroy() {
  DxContext* c = m_context;
  ASSERT(m_materialId < c->shaderArray.size() && c->shaderArray[m_materialId] == this);
  c->shaderArray[m_materialId] = nullptr;
  for (const DxBinaryPass& r : m_passes) {
    if (r.pixelShader && r.pixelShader == c->psCurrent) {
      // The shader may go with its program: the device lets go of it first.
      if (c->device) c->device->SetPixelShader(nullptr);
      c->psCurrent = nullptr;
      c->pixelShaderSet = false;
    }
  }
  if (m_cache == c->shaderCache) ReleasePrograms();
  delete this;
}

void CShaderBinary::VertexInputs(uint32_t pass, int32_t* program, uint32_t* colorWord,
                                 uint32_t* coordCount, const uint32_t** coords) const {
  ASSERTMSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
  ASSERTMSG(m_technique != kNone, "m_technique != (unsigned)-1");
  const DxBinaryPass& r = m_passes[pass];
  *program = r.vertexProgram == kNone ? -1 : int32_t(r.vertexProgram);
  *colorWord = r.colorWord;
  *coordCount = uint32_t(r.coords.size());
  *coords = r.coords.data();
}

uint32_t CShaderBinary::ApplyPass(uint32_t pass, IDx9::DxPassInfo* out) {
  ASSERTMSG(m_technique != kNone, "m_technique != (unsigned)-1");
  ASSERTMSG(pass < m_passes.size(), "index < technique->passCount");
  DxContext* c = m_context;
  DxBinaryPass& r = m_passes[pass];
  if (!r.constantsReady) {
    const IDx9::DxShaderConstList* list = nullptr;
    r.pixelShader = IDxShaderCacheGetPixelShader(m_cache, r.pixelProgram, &list);
    // The draw sets one register per constant: (id, first register) pairs.
    for (const IDx9::DxShaderConst& k : *list) {
      r.pixelConstants.push_back(k.id);
      r.pixelConstants.push_back(k.reg & 0xFFFF);
      r.pixelPerDraw.push_back(k.perDraw);
    }
    r.constantsReady = true;
  }
  // 1. The outputs.
  out->zero = 0;
  out->samplerCount = uint32_t(r.layers.size());
  out->layers = r.layers.data();
  out->coordCount = uint32_t(r.coords.size());
  out->coords = r.coords.data();
  out->transforms = r.transforms.data();
  out->passFlags = r.passFlags;
  out->last = pass + 1 == m_passes.size();
  out->pixelConstants = r.pixelConstants.empty() ? nullptr : r.pixelConstants.data();
  out->pixelConstantCount = uint32_t(r.pixelConstants.size() / 2);
  out->pixelPerDraw = r.pixelPerDraw.empty() ? nullptr : r.pixelPerDraw.data();
  // 2. The render states, then the cull mode: one block that lists the cull
  // mode, so that a cull mode the block leaves out is not reset to its
  // default and set again on every pass.
  IDxShaderApplyRenderStates(c, uint32_t(r.renderStates.size()), r.renderStates.data());
  // 3. Stage blocks: only the projected bit of each texture's coordinate.
  for (uint32_t i = 0; i < r.layers.size(); ++i) {
    bool projected = i < r.coords.size() && r.coords[i] != kNone && (r.coords[i] & 0x100);
    const uint32_t stage[2] = {projected ? 1u << kTextureTransformFlags : 0, kProjected};
    IDxShaderApplyStageStates(c, i, projected ? 2 : 1, stage);
  }
  // 4. Sampler blocks.
  for (uint32_t i = 0; i < r.samplers.size(); ++i)
    IDxShaderApplySamplerStates(c, i, uint32_t(r.samplers[i].size()), r.samplers[i].data());
  // 5. The pixel shader, when it differs.
  if (!r.pixelShader) IDxReportFailure(D3DERR_INVALIDCALL);
  if (r.pixelShader != c->psCurrent) {
    if (int32_t hr = c->device->SetPixelShader(r.pixelShader); hr < 0) IDxReportFailure(hr);
    c->psCurrent = r.pixelShader;
    c->pixelShaderSet = true;
  }
  // 6. Fog colour.
  if (c->fogOn) {
    uint32_t f = r.passFlags;
    uint32_t color = (f & 0x80)    ? 0x00000000u
                     : (f & 0x100) ? 0xFF7F7F7Fu
                     : (f & 0x200) ? 0xFFFFFFFFu
                                   : c->fogColorWord;
    IDxShaderSetRenderState(c, kFogColor, color);
  }
  return 1;
}

IDx9::CShader* IDxShaderBinaryCreate(DxContext* c, uint32_t materialId) {
  auto* s = new CShaderBinary(c, materialId);
  if (s->PassCount()) return s;
  s->Destroy();
  return nullptr;
}
