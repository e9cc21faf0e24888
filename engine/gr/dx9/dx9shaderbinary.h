// Material shader binaries: the "DX9S" block of a material's data with its
// shader programs, techniques and passes. The block is downloaded content:
// every field is read with memcpy (records are unaligned), every self-relative
// offset is checked in size_t before it is followed, and a block that fails a
// check, or has no technique the device takes, leaves the material to the
// stage shader (dx9shaderbinary.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/gr/dx9/dx9shader.h"

class IDirect3DPixelShader9;

namespace IDx9 {

constexpr uint32_t kDx9sTag = 0x53395844;       // "DX9S" little-endian
constexpr uint32_t kTechniqueTag = 0x48434554;  // "TECH"
constexpr uint32_t kPassTag = 0x53534150;       // "PASS"

// A pass of the chosen technique as the driver keeps it.
struct DxBinaryPass {
  uint32_t cull = 1;  // CULLMODE: 1 none, 2 clockwise, 3 counter-clockwise
  uint32_t pixelProgram = 0;                // id in the shader cache
  uint32_t vertexProgram = 0xFFFFFFFFu;     // id in the shader cache, or -1: generated
  uint32_t colorWord = 0;
  uint32_t passFlags = 0;
  std::vector<uint32_t> layers;             // per texture
  std::vector<uint32_t> coords;             // per coordinate, from the block
  std::vector<uint32_t> transforms;         // per coordinate
  std::vector<std::vector<uint32_t>> samplers;  // per texture: the sampler block
  std::vector<uint32_t> renderStates;       // the render state block
  // Filled on the pass's first application: the pixel shader and its
  // constants as (id, first register) pairs.
  IDirect3DPixelShader9* pixelShader = nullptr;
  std::vector<uint32_t> pixelConstants;
  std::vector<uint32_t> pixelPerDraw;  // per constant: DxShaderConst::perDraw
  bool constantsReady = false;
};

class CShaderBinary : public CShader {
 public:
  // Reads the material's block and chooses a technique; the object stores
  // itself in the context's shaderArray. Without a usable technique it is
  // invalid and has no passes.
  CShaderBinary(DxContext* c, uint32_t materialId);
  void Destroy() override;
  uint32_t ApplyPass(uint32_t pass, DxPassInfo* out) override;
  uint32_t PassCount() const override { return uint32_t(m_passes.size()); }
  void VertexInputs(uint32_t pass, int32_t* program, uint32_t* colorWord, uint32_t* coordCount,
                    const uint32_t** coords) const override;
  bool IsValid() const override { return m_technique != 0xFFFFFFFFu; }
  bool HoldsPrograms() const override { return true; }
  // Tests: the chosen technique's index and the pass records.
  uint32_t Technique() const { return m_technique; }
  const DxBinaryPass& Pass(uint32_t i) const { return m_passes[i]; }

 private:
  // Builds the pass records of technique `t`, registering and creating its
  // programs; false (with everything released) when the device refuses one.
  bool BuildTechnique(const uint8_t* block, uint32_t t, uint32_t shaderFlags,
                      uint32_t transformCount, const uint32_t* transforms);
  void ReleasePrograms();

  uint32_t m_materialId;
  uint32_t m_technique = 0xFFFFFFFFu;
  std::vector<DxBinaryPass> m_passes;
  CShaderCache* m_cache = nullptr;  // the cache the programs are registered in
};

}  // namespace IDx9

// Checks a block of `available` bytes from its "DX9S" tag (the block itself
// may claim less): every offset, count, tag, name, index, program kind,
// coordinate word and state block. States without a default are refused.
bool IDxShaderBinaryValidate(const void* block, size_t available);
// The binary shader of a material when its block gives one, else null (logged
// as the block's faults ask). Stored in shaderArray when returned.
IDx9::CShader* IDxShaderBinaryCreate(IDx9::DxContext* c, uint32_t materialId);
