// Shader objects of the stand-in: vertex shaders through the vs_1_1
// translator, pixel shaders through their decoder, setting them, and reading
// their tokens back.
#include <cstring>

#include "base/rtl/log.h"
#include "platform/d3d9/d3d9internal.h"

using namespace d3d9i;

namespace {

// GetFunction of either shader kind: the byte size, and the tokens when the
// caller's buffer holds them.
D3dResult CopyTokens(const std::vector<uint32_t>& tokens, void* data, uint32_t* size) {
  // Even a caller who only wants the size must pass size, since it is the one output that both
  // uses of this function fill in.
  if (!size) return D3DERR_INVALIDCALL;
  const uint32_t bytes = uint32_t(tokens.size() * 4);
  if (data) {
    // A buffer that is too small is refused before anything is written, and *size keeps the
    // caller's value. A larger one is accepted and *size is lowered to the real length, for
    // example 36 for nine tokens.
    if (*size < bytes) return D3DERR_INVALIDCALL;
    memcpy(data, tokens.data(), bytes);
  }
  *size = bytes;
  return D3D_OK;
}

}  // namespace

D3dResult IDirect3DDevice9::CreateVertexShader(const uint32_t* function, uint32_t tokens,
                                               IDirect3DVertexShader9** shader) {
  if (!shader) return Logged(D3DERR_INVALIDCALL, "CreateVertexShader()");
  *shader = nullptr;
  auto info = std::make_unique<VertexShaderInfo>();
  d3d9vs::Program program;
  std::string error;
  // On refusal the unique_ptr frees info and *shader stays null, so the device's counters and
  // reference count are untouched.
  if (!d3d9vs::Translate(function, tokens, &info->glsl, &program, &error)) {
    LOG_MSG_ONCE_A(1, "d3d9: vertex shader refused: %s", error.c_str());
    return Logged(D3DERR_INVALIDCALL, "CreateVertexShader(%u tokens: %s)", tokens, error.c_str());
  }
  // The stream ends at its end token; what follows is not the shader's.
  info->tokens.assign(function, function + program.tokens);
  info->inputs = program.inputs;
  // Vertex and pixel shaders draw from one counter. The serial names the shader in the keys of
  // s.programs, so a new shader allocated at a freed one's address does not match the old entries.
  info->serial = m_state->nextShaderSerial++;
  auto* v = new IDirect3DVertexShader9();
  v->m_device = this;
  v->m_info = info.release();
  ++m_state->liveVertexShaders;
  // Each shader holds a reference to its device, given back at the end of the destructor, because
  // the destructor still needs m_device and its state.
  AddRef();
  *shader = v;
  return Logged(D3D_OK, "CreateVertexShader(%u tokens)", tokens);
}

IDirect3DVertexShader9::~IDirect3DVertexShader9() {
  D3d9DeviceState& s = *m_device->m_state;
  if (s.vertexShader == this) s.vertexShader = nullptr;
  // Linked programs are deleted only when a context exists and can be made current, since GL
  // deletes objects of the current context. This must run while m_info still holds the serial.
  if (s.context && m_device->MakeCurrent()) ForgetVertexShader(s, m_info->serial);
  --s.liveVertexShaders;
  delete m_info;
  // Released last: this may drop the device's final reference, after which s would dangle.
  m_device->Release();
}

D3dResult IDirect3DVertexShader9::GetFunction(void* data, uint32_t* size) {
  return CopyTokens(m_info->tokens, data, size);
}

D3dResult IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (shader && shader->m_device != this) return Logged(D3DERR_INVALIDCALL, "SetVertexShader()");
  // The pointer is stored without a reference. Releasing a shader that is still set therefore
  // destroys it, and its destructor resets this field to null.
  m_state->vertexShader = shader;
  return Logged(D3D_OK, "SetVertexShader(%u)", shader ? shader->m_info->serial : 0);
}

D3dResult IDirect3DDevice9::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = m_state->vertexShader;
  // The caller receives its own reference and must release it; with no shader set it gets null and
  // D3D_OK.
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

D3dResult IDirect3DDevice9::CreatePixelShader(const uint32_t* function, uint32_t tokens,
                                              IDirect3DPixelShader9** shader) {
  if (!shader) return Logged(D3DERR_INVALIDCALL, "CreatePixelShader()");
  *shader = nullptr;
  auto info = std::make_unique<PixelShaderInfo>();
  std::string error;
  if (!d3d9ps::Decode(function, tokens, &info->program, &error)) {
    LOG_MSG_ONCE_A(1, "d3d9: pixel shader refused: %s", error.c_str());
    return Logged(D3DERR_INVALIDCALL, "CreatePixelShader(%u tokens: %s)", tokens, error.c_str());
  }
  // Decode reports where the end token lies, so GetFunction returns the shader without any
  // trailing tokens.
  info->tokens.assign(function, function + info->program.tokens);
  info->serial = m_state->nextShaderSerial++;
  auto* p = new IDirect3DPixelShader9();
  p->m_device = this;
  p->m_info = info.release();
  ++m_state->livePixelShaders;
  AddRef();
  *shader = p;
  return Logged(D3D_OK, "CreatePixelShader(%u tokens)", tokens);
}

IDirect3DPixelShader9::~IDirect3DPixelShader9() {
  D3d9DeviceState& s = *m_device->m_state;
  if (s.pixelShader == this) s.pixelShader = nullptr;
  if (s.context && m_device->MakeCurrent()) ForgetPixelShader(s, m_info->serial);
  --s.livePixelShaders;
  delete m_info;
  m_device->Release();
}

D3dResult IDirect3DPixelShader9::GetFunction(void* data, uint32_t* size) {
  return CopyTokens(m_info->tokens, data, size);
}

D3dResult IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  if (shader && shader->m_device != this) return Logged(D3DERR_INVALIDCALL, "SetPixelShader()");
  m_state->pixelShader = shader;
  return Logged(D3D_OK, "SetPixelShader(%u)", shader ? shader->m_info->serial : 0);
}

D3dResult IDirect3DDevice9::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = m_state->pixelShader;
  if (*shader) (*shader)->AddRef();
  return D3D_OK;
}

namespace d3d9i {
void ForgetVertexShader(D3d9DeviceState& s, uint32_t serial) {
  std::string prefix = "vs" + std::to_string(serial) + ":";
  for (auto it = s.programs.begin(); it != s.programs.end();) {
    // The colon in the prefix keeps serial 1 from matching keys that begin with "vs12:".
    if (it->first.compare(0, prefix.size(), prefix) == 0) {
      // lastProgram points into the map's own element, so it is cleared before erase destroys that
      // element.
      if (s.lastProgram == &it->second) s.lastProgram = nullptr;
      g_gl.DeleteProgram(it->second.id);
      it = s.programs.erase(it);
    } else {
      ++it;
    }
  }
  if (s.lastVsSerial == serial) s.lastProgram = nullptr;
}

void ForgetPixelShader(D3d9DeviceState& s, uint32_t serial) {
  std::string part = ":ps" + std::to_string(serial) + ":";
  for (auto it = s.programs.begin(); it != s.programs.end();) {
    // The pixel part is searched for anywhere in the key, and the colons on both sides make the
    // whole number match.
    if (it->first.find(part) != std::string::npos) {
      if (s.lastProgram == &it->second) s.lastProgram = nullptr;
      g_gl.DeleteProgram(it->second.id);
      it = s.programs.erase(it);
    } else {
      ++it;
    }
  }
  if (s.lastPsSerial == serial) s.lastProgram = nullptr;
}
}  // namespace d3d9i
