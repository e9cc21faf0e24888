// The vertex shader generator: writes a vs_1_1 token stream that does the
// fixed-function work of a pass (transform, skinning, vertex lighting,
// texture coordinate generation and transforms, haze) for one key of the
// vertex shader cache, with the list of built-in constants it reads.
#pragma once

#include <cstdint>
#include <vector>

namespace IDx9 {

// A constant a shader reads: the constant id (built-in 0..53, or 54 + the
// named constant id) and its register word (register count << 16 | first).
struct DxShaderConst {
  uint32_t id, reg;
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
  struct Temps;
  // Token helpers.
  void Op(uint32_t op) { m_tokens->push_back(op); }
  void Tok(uint32_t t) { m_tokens->push_back(t); }
  uint32_t Const(uint32_t id, uint32_t size);  // the first register of a built-in
  uint32_t Imm(float value);                   // a source token of an immediate
  uint32_t AllocTemp();
  void FreeTemp(uint32_t reg);

  // Named temporaries (the vectors computed once per shader).
  enum Named : uint32_t {
    kFacing, kBitangent, kEyeDirWorld, kEyeDirTangent, kEyeDirView, kHalfWorld, kHalfTangent,
    kHalfView, kLightAccum, kLightAccumDual, kLightDirObject, kLightDirTangent, kLightDirWorld,
    kNormalObject, kNormalConst, kNormalView, kNormalWorld, kClipPos, kViewPos, kWorldPos,
    kTangent, kNamedCount
  };
  uint32_t Named(Named which);
  uint32_t WorldPos();
  uint32_t ViewPos();
  uint32_t WorldNormal();
  uint32_t ViewNormal();
  uint32_t EyeDirWorld();
  uint32_t HalfWorld();
  uint32_t ObjectVector(uint32_t worldReg);  // a new temporary
  uint32_t TangentVector(uint32_t worldReg);  // a new temporary
  uint32_t Depth(uint32_t* component);
  void Normalise(uint32_t reg);
  void Lighting();
  void Coordinate(uint32_t index, uint32_t word, uint32_t* texOut, uint32_t* colorOut);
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
  uint32_t m_temp[22] = {};
  uint32_t m_coordCount = 0;
  const uint32_t* m_coords = nullptr;
  // Input registers (or the unpacked temporaries of a packed tangent frame).
  uint32_t m_normalSrc = 0, m_tangentSrc = 0, m_bitangentSrc = 0;
};

}  // namespace IDx9
