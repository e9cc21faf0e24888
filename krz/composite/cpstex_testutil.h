// Helpers of the composite texture tests, goldens and benchmark: source
// textures from a texel function, a rectangle table and cape files installed
// through the test hooks, composite models with blank blit textures, the
// modification step run to its end, and texels read back as ARGB.
// Interactive thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/os/exe/mem.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grimagecodec.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgmem.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "engine/model/mdlcomposite.h"
#include "krz/composite/cpstex.h"

using CpsTexelFn = std::function<uint32_t(uint32_t x, uint32_t y)>;

// A texture's level 0 as ARGB 8888 (empty: the texture has no pixels yet).
struct CpsTexPixels {
  ImgDims dims{};
  std::vector<uint32_t> texels;
  bool Empty() const { return texels.empty(); }
  uint32_t At(uint32_t x, uint32_t y) const { return texels.at(size_t(y) * dims.x + x); }
};

inline CIGrTexture2dData* CpsTexData(HGrTexture texture) {
  return static_cast<CIGrTexture2dData*>(GrTextureRefFromHandle(texture)->Data());
}

inline CpsTexPixels CpsTexRead(HGrTexture texture) {
  CpsTexPixels p;
  CIGrTexture2dData* data = CpsTexData(texture);
  data->Prepare();
  data->EnsureBits();
  if (!data->m_bits) return p;
  p.dims = data->m_dims;
  p.texels.resize(size_t(p.dims.x) * p.dims.y);
  void* dest[1] = {p.texels.data()};
  unsigned passes = 0;
  ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, data->m_bits, nullptr, data->m_format,
         nullptr, p.dims, 1, 0, &passes);
  return p;
}

// Each channel within 12 of the other's (block compression rounds).
inline bool CpsTexNear(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 12) return false;
  return true;
}

// An image of the texel function with `levels` levels (each level a box
// filter of the one above would be needless: the same function at half the
// coordinates).
inline void** CpsTexImage(ImgDims dims, const CpsTexelFn& texel, unsigned levels) {
  void** image = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
  for (unsigned l = 0; l < levels; ++l) {
    const ImgDims d = ImgCalcLevelDims(dims, l);
    auto* p = static_cast<uint32_t*>(image[l]);
    for (uint32_t y = 0; y < d.y; ++y)
      for (uint32_t x = 0; x < d.x; ++x) p[y * d.x + x] = texel(x << l, y << l);
  }
  return image;
}

// A changeable ARGB 8888 texture of the texel function.
inline HGrTexture CpsTexMake(ImgDims dims, const CpsTexelFn& texel) {
  void** image = CpsTexImage(dims, texel, 1);
  HGrTexture texture =
      GrTextureCreate(image, GR_FORMAT_ARGB8888, dims, 1, GR_TEXTURE_ENABLE_MODIFICATION);
  MemFree(image);
  return texture;
}
inline HGrTexture CpsTexSolid(ImgDims dims, uint32_t pixel) {
  return CpsTexMake(dims, [pixel](uint32_t, uint32_t) { return pixel; });
}
// The same block-compressed in `format` (a DXT texture as files give them).
inline HGrTexture CpsTexMakeFormat(ImgDims dims, uint32_t format, const CpsTexelFn& texel) {
  HGrTexture argb = CpsTexMake(dims, texel);
  HGrTexture texture = GrTextureCreateBlank(
      format, dims, 0, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_SINGLE_LEVEL);
  GrTextureBltWhole(texture, {0, 0}, argb, 0);
  HandleClose(argb);
  return texture;
}

// A two-level image file in the default archive (the test codec's format),
// encoded in `format` (DXT5 as the cape files come), so the cache's half-size
// variant can drop the first level.
inline void CpsTexWriteFile(uint32_t fileId, ImgDims dims, const CpsTexelFn& texel,
                            uint32_t format = GR_FORMAT_DXT5) {
  constexpr unsigned LEVELS = 2;
  void** argb = CpsTexImage(dims, texel, LEVELS);
  void** image = ImgMemAlloc(format, dims, LEVELS, nullptr);
  unsigned passes = 0;
  ImgBlt(image, nullptr, format, nullptr, argb, nullptr, GR_FORMAT_ARGB8888, nullptr, dims,
         LEVELS, 0, &passes);
  std::string bytes = "TST0";
  const uint32_t header[4] = {format, dims.x, dims.y, LEVELS};
  bytes.append(reinterpret_cast<const char*>(header), sizeof header);
  for (unsigned l = 0; l < LEVELS; ++l)
    bytes.append(static_cast<const char*>(image[l]),
                 ImgCalcFormatLevelSize(format, dims, l));
  MemFree(image);
  MemFree(argb);
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  if (!file) abort();
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

// The installed rectangle table: lists of rectangles by (profession, sex,
// blit id, component); lists not set are empty.
using CpsTexRectKey = std::tuple<unsigned, unsigned, unsigned, unsigned>;
inline std::map<CpsTexRectKey, std::vector<uint8_t>>& CpsTexRectTable() {
  static std::map<CpsTexRectKey, std::vector<uint8_t>> table;
  return table;
}
inline const uint8_t* CpsTexLookUpRects(unsigned profession, unsigned sex, unsigned blitId,
                                        unsigned component, unsigned* count) {
  static const uint8_t none[COMPOSITE_RECT_RECORD_BYTES] = {};
  auto it = CpsTexRectTable().find({profession, sex, blitId, component});
  if (it == CpsTexRectTable().end() || it->second.empty()) {
    *count = 0;
    return none;
  }
  *count = unsigned(it->second.size() / COMPOSITE_RECT_RECORD_BYTES);
  return it->second.data();
}
inline void CpsTexSetRects(unsigned profession, unsigned sex, unsigned blitId, unsigned component,
                           const std::vector<CompositeRect>& rects) {
  std::vector<uint8_t>& bytes = CpsTexRectTable()[{profession, sex, blitId, component}];
  bytes.clear();
  for (const CompositeRect& r : rects)
    for (uint32_t v : {r.x0, r.y0, r.x1, r.y1}) {
      bytes.push_back(uint8_t(v));
      bytes.push_back(uint8_t(v >> 8));
    }
}

// The installed cape files by (kind, index); others are 0 (none).
inline std::map<std::pair<unsigned, unsigned>, uint32_t>& CpsTexCapeTable() {
  static std::map<std::pair<unsigned, unsigned>, uint32_t> table;
  return table;
}
inline uint32_t CpsTexLookUpCapeFile(unsigned kind, unsigned index) {
  auto it = CpsTexCapeTable().find({kind, index});
  return it == CpsTexCapeTable().end() ? 0 : it->second;
}
struct CpsTexCapeFile {
  unsigned kind, index;
  uint32_t fileId;
};
inline void CpsTexSetCapeFiles(const std::vector<CpsTexCapeFile>& files) {
  CpsTexCapeTable().clear();
  for (const CpsTexCapeFile& f : files) CpsTexCapeTable()[{f.kind, f.index}] = f.fileId;
}

// Installs the hooks, the test image codec and an unlimited modification
// budget; Remove puts everything back.
struct CpsTexSetup {
  void Install() {
    CpsTexRectTable().clear();
    CpsTexCapeTable().clear();
    CompositeTestSetRects(CpsTexLookUpRects);
    CompositeTestSetCapeFiles(CpsTexLookUpCapeFile);
    GrImageSetCodecs(&GrTestCodecs());
    GrTextureSetModificationLimit(false);
  }
  void Remove() {
    CompositeTestSetRects(nullptr);
    CompositeTestSetCapeFiles(nullptr);
    GrTextureSetModificationLimit(true);
    GrImageSetCodecs(nullptr);
    CpsTexRectTable().clear();
    CpsTexCapeTable().clear();
  }
};

// Runs the texture modification step until nothing is queued (bounded).
// Sources still being read from files hold their blits back: the loop waits
// a millisecond between frames.
inline void CpsTexSettle() {
  for (int frame = 0; frame < 5000; ++frame) {
    GrTextureFrameBegin();
    GrTextureFrameUpkeep();
    if (!GrTextureModPendingCount()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A composite model of the skeleton file with blank blit textures 0..2 at
// the resolution.
inline HModel CpsTexMakeModel(const wchar* skeleton, unsigned resolution) {
  HGrTexture blit[COMPOSITE_BLIT_IDS] = {};
  for (unsigned id = 0; id < 3; ++id)
    blit[id] = CompositeTextureCreateBlank(id, resolution, COMPOSITE_BLIT_TEXTURE_FLAGS);
  const float origin[3] = {0, 0, 0};
  HModel model = ModelCreateComposite(skeleton, origin, 0x100, blit);
  for (HGrTexture t : blit) HandleCloseSafe(t);
  return model;
}
