// Drawing helpers of the stand-in's pixel tests: pre-transformed quads with
// diffuse, specular (whose alpha is the fog factor) and one coordinate set,
// stage set-ups and small hand-filled textures.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/d3d9.h"

struct QuadVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
constexpr uint32_t kQuadFvf =
    D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (1 << D3DFVF_TEXCOUNT_SHIFT);

// Two triangles over pixels [x0, x1) x [y0, y1) (the platform's pixel centres
// are integers: edges sit at -0.5), coordinates 0..u1 and 0..v1.
inline void QuadVertices(float x0, float y0, float x1, float y1, uint32_t diffuse, float z,
                         uint32_t specular, QuadVertex* out, float u1 = 1, float v1 = 1) {
  x0 -= 0.5f, y0 -= 0.5f, x1 -= 0.5f, y1 -= 0.5f;
  const QuadVertex v[6] = {
      {x0, y0, z, 1, diffuse, specular, 0, 0},   {x1, y0, z, 1, diffuse, specular, u1, 0},
      {x0, y1, z, 1, diffuse, specular, 0, v1},  {x1, y0, z, 1, diffuse, specular, u1, 0},
      {x1, y1, z, 1, diffuse, specular, u1, v1}, {x0, y1, z, 1, diffuse, specular, 0, v1}};
  memcpy(out, v, sizeof(v));
}

inline D3dResult DrawTestQuad(IDirect3DDevice9* device, float x0, float y0, float x1, float y1,
                              uint32_t diffuse, float z = 0.5f, uint32_t specular = 0xFF000000,
                              float u1 = 1, float v1 = 1) {
  QuadVertex v[6];
  QuadVertices(x0, y0, x1, y1, diffuse, z, specular, v, u1, v1);
  if (D3dResult r = device->SetFVF(kQuadFvf)) return r;
  return device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(QuadVertex));
}

// Stage `stage` = colour op(a1, a2), alpha op(b1, b2); the next stage off.
inline void SetStage(IDirect3DDevice9* device, uint32_t stage, uint32_t op, uint32_t a1,
                     uint32_t a2, uint32_t alphaOp, uint32_t b1, uint32_t b2) {
  device->SetTextureStageState(stage, D3DTSS_COLOROP, op);
  device->SetTextureStageState(stage, D3DTSS_COLORARG1, a1);
  device->SetTextureStageState(stage, D3DTSS_COLORARG2, a2);
  device->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
  device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, b1);
  device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, b2);
  if (stage + 1 < D3D_MAX_STAGES) device->SetTextureStageState(stage + 1, D3DTSS_COLOROP, 1);
}
// Stage 0 passes the diffuse colour and alpha.
inline void DiffuseOnly(IDirect3DDevice9* device) { SetStage(device, 0, 3, 2, 0, 3, 2, 0); }

// Every channel within `tolerance`.
inline bool Near(uint32_t got, uint32_t want, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (abs(a - b) > tolerance) return false;
  }
  return true;
}
