// The vertex shader generator: a vs_1_1 token stream per key of the vertex
// shader cache. Constants get registers on first use, immediates become def
// registers placed after the built-ins, and every derived vector (positions,
// normals, eye and half vectors) is computed once into a named temporary.
#include "engine/gr/dx9/dx9shadergen.h"

#include <bit>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"

using IDx9::CVertexShaderGen;

namespace {

// Builds a vertex shader as a flat list of 32-bit tokens. Generate resets the state, declares the
// inputs, then emits position, lighting, texture coordinates and haze in that order, and Finish
// resolves the immediates. The steps ask for vectors through functions that emit code at the first
// request and afterwards return the same temporary; this works because the shader has no branches,
// so earlier code has run by the time of a later use. Constants that do not fit set m_overflow,
// which lets emission run on and turns the result into false.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Immediates carry provisional register numbers from 512 up until Finish knows where the built-in
// constants end.
constexpr uint32_t kImmediateBase = 512;  // CONST_FLOAT_OFFSET
// Bone matrices start at this fixed register, so built-ins and, in a skinned shader, immediates
// have to stay below it.
constexpr uint32_t kBones = 53;

// Register types.
enum : uint32_t { T = 0, V = 1, C = 2, A = 3, O = 4, OD = 5, OT = 6 };
// Opcodes.
enum : uint32_t {
  MOV = 1, ADD = 2, MAD = 4, MUL = 5, RCP = 6, RSQ = 7, DP3 = 8, DP4 = 9, MIN = 10, MAX = 11,
  SLT = 12, M4X4 = 20, M4X3 = 21, M3X3 = 23, DCL = 31, DEF = 81
};
// Write masks and swizzles (two bits per component, x first).
enum : uint32_t { MX = 1, MY = 2, MZ = 4, MW = 8, MXY = 3, MXYZ = 7, MZW = 12, MALL = 15 };
// Two bits pick the source of each component: 0xE4 is 3, 2, 1, 0 from w down to x, and 0x55
// repeats component 1.
constexpr uint32_t XYZW = 0xE4, SX = 0x00, SY = 0x55, SZ = 0xAA, SW = 0xFF;
// Relative addressing: the register number is an offset from a0.x.
constexpr uint32_t kRelative = 0x2000;
constexpr uint32_t kEnd = 0x0000FFFF, kVersion = 0xFFFE0101;

// Bit 31 marks a parameter token and is clear in opcodes; Finish depends on that. For example
// Dst(OD, 1, MXYZ) is 0xD0070001.
constexpr uint32_t Dst(uint32_t type, uint32_t index, uint32_t mask = MALL) {
  return 0x80000000u | type << 28 | mask << 16 | index;
}
constexpr uint32_t Src(uint32_t type, uint32_t index, uint32_t swizzle = XYZW, bool negate = false) {
  return 0x80000000u | type << 28 | (negate ? 1u : 0u) << 24 | swizzle << 16 | index;
}
// Sets the sign bit rather than flipping it, so negating a token twice leaves it negative.
constexpr uint32_t Neg(uint32_t src) { return src | 1u << 24; }
// Replaces the swizzle and does not combine it with the one already there, so it expects a token
// that still reads xyzw or a replicated value.
constexpr uint32_t Swz(uint32_t src, uint32_t swizzle) {
  return (src & ~(0xFFu << 16)) | swizzle << 16;
}
constexpr uint32_t TS(uint32_t reg, uint32_t swizzle = XYZW) { return Src(T, reg, swizzle); }
constexpr uint32_t TD(uint32_t reg, uint32_t mask = MALL) { return Dst(T, reg, mask); }

// Built-in constant ids.
enum : uint32_t {
  grView = 1, grViewProj = 2, grWorld = 3, grWorldView = 4, grWorldViewProj = 5,
  grLightAmbient = 6, grLightDirDiffuse0 = 7, grLightDirDir0 = 15, grLightPtDiffuse0 = 23,
  grLightPtPos0 = 31, grTexTrans0 = 39, grCameraPosition = 47, grHazeHeight = 51,
  grHazeParams = 52, grBonesId = 53
};

}  // namespace

// Tokens go out in the order opcode, destination, sources. In vs_1_1 an opcode token carries no
// instruction length, so the opcode is pushed as it is.
void CVertexShaderGen::Emit(uint32_t op, uint32_t dst, std::initializer_list<uint32_t> srcs) {
  m_tokens->push_back(op);
  m_tokens->push_back(dst);
  m_tokens->insert(m_tokens->end(), srcs);
}

uint32_t CVertexShaderGen::Const(uint32_t id, uint32_t size) {
  ASSERT(id < 54);
  // A constant keeps the range of its first use and `size` is then ignored, so the callers of one
  // id must agree on its size.
  if (m_constMap[id] >= 0) return uint32_t(m_constMap[id]);
  uint32_t reg;
  if (id == grBonesId) {
    reg = kBones;
    // The caller's size is replaced by three rows per bone; m_constRegIndex stays as it is because
    // the bones lie outside the packed range.
    size = 3 * m_boneMatrixCount;
  } else {
    reg = m_constRegIndex;
    m_constRegIndex += size;
    // Built-ins end below grBones: a shader whose constants do not fit is
    // refused like one the device refuses, and the cache simplifies it.
    if (m_constRegIndex > kVsMaxBuiltinConst) m_overflow = true;
    ASSERT(m_constRegIndex <= kImmediateBase);
  }
  m_constMap[id] = int32_t(reg);
  // The count goes in the high half and the first register in the low half: a four-register matrix
  // at c0 is 0x00040000.
  m_constants->push_back({id, size << 16 | reg});
  return reg;
}

uint32_t CVertexShaderGen::Imm(float value) {
  // Comparing bits keeps 0.0 and -0.0 apart and lets a NaN match itself.
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t k = 0;
  for (; k < m_immediates.size(); ++k)
    if (std::bit_cast<uint32_t>(m_immediates[k]) == bits) break;
  if (k == m_immediates.size()) m_immediates.push_back(value);
  return Src(C, kImmediateBase + k, SX);
}

uint32_t CVertexShaderGen::AllocTemp() {
  ASSERTMSG(m_tempRegisters != kNone, "m_tempRegisters != (unsigned)-1");
  // The lowest free register: with r0, r1 and r3 taken (binary 1011) the count of trailing ones is
  // 2.
  uint32_t reg = uint32_t(std::countr_one(m_tempRegisters));
  m_tempRegisters |= 1u << reg;
  return reg;
}

// Gives the register back for reuse and emits nothing. Registers kept in m_temp are not released
// during a shader, which is why a derived vector stays valid to its end.
void CVertexShaderGen::FreeTemp(uint32_t reg) {
  uint32_t bit = 1u << reg;
  ASSERTMSG(bit & m_tempRegisters, "bit & m_tempRegisters");
  m_tempRegisters &= ~bit;
}

uint32_t CVertexShaderGen::ConstVector(float x, float y, float z, float w) {
  uint32_t t = AllocTemp();
  const float v[4] = {x, y, z, w};
  uint32_t done = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    if (done & (1u << i)) continue;
    uint32_t mask = 0;
    // Equal components share one instruction: (0, 0, 1, 1) becomes a move of 0 to xy and a move of
    // 1 to zw.
    for (uint32_t j = i; j < 4; ++j)
      if (std::bit_cast<uint32_t>(v[j]) == std::bit_cast<uint32_t>(v[i])) mask |= 1u << j;
    Emit(MOV, TD(t, mask), {Imm(v[i])});
    done |= mask;
  }
  return t;
}

// Returns the first row of the object-to-world matrix. The caller must OR `relative` into the
// token of each row it reads; without it a skinned vertex would use the first bone.
uint32_t CVertexShaderGen::WorldMatrix(uint32_t* relative) {
  if (m_skinning) {
    *relative = kRelative;
    return Const(grBonesId, 0);
  }
  *relative = 0;
  return Const(grWorld, 3);
}

// --- derived vectors

void CVertexShaderGen::Normalise(uint32_t t) {
  // Uses t.w as scratch, so it ends up as 1 / length. Callers that need w = 1 write it afterwards.
  // A zero vector has no special handling.
  Emit(DP3, TD(t, MW), {TS(t), TS(t)});
  Emit(RSQ, TD(t, MW), {TS(t, SW)});
  Emit(MUL, TD(t, MXYZ), {TS(t), TS(t, SW)});
}

uint32_t CVertexShaderGen::WorldPos() {
  uint32_t& t = m_temp[kWorldPos];
  if (t != kNone) return t;
  t = AllocTemp();
  uint32_t rel = 0, m = WorldMatrix(&rel);
  Emit(M4X3, TD(t, MXYZ), {Src(V, 0), Src(C, m) | rel});
  // With w = 1 the matrices applied to this position later, view or view-projection, add their
  // translation.
  Emit(MOV, TD(t, MW), {Imm(1.0f)});
  return t;
}

uint32_t CVertexShaderGen::ViewPos() {
  uint32_t& t = m_temp[kViewPos];
  if (t != kNone) return t;
  // The bones lead to world space, so a skinned vertex goes on through grView; an unskinned one
  // goes from object to view space in one step.
  uint32_t src = m_skinning ? TS(WorldPos()) : Src(V, 0);
  uint32_t m = Const(m_skinning ? grView : grWorldView, 3);
  t = AllocTemp();
  Emit(M4X3, TD(t, MXYZ), {src, Src(C, m)});
  Emit(MOV, TD(t, MW), {Imm(1.0f)});
  return t;
}

CVertexShaderGen::Reg CVertexShaderGen::Normal() {
  // Generate has already unpacked the frame into these temporaries; they are returned unchecked,
  // so that step has to come before anything that asks for a normal.
  if (m_fvf & kFvfTangentFrame) return {T, m_temp[kNormalObject]};
  if (m_fvf & 0x10) return {V, 2};
  // A format without normals: the tangent-space normal stands in, so the
  // shader stays valid (an undeclared input is refused).
  uint32_t& t = m_temp[kNormalObject];
  if (t == kNone) t = ConstVector(0, 0, 1, 1);
  return {T, t};
}

CVertexShaderGen::Reg CVertexShaderGen::TangentInput() {
  if (m_fvf & kFvfTangentFrame) return {T, m_temp[kTangent]};
  if (m_fvf & kFvfTangent) return {V, 3};
  uint32_t& t = m_temp[kTangent];
  // Together with the default bitangent (0, 1, 0) and normal (0, 0, 1) this is the identity frame,
  // so tangent space equals object space for formats that have none of the three.
  if (t == kNone) t = ConstVector(1, 0, 0, 1);
  return {T, t};
}

CVertexShaderGen::Reg CVertexShaderGen::BitangentInput() {
  if (m_fvf & kFvfTangentFrame) return {T, m_temp[kBitangent]};
  if (m_fvf & kFvfBitangent) return {V, 4};
  uint32_t& t = m_temp[kBitangent];
  if (t == kNone) t = ConstVector(0, 1, 0, 1);
  return {T, t};
}

uint32_t CVertexShaderGen::NormalWorld() {
  uint32_t& t = m_temp[kNormalWorld];
  if (t != kNone) return t;
  Reg n = Normal();
  uint32_t rel = 0, m = WorldMatrix(&rel);
  t = AllocTemp();
  // The 3x3 product leaves out the translation, and normalising removes a uniform scale.
  Emit(M3X3, TD(t, MXYZ), {Src(n.type, n.index), Src(C, m) | rel});
  Normalise(t);
  Emit(MOV, TD(t, MW), {Imm(1.0f)});
  return t;
}

uint32_t CVertexShaderGen::NormalView() {
  uint32_t& t = m_temp[kNormalView];
  if (t != kNone) return t;
  uint32_t src;
  uint32_t m;
  if (m_skinning) {
    // Starts from the world normal, which already includes the bone, so grView is all that is left
    // to apply.
    src = TS(NormalWorld());
    m = Const(grView, 3);
  } else {
    Reg n = Normal();
    src = Src(n.type, n.index);
    m = Const(grWorldView, 3);
  }
  t = AllocTemp();
  Emit(M3X3, TD(t, MXYZ), {src, Src(C, m)});
  Normalise(t);
  Emit(MOV, TD(t, MW), {Imm(1.0f)});
  return t;
}

uint32_t CVertexShaderGen::NormalConst() {
  uint32_t& t = m_temp[kNormalConst];
  if (t == kNone) t = ConstVector(0, 0, 1, 1);
  return t;
}

uint32_t CVertexShaderGen::EyeDirWorld() {
  uint32_t& t = m_temp[kEyeDirWorld];
  if (t != kNone) return t;
  uint32_t p = WorldPos();
  uint32_t cam = Const(grCameraPosition, 1);
  t = AllocTemp();
  // Points from the vertex to the camera.
  Emit(ADD, TD(t, MXYZ), {Src(C, cam), Neg(TS(p))});
  Normalise(t);
  ASSERTMSG(t != kNone, "m_temp.eyeDirWorld != (unsigned)-1");
  return t;
}

uint32_t CVertexShaderGen::EyeDirView() {
  uint32_t& t = m_temp[kEyeDirView];
  if (t != kNone) return t;
  uint32_t p = ViewPos();
  t = AllocTemp();
  // The camera is the origin of view space, so the direction to it is the negated position.
  Emit(MOV, TD(t, MXYZ), {Neg(TS(p))});
  Normalise(t);
  return t;
}

uint32_t CVertexShaderGen::HalfWorld() {
  uint32_t& t = m_temp[kHalfWorld];
  if (t != kNone) return t;
  uint32_t eye = EyeDirWorld();
  uint32_t dir = Const(grLightDirDir0, 1);
  t = AllocTemp();
  // The light constant points the way the light travels, so its negative points to the light.
  // Normalising the sum makes a division by two unnecessary. Directional light 0 is the one used.
  Emit(ADD, TD(t, MXYZ), {TS(eye), Neg(Src(C, dir))});
  Normalise(t);
  ASSERTMSG(t != kNone, "m_temp.halfAngleWorld != (unsigned)-1");
  return t;
}

uint32_t CVertexShaderGen::HalfView() {
  // The world half vector turned into view space by the rows of grView.
  uint32_t& t = m_temp[kHalfView];
  if (t != kNone) return t;
  uint32_t h = HalfWorld();
  uint32_t m = Const(grView, 3);
  t = AllocTemp();
  Emit(M3X3, TD(t, MXYZ), {TS(h), Src(C, m)});
  Normalise(t);
  return t;
}

uint32_t CVertexShaderGen::LightDirWorld() {
  uint32_t& t = m_temp[kLightDirWorld];
  if (t != kNone) return t;
  uint32_t dir = Const(grLightDirDir0, 1);
  t = AllocTemp();
  // Not normalised here: the result is as long as the constant.
  Emit(MOV, TD(t, MXYZ), {Neg(Src(C, dir))});
  return t;
}

uint32_t CVertexShaderGen::Facing() {
  uint32_t& t = m_temp[kFacing];
  if (t != kNone) return t;
  uint32_t eye = EyeDirWorld(), n = NormalWorld();
  t = AllocTemp();
  // The cosine between normal and eye direction, not clamped: it is negative where the surface
  // faces away.
  Emit(DP3, TD(t, MX), {TS(eye), TS(n)});
  return t;
}

// The returned temporary belongs to the caller, which frees it (TangentVector) or keeps it in
// m_temp (Derived).
uint32_t CVertexShaderGen::ObjectVector(uint32_t a) {
  // a.x * row 0 + a.y * row 1 + a.z * row 2: the inverse of the world
  // rotation for an orthonormal world matrix.
  uint32_t rel = 0, m = WorldMatrix(&rel);
  uint32_t t = AllocTemp();
  Emit(MUL, TD(t, MXYZ), {TS(a, SX), Src(C, m) | rel});
  Emit(MAD, TD(t, MXYZ), {TS(a, SY), Src(C, m + 1) | rel, TS(t)});
  Emit(MAD, TD(t, MXYZ), {TS(a, SZ), Src(C, m + 2) | rel, TS(t)});
  return t;
}

uint32_t CVertexShaderGen::TangentVector(uint32_t a) {
  Reg tan = TangentInput(), bit = BitangentInput(), n = Normal();
  uint32_t o = ObjectVector(a);
  uint32_t t = AllocTemp();
  // Three dot products express the object-space vector along tangent, bitangent and normal.
  Emit(DP3, TD(t, MX), {TS(o), Src(tan.type, tan.index)});
  Emit(DP3, TD(t, MY), {TS(o), Src(bit.type, bit.index)});
  Emit(DP3, TD(t, MZ), {TS(o), Src(n.type, n.index)});
  // Can be freed before the normalisation, which works inside t and allocates nothing.
  FreeTemp(o);
  Normalise(t);
  return t;
}

// Holds the vectors that ObjectVector and TangentVector build; those two emit new code on each
// call, so it is this function that makes the result shared.
uint32_t CVertexShaderGen::Derived(NamedTemp which) {
  uint32_t& t = m_temp[which];
  if (t != kNone) return t;
  switch (which) {
    case kEyeDirTangent: t = TangentVector(EyeDirWorld()); break;
    case kHalfTangent: t = TangentVector(HalfWorld()); break;
    case kLightDirObject: t = ObjectVector(LightDirWorld()); break;
    case kLightDirTangent: t = TangentVector(LightDirWorld()); break;
    default: ASSERTMSG(false, "No valid case for switch variable 'which'");
  }
  return t;
}

uint32_t CVertexShaderGen::Depth() {
  // Returns a source token, not a register number. If a coordinate already needed the view
  // position, its z is the depth and no instruction is added.
  if (m_temp[kViewPos] != kNone) return TS(m_temp[kViewPos], SZ);
  uint32_t t = AllocTemp();
  if (m_skinning) {
    uint32_t p = WorldPos();
    uint32_t m = Const(grView, 3);
    // Row 2 of the matrix gives view z alone, one instruction instead of a full transform.
    Emit(DP4, TD(t, MX), {TS(p), Src(C, m + 2)});
  } else {
    uint32_t m = Const(grWorldView, 3);
    Emit(DP4, TD(t, MX), {Src(V, 0), Src(C, m + 2)});
  }
  // Remembered so that Fog can free it; a depth taken from the view position is not recorded here
  // and so is not freed.
  m_depthTemp = t;
  return TS(t, SX);
}

// --- lighting

void CVertexShaderGen::Lighting() {
  bool diffuse = (m_state & kVsDiffuse) != 0, dual = (m_state & kVsDualLighting) != 0;
  if (!diffuse && !dual) return;
  ASSERTMSG(diffuse || dual, "diffuse || dualLighting");
  if (m_fvf & 0x40) {
    // Vertex colours are taken as they are: nothing is lit.
    if (diffuse) Emit(MOV, Dst(OD, 0), {Src(V, 5)});
    if (dual) Emit(MOV, Dst(OD, 1), {Src(V, 5)});
    return;
  }
  // Without normals there is nothing to light with, so the requested colours are full white.
  if (!(m_fvf & (0x10 | kFvfTangentFrame))) {
    if (diffuse) Emit(MOV, Dst(OD, 0), {Imm(1.0f)});
    if (dual) Emit(MOV, Dst(OD, 1), {Imm(1.0f)});
    return;
  }
  bool facing = (m_state & kVsFacing) != 0, wrapped = (m_state & kVsWrapped) != 0;
  uint32_t facingReg = facing ? Facing() : kNone;
  uint32_t normal = NormalWorld();
  uint32_t& accum = m_temp[kLightAccum];
  uint32_t& accumDual = m_temp[kLightAccumDual];
  uint32_t ambient = Const(grLightAmbient, 1);
  if (diffuse && dual) {
    accum = AllocTemp();
    // With both outputs, directional light 0 goes to the first sum and ambient, the other
    // directional lights and the point lights go to the second. Ambient starts in one sum so that
    // it is not counted twice.
    Emit(MOV, TD(accum), {Imm(0.0f)});
    accumDual = AllocTemp();
    Emit(MOV, TD(accumDual), {Src(C, ambient)});
  } else if (diffuse) {
    accum = AllocTemp();
    Emit(MOV, TD(accum), {Src(C, ambient)});
  } else {
    accumDual = AllocTemp();
    Emit(MOV, TD(accumDual), {Src(C, ambient)});
  }
  // The light term n of a light: facing term or clamp.
  auto clampOrFace = [&](uint32_t n) {
    if (facing)
      Emit(MUL, TD(n, MX), {TS(n, SX), TS(facingReg, SX)});
    else
      Emit(MAX, TD(n, MX), {TS(n, SX), Imm(0.0f)});
  };
  uint32_t dirCount = m_state & kVsDirLightMask;
  uint32_t ptCount = (m_state & kVsPointLightMask) >> kVsPointLightShift;
  // Without the diffuse output light 0 is skipped, as the sum it belongs to is not allocated. Its
  // constants are then not requested here either.
  for (uint32_t i = diffuse ? 0 : 1; i < dirCount; ++i) {
    uint32_t dir = Const(grLightDirDir0 + i, 1);
    uint32_t n = AllocTemp();
    Emit(DP3, TD(n, MX), {TS(normal), Neg(Src(C, dir))});
    if (wrapped) {
      // Squares n * 0.5 + 0.5, so light reaches round the edge: n = 0 gives 0.25 and n = -1 gives
      // 0. Point lights do not get this.
      Emit(MAD, TD(n, MX), {TS(n, SX), Imm(0.5f), Imm(0.5f)});
      Emit(MUL, TD(n, MX), {TS(n, SX), TS(n, SX)});
    }
    clampOrFace(n);
    uint32_t acc = (dual && i != 0) ? accumDual : accum;
    ASSERTMSG(acc != kNone, dual && i != 0 ? "m_temp.lightAccumDual != (unsigned)-1"
                                           : "m_temp.lightAccum != (unsigned)-1");
    uint32_t color = Const(grLightDirDiffuse0 + i, 1);
    Emit(MAD, TD(acc, MXYZ), {TS(n, SX), Src(C, color), TS(acc)});
    FreeTemp(n);
  }
  for (uint32_t i = 0; i < ptCount; ++i) {
    uint32_t pos = Const(grLightPtPos0 + i, 1);
    uint32_t color = Const(grLightPtDiffuse0 + i, 1);
    uint32_t p = WorldPos();
    uint32_t l = AllocTemp(), n = AllocTemp();
    Emit(ADD, TD(l, MXYZ), {Src(C, pos), Neg(TS(p))});
    // l.w goes from squared distance to 1 / distance, which scales l to unit length and serves
    // again as the falloff.
    Emit(DP3, TD(l, MW), {TS(l), TS(l)});
    Emit(RSQ, TD(l, MW), {TS(l, SW)});
    Emit(MUL, TD(l, MXYZ), {TS(l), TS(l, SW)});
    Emit(DP3, TD(n, MX), {TS(normal), TS(l)});
    clampOrFace(n);
    // Has to come before the reciprocal below, which overwrites 1 / distance with the distance.
    Emit(MUL, TD(n, MX), {TS(n, SX), TS(l, SW)});
    Emit(RCP, TD(l, MW), {TS(l, SW)});  // the distance
    Emit(MUL, TD(n, MX), {TS(n, SX), Src(C, pos, SW)});
    // 1 while the distance is below the w of the colour, else 0. For n = 1, distance 4, position w
    // 2 and colour w 10 the term is 1 * 0.25 * 2 * 1 = 0.5; with colour w 3 it is 0.
    Emit(SLT, TD(n, MY), {TS(l, SW), Src(C, color, SW)});
    Emit(MUL, TD(n, MX), {TS(n, SX), TS(n, SY)});
    uint32_t acc = dual ? accumDual : accum;
    Emit(MAD, TD(acc, MXYZ), {TS(n, SX), Src(C, color), TS(acc)});
    FreeTemp(n);
    FreeTemp(l);
  }
  bool halve = (m_state & kVsHalve) != 0;
  // dst.xyz = src (halved with bit 12); dst.w = 1.
  auto output = [&](uint32_t od, uint32_t src) {
    if (halve)
      Emit(MUL, Dst(OD, od, MXYZ), {src, Imm(0.5f)});
    else
      Emit(MOV, Dst(OD, od, MXYZ), {src});
    Emit(MOV, Dst(OD, od, MW), {Imm(1.0f)});
  };
  if (!dual) {
    ASSERTMSG(accum != kNone, "m_temp.lightAccum != (unsigned)-1");
    output(0, TS(accum));
    return;
  }
  ASSERTMSG(accumDual != kNone, "m_temp.lightAccumDual != (unsigned)-1");
  if (diffuse) {
    if (dirCount + ptCount == 1) {
      output(0, TS(accum));
    } else {
      uint32_t t = AllocTemp();
      // Keeps just the negative part of the second sum, so lights that subtract also darken the
      // first colour: 0.6 with -0.2 gives 0.4, while 0.6 with 0.3 stays 0.6.
      Emit(MIN, TD(t, MXYZ), {TS(accumDual), Imm(0.0f)});
      Emit(ADD, TD(t, MXYZ), {TS(accum), TS(t)});
      output(0, TS(t));
      FreeTemp(t);
    }
  }
  output(1, TS(accumDual));
}

// --- texture coordinates

void CVertexShaderGen::Coordinate(uint32_t position, uint32_t word, uint32_t* texOut,
                                  uint32_t* colorOut) {
  if (word == kNone) {
    // An unused place writes zeros to the output of its own position and moves the counter just
    // past it, so later coordinates line up with their position again.
    Emit(MOV, Dst(OT, position, MXY), {Imm(0.0f)});
    *texOut = position + 1;
    return;
  }
  // The low four bits choose the vector or texture set, the next four the space: 0 object, 1
  // tangent, 2 view, 3 world. 0x39 is thus the half vector in world space.
  uint32_t coordIndex = word & 0xF, space = (word >> 4) & 0xF;
  std::vector<uint32_t> scratch;
  // Registers taken here are freed after the output is written, because src may point at one of
  // them until then.
  auto temp = [&] {
    uint32_t t = AllocTemp();
    scratch.push_back(t);
    return t;
  };
  uint32_t src = kNone;  // a source token
  uint32_t normal = kNone;  // the normal of the space (a source token)
  bool threeD = (word & 0x200) != 0;
  if (coordIndex & 0x8) {
    bool handled = true;
    switch (coordIndex) {
      case 8:
        if (space == 1) src = TS(Derived(kEyeDirTangent));
        else if (space == 2) src = TS(EyeDirView());
        else if (space == 3) src = TS(EyeDirWorld());
        else handled = false;
        break;
      case 9:
        if (space == 1) src = TS(Derived(kHalfTangent));
        else if (space == 2) src = TS(HalfView());
        else if (space == 3) src = TS(HalfWorld());
        else handled = false;
        break;
      case 10:
        threeD = true;
        if (space == 0) src = TS(Derived(kLightDirObject));
        else if (space == 1) src = TS(Derived(kLightDirTangent));
        else if (space == 3) src = TS(LightDirWorld());
        else handled = false;
        break;
      case 11:
        if (space == 0) {
          Reg n = Normal();
          src = Src(n.type, n.index);
        } else if (space == 1) {
          src = TS(NormalConst());
        } else if (space == 2) {
          src = TS(NormalView());
        } else if (space == 3) {
          src = TS(NormalWorld());
        } else {
          handled = false;
        }
        break;
      case 12:
        if (space == 0 || space == 1) src = Src(V, 0);
        else if (space == 2) src = TS(ViewPos());
        else if (space == 3) src = TS(WorldPos());
        else handled = false;
        break;
      case 13: {
        // Generate finds index 13 in a scan of the words before it emits the position; a change to
        // this test must be made there too.
        ASSERTMSG(m_temp[kClipPos] != kNone, "m_temp.oPos != (unsigned)-1");
        uint32_t t = temp();
        Emit(RCP, TD(t, MY), {TS(m_temp[kClipPos], SW)});
        // Depth after the perspective division, with y holding 1 / w: clip z 5 and w 10 give 0.5.
        Emit(MUL, TD(t, MX), {TS(m_temp[kClipPos], SZ), TS(t, SY)});
        src = TS(t);
        break;
      }
      default:
        ASSERTMSG(false, "No valid case for switch variable 'coordIndex'");
    }
    if (!handled) {
      LogMsgA(1, "Unhandled vector / space combination %u, %u.", coordIndex, space);
      src = Imm(0.0f);
    }
  } else {
    // A set the vertex format lacks has no declared input register, so it reads as 0 to keep the
    // shader valid.
    src = coordIndex < ((m_fvf >> 8) & 0xF) ? Src(V, 7 + coordIndex) : Imm(0.0f);
  }
  if (word & 0x2000) {
    // The reflection of the incident direction -src about the normal of the
    // same space.
    if (space == 0) {
      Reg n = Normal();
      normal = Src(n.type, n.index);
    } else if (space == 1) {
      normal = TS(NormalConst());
    } else if (space == 2) {
      normal = TS(NormalView());
    } else {
      normal = TS(NormalWorld());
    }
    uint32_t r = temp();
    // r.w becomes -2 (src . normal), and the last step yields 2 (src . normal) normal - src. For
    // src (0.6, 0, 0.8) and normal (0, 0, 1) that is (-0.6, 0, 0.8).
    Emit(DP3, TD(r, MW), {Neg(src), normal});
    Emit(ADD, TD(r, MW), {TS(r, SW), TS(r, SW)});
    Emit(MAD, TD(r, MXYZ), {Neg(TS(r, SW)), normal, Neg(src)});
    src = TS(r);
  }
  bool bias = (word & 0x400) != 0;
  if (bias) {
    uint32_t t = temp();
    // Maps -1..1 to 0..1 with y flipped, as texture rows run downwards: y = 1 becomes 0.
    Emit(MAD, TD(t, MX), {Swz(src, SX), Imm(0.5f), Imm(0.5f)});
    Emit(MAD, TD(t, MY), {Neg(Swz(src, SY)), Imm(0.5f), Imm(0.5f)});
    src = TS(t);
  }
  bool projected = (word & 0x100) != 0;
  bool transform2d = (word & 0x8000) != 0, transform3d = (word & 0x10000) != 0;
  if (transform2d || transform3d) {
    uint32_t h = temp();
    if (transform3d) {
      Emit(MOV, TD(h, MXYZ), {src});
      Emit(MOV, TD(h, MW), {Imm(1.0f)});
    } else {
      // z and w are both 1, so the third and the fourth column of the matrix both act as offsets.
      // When both transform bits are set, the 3D form wins.
      Emit(MOV, TD(h, MXY), {src});
      Emit(MOV, TD(h, MZW), {Imm(1.0f)});
    }
    // The matrix follows the place in the key, not the output register. The position has to stay
    // below 8, since id 39 + 8 is grCameraPosition.
    uint32_t m = Const(grTexTrans0 + position, 3);
    uint32_t t = temp();
    Emit(DP4, TD(t, MX), {TS(h), Src(C, m)});
    Emit(DP4, TD(t, MY), {TS(h), Src(C, m + 1)});
    // The third row goes to z and w alike, so a projected lookup finds its divisor in w.
    if (projected || (transform3d && threeD)) Emit(DP4, TD(t, MZW), {TS(h), Src(C, m + 2)});
    src = TS(t);
  }
  if (word & 0x20000) {
    if (word & 0x40000) src = Swz(src, 0x27);  // w, y, z, x
    uint32_t outReg = (*colorOut)++;
    ASSERTMSG(outReg != kNone, "outReg != (unsigned)-1");
    Emit(MAD, Dst(OD, outReg), {src, Imm(0.5f), Imm(0.5f)});
  } else {
    // The mask covers the components worth passing on: the bias and the 2D transform leave two,
    // unless the lookup is projected and needs w.
    uint32_t mask = MXY;
    if (projected)
      mask = MALL;
    else if (threeD && !bias && !transform2d)
      mask = MXYZ;
    uint32_t outReg = (*texOut)++;
    ASSERTMSG(outReg != kNone, "outReg != (unsigned)-1");
    Emit(MOV, Dst(OT, outReg, mask), {src});
  }
  for (uint32_t t : scratch) FreeTemp(t);
}

// --- haze

void CVertexShaderGen::Fog() {
  uint32_t mode = (m_state & kVsHazeMask) >> kVsHazeShift;
  switch (mode) {
    case 0: {
      uint32_t params = Const(grHazeParams, 1);
      uint32_t depth = Depth();
      // Linear in depth: params.w - depth * params.z. With z 0.01 and w 1.5, a depth of 100 gives
      // 0.5. Register 1 of this type is the fog output.
      Emit(MAD, Dst(O, 1, MX), {Neg(depth), Src(C, params, SZ), Src(C, params, SW)});
      break;
    }
    case 1: {
      uint32_t params = Const(grHazeParams, 1);
      uint32_t height = Const(grHazeHeight, 1);
      uint32_t depth = Depth();
      uint32_t p = WorldPos();
      uint32_t t = AllocTemp();
      Emit(MAD, TD(t, MX), {Neg(depth), Src(C, params, SZ), Src(C, params, SW)});
      // The same ramp over world z, taken as the height.
      Emit(MAD, TD(t, MY), {Neg(TS(p, SZ)), Src(C, height, SZ), Src(C, height, SW)});
      Emit(MAD, TD(t, MZ), {Neg(depth), Src(C, height, SY), Imm(1.0f)});
      Emit(MIN, TD(t, MX), {TS(t, SX), TS(t, SY)});
      // The denser of the two hazes counts, but not below 1 - depth * height.y: ramps of 0.3 and
      // 0.6 with a floor of 0.5 give 0.5. Near the camera that floor is close to 1, which means
      // little haze.
      Emit(MAX, Dst(O, 1, MX), {TS(t, SX), TS(t, SZ)});
      FreeTemp(t);
      break;
    }
    case 2:
      break;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'hazeMode'");
  }
  if (m_depthTemp != kNone) {
    FreeTemp(m_depthTemp);
    m_depthTemp = kNone;
  }
}

// --- the whole shader

bool CVertexShaderGen::Finish() {
  m_tokens->push_back(kEnd);
  if (m_immediates.empty()) return !m_overflow;
  while (m_immediates.size() % 4) m_immediates.push_back(0.0f);
  // Immediates follow directly after the last built-in, four to a register, the last one padded
  // with zeros.
  uint32_t base = m_constRegIndex, regs = uint32_t(m_immediates.size() / 4);
  ASSERT(base + regs <= kImmediateBase);
  // In a skinned shader the immediates must stay below grBones.
  if (m_skinning && base + regs > kBones) m_overflow = true;
  // References become the register and the replicated component.
  for (uint32_t& t : *m_tokens) {
    // Skips all but constant parameters: opcodes and the end token have bit 31 clear, the version
    // token has type 7, dcl usage tokens have type 0, and 0x1800 holds the upper bits of the
    // register type.
    if (!(t & 0x80000000u) || ((t >> 28) & 7) != C || (t & 0x1800)) continue;
    uint32_t index = t & 0x7FF;
    if (index < kImmediateBase) continue;
    uint32_t k = index - kImmediateBase;
    // The old swizzle is dropped, so an immediate reads as one value in all components whatever
    // swizzle was put on it. With base 10, number 5 becomes c11.y.
    t = (t & ~(0x7FFu | 0xFFu << 16)) | (base + k / 4) | (0x55u * (k % 4)) << 16;
  }
  std::vector<uint32_t> defs;
  for (uint32_t r = 0; r < regs; ++r) {
    defs.push_back(DEF);
    defs.push_back(Dst(C, base + r));
    for (uint32_t i = 0; i < 4; ++i) defs.push_back(std::bit_cast<uint32_t>(m_immediates[r * 4 + i]));
  }
  // Inserted right after the version token, ahead of the code that reads them. This has to follow
  // the loop above, which could take raw float bits for a constant parameter.
  m_tokens->insert(m_tokens->begin() + 1, defs.begin(), defs.end());
  return !m_overflow;
}

// Returns false when the constants did not fit; the tokens are complete even then but must not be
// used as a shader. All per-shader state is reset here, so one generator can serve many keys.
bool CVertexShaderGen::Generate(uint32_t fvf, uint32_t stateWord, uint32_t coordCount,
                                const uint32_t* coords, uint32_t boneMatrixCount,
                                std::vector<uint32_t>* tokens, DxShaderConstList* constants) {
  ASSERT(coordCount <= kVsMaxCoords + 1);
  m_tokens = tokens;
  m_constants = constants;
  tokens->clear();
  constants->clear();
  for (int32_t& r : m_constMap) r = -1;
  for (uint32_t& t : m_temp) t = kNone;
  m_immediates.clear();
  m_constRegIndex = 0;
  m_boneMatrixCount = boneMatrixCount;
  // 0x400E masks the position type of an FVF code; 6 is a position with one blend value.
  m_skinning = (fvf & 0x400E) == 6;
  m_overflow = false;
  m_tempRegisters = 0;
  m_fvf = fvf;
  m_state = stateWord;
  m_depthTemp = kNone;

  // 1. Version and inputs.
  tokens->push_back(kVersion);
  // The register numbers are a fixed agreement with the functions above: v2 to v4 are the normal
  // frame, v5 the colour, and texture set n is v7 + n.
  auto dcl = [&](uint32_t usage, uint32_t index, uint32_t reg) {
    Emit(DCL, 0x80000000u | index << 16 | usage, {Dst(V, reg)});
  };
  dcl(0, 0, 0);
  if (m_skinning) dcl(2, 0, 1);
  if (fvf & (0x10 | kFvfTangentFrame)) dcl(3, 0, 2);
  if (fvf & (kFvfTangent | kFvfTangentFrame)) dcl(6, 0, 3);
  if (fvf & (kFvfBitangent | kFvfTangentFrame)) dcl(7, 0, 4);
  if (fvf & 0x40) dcl(10, 0, 5);
  uint32_t sets = (fvf >> 8) & 0xF;
  for (uint32_t n = 0; n < sets; ++n) dcl(5, n, 7 + n);

  // 2. Skinning: a0.x = v1.z * 768, three registers per bone.
  if (m_skinning) {
    uint32_t t = AllocTemp();
    // 768 is 3 * 256: a v1.z of 2 / 256 gives 6, the first row of bone 2, read at c59. It has to
    // precede the first use of a bone matrix, which goes through a0.
    Emit(MUL, TD(t, MX), {Src(V, 1, SZ), Imm(768.0f)});
    Emit(MOV, Dst(A, 0, MX), {TS(t, SX)});
    FreeTemp(t);
  }
  // 3. A packed tangent frame is unpacked from 0..1 to -1..1.
  if (fvf & kFvfTangentFrame) {
    const NamedTemp named[3] = {kNormalObject, kTangent, kBitangent};
    for (uint32_t k = 0; k < 3; ++k) {
      uint32_t t = AllocTemp();
      m_temp[named[k]] = t;
      // 0.5 becomes 0 and 1 stays 1. w is not written, so users of these registers should read
      // xyz.
      Emit(MAD, TD(t, MXYZ), {Src(V, 2 + k), Imm(2.0f), Imm(-1.0f)});
    }
  }
  // 4. Position.
  bool clipTemp = false;
  for (uint32_t i = 0; i < coordCount; ++i)
    if (coords[i] != kNone && (coords[i] & 0xF) == 13) clipTemp = true;
  uint32_t clipDst = Dst(O, 0);
  if (clipTemp) {
    // The position output cannot be read back, so a shader that needs clip z and w computes the
    // position in a temporary and copies it out.
    m_temp[kClipPos] = AllocTemp();
    clipDst = TD(m_temp[kClipPos]);
  }
  if (m_skinning) {
    uint32_t p = WorldPos();
    Emit(M4X4, clipDst, {TS(p), Src(C, Const(grViewProj, 4))});
  } else {
    Emit(M4X4, clipDst, {Src(V, 0), Src(C, Const(grWorldViewProj, 4))});
  }
  if (clipTemp) Emit(MOV, Dst(O, 0), {TS(m_temp[kClipPos])});
  // 5. Lighting and colours.
  Lighting();
  // 6. Texture coordinates.
  uint32_t texOut = 0, colorOut = 0;
  for (uint32_t i = 0; i < coordCount; ++i) Coordinate(i, coords[i], &texOut, &colorOut);
  // 7. Haze.
  Fog();
  // 8. End and immediates.
  bool ok = Finish();
  m_immediates.clear();
  m_immediates.shrink_to_fit();
  return ok;
}
