// The vertex shader generator: writes a vs_1_1 token stream that does the
// fixed-function work of a pass (transform, skinning, vertex lighting,
// texture coordinate generation and transforms, haze) for one key of the
// vertex shader cache, with the list of built-in constants it reads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace IDx9 {

// A constant a shader reads: the constant id (built-in 0..53, or 54 + the
// named constant id) and its register word (register count << 16 | first).
// `perDraw` is 1 + the index of a named constant that every draw fills from
// its own state (kDxDrawConstantNames, dx9draw.h), 0 for any other.
struct DxShaderConst {
  uint32_t id, reg;
  uint32_t perDraw = 0;
  bool operator==(const DxShaderConst&) const = default;
};
using DxShaderConstList = std::vector<DxShaderConst>;

// State word bits.
constexpr uint32_t kVsDirLightMask = 0x7, kVsPointLightShift = 3, kVsPointLightMask = 0x38,
                   kVsHazeShift = 6, kVsHazeMask = 0xC0, kVsDiffuse = 0x100,
                   kVsDualLighting = 0x200, kVsFacing = 0x400, kVsWrapped = 0x800,
                   kVsHalve = 0x1000;
// Lights of each kind a shader handles.
constexpr uint32_t kVsMaxLights = 7;
// Coordinate words a generated shader takes.
constexpr uint32_t kVsMaxCoords = 7;
// Built-in constants live below this register; grBones starts at it.
constexpr uint32_t kVsMaxBuiltinConst = 53;
// The engine's extension bits of FVF codes.
constexpr uint32_t kFvfTangent = 0x10000, kFvfBitangent = 0x20000, kFvfTangentFrame = 0x40000;

class CVertexShaderGen {
 public:
  // Generates the shader of (vertex format, state word, coordinate words)
  // into `tokens` and `constants` (both replaced). False when the shader's
  // constants do not fit: built-ins past register 53, or immediates reaching
  // grBones at 53 in a skinned shader. The cache then simplifies the key as
  // it does for a shader the device refuses.
  bool Generate(uint32_t fvf, uint32_t stateWord, uint32_t coordCount, const uint32_t* coords,
                uint32_t boneMatrixCount, std::vector<uint32_t>* tokens,
                DxShaderConstList* constants);

 private:
  // A register reference: register type (0 temporary, 1 input, 2 constant)
  // and number.
  struct Reg {
    uint32_t type, index;
  };
  enum NamedTemp : uint32_t {
    kFacing, kBitangent, kEyeDirWorld, kEyeDirTangent, kEyeDirView, kHalfWorld, kHalfTangent,
    kHalfView, kLightAccum, kLightAccumDual, kLightDirObject, kLightDirTangent, kLightDirWorld,
    kNormalObject, kNormalConst, kNormalView, kNormalWorld, kClipPos, kViewPos, kWorldPos,
    kTangent, kNamedCount
  };

  void Emit(uint32_t op, uint32_t dst, std::initializer_list<uint32_t> srcs);
  uint32_t Const(uint32_t id, uint32_t size);  // the first register of a built-in
  uint32_t Imm(float value);                   // a source token of an immediate
  uint32_t AllocTemp();
  void FreeTemp(uint32_t reg);
  uint32_t ConstVector(float x, float y, float z, float w);  // a new temporary
  // The first register of a world matrix row source: grWorld, or grBones
  // relative to a0.x when skinning (then `relative` is 0x2000).
  uint32_t WorldMatrix(uint32_t* relative);

  uint32_t WorldPos();
  uint32_t ViewPos();
  Reg Normal();
  Reg TangentInput();
  Reg BitangentInput();
  uint32_t NormalWorld();
  uint32_t NormalView();
  uint32_t NormalConst();
  uint32_t EyeDirWorld();
  uint32_t EyeDirView();
  uint32_t HalfWorld();
  uint32_t HalfView();
  uint32_t LightDirWorld();
  uint32_t Facing();
  uint32_t ObjectVector(uint32_t worldTemp);   // a new temporary
  uint32_t TangentVector(uint32_t worldTemp);  // a new temporary
  uint32_t Derived(NamedTemp which);
  void Normalise(uint32_t temp);
  // The view depth as a source token (replicated component).
  uint32_t Depth();
  void Lighting();
  void Coordinate(uint32_t position, uint32_t word, uint32_t* texOut, uint32_t* colorOut);
  void Fog();
  bool Finish();

  std::vector<uint32_t>* m_tokens = nullptr;
  DxShaderConstList* m_constants = nullptr;
  int32_t m_constMap[54] = {};
  std::vector<float> m_immediates;
  uint32_t m_constRegIndex = 0;
  uint32_t m_boneMatrixCount = 0;
  bool m_skinning = false;
  bool m_overflow = false;
  uint32_t m_tempRegisters = 0;
  uint32_t m_fvf = 0, m_state = 0;
  uint32_t m_temp[kNamedCount] = {};
  uint32_t m_depthTemp = 0xFFFFFFFFu;
};

}  // namespace IDx9
