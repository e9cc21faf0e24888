// Driver shaders: every material drawn becomes a shader object whose passes
// carry complete state blocks (dx9shader.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/grstage.h"

namespace IDx9 {

constexpr uint32_t kShaderMaxPasses = 8, kShaderMaxStages = 7;

// What beginning a pass reports to the draw.
struct DxPassInfo {
  uint32_t zero = 0;
  uint32_t samplerCount = 0;
  const uint32_t* layers = nullptr;
  uint32_t coordCount = 0;
  const uint32_t* coords = nullptr;
  const uint32_t* transforms = nullptr;
  uint32_t passFlags = 0;
  bool last = false;
  // Pixel shader constants of the pass: pairs (constant id, register).
  const uint32_t* pixelConstants = nullptr;
  uint32_t pixelConstantCount = 0;
  // Per pixel constant, its DxShaderConst::perDraw word (null: all 0).
  const uint32_t* pixelPerDraw = nullptr;
};

class CShader {
 public:
  explicit CShader(DxContext* c) : m_context(c) {}
  virtual ~CShader() = default;
  // Clears the shader's shaderArray entry and deletes it.
  virtual void Destroy() = 0;
  virtual uint32_t ApplyPass(uint32_t pass, DxPassInfo* out) = 0;
  virtual uint32_t PassCount() const = 0;
  // Vertex program id (-1 for stage shaders), vertex colour word and the
  // coordinate source words of a pass.
  virtual void VertexInputs(uint32_t pass, int32_t* program, uint32_t* colorWord,
                            uint32_t* coordCount, const uint32_t** coords) const = 0;
  virtual bool IsValid() const = 0;
  // Whether the shader holds programs of the context's shader cache: such a
  // shader goes with the cache.
  virtual bool HoldsPrograms() const { return false; }

  // Content faults met while drawing, each logged once per shader: a texture
  // layer past the collage, a constant range past the adapter's registers.
  bool loggedLayer = false, loggedConstants = false;

 protected:
  DxContext* m_context;
};

// A shader compiled from the material's stage definitions into fixed-function
// state.
class CShaderStage : public CShader {
 public:
  CShaderStage(DxContext* c, uint32_t shaderId);
  void Destroy() override;
  uint32_t ApplyPass(uint32_t pass, DxPassInfo* out) override;
  uint32_t PassCount() const override { return m_passCount; }
  void VertexInputs(uint32_t pass, int32_t* program, uint32_t* colorWord, uint32_t* coordCount,
                    const uint32_t** coords) const override;
  bool IsValid() const override { return m_passCount != 0; }
  // The words of a pass record (tests).
  std::vector<uint32_t> PassRecord(uint32_t pass) const;

 private:
  bool BuildPass(const GrStageDef* stages, uint32_t count, uint32_t shaderFlags,
                 bool firstPass);
  uint32_t m_passCount = 0;
  uint32_t m_shaderId = 0;
  uint32_t m_stageCount[kShaderMaxPasses] = {};
  uint32_t m_stateOffset[kShaderMaxPasses + 1] = {};
  std::vector<uint32_t> m_states;
};

}  // namespace IDx9

IDx9::CShader* IDxShaderGet(IDx9::DxContext* c, uint32_t materialId);
// 0 when the shader has no passes, else 1 with the pass's outputs.
uint32_t IDxShaderBeginPass(IDx9::DxContext* c, uint32_t materialId, uint32_t pass,
                            IDx9::DxPassInfo* out);
// One named constant of a draw: the named constant id and its value, 20
// bytes, the draw's list sorted by id.
constexpr uint32_t kDxNamedConstSize = 20;
// Sets the vertex shader of a draw pass: the state word from the light counts
// (at most 7 of each kind), the haze and the vertex colour word; the shader
// from the cache; the vertex format; the built-in register map (54 words, -1
// for a constant the shader does not read); and the named constants the
// shader reads, from the draw's list (`named`, `namedCount` records), the
// per-draw values of the context (`drawConstants`, for the names of
// kDxDrawConstantNames) or the device's globals, uploaded only when they
// differ. False when no shader
// could be made for the pass: the draw skips the item.
bool IDxShaderSetVertexShader(IDx9::DxContext* c, uint32_t materialId, uint32_t drawFlags,
                              uint32_t pass, uint32_t fvf, uint32_t dirLights,
                              uint32_t pointLights, const void* named, uint32_t namedCount,
                              uint32_t* registerMap);
// Replaces the context's vertex shader cache by an empty one for its device.
void IDxShaderCacheRenew(IDx9::DxContext* c);
void IDxShaderFree(IDx9::DxContext* c, uint32_t materialId);
void IDxShaderFreeAll(IDx9::DxContext* c);
// Command 32: 0 when the material's shader is valid, 7 when not.
uint32_t IDxShaderValidate(IDx9::DxContext* c, const void* record);
