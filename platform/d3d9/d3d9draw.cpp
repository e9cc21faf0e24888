// The stand-in's draws: vertex layouts (FVF codes and declarations), the
// vertex array, render and sampler states applied to GL, the fixed-function
// combiner as generated GLSL with its program cache, the shader constant
// buffers, and the draw calls.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "base/rtl/log.h"
#include "platform/d3d9/d3d9internal.h"

using namespace d3d9i;

namespace {

// The initial size of a device's stream buffer for DrawPrimitiveUP.
constexpr size_t kRingBytes = size_t(1) << 20;
// Attribute locations of the pre-transformed vertex program.
constexpr GLuint kLocPos = 0, kLocDiffuse = 1, kLocSpecular = 2, kLocTex0 = 3;
// Vertex shaders read v0..v15.
constexpr GLuint kLocMax = 16;

// Several render and stage states carry a float as its raw 32 bits, so the bits are reinterpreted
// and not converted: 0x3F800000 comes out as 1.0, where a numeric conversion would give about a
// billion.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// The packed word holds alpha in its top byte and blue in its lowest, while the result is ordered
// red, green, blue, alpha for GL. For example 0x80FF0000 gives (1, 0, 0, 0.502). The word is
// unsigned, so the shift by 24 needs no mask.
void ColorToFloats(uint32_t c, float* out) {
  out[0] = float((c >> 16) & 0xFF) / 255.0f;
  out[1] = float((c >> 8) & 0xFF) / 255.0f;
  out[2] = float(c & 0xFF) / 255.0f;
  out[3] = float(c >> 24) / 255.0f;
}

// GL size, type and normalisation of an element type.
struct GlAttrib {
  GLint size;
  GLenum type;
  GLboolean normalized;
};
// The types that are not normalised reach the shader as plain numbers (a SHORT2 of 300 reads as
// 300.0), the normalised ones as fractions. The default result has size 0, which GL would reject.
// MakeLayout keeps such types away from here, because ElementBytes gives them no size.
GlAttrib AttribOf(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
      return {1, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT2:
      return {2, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT3:
      return {3, GL_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT4:
      return {4, GL_FLOAT, GL_FALSE};
    // Bytes B, G, R, A in memory give the platform's (R, G, B, A).
    case D3DDECLTYPE_D3DCOLOR:
      // GL accepts GL_BGRA in place of a size only together with unsigned bytes and normalisation,
      // so these three values belong together.
      return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_UBYTE4:
      return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DDECLTYPE_SHORT2:
      return {2, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_SHORT4:
      return {4, GL_SHORT, GL_FALSE};
    case D3DDECLTYPE_UBYTE4N:
      return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DDECLTYPE_SHORT2N:
      return {2, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_SHORT4N:
      return {4, GL_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT2N:
      return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_USHORT4N:
      return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case D3DDECLTYPE_FLOAT16_2:
      return {2, GL_HALF_FLOAT, GL_FALSE};
    case D3DDECLTYPE_FLOAT16_4:
      return {4, GL_HALF_FLOAT, GL_FALSE};
    default:
      return {0, 0, GL_FALSE};
  }
}

// The location an element feeds in the pre-transformed program, or -1.
int PretransformedLocation(const D3DVERTEXELEMENT9& e) {
  // Untransformed positions get no location here, since only POSITIONT feeds this program. Colours
  // 0 and 1 go to locations 1 and 2, and texture coordinates 0 to 7 go to 3 to 10, which stays
  // below kLocMax.
  if (e.Usage == D3DDECLUSAGE_POSITIONT && e.UsageIndex == 0) return int(kLocPos);
  if (e.Usage == D3DDECLUSAGE_COLOR && e.UsageIndex < 2) return int(kLocDiffuse + e.UsageIndex);
  if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8) return int(kLocTex0 + e.UsageIndex);
  return -1;
}

// The elements of an FVF code; false for codes this stand-in does not take.
bool FvfElements(uint32_t fvf, std::vector<D3DVERTEXELEMENT9>* out) {
  // An FVF code has no offsets of its own: each element starts where the one before it ended, so
  // the order of the add calls below is the vertex format itself and must not change. Code 0x144
  // (XYZRHW, diffuse, one set) gives the position at 0, the colour at 16 and the coordinates at
  // 20, 28 bytes in all. On a false return the list may be partly filled, so callers must drop it.
  uint16_t offset = 0;
  auto add = [&](uint8_t type, uint8_t usage, uint8_t index) {
    out->push_back({0, offset, type, 0, usage, index});
    offset = uint16_t(offset + ElementBytes(type));
  };
  // The position kind is a number in bits 1 to 3 and not a set of flags, so it is compared as a
  // whole.
  uint32_t position = fvf & 0xE;
  if (position == D3DFVF_XYZRHW) {
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
  } else if (position != 0) {
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    if (position >= D3DFVF_XYZB1) {
      // XYZB1 is 6 and each further beta adds 2, so 6 gives 1 and 14 gives 5.
      uint32_t betas = (position - 4) / 2;  // XYZB1 .. XYZB5
      bool lastIndices = (fvf & (0x1000 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
      // When the last beta holds packed indices it is not a weight. XYZB1 with that flag therefore
      // has no weights and only indices, while XYZB5 without it would need five floats, for which
      // no element type exists, and is refused.
      uint32_t weights = betas - (lastIndices ? 1 : 0);
      if (weights > 4) return false;
      // This relies on FLOAT1 to FLOAT4 having consecutive values: three weights select FLOAT3.
      if (weights) add(uint8_t(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
      if (lastIndices)
        add(fvf & D3DFVF_LASTBETA_D3DCOLOR ? D3DDECLTYPE_D3DCOLOR : D3DDECLTYPE_UBYTE4,
            D3DDECLUSAGE_BLENDINDICES, 0);
    }
  }
  if (fvf & D3DFVF_NORMAL) add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if (fvf & 0x20) add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if (fvf & D3DFVF_DIFFUSE) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if (fvf & D3DFVF_SPECULAR) add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  // The count is a four-bit field and can name up to 15 sets, but only eight have locations and
  // size bits.
  uint32_t sets = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
  if (sets > 8) return false;
  for (uint32_t i = 0; i < sets; ++i) {
    // TEXCOORDSIZE: 0 two floats, 1 three, 2 four, 3 one.
    static const uint8_t kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                      D3DDECLTYPE_FLOAT1};
    // Each set has two size bits, starting at bit 16. Set 1 reads bits 18 and 19, and a value of 1
    // there means three floats.
    add(kTypes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, uint8_t(i));
  }
  return true;
}

// Vertices of `primitives` primitives of a type, and the GL mode; 0 for types
// this stand-in does not draw.
uint32_t VertexCount(uint32_t type, uint32_t primitives, GLenum* mode) {
  // Two triangles take 6 vertices as a list but 4 as a strip or fan, where each triangle after the
  // first adds one. For an unknown type the mode is left as it was, so callers must test the count
  // before they use it.
  switch (type) {
    case D3DPT_TRIANGLELIST:
      *mode = GL_TRIANGLES;
      return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
      *mode = GL_TRIANGLE_STRIP;
      return primitives + 2;
    case D3DPT_TRIANGLEFAN:
      *mode = GL_TRIANGLE_FAN;
      return primitives + 2;
    case D3DPT_LINELIST:
      *mode = GL_LINES;
      return primitives * 2;
    case D3DPT_LINESTRIP:
      *mode = GL_LINE_STRIP;
      return primitives + 1;
    case D3DPT_POINTLIST:
      *mode = GL_POINTS;
      return primitives;
    default:
      return 0;
  }
}

// This program undoes the viewport transform, so that GL's own viewport brings each vertex back to
// its pixel. With a viewport at 0 and 640 wide, x = 320 gives 0, and the half-pixel term adds
// 1/640, which lands on 320.5, the centre of GL's pixel 320. Depth 0 to w becomes -w to w, which
// is why the bias is doubled too. Clip distances use the position before the y flip, since the
// planes are given in the platform's space. The attribute names must match those bound in
// BuildProgram.
const char* kXyzrhwVertex = R"(#version 330 core
in vec4 aPos;
in vec4 aDiffuse;
in vec4 aSpecular;
in vec4 aTex0; in vec4 aTex1; in vec4 aTex2; in vec4 aTex3;
in vec4 aTex4; in vec4 aTex5; in vec4 aTex6; in vec4 aTex7;
uniform vec4 uViewport;
uniform vec4 uDepth;  // x: DEPTHBIAS
uniform vec4 uClip[6];
out vec4 vDiffuse;
out vec4 vSpecular;
out float vFog;
out vec4 vTex[8];
out float gl_ClipDistance[6];
invariant gl_Position;
void main() {
  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
  // Pre-transformed positions are in pixels: the platform's clip position that
  // the viewport maps back onto them. Depth passes through the viewport's
  // depth range like any other.
  vec4 p = vec4(((aPos.x - uViewport.x) / uViewport.z * 2.0 - 1.0) * w,
                (1.0 - (aPos.y - uViewport.y) / uViewport.w * 2.0) * w, aPos.z * w, w);
  // From the platform's clip space: y down to our row order, its half-pixel
  // offset, and its [0, w] depth range with the depth bias.
  gl_Position = vec4(p.x + p.w / uViewport.z, -p.y + p.w / uViewport.w,
                     2.0 * p.z - p.w + 2.0 * uDepth.x * p.w, p.w);
  for (int i = 0; i < 6; ++i) gl_ClipDistance[i] = dot(uClip[i], p);
  vDiffuse = aDiffuse;
  vSpecular = vec4(aSpecular.rgb, 0.0);
  // The fog factor of pre-transformed vertices is the specular alpha (1, no
  // fog, without specular).
  vFog = aSpecular.a;
  vTex[0] = aTex0; vTex[1] = aTex1; vTex[2] = aTex2; vTex[3] = aTex3;
  vTex[4] = aTex4; vTex[5] = aTex5; vTex[6] = aTex6; vTex[7] = aTex7;
}
)";

// Returns the GLSL text of one stage argument. The low four bits choose the source and 0x10 asks
// for its complement, so 0x12 at stage 1 becomes "(vec4(1.0) - t1)". Stage 0 has no earlier
// result, so "current" there means the diffuse colour.
std::string Arg(uint32_t arg, uint32_t stage) {
  std::string base;
  switch (arg & 0xF) {
    case 0:
      base = "vDiffuse";
      break;
    case 1:
      base = stage == 0 ? "vDiffuse" : "cur";
      break;
    case 2:
      base = "t";
      base += std::to_string(stage);
      break;
    case 3:
      base = "uTFactor";
      break;
    default:
      base = "cur";
      break;
  }
  // The brackets matter: OpExpr appends ".rgb" or ".a" to this text, and the selector has to apply
  // to the whole difference.
  return (arg & 0x10) ? "(vec4(1.0) - " + base + ")" : base;
}

// The result of a stage op on component selector `c` (".rgb" or ".a"); empty
// for an op that ends the cascade.
std::string OpExpr(uint32_t op, const std::string& a1, const std::string& a2, const std::string& c,
                   uint32_t stage, bool alpha) {
  std::string t = "t";
  t += std::to_string(stage);  // appended: GCC 12 misreads "t" + string as an overlapping copy
  std::string cur = stage == 0 ? "vDiffuse" : "cur";
  // The cases are the platform's texture operation numbers. Only text is built here; BuildProgram
  // declares the names t0, t1 and so on, and cur, before the line that uses them.
  switch (op) {
    case 2:
      return a1 + c;
    case 3:
      return a2 + c;
    case 4:
      return a1 + c + " * " + a2 + c;
    case 5:
      // The doubling can pass 1, and the platform saturates after each stage: 0.75 times 0.75
      // doubled is 1.125 and must be carried on as 1.
      return "clamp(2.0 * " + a1 + c + " * " + a2 + c + ", 0.0, 1.0)";
    case 7:
      return "clamp(" + a1 + c + " + " + a2 + c + ", 0.0, 1.0)";
    case 11:
      // The smooth sum needs no clamp: with both inputs in 0 to 1 the result stays there too, as
      // 0.5 and 0.5 give 0.75.
      return a1 + c + " + " + a2 + c + " - " + a1 + c + " * " + a2 + c;
    case 13:
      // Blends the two arguments by this stage's own texture alpha; the case for 16 does the same
      // with the alpha of the stage before.
      return a1 + c + " * " + t + ".a + " + a2 + c + " * (1.0 - " + t + ".a)";
    case 15:
      // The first argument is taken as already multiplied by the texture alpha, so only the second
      // is scaled. The sum can then exceed 1 and is clamped.
      return "clamp(" + a1 + c + " + " + a2 + c + " * (1.0 - " + t + ".a), 0.0, 1.0)";
    case 16:
      return a1 + c + " * " + cur + ".a + " + a2 + c + " * (1.0 - " + cur + ".a)";
    case 18:
      // This operation is defined for colour only, so in the alpha channel the current alpha
      // passes through unchanged.
      if (alpha) return cur + c;
      return "clamp(" + a1 + ".rgb + " + a1 + ".a * " + a2 + ".rgb, 0.0, 1.0)";
    case 22:
      return cur + c;  // BUMPENVMAP passes current on and bends the next lookup
    default:
      // For a colour operation BuildProgram stops at this stage on an empty result; for an alpha
      // operation it keeps the current alpha and goes on.
      return "";
  }
}

// Returns the shader name even when compilation fails; the failure is reported through g_glErrors,
// with the log cut to fit the buffer. The caller owns the name and deletes it after linking.
GLuint Compile(GLenum type, const std::string& text) {
  GLuint shader = g_gl.CreateShader(type);
  const char* source = text.c_str();
  g_gl.ShaderSource(shader, 1, &source, nullptr);
  g_gl.CompileShader(shader);
  GLint ok = 0;
  g_gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    g_gl.GetShaderInfoLog(shader, sizeof(log), nullptr, log);
    g_glErrors.push_back(std::string("shader: ") + log);
  }
  return shader;
}

}  // namespace

namespace d3d9i {
// The size drives both the offsets of FVF layouts and the bounds checks on draws. Zero, from the
// table or for a type past its end, means the type is not taken, and MakeLayout refuses the whole
// list.
uint32_t ElementBytes(uint8_t type) {
  static const uint8_t kBytes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 0, 0, 4, 8};
  return type < 17 ? kBytes[type] : 0;
}
}  // namespace d3d9i

// --- layouts
namespace {
// The device's layout of these elements (made once per distinct list: the
// back end re-creates its declarations after every reset); null for elements
// this stand-in does not take.
const D3d9Layout* MakeLayout(D3d9DeviceState& s, const std::vector<D3DVERTEXELEMENT9>& elements) {
  // The key is the raw bytes of the elements, so the structure must have no padding, whose content
  // could differ between equal lists. The same elements in another order make a separate layout.
  std::string key(reinterpret_cast<const char*>(elements.data()),
                  elements.size() * sizeof(D3DVERTEXELEMENT9));
  auto known = s.layoutsByElements.find(key);
  if (known != s.layoutsByElements.end()) return known->second;
  auto layout = std::make_unique<D3d9Layout>();
  for (const D3DVERTEXELEMENT9& e : elements) {
    uint32_t bytes = ElementBytes(e.Type);
    // The stream number indexes 16-entry arrays and a bit of the mask, so it is checked before
    // either is touched. On refusal the unfinished layout is dropped and nothing is cached.
    if (e.Stream >= 16 || bytes == 0 || e.Method != 0) return nullptr;
    layout->streamMask |= 1u << e.Stream;
    // Records how far into one vertex of this stream the elements reach, which can be less than
    // the stride. For a position at 0, a colour at 16 and two floats at 20 it is 28. Draws use it
    // to check the stride and the buffer length.
    layout->streamEnd[e.Stream] = std::max(layout->streamEnd[e.Stream], uint32_t(e.Offset) + bytes);
    if (e.Usage == D3DDECLUSAGE_POSITIONT) layout->pretransformed = true;
    if (e.Usage == D3DDECLUSAGE_POSITIONT || e.Usage == D3DDECLUSAGE_POSITION)
      layout->hasPosition = true;
  }
  layout->elements = elements;
  // PrepareDraw tells layouts apart by this number, so two layouts must not share one.
  layout->serial = s.nextLayoutSerial++;
  s.layouts.push_back(std::move(layout));
  // The vector owns the layouts through pointers, so a layout keeps its address when the vector
  // grows. The maps, the declarations and the device's current layout all hold plain pointers to
  // it and depend on that.
  s.layoutsByElements.emplace(std::move(key), s.layouts.back().get());
  return s.layouts.back().get();
}
}  // namespace

D3dResult IDirect3DDevice9::SetFVF(uint32_t fvf) {
  D3d9DeviceState& s = *m_state;
  // Each code is parsed once and then found by its number. A refused code is not remembered and
  // leaves the current layout and code as they were.
  auto found = s.fvfLayouts.find(fvf);
  const D3d9Layout* layout = nullptr;
  if (found != s.fvfLayouts.end()) {
    layout = found->second;
  } else {
    std::vector<D3DVERTEXELEMENT9> elements;
    // The second test runs only if the code was understood, so a partly filled element list does
    // not reach MakeLayout.
    if (!FvfElements(fvf, &elements) || !(layout = MakeLayout(s, elements)))
      return Logged(D3DERR_INVALIDCALL, "SetFVF(0x%x)", fvf);
    s.fvfLayouts.emplace(fvf, layout);
  }
  s.fvf = fvf;
  s.layout = layout;
  return Logged(D3D_OK, "SetFVF(0x%x)", fvf);
}

D3dResult IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration) {
  if (!elements || !declaration) return Logged(D3DERR_INVALIDCALL, "CreateVertexDeclaration()");
  *declaration = nullptr;
  // A test can make this call fail here. The out pointer has already been cleared, so the caller
  // sees null in that case as well.
  if (D3dResult r = Injected(d3d9::testing::Op::CreateVertexDeclaration))
    return Logged(r, "CreateVertexDeclaration()");
  std::vector<D3DVERTEXELEMENT9> list;
  // The list ends at an element whose stream is 0xFF, and that end marker is not stored.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
    // The limit stops the walk when the end marker is missing: 64 elements are taken, and a 65th
    // fails the call.
    if (list.size() >= 64) return Logged(D3DERR_INVALIDCALL, "CreateVertexDeclaration(long)");
    // A (usage, index) pair may appear once.
    for (const D3DVERTEXELEMENT9& other : list)
      if (other.Usage == e->Usage && other.UsageIndex == e->UsageIndex)
        return Logged(D3DERR_INVALIDCALL, "CreateVertexDeclaration(usage %u twice)", e->Usage);
    // Copied only after the check against every element before it. A repeated pair would leave it
    // open which element a shader input reads.
    list.push_back(*e);
  }
  const D3d9Layout* layout = MakeLayout(*m_state, list);
  if (!layout) return Logged(D3DERR_INVALIDCALL, "CreateVertexDeclaration()");
  auto* d = new IDirect3DVertexDeclaration9();
  d->m_device = this;
  d->m_layout = layout;
  // The declaration keeps its device alive. Its destructor gives this reference back, so the two
  // must stay paired.
  AddRef();
  *declaration = d;
  return Logged(D3D_OK, "CreateVertexDeclaration(%zu elements)", list.size());
}

D3dResult IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  D3d9DeviceState& s = *m_state;
  if (declaration && declaration->m_device != this)
    return Logged(D3DERR_INVALIDCALL, "SetVertexDeclaration()");
  // The device keeps the layout and not the declaration, so the caller may release the declaration
  // while its layout is still in use. With null there is no layout, and the draw calls are refused
  // until one is set.
  s.layout = declaration ? declaration->m_layout : nullptr;
  // A declaration and an FVF code replace each other, so the code is cleared here.
  s.fvf = 0;
  return Logged(D3D_OK, "SetVertexDeclaration(%u)", s.layout ? s.layout->serial : 0);
}

IDirect3DVertexDeclaration9::~IDirect3DVertexDeclaration9() { m_device->Release(); }

D3dResult IDirect3DVertexDeclaration9::GetDeclaration(D3DVERTEXELEMENT9* elements,
                                                      uint32_t* count) {
  if (!count) return D3DERR_INVALIDCALL;
  // The count includes the end marker: three elements report 4. A caller can pass null elements
  // first to learn the size. The array must have room for the full count, because the incoming
  // value of *count is not read.
  uint32_t n = uint32_t(m_layout->elements.size()) + 1;
  if (elements) {
    std::copy(m_layout->elements.begin(), m_layout->elements.end(), elements);
    elements[n - 1] = D3DDECL_END;
  }
  *count = n;
  return D3D_OK;
}

// --- states
namespace {

// Translates the platform's states to GL values first and caches samplers by those, so that
// settings with the same meaning in GL share one object. MAXMIPLEVEL is left out because
// ApplyStates handles it as a texture parameter.
GLuint SamplerFor(D3d9DeviceState& s, const uint32_t* ss) {
  auto address = [](uint32_t a) -> uint32_t {
    switch (a) {
      case 2:
        return GL_MIRRORED_REPEAT;
      case 3:
      case 5:
        return GL_CLAMP_TO_EDGE;  // CLAMP, MIRRORONCE
      case 4:
        return GL_CLAMP_TO_BORDER;
      default:
        return GL_REPEAT;
    }
  };
  // MIN/MAG: POINT 1, LINEAR 2, ANISOTROPIC 3 (linear with MAXANISOTROPY).
  bool linearMag = ss[D3DSAMP_MAGFILTER] >= 2, linearMin = ss[D3DSAMP_MINFILTER] >= 2;
  // With MIPFILTER at 0 this filter stays free of mipmaps, and GL then samples the base level
  // only. The two tests below replace it for point and linear mip filtering.
  uint32_t min = linearMin ? GL_LINEAR : GL_NEAREST;
  if (ss[D3DSAMP_MIPFILTER] == 1)
    min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (ss[D3DSAMP_MIPFILTER] >= 2)
    min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  // Without an anisotropic filter the value is forced to 1, so that a leftover MAXANISOTROPY
  // neither changes the sampling nor creates another sampler.
  bool anisotropic = ss[D3DSAMP_MAGFILTER] == 3 || ss[D3DSAMP_MINFILTER] == 3;
  uint32_t anisotropy = anisotropic ? std::clamp(ss[D3DSAMP_MAXANISOTROPY], 1u, 16u) : 1u;
  std::array<uint32_t, 8> key = {address(ss[D3DSAMP_ADDRESSU]),
                                 address(ss[D3DSAMP_ADDRESSV]),
                                 min,
                                 linearMag ? uint32_t(GL_LINEAR) : uint32_t(GL_NEAREST),
                                 ss[D3DSAMP_BORDERCOLOR],
                                 ss[D3DSAMP_MIPMAPLODBIAS],
                                 anisotropy,
                                 0};
  auto found = s.samplers.find(key);
  if (found != s.samplers.end()) return found->second;
  GLuint sampler = 0;
  g_gl.GenSamplers(1, &sampler);
  g_gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(key[0]));
  g_gl.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(key[1]));
  g_gl.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(key[2]));
  g_gl.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GLint(key[3]));
  float border[4];
  ColorToFloats(key[4], border);
  g_gl.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  // The bias travels through the state and the key as raw float bits and becomes a number only
  // here.
  g_gl.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(key[5]));
  // The parameter is sent only where the driver reports more than 1, and is held to the driver's
  // limit: a request for 16 on a driver that allows 8 sets 8.
  if (anisotropy > 1 && MaxAnisotropy() > 1)
    g_gl.SamplerParameterf(sampler, 0x84FE /* TEXTURE_MAX_ANISOTROPY */,
                           std::min(float(anisotropy), MaxAnisotropy()));
  s.samplers.emplace(key, sampler);
  return sampler;
}

}  // namespace

void IDirect3DDevice9::ApplyStates() {
  // Runs within PrepareDraw for each draw, with the context current and the target bound. Most
  // states are sent every time. The few that are compared first, and the textures and samplers,
  // rely on records in the device state, which must match what GL holds.
  D3d9DeviceState& s = *m_state;
  const uint32_t* rs = s.renderStates;
  const D3DVIEWPORT9& v = s.viewport;
  // Y is passed without flipping. The vertex program turns the image over, so the platform's top
  // row is GL's row 0 and both count rows the same way.
  g_gl.Viewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
  g_gl.DepthRange(double(v.MinZ), double(v.MaxZ));
  auto blend = [](uint32_t f, bool src) -> GLenum {
    // Indexed by the platform's blend factor number, which starts at 1; the first entry only fills
    // slot 0.
    static const GLenum kMap[] = {GL_ZERO,
                                  GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA_SATURATE};
    // Factors 12 and 13 each stand for a source and destination pair, so the result depends on
    // which side is asked for: 12 gives source alpha for the source and its complement for the
    // destination.
    if (f == 12) return src ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    if (f == 13) return src ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    return f < std::size(kMap) ? kMap[f] : GL_ONE;
  };
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    g_gl.Enable(GL_BLEND);
    uint32_t src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // The destination factor from the state is looked up first and then replaced if the source
    // names one of the paired factors.
    GLenum gs = blend(src, true), gd = blend(dst, false);
    // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors.
    if (src == 12 || src == 13) gd = blend(src, false);
    g_gl.BlendFunc(gs, gd);
  } else {
    g_gl.Disable(GL_BLEND);
  }
  // Without a depth surface the test stays off whatever ZENABLE says, and the depth mask below
  // follows the same flag.
  bool depth = s.depthStencil && rs[D3DRS_ZENABLE];
  if (depth) {
    g_gl.Enable(GL_DEPTH_TEST);
    // The platform's comparisons 1 to 8 are in the same order as GL's from GL_NEVER to GL_ALWAYS,
    // so an offset is enough: 4 becomes GL_NEVER + 3, which is GL_LEQUAL. The clamp keeps other
    // values inside that range.
    uint32_t f = std::clamp(rs[D3DRS_ZFUNC], 1u, 8u);
    g_gl.DepthFunc(GL_NEVER + f - 1);
  } else {
    g_gl.Disable(GL_DEPTH_TEST);
  }
  g_gl.DepthMask(depth && rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  // Only a D24S8 surface has stencil bits here, so with any other depth format the state is
  // ignored.
  bool stencil =
      TargetAccess::DepthFormat(s) == D3DFMT_D24S8 && rs[D3DRS_STENCILENABLE];
  if (stencil) {
    auto op = [](uint32_t o) -> GLenum {
      // KEEP 1, ZERO 2, REPLACE 3, INCRSAT 4, DECRSAT 5, INVERT 6, INCR 7, DECR 8.
      static const GLenum kOps[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                    GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
      // Slot 0 of the table is a filler, because the operations count from 1; numbers past the end
      // act as KEEP.
      return o < std::size(kOps) ? kOps[o] : GL_KEEP;
    };
    g_gl.Enable(GL_STENCIL_TEST);
    uint32_t f = std::clamp(rs[D3DRS_STENCILFUNC], 1u, 8u);
    g_gl.StencilFunc(GL_NEVER + f - 1, GLint(rs[D3DRS_STENCILREF] & 0xFF), rs[D3DRS_STENCILMASK]);
    g_gl.StencilOp(op(rs[D3DRS_STENCILFAIL]), op(rs[D3DRS_STENCILZFAIL]),
                   op(rs[D3DRS_STENCILPASS]));
    g_gl.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
  } else {
    g_gl.Disable(GL_STENCIL_TEST);
  }
  // The platform's front faces are clockwise on screen. The y flip in the vertex program reverses
  // the winding, so they reach GL counter-clockwise.
  g_gl.FrontFace(GL_CCW);
  if (rs[D3DRS_CULLMODE] == 2 || rs[D3DRS_CULLMODE] == 3) {
    g_gl.Enable(GL_CULL_FACE);
    // CULLMODE 3 removes counter-clockwise faces, which are the back faces after the flip, and 2
    // removes clockwise ones, the front faces. If the flip were removed, these two would have to
    // change places.
    g_gl.CullFace(rs[D3DRS_CULLMODE] == 3 ? GL_BACK : GL_FRONT);
  } else {
    g_gl.Disable(GL_CULL_FACE);
  }
  // States that seldom change are sent only when they do.
  uint32_t fill = rs[D3DRS_FILLMODE];
  if (s.appliedFill != fill) {
    s.appliedFill = fill;
    g_gl.PolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
  }
  // Reduced to 0 or 1, so that different nonzero values do not count as a change.
  uint32_t multisample = rs[D3DRS_MULTISAMPLEANTIALIAS] != 0;
  if (s.appliedMultisample != multisample) {
    s.appliedMultisample = multisample;
    if (multisample)
      g_gl.Enable(GL_MULTISAMPLE);
    else
      g_gl.Disable(GL_MULTISAMPLE);
  }
  // Only the low six bits name planes, matching the six clip distances the vertex program writes.
  uint32_t clip = rs[D3DRS_CLIPPLANEENABLE] & 0x3F;
  if (s.appliedClip != clip) {
    s.appliedClip = clip;
    for (uint32_t i = 0; i < 6; ++i) {
      if ((clip >> i) & 1)
        g_gl.Enable(GL_CLIP_DISTANCE0 + i);
      else
        g_gl.Disable(GL_CLIP_DISTANCE0 + i);
    }
  }
  uint32_t mask = rs[D3DRS_COLORWRITEENABLE];
  bool x8 = !TargetAccess::TargetHasAlpha(s);
  // Bits 0 to 3 are red, green, blue and alpha. A target whose format has no alpha keeps it masked
  // off whatever the state asks for, so draws cannot alter it.
  g_gl.ColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, !x8 && ((mask >> 3) & 1));
  for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i) {
    IDirect3DBaseTexture9* t = s.textures[i];
    if (t && t == TargetAccess::TargetTexture(s)) {
      // Sampled while it is the target: the stage reads (0, 0, 0, 1) and the
      // texture is unbound for the draw (see StageInputs).
      LOG_MSG_ONCE_A(1, "d3d9: a texture sampled while it is the render target reads black");
      t = nullptr;
    }
    GLuint name = t ? TextureAccess::Gl(t) : 0;
    GLuint sampler = t ? SamplerFor(s, s.samplerStates[i]) : 0;
    // The shortcut is for empty stages only. With a texture bound, its base level must still be
    // checked below, even if the texture and sampler are the same as before.
    if (s.boundTextures[i] == name && s.boundSamplers[i] == sampler && !t) continue;
    // Selected before any change, because BindTexture and TexParameteri act on the active unit.
    g_gl.ActiveTexture(GL_TEXTURE0 + i);
    const GLenum target = t && TextureAccess::Faces(t) == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    if (s.boundTextures[i] != name) {
      g_gl.BindTexture(target, name);
      s.boundTextures[i] = name;
    }
    if (s.boundSamplers[i] != sampler) {
      g_gl.BindSampler(i, sampler);
      s.boundSamplers[i] = sampler;
    }
    if (!t) continue;
    // The base level is max(SetLOD, MAXMIPLEVEL), a texture parameter: set it
    // only when it changes, since each change revalidates the texture.
    uint32_t base =
        std::min(std::max(TextureAccess::Lod(t), s.samplerStates[i][D3DSAMP_MAXMIPLEVEL]),
                 TextureAccess::Levels(t) - 1);
    // With a LOD of 1 and MAXMIPLEVEL 2 the base is level 2, or level 1 if the texture has only
    // two levels. This is a reference to the texture's own record, so the assignment below is what
    // the next draw compares with.
    int32_t& applied = TextureAccess::AppliedBase(t);
    if (applied != int32_t(base)) {
      applied = int32_t(base);
      g_gl.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, GLint(base));
    }
  }
  g_gl.ActiveTexture(GL_TEXTURE0);
}

// --- programs
namespace {

// What a stage samples: 0 nothing (white), 1 a 2-D texture, 2 a cube map,
// 3 the current render target (black: GL cannot read what it writes).
uint32_t StageTexture(const D3d9DeviceState& s, uint32_t i) {
  // The target test comes before the face count, so a cube map that is being drawn to also counts
  // as 3.
  IDirect3DBaseTexture9* t = s.textures[i];
  if (!t) return 0;
  if (t == TargetAccess::TargetTexture(s)) return 3;
  return TextureAccess::Faces(t) == 6 ? 2 : 1;
}

// One stage's inputs to the generated program.
void StageInputs(const D3d9DeviceState& s, uint32_t i, uint32_t* row) {
  // This row must hold everything from a stage that changes the generated text. CurrentProgram
  // compares only these values, so an input missing here would let a draw run with an outdated
  // program. The bump matrix is left out because it is a uniform. Entries 1 to 6 are the colour
  // operation and its two arguments, then the same for alpha; entry 11 is the coordinate set.
  const uint32_t* ts = s.stageStates[i];
  const uint32_t values[9] = {ts[1],
                              ts[2],
                              ts[3],
                              ts[4],
                              ts[5],
                              ts[6],
                              ts[11] & 7,
                              StageTexture(s, i),
                              ts[D3DTSS_TEXTURETRANSFORMFLAGS] & 0x107};
  memcpy(row, values, sizeof(values));
}

// Builds a text key for the current state and returns the cached program for it, or generates,
// compiles and links a new one. The returned pointer is kept in s.lastProgram, so s.programs must
// be a container whose entries stay in place when others are added.
ProgramInfo* BuildProgram(D3d9DeviceState& s) {
  // The key: each live stage's ops, arguments, coordinate set, texture and
  // projection.
  const VertexShaderInfo* vs = s.vertexShader ? VertexShaderOf(s.vertexShader) : nullptr;
  std::string key = vs ? "vs" + std::to_string(vs->serial) + ":" : "ff:";
  const PixelShaderInfo* ps = s.pixelShader ? PixelShaderOf(s.pixelShader) : nullptr;
  std::string psFragment;
  if (ps) {
    // A pixel program's variant: the textures its samplers find, and for
    // 1.1-1.3 the stages' projected bits.
    const d3d9ps::Program& program = ps->program;
    d3d9ps::Variant variant;
    for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i) {
      // Samplers the program does not use stay out of the variant, so a texture left bound there
      // does not cause another translation.
      if (!((program.samplersUsed >> i) & 1)) continue;
      uint32_t bound = StageTexture(s, i);
      // A texture that is also the render target is reported as 3 and becomes 0 here, the same as
      // no texture.
      uint8_t type = bound == 1 || bound == 2 ? uint8_t(bound) : 0;
      if (program.major == 2 && program.samplers[i] != (type == 2 ? d3d9ps::kSamplerCube : d3d9ps::kSampler2D))
        type = 0;  // a texture of the wrong type reads the dummy
      variant.textures[i] = type;
      if (program.major == 1 && program.minor < 4 && (s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0x100))
        variant.projected |= uint8_t(1u << i);
    }
    char part[64];
    // With vertex shader 4, pixel shader 7 and no projected stage the key starts "vs4::ps7:0"; the
    // loop below appends one digit for each stage.
    snprintf(part, sizeof(part), ":ps%u:%x", ps->serial, variant.projected);
    key += part;
    for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i) key += char('0' + variant.textures[i]);
    // Looked up before Emit, so a known variant costs no translation. The fixed-function path can
    // look only after its loop, because it builds key and body together.
    auto found = s.programs.find(key);
    if (found != s.programs.end()) return &found->second;
    psFragment = d3d9ps::Emit(program, variant);
  }
  std::string body;
  bool bumpBefore = false;
  bool cube[D3D_MAX_STAGES] = {};
  // Each pass adds one stage to both the key and the shader body. With a pixel shader the loop
  // does not run and the body stays empty.
  for (uint32_t i = 0; !ps && i < D3D_MAX_STAGES; ++i) {
    const uint32_t* ts = s.stageStates[i];
    uint32_t colorOp = ts[D3DTSS_COLOROP], alphaOp = ts[D3DTSS_ALPHAOP];
    std::string a1 = Arg(ts[2], i), a2 = Arg(ts[3], i);
    std::string rgb = OpExpr(colorOp, a1, a2, ".rgb", i, false);
    // The first disabled stage ends the cascade before anything is added to the key, so changes in
    // the stages after it lead to the same program.
    if (colorOp == 1 || rgb.empty()) {
      if (colorOp != 1) LOG_MSG_ONCE_A(1, "d3d9: stage op %u acts as DISABLE", colorOp);
      break;
    }
    std::string b1 = Arg(ts[5], i), b2 = Arg(ts[6], i);
    // A disabled alpha operation does not end the cascade: the colour result is still used and the
    // alpha so far is kept. An alpha operation that gives no expression is treated the same way
    // below.
    std::string a = alphaOp == 1 ? std::string(i == 0 ? "vDiffuse.a" : "cur.a")
                                 : OpExpr(alphaOp, b1, b2, ".a", i, true);
    if (a.empty()) a = i == 0 ? "vDiffuse.a" : "cur.a";
    uint32_t row[9];
    StageInputs(s, i, row);
    char part[96];
    // For stage 0 multiplying a 2-D texture by the diffuse colour, in both channels and with
    // coordinate set 0, this appends "0:4,2,0,4,2,0,0,1,0;".
    snprintf(part, sizeof(part), "%u:%u,%u,%u,%u,%u,%u,%u,%u,%x;", i, row[0], row[1], row[2],
             row[3], row[4], row[5], row[6], row[7], row[8]);
    key += part;
    std::string n = std::to_string(i);
    std::string coord = "vTex[" + std::to_string(ts[11] & 7) + "]";
    cube[i] = row[7] == 2;
    // The flag starts out false and is set only at the end of a pass, so a stage before this one
    // exists and i - 1 cannot wrap.
    if (bumpBefore) {
      // The bump stage before bends this lookup: (du, dv) times its matrix.
      std::string p = std::to_string(i - 1);
      // The new x offset is M00 times red plus M10 times green of the previous texture, and the y
      // offset uses M01 and M11. With M00 at 0.1, red at 0.5 and the rest zero, x moves by 0.05.
      // The z and w parts are kept for projected lookups.
      coord = "vec4(" + coord + ".xy + vec2(uBump[" + p + "].x * t" + p + ".r + uBump[" + p +
              "].z * t" + p + ".g, uBump[" + p + "].y * t" + p + ".r + uBump[" + p + "].w * t" + p +
              ".g), " + coord + ".zw)";
    }
    std::string lookup;
    // Bit 0x100 asks for projection and the low three bits give the coordinate count. With a count
    // of 3 the division is by the third coordinate, with a larger one by the fourth, and below 3
    // the lookup is plain. Cube maps ignore the flag.
    uint32_t flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    if (row[7] == 2)
      lookup = "texture(uTex" + n + ", " + coord + ".xyz)";
    else if (row[7] == 3)
      lookup = "vec4(0.0, 0.0, 0.0, 1.0)";
    else if (!(flags & 0x100) || (flags & 7) < 3)
      lookup = "texture(uTex" + n + ", " + coord + ".xy)";
    else if ((flags & 7) == 3)
      lookup = "textureProj(uTex" + n + ", " + coord + ".xyz)";
    else
      lookup = "textureProj(uTex" + n + ", " + coord + ")";
    // A stage with no texture bound reads white.
    body += "  vec4 t" + n + " = " + (row[7] ? lookup : std::string("vec4(1.0)")) + ";\n";
    // Colour and alpha are assigned in one statement, so both expressions read the value cur had
    // before this stage. Two separate assignments would let alpha see the new colour.
    body += "  cur = vec4(" + rgb + ", " + a + ");\n";
    // The offset applies to the next stage only, so the flag is set again by every stage.
    bumpBefore = colorOp == 22;
  }
  auto found = s.programs.find(key);
  if (found != s.programs.end()) return &found->second;
  // Cube maps sample through samplerCube, the rest through sampler2D.
  std::string samplers;
  // Every stage gets a declaration, used or not. The compiler may drop the unused ones, and
  // setting a uniform that has no location has no effect.
  for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i)
    samplers += std::string("uniform ") + (cube[i] ? "samplerCube" : "sampler2D") + " uTex" +
                std::to_string(i) + ";\n";
  // The whole joined text is the second choice of the conditional, as + binds tighter than ?:.
  // Alpha is compared in whole steps of 255, as the reference is: 0.25 becomes 64 and passes
  // "greater or equal" against 64. The numbers 2 to 8 are the platform's comparisons, and 1 passes
  // nothing. Specular is added after the test and fog is mixed in last, on the colour only.
  std::string fragment = ps ? psFragment : R"(#version 330 core
in vec4 vDiffuse;
in vec4 vSpecular;
in float vFog;
in vec4 vTex[8];
)" + samplers + R"(uniform vec4 uTFactor;
uniform ivec4 uAlpha;  // test on, function, reference, specular on
uniform vec4 uFog;     // colour, on
uniform vec4 uBump[8]; // per stage: M00, M01, M10, M11
out vec4 oColor;
void main() {
  vec4 cur = vDiffuse;
)" + body + R"(  if (uAlpha.x != 0) {
    int a = int(round(clamp(cur.a, 0.0, 1.0) * 255.0));
    int r = uAlpha.z;
    bool pass = uAlpha.y == 8 || (uAlpha.y == 2 && a < r) || (uAlpha.y == 3 && a == r) ||
                (uAlpha.y == 4 && a <= r) || (uAlpha.y == 5 && a > r) ||
                (uAlpha.y == 6 && a != r) || (uAlpha.y == 7 && a >= r);
    if (!pass) discard;
  }
  if (uAlpha.w != 0) cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);
  if (uFog.a != 0.0) cur.rgb = mix(uFog.rgb, cur.rgb, clamp(vFog, 0.0, 1.0));
  oColor = cur;
}
)";
  // A translated vertex program places its inputs by register itself.
  GLuint vertex = Compile(GL_VERTEX_SHADER, vs ? vs->glsl : std::string(kXyzrhwVertex));
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
  GLuint program = g_gl.CreateProgram();
  g_gl.AttachShader(program, vertex);
  g_gl.AttachShader(program, fs);
  // Attribute locations take effect at link time, so they are bound before LinkProgram. They must
  // agree with PretransformedLocation.
  if (!vs) {
    g_gl.BindAttribLocation(program, kLocPos, "aPos");
    g_gl.BindAttribLocation(program, kLocDiffuse, "aDiffuse");
    g_gl.BindAttribLocation(program, kLocSpecular, "aSpecular");
    for (uint32_t i = 0; i < 8; ++i)
      g_gl.BindAttribLocation(program, kLocTex0 + i, ("aTex" + std::to_string(i)).c_str());
  }
  g_gl.LinkProgram(program);
  // The shaders are still attached, so GL only marks them here and frees them together with the
  // program.
  g_gl.DeleteShader(vertex);
  g_gl.DeleteShader(fs);
  GLint linked = 0;
  g_gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    char log[1024] = {};
    g_gl.GetProgramInfoLog(program, sizeof(log), nullptr, log);
    g_glErrors.push_back(std::string("link: ") + log);
  }
  // The sampler uniforms below are written to the program in use, so it has to be made current
  // first.
  g_gl.UseProgram(program);
  if (vs) {
    GLuint block = g_gl.GetUniformBlockIndex(program, "VsConstants");
    // Binding points 0 and 1 are where UploadConstants attaches the vertex and pixel constant
    // buffers. A shader that reads no constants may have no active block, hence the test.
    if (block != GL_INVALID_INDEX) g_gl.UniformBlockBinding(program, block, 0);
  }
  if (ps) {
    GLuint block = g_gl.GetUniformBlockIndex(program, "PsConstants");
    if (block != GL_INVALID_INDEX) g_gl.UniformBlockBinding(program, block, 1);
  }
  // Sampler i always reads texture unit i, the unit ApplyStates binds stage i to, so this is set
  // once for each program.
  for (uint32_t i = 0; i < 8; ++i)
    g_gl.Uniform1i(g_gl.GetUniformLocation(program, ("uTex" + std::to_string(i)).c_str()),
                   GLint(i));
  // A uniform the program does not use has location -1, which GL ignores on upload. The
  // fixed-function text declares no uBumpL, for example.
  ProgramInfo info;
  info.id = program;
  info.viewport = g_gl.GetUniformLocation(program, "uViewport");
  info.tfactor = g_gl.GetUniformLocation(program, "uTFactor");
  info.alpha = g_gl.GetUniformLocation(program, "uAlpha");
  info.fog = g_gl.GetUniformLocation(program, "uFog");
  info.bump = g_gl.GetUniformLocation(program, "uBump");
  info.bumpL = g_gl.GetUniformLocation(program, "uBumpL");
  info.depthBias = g_gl.GetUniformLocation(program, "uDepth");
  info.clip = g_gl.GetUniformLocation(program, "uClip");
  return &s.programs.emplace(key, info).first->second;
}

// The program of the current stages; most draws use the set-up of the draw
// before, so its inputs are compared before the key text is built.
ProgramInfo* CurrentProgram(D3d9DeviceState& s) {
  uint32_t inputs[D3D_MAX_STAGES][9];
  for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i) StageInputs(s, i, inputs[i]);
  // Zero stands for no shader, so the serials of real shaders must not be 0.
  uint32_t vsSerial = s.vertexShader ? VertexShaderOf(s.vertexShader)->serial : 0;
  uint32_t psSerial = s.pixelShader ? PixelShaderOf(s.pixelShader)->serial : 0;
  // A difference here need not mean a new program: a change in a stage past the end of the cascade
  // goes to BuildProgram, which finds the same key again.
  if (s.lastProgram && vsSerial == s.lastVsSerial && psSerial == s.lastPsSerial &&
      memcmp(inputs, s.lastInputs, sizeof(inputs)) == 0)
    return s.lastProgram;
  // The compared inputs and the program must be updated together, or a later draw would match
  // against the wrong one.
  memcpy(s.lastInputs, inputs, sizeof(inputs));
  s.lastVsSerial = vsSerial;
  s.lastPsSerial = psSerial;
  s.lastProgram = BuildProgram(s);
  return s.lastProgram;
}

// Uploads the dirty ranges of the constant files to their uniform buffers.
void UploadConstants(D3d9DeviceState& s) {
  // On first use, or after ReleaseDrawObjects has cleared the names, both buffers are created from
  // the complete constant files. Nothing is then left to upload, so the dirty ranges are emptied.
  if (!s.constantBuffers[0]) {
    g_gl.GenBuffers(2, s.constantBuffers);
    g_gl.BindBuffer(GL_UNIFORM_BUFFER, s.constantBuffers[0]);
    g_gl.BufferData(GL_UNIFORM_BUFFER, sizeof(s.vsConstants), s.vsConstants, GL_DYNAMIC_DRAW);
    g_gl.BindBuffer(GL_UNIFORM_BUFFER, s.constantBuffers[1]);
    g_gl.BufferData(GL_UNIFORM_BUFFER, sizeof(s.psConstants), s.psConstants, GL_DYNAMIC_DRAW);
    g_gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, s.constantBuffers[0]);
    g_gl.BindBufferBase(GL_UNIFORM_BUFFER, 1, s.constantBuffers[1]);
    s.vsDirty[0] = s.vsDirty[1] = s.psDirty[0] = s.psDirty[1] = 0;
    return;
  }
  // A range is half open and counted in registers of 16 bytes: {4, 6} writes 32 bytes at offset
  // 64. An end not past the start means nothing has changed.
  auto upload = [](GLuint buffer, const float(*file)[4], uint32_t* dirty) {
    if (dirty[1] <= dirty[0]) return;
    g_gl.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    g_gl.BufferSubData(GL_UNIFORM_BUFFER, GLintptr(dirty[0] * 16),
                       GLsizeiptr((dirty[1] - dirty[0]) * 16), file[dirty[0]]);
    dirty[0] = dirty[1] = 0;
  };
  upload(s.constantBuffers[0], s.vsConstants, s.vsDirty);
  upload(s.constantBuffers[1], s.psConstants, s.psDirty);
}

}  // namespace

// Sets the vertex array to the current layout and streams (only when they
// changed), applies states, and binds and feeds the program.
void IDirect3DDevice9::PrepareDraw() {
  // Callers must already have checked that a layout is set, made the context current and bound the
  // target; the layout is used here without a test.
  D3d9DeviceState& s = *m_state;
  const D3d9Layout& layout = *s.layout;
  if (!s.vao) g_gl.GenVertexArrays(1, &s.vao);
  g_gl.BindVertexArray(s.vao);
  const VertexShaderInfo* vs = s.vertexShader ? VertexShaderOf(s.vertexShader) : nullptr;
  uint32_t vsSerial = vs ? vs->serial : 0;
  // The shader counts too, because it decides which location each element feeds.
  bool same = s.vaoSerial == layout.serial && s.vaoVsSerial == vsSerial;
  uint32_t streams[16][3] = {};
  for (uint32_t i = 0; i < 16; ++i) {
    if (!((layout.streamMask >> i) & 1)) continue;
    const D3d9DeviceState::Stream& st = s.streams[i];
    // Only DrawPrimitiveUP arrives with stream 0 in use and without a buffer, which here means the
    // ring. The other draws refuse an unset stream in StreamsCover.
    streams[i][0] = i == 0 && !st.buffer ? s.ring : BufferAccess::Gl(st.buffer);
    streams[i][1] = st.offset;
    streams[i][2] = st.stride;
    same = same && memcmp(streams[i], s.vaoStreams[i], sizeof(streams[i])) == 0;
  }
  if (!same) {
    s.vaoSerial = layout.serial;
    s.vaoVsSerial = vsSerial;
    memcpy(s.vaoStreams, streams, sizeof(streams));
    bool used[kLocMax] = {};
    for (const D3DVERTEXELEMENT9& e : layout.elements) {
      // A vertex shader reads an element at the register it declares for the
      // element's (usage, index).
      int loc = -1;
      if (vs) {
        for (const d3d9vs::InputDecl& d : vs->inputs)
          if (d.usage == e.Usage && d.index == e.UsageIndex) loc = d.reg;
      } else {
        loc = PretransformedLocation(e);
      }
      // Elements the program does not read are skipped, and when two elements lead to the same
      // location the first keeps it.
      if (loc < 0 || used[loc]) continue;
      used[loc] = true;
      GlAttrib a = AttribOf(e.Type);
      // GL records the buffer bound at the moment of VertexAttribPointer, so each element binds
      // its own stream first. The pointer is then a byte offset: a stream offset of 256 and an
      // element offset of 16 give 272.
      g_gl.BindBuffer(GL_ARRAY_BUFFER, streams[e.Stream][0]);
      g_gl.EnableVertexAttribArray(GLuint(loc));
      g_gl.VertexAttribPointer(
          GLuint(loc), a.size, a.type, a.normalized, GLsizei(streams[e.Stream][2]),
          reinterpret_cast<const void*>(uintptr_t(streams[e.Stream][1]) + e.Offset));
    }
    // Inputs the layout lacks read the platform's defaults: white diffuse,
    // black specular with fog factor 1, coordinates (0, 0, 0, 1).
    for (GLuint loc = 0; loc < kLocMax; ++loc) {
      if (used[loc]) continue;
      g_gl.DisableVertexAttribArray(loc);
      // White applies only to the fixed vertex program, where location 1 is the diffuse colour. A
      // vertex shader assigns its own registers, so that number has no such meaning there.
      if (loc == kLocDiffuse && !vs)
        g_gl.VertexAttrib4f(loc, 1, 1, 1, 1);
      else
        g_gl.VertexAttrib4f(loc, 0, 0, 0, 1);
    }
  }
  ApplyStates();
  ProgramInfo& p = *CurrentProgram(s);
  // Needed for every draw: building a program, or a draw before this one, may have left another
  // program in use.
  g_gl.UseProgram(p.id);
  const D3DVIEWPORT9& v = s.viewport;
  const uint32_t* rs = s.renderStates;
  ProgramInfo::Values now;
  const float viewport[4] = {float(v.X), float(v.Y), float(v.Width), float(v.Height)};
  memcpy(now.viewport, viewport, sizeof(viewport));
  const float depth[4] = {AsFloat(rs[D3DRS_DEPTHBIAS]), 0, 0, 0};
  memcpy(now.depth, depth, sizeof(depth));
  ColorToFloats(rs[D3DRS_TEXTUREFACTOR], now.tfactor);
  const GLint alpha[4] = {rs[D3DRS_ALPHATESTENABLE] ? 1 : 0, GLint(rs[D3DRS_ALPHAFUNC]),
                          GLint(rs[D3DRS_ALPHAREF] & 0xFF), rs[D3DRS_SPECULARENABLE] ? 1 : 0};
  memcpy(now.alpha, alpha, sizeof(alpha));
  ColorToFloats(rs[D3DRS_FOGCOLOR], now.fog);
  // ColorToFloats has just put the fog colour's alpha into this slot. The shader reads the slot as
  // the fog switch, so it must be overwritten after that call.
  now.fog[3] = rs[D3DRS_FOGENABLE] ? 1.0f : 0.0f;
  for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i)
    for (uint32_t k = 0; k < 4; ++k)
      now.bump[i][k] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVMAT00 + k]);
  for (uint32_t i = 0; i < D3D_MAX_STAGES; ++i) {
    now.bumpL[i][0] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVLSCALE]);
    now.bumpL[i][1] = AsFloat(s.stageStates[i][D3DTSS_BUMPENVLOFFSET]);
  }
  // Planes that are off give distance 0: the renderer may keep clipping with
  // a plane whose enable alone changed.
  memset(now.clip, 0, sizeof(now.clip));
  for (uint32_t i = 0; i < 6; ++i)
    if ((rs[D3DRS_CLIPPLANEENABLE] >> i) & 1) memcpy(now.clip[i], s.clipPlanes[i], 16);
  // Uniforms a program already holds are not sent again (values compare by
  // their bits, so a NaN is sent each time rather than never).
  auto changed = [&](const void* a, const void* b, size_t n) {
    // Until a program has been fed once, its stored values mean nothing and everything is sent.
    return !p.set || memcmp(a, b, n) != 0;
  };
  if (changed(now.viewport, p.last.viewport, sizeof(now.viewport)))
    g_gl.Uniform4fv(p.viewport, 1, now.viewport);
  if (changed(now.depth, p.last.depth, sizeof(now.depth)))
    g_gl.Uniform4fv(p.depthBias, 1, now.depth);
  if (changed(now.tfactor, p.last.tfactor, sizeof(now.tfactor)))
    g_gl.Uniform4fv(p.tfactor, 1, now.tfactor);
  if (changed(now.alpha, p.last.alpha, sizeof(now.alpha)))
    g_gl.Uniform4i(p.alpha, now.alpha[0], now.alpha[1], now.alpha[2], now.alpha[3]);
  if (changed(now.fog, p.last.fog, sizeof(now.fog))) g_gl.Uniform4fv(p.fog, 1, now.fog);
  if (changed(now.bump, p.last.bump, sizeof(now.bump)))
    g_gl.Uniform4fv(p.bump, D3D_MAX_STAGES, now.bump[0]);
  if (p.bumpL >= 0 && changed(now.bumpL, p.last.bumpL, sizeof(now.bumpL)))
    g_gl.Uniform2fv(p.bumpL, D3D_MAX_STAGES, now.bumpL[0]);
  if (changed(now.clip, p.last.clip, sizeof(now.clip))) g_gl.Uniform4fv(p.clip, 6, now.clip[0]);
  // Uniform values belong to the program object, so the last ones are kept with each program and
  // not with the device.
  p.last = now;
  p.set = true;
  UploadConstants(s);
}

namespace {
// Streams of a layout that a draw over vertices [first, first + count) would
// read past the end of, or that are unset or locked.
bool StreamsCover(const D3d9DeviceState& s, const D3d9Layout& layout, uint64_t first,
                  uint64_t count) {
  // Returns true when every stream the layout uses is set, unlocked and long enough. The count
  // must be at least 1, since the formula below takes one from it.
  for (uint32_t i = 0; i < 16; ++i) {
    if (!((layout.streamMask >> i) & 1)) continue;
    const D3d9DeviceState::Stream& st = s.streams[i];
    if (!st.buffer || st.stride == 0 || BufferAccess::Locked(st.buffer)) return false;
    // The last vertex needs only the bytes its elements reach, not a full stride. With offset 0,
    // first 10, count 4, stride 32 and an element end of 28, the buffer must hold 13 * 32 + 28 =
    // 444 bytes.
    uint64_t end = uint64_t(st.offset) + (first + count - 1) * st.stride + layout.streamEnd[i];
    if (end > BufferAccess::Length(st.buffer)) return false;
  }
  return true;
}
}  // namespace

D3dResult IDirect3DDevice9::DrawPrimitiveUP(uint32_t type, uint32_t primitives,
                                            const void* vertices, uint32_t stride) {
  D3d9DeviceState& s = *m_state;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = VertexCount(type, primitives, &mode);
  const D3d9Layout* layout = s.layout;
  // The caller's memory can supply stream 0 only, so a layout that reads any other stream is
  // refused. The stride must cover all the elements of one vertex.
  if (!vertices || count == 0 || !s.inScene || !layout || layout->streamMask != 1 ||
      stride < layout->streamEnd[0])
    return Logged(D3DERR_INVALIDCALL, "DrawPrimitiveUP(%u, %u)", type, primitives);
  // Stream 0 is unset afterwards, as on the platform, whatever the outcome.
  s.streams[0] = {};
  if (D3dResult r = Injected(d3d9::testing::Op::Draw))
    return Logged(r, "DrawPrimitiveUP(%u, %u)", type, primitives);
  // On a lost device the draw reports success and does nothing, before any GL call is made.
  if (s.lost) return Logged(D3D_OK, "DrawPrimitiveUP(%u, %u)", type, primitives);
  if (!layout->pretransformed && !s.vertexShader) {
    LOG_MSG_ONCE_A(1, "d3d9: a draw with untransformed positions and no vertex shader is skipped");
    return Logged(D3D_OK, "DrawPrimitiveUP(%u, %u, skipped)", type, primitives);
  }
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "DrawPrimitiveUP()");
  if (!TargetAccess::BindCurrent(s)) return Logged(D3D_OK, "DrawPrimitiveUP(skipped)");
  if (!s.vao) g_gl.GenVertexArrays(1, &s.vao);
  if (!s.ring) g_gl.GenBuffers(1, &s.ring);
  g_gl.BindVertexArray(s.vao);
  g_gl.BindBuffer(GL_ARRAY_BUFFER, s.ring);
  // The vertices are appended to the stream buffer at a multiple of the stride,
  // so the draw starts at a vertex index and the attribute layout needs no
  // offset. The storage is orphaned only when it is full, and the mapped range
  // is one no earlier draw reads, so the map need not wait for them. It is
  // written whole, so it is not invalidated either: the software renderer
  // clears an invalidated range first, a tenth of the draw's time.
  size_t bytes = size_t(count) * stride;
  // Rounds the head up to a whole vertex of this stride: a head of 100 with stride 24 gives vertex
  // 5, which starts at byte 120.
  size_t first = (s.ringHead + stride - 1) / stride;
  if ((first + count) * stride > s.ringSize) {
    // The store grows only for a draw larger than the whole of it, to the next power of two and at
    // least kRingBytes: 1.5 MB makes it 2 MB. At an unchanged size the call below just replaces
    // the store, and queued draws keep the old one.
    if (bytes > s.ringSize) s.ringSize = std::max(kRingBytes, std::bit_ceil(bytes));
    g_gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.ringSize), nullptr, GL_STREAM_DRAW);
    first = 0;
  }
  void* mapped = g_gl.MapBufferRange(GL_ARRAY_BUFFER, GLintptr(first * stride), GLsizeiptr(bytes),
                                     GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (!mapped) return Logged(D3DERR_DRIVERINTERNALERROR, "DrawPrimitiveUP(map)");
  memcpy(mapped, vertices, bytes);
  if (!g_gl.UnmapBuffer(GL_ARRAY_BUFFER)) {
    // The store was lost while mapped: start a fresh one on the next draw.
    s.ringHead = s.ringSize;
    return Logged(D3DERR_DRIVERINTERNALERROR, "DrawPrimitiveUP(unmap)");
  }
  // The next draw starts after these vertices, which is what makes the unsynchronised map correct.
  s.ringHead = (first + count) * stride;
  // Stream 0 reads the ring for this draw (the ring keeps its name when
  // orphaned, so the vertex array is set again only when the layout or the
  // stride changes).
  s.streams[0].stride = stride;
  PrepareDraw();
  // The stride was there only for PrepareDraw. The vertex array now holds all that the draw needs,
  // so the stream can be cleared before DrawArrays.
  s.streams[0] = {};
  // The vertex array stays bound after the draw: binding another one and back
  // made the renderer re-bind the stream buffer and flush and copy its queued
  // work on the next write, one whole target copy per draw.
  g_gl.DrawArrays(mode, GLint(first), GLsizei(count));
  return Logged(D3D_OK, "DrawPrimitiveUP(%u, %u)", type, primitives);
}

D3dResult IDirect3DDevice9::DrawPrimitive(uint32_t type, uint32_t startVertex,
                                          uint32_t primitives) {
  D3d9DeviceState& s = *m_state;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = VertexCount(type, primitives, &mode);
  // The layout is tested for null before it is dereferenced, and the count for zero before
  // StreamsCover, which needs at least one vertex.
  if (count == 0 || !s.inScene || !s.layout || !StreamsCover(s, *s.layout, startVertex, count))
    return Logged(D3DERR_INVALIDCALL, "DrawPrimitive(%u, %u, %u)", type, startVertex, primitives);
  if (D3dResult r = Injected(d3d9::testing::Op::Draw))
    return Logged(r, "DrawPrimitive(%u, %u, %u)", type, startVertex, primitives);
  if (s.lost) return Logged(D3D_OK, "DrawPrimitive(%u, %u, %u)", type, startVertex, primitives);
  if (!s.layout->pretransformed && !s.vertexShader) {
    LOG_MSG_ONCE_A(1, "d3d9: a draw with untransformed positions and no vertex shader is skipped");
    return Logged(D3D_OK, "DrawPrimitive(%u, %u, %u, skipped)", type, startVertex, primitives);
  }
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "DrawPrimitive()");
  if (!TargetAccess::BindCurrent(s)) return Logged(D3D_OK, "DrawPrimitive(skipped)");
  PrepareDraw();
  g_gl.DrawArrays(mode, GLint(startVertex), GLsizei(count));
  return Logged(D3D_OK, "DrawPrimitive(%u, %u, %u)", type, startVertex, primitives);
}

D3dResult IDirect3DDevice9::DrawIndexedPrimitive(uint32_t type, int32_t baseVertex,
                                                 uint32_t minIndex, uint32_t vertices,
                                                 uint32_t startIndex, uint32_t primitives) {
  D3d9DeviceState& s = *m_state;
  GLenum mode = GL_TRIANGLES;
  uint32_t count = VertexCount(type, primitives, &mode);
  // Index values are trusted; the vertex range the caller names and the index
  // range are checked against the buffers.
  int64_t firstVertex = int64_t(baseVertex) + minIndex;
  // The sign of the first vertex is tested before it is converted to unsigned for StreamsCover.
  // Indices take two bytes each, so a start of 6 and a count of 6 need 24 bytes of index buffer.
  bool ok = count != 0 && vertices != 0 && s.inScene && s.layout && s.indices &&
            !BufferAccess::Locked(s.indices) && firstVertex >= 0 &&
            (uint64_t(startIndex) + count) * 2 <= BufferAccess::Length(s.indices) &&
            StreamsCover(s, *s.layout, uint64_t(firstVertex), vertices);
  if (!ok)
    return Logged(D3DERR_INVALIDCALL, "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type,
                  baseVertex, minIndex, vertices, startIndex, primitives);
  if (D3dResult r = Injected(d3d9::testing::Op::Draw))
    return Logged(r, "DrawIndexedPrimitive(%u, %u)", type, primitives);
  if (s.lost) return Logged(D3D_OK, "DrawIndexedPrimitive(%u, %u)", type, primitives);
  if (!s.layout->pretransformed && !s.vertexShader) {
    LOG_MSG_ONCE_A(1, "d3d9: a draw with untransformed positions and no vertex shader is skipped");
    return Logged(D3D_OK, "DrawIndexedPrimitive(%u, %u, skipped)", type, primitives);
  }
  if (!MakeCurrent()) return Logged(D3DERR_DRIVERINTERNALERROR, "DrawIndexedPrimitive()");
  if (!TargetAccess::BindCurrent(s)) return Logged(D3D_OK, "DrawIndexedPrimitive(skipped)");
  // Comes before the index buffer is bound, because that binding is part of the vertex array,
  // which PrepareDraw makes current.
  PrepareDraw();
  GLuint indices = BufferAccess::Gl(s.indices);
  if (s.vaoIndices != indices) {
    g_gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    s.vaoIndices = indices;
  }
  // The start is given as a byte offset into the index buffer. GL adds the base to each index:
  // index 5 with base 100 fetches vertex 105.
  g_gl.DrawElementsBaseVertex(mode, GLsizei(count), GL_UNSIGNED_SHORT,
                              reinterpret_cast<const void*>(uintptr_t(startIndex) * 2), baseVertex);
  return Logged(D3D_OK, "DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type, baseVertex, minIndex,
                vertices, startIndex, primitives);
}

// --- shader constants
namespace {
D3dResult SetConstants(float (*file)[4], uint32_t size, uint32_t* dirty, uint32_t start,
                       const float* data, uint32_t count) {
  // Written as a subtraction so that a large count cannot wrap around: start 250 with count 10 in
  // a file of 256 fails, because only 6 registers remain.
  if (!data || start >= size || count > size - start) return D3DERR_INVALIDCALL;
  // Leaves before the dirty range is touched, so an empty write does not widen it.
  if (count == 0) return D3D_OK;
  memcpy(file[start], data, size_t(count) * 16);
  // An empty range is replaced and not merged; merging would pull its start down to 0. Otherwise
  // the range grows to cover both writes: {4, 6} and registers 10 to 11 give {4, 12}, and the
  // registers between are uploaded again with the values they already have.
  if (dirty[1] <= dirty[0]) {
    dirty[0] = start;
    dirty[1] = start + count;
  } else {
    dirty[0] = std::min(dirty[0], start);
    dirty[1] = std::max(dirty[1], start + count);
  }
  return D3D_OK;
}
D3dResult GetConstants(const float (*file)[4], uint32_t size, uint32_t start, float* data,
                       uint32_t count) {
  // Reads the copy in memory, which is current as soon as a set call returns, with no need for GL
  // or for an upload.
  if (!data || start >= size || count > size - start) return D3DERR_INVALIDCALL;
  memcpy(data, file[start], size_t(count) * 16);
  return D3D_OK;
}
}  // namespace

D3dResult IDirect3DDevice9::SetVertexShaderConstantF(uint32_t start, const float* data,
                                                     uint32_t count) {
  D3d9DeviceState& s = *m_state;
  // The vertex file has 256 registers. The value only goes into memory and the dirty range here;
  // UploadConstants sends it at the next draw.
  return Logged(SetConstants(s.vsConstants, 256, s.vsDirty, start, data, count),
                "SetVertexShaderConstantF(%u, %u)", start, count);
}

D3dResult IDirect3DDevice9::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count) {
  return GetConstants(m_state->vsConstants, 256, start, data, count);
}

D3dResult IDirect3DDevice9::SetPixelShaderConstantF(uint32_t start, const float* data,
                                                    uint32_t count) {
  D3d9DeviceState& s = *m_state;
  // The pixel file has 32 registers and its own dirty range, so the two uploads do not affect each
  // other.
  return Logged(SetConstants(s.psConstants, 32, s.psDirty, start, data, count),
                "SetPixelShaderConstantF(%u, %u)", start, count);
}

D3dResult IDirect3DDevice9::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count) {
  return GetConstants(m_state->psConstants, 32, start, data, count);
}

// Reads back what GL holds, not the copy in memory, so constants set since the last draw do not
// show yet. The result is empty before the first upload or without a context.
std::vector<float> IDirect3DDevice9::TestReadConstantBuffer(bool pixel) {
  D3d9DeviceState& s = *m_state;
  GLuint buffer = s.constantBuffers[pixel ? 1 : 0];
  if (!buffer || !MakeCurrent()) return {};
  std::vector<float> out(pixel ? 32 * 4 : 256 * 4);
  g_gl.BindBuffer(GL_UNIFORM_BUFFER, buffer);
  g_gl.GetBufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(out.size() * 4), out.data());
  return out;
}

uint32_t IDirect3DDevice9::TestProgramCount() const { return uint32_t(m_state->programs.size()); }

// With gl false the names are only forgotten, for when GL must not be called. Layouts are left
// alone, so declarations keep working.
void IDirect3DDevice9::ReleaseDrawObjects(bool gl) {
  D3d9DeviceState& s = *m_state;
  if (gl) {
    for (auto& [key, program] : s.programs) g_gl.DeleteProgram(program.id);
    for (auto& [key, sampler] : s.samplers) g_gl.DeleteSamplers(1, &sampler);
    if (s.vao) g_gl.DeleteVertexArrays(1, &s.vao);
    if (s.ring) g_gl.DeleteBuffers(1, &s.ring);
    if (s.constantBuffers[0]) g_gl.DeleteBuffers(2, s.constantBuffers);
  }
  s.programs.clear();
  s.samplers.clear();
  // It points into the map that has just been cleared, so a draw that matched it would use a
  // destroyed entry.
  s.lastProgram = nullptr;
  // The deleted samplers are bound nowhere any more, and GL may give out the same names again. An
  // old record could then make ApplyStates skip a bind it needs.
  for (GLuint& sampler : s.boundSamplers) sampler = 0;
  s.vao = s.ring = 0;
  // Zero in the first slot is what makes UploadConstants create and fill both buffers again.
  s.constantBuffers[0] = s.constantBuffers[1] = 0;
}
