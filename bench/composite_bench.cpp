// Composite texture painting against libsquish.
//
// BM_CompositePaint/{full,half} paints eight bare and eight item components
// (sixteen layers, each 128 x 128 at full size: eight into the DXT1 skin blit
// blended, eight into the DXT5 armour blit copied) with colour transforms,
// half of them through masks, through CompositeTextureBlitColored; the
// texture modification step runs inside the timing (the budget is off, so
// every change is applied when asked, and the frame step finds nothing left).
//
// BM_CompositePaint_squish/{full,half} does the same rectangles the way a
// painter without the image library would: squish decodes the source, the mask
// and the destination rectangle, the source is recoloured as RGBA with the same
// five values (the same colour matrix), blended through the mask (or by its
// own alpha into the skin) and the rectangle encoded again with squish's range
// fit. The anchor calls squish block by block (its whole-image calls run on
// OpenMP threads). Items are components (layers); goal: ours at least 1.5
// times the anchor.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/img/imgxform.h"
#include "krz/composite/cpstex.h"
#include "krz/composite/cpstex_testutil.h"

namespace {

constexpr unsigned kComponents = 8, kProfession = 1, kSex = 0;
constexpr uint32_t kSide = 128;  // a layer's side at full size

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

// The colour of layer i: five values in GrTextureAdjustColor's order.
ConstColorShift Color(unsigned i) {
  return {0.02f * float(i % 4), 0.9f + 0.05f * float(i % 3), 0.4f * float(i), 1.1f, 0.95f};
}

// A layer's texels: a pattern that keeps the block encoders busy.
uint32_t Texel(unsigned i, uint32_t x, uint32_t y) {
  const uint32_t v = (x * 7 + y * 3 + i * 40) & 0xFF;
  return 0xFF000000u | v << 16 | (255 - v) << 8 | ((x ^ y) & 0xFF);
}
uint32_t MaskTexel(uint32_t x, uint32_t y) { return ((x / 16 + y / 16) % 2) ? 0xFFFFFFFFu : 0x00FFFFFFu; }

// Layer i: component i % 8; layers 0..7 (bare) paint the skin blit, 8..15
// (items) the armour blit. The rectangles tile the blits: the skin 4 x 2 and
// the armour 4 x 4 squares of 128.
unsigned BlitOf(unsigned layer) { return layer < kComponents ? COMPOSITE_BLIT_SKIN : COMPOSITE_BLIT_ARMOR; }
CompositeRect RectOf(unsigned layer) {
  const unsigned c = layer % kComponents;
  const uint32_t row = layer < kComponents ? c / 4 : 2 * (c / 4) + (layer & 1);
  const uint32_t x = (c % 4) * kSide, y = row * kSide;
  return {x, y, x + kSide, y + kSide};
}

struct Scene {
  unsigned resolution = 0;
  HModel model = nullptr;
  std::vector<HGrTexture> sources, masks;
};

// The process's graphics set-up, once: a null device, the interactive context,
// the rectangle table.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  GrDeviceValidate(device);
  GrDeviceSetCurrent(device);
  PropContextSet(PropContextCreate(PROP_CONTEXT_INTERACTIVE));
  CompositeTestSetRects(CpsTexLookUpRects);
  GrTextureSetModificationLimit(false);
  for (unsigned layer = 0; layer < 2 * kComponents; ++layer) {
    // Bare and item layers of a component share its list only per blit.
    std::vector<CompositeRect> rects = {RectOf(layer)};
    CpsTexSetRects(kProfession, kSex, BlitOf(layer), layer % kComponents, rects);
  }
}

Scene& GetScene(unsigned resolution) {
  static Scene scenes[COMPOSITE_RESOLUTIONS];
  Scene& s = scenes[resolution];
  if (s.model) return s;
  SetUpOnce();
  s.resolution = resolution;
  s.model = CpsTexMakeModel(u"composite-bench-skeleton", resolution);
  const uint32_t side = kSide >> resolution;
  for (unsigned layer = 0; layer < 2 * kComponents; ++layer) {
    const uint32_t format = BlitOf(layer) == COMPOSITE_BLIT_SKIN ? GR_FORMAT_DXT1 : GR_FORMAT_DXT5;
    s.sources.push_back(CpsTexMakeFormat({side, side}, format, [layer, resolution](uint32_t x, uint32_t y) {
      return Texel(layer, x << resolution, y << resolution);
    }));
    s.masks.push_back(layer % 2 ? CpsTexMakeFormat({side, side}, GR_FORMAT_DXT5,
                                                   [resolution](uint32_t x, uint32_t y) {
                                                     return MaskTexel(x << resolution, y << resolution);
                                                   })
                                : nullptr);
  }
  CpsTexSettle();
  return s;
}

void BM_CompositePaint(benchmark::State& state, unsigned resolution) {
  Scene& s = GetScene(resolution);
  for (auto _ : state) {
    for (unsigned layer = 0; layer < 2 * kComponents; ++layer) {
      const unsigned blit = BlitOf(layer);
      CompositeTextureBlitColored(s.model, s.sources[layer], kProfession, kSex, blit,
                                  layer % kComponents, s.resolution,
                                  blit == COMPOSITE_BLIT_SKIN ? 1 : 0, Color(layer),
                                  s.masks[layer]);
    }
    GrTextureFrameBegin();
    GrTextureFrameUpkeep();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kComponents);
  state.counters["components_per_s"] =
      benchmark::Counter(double(state.iterations()) * 2 * kComponents, benchmark::Counter::kIsRate);
}

// --- the anchor

struct SquishLayer {
  std::vector<uint8_t> source, mask;  // blocks
  ImgAdjMatrix matrix;
  bool dxt5 = false, masked = false;
  CompositeRect rect{};
};

struct SquishScene {
  uint32_t side = 0;
  std::vector<uint8_t> skin, armor;  // the blits' blocks
  ImgDims skinDims{}, armorDims{};
  std::vector<SquishLayer> layers;
};

std::vector<uint8_t> Encode(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, int flags) {
  std::vector<uint8_t> blocks(size_t(squish::GetStorageRequirements(int(w), int(h), flags)));
  squish::CompressImage(rgba.data(), int(w), int(h), blocks.data(), flags | squish::kColourRangeFit);
  return blocks;
}

std::vector<uint8_t> Rgba(uint32_t side, unsigned resolution, const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
  std::vector<uint8_t> rgba(size_t(side) * side * 4);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const uint32_t v = texel(x << resolution, y << resolution);
      uint8_t* p = &rgba[(size_t(y) * side + x) * 4];
      p[0] = uint8_t(v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(v);
      p[3] = uint8_t(v >> 24);
    }
  return rgba;
}

SquishScene& GetSquishScene(unsigned resolution) {
  static SquishScene scenes[COMPOSITE_RESOLUTIONS];
  SquishScene& s = scenes[resolution];
  if (s.side) return s;
  s.side = kSide >> resolution;
  s.skinDims = {512u >> resolution, 256u >> resolution};
  s.armorDims = {512u >> resolution, 512u >> resolution};
  s.skin.assign(size_t(squish::GetStorageRequirements(int(s.skinDims.x), int(s.skinDims.y), squish::kDxt1)), 0);
  s.armor.assign(size_t(squish::GetStorageRequirements(int(s.armorDims.x), int(s.armorDims.y), squish::kDxt5)), 0);
  for (unsigned layer = 0; layer < 2 * kComponents; ++layer) {
    SquishLayer l;
    l.dxt5 = BlitOf(layer) == COMPOSITE_BLIT_ARMOR;
    l.masked = layer % 2;
    l.source = Encode(Rgba(s.side, resolution, [layer](uint32_t x, uint32_t y) { return Texel(layer, x, y); }),
                      s.side, s.side, l.dxt5 ? squish::kDxt5 : squish::kDxt1);
    if (l.masked) l.mask = Encode(Rgba(s.side, resolution, MaskTexel), s.side, s.side, squish::kDxt5);
    const ConstColorShift c = Color(layer);
    ImgAdjMatrixIdentity(&l.matrix);
    ImgAdjMatrixBrightnessContrast(c.brightness, c.contrast, &l.matrix);
    ImgAdjMatrixHueSaturation(c.hue, c.saturation, c.lightness, &l.matrix);
    const CompositeRect r = RectOf(layer);
    l.rect = {r.x0 >> resolution, r.y0 >> resolution, r.x1 >> resolution, r.y1 >> resolution};
    s.layers.push_back(std::move(l));
  }
  return s;
}

uint8_t Clamp(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

// Decodes the w x h rectangle at (x, y) of a blit's blocks into rgba and back.
void DecodeRect(const uint8_t* blocks, uint32_t blitWidth, uint32_t x, uint32_t y, uint32_t w,
                uint32_t h, int flags, uint8_t* rgba) {
  const size_t blockBytes = (flags & squish::kDxt1) ? 8 : 16;
  for (uint32_t by = 0; by < h; by += 4)
    for (uint32_t bx = 0; bx < w; bx += 4) {
      const uint8_t* block = blocks + (size_t((y + by) / 4) * (blitWidth / 4) + (x + bx) / 4) * blockBytes;
      uint8_t pixels[64];
      squish::Decompress(pixels, block, flags);
      for (uint32_t r = 0; r < 4; ++r) memcpy(rgba + (size_t(by + r) * w + bx) * 4, pixels + r * 16, 16);
    }
}
void EncodeRect(uint8_t* blocks, uint32_t blitWidth, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                int flags, const uint8_t* rgba) {
  const size_t blockBytes = (flags & squish::kDxt1) ? 8 : 16;
  for (uint32_t by = 0; by < h; by += 4)
    for (uint32_t bx = 0; bx < w; bx += 4) {
      uint8_t pixels[64];
      for (uint32_t r = 0; r < 4; ++r) memcpy(pixels + r * 16, rgba + (size_t(by + r) * w + bx) * 4, 16);
      uint8_t* block = blocks + (size_t((y + by) / 4) * (blitWidth / 4) + (x + bx) / 4) * blockBytes;
      squish::Compress(pixels, block, flags | squish::kColourRangeFit);
    }
}

void BM_CompositePaint_squish(benchmark::State& state, unsigned resolution) {
  SquishScene& s = GetSquishScene(resolution);
  const size_t texels = size_t(s.side) * s.side;
  std::vector<uint8_t> source(texels * 4), mask(texels * 4), dest(texels * 4);
  for (auto _ : state) {
    for (const SquishLayer& l : s.layers) {
      const int flags = l.dxt5 ? squish::kDxt5 : squish::kDxt1;
      uint8_t* blit = l.dxt5 ? s.armor.data() : s.skin.data();
      const uint32_t blitWidth = l.dxt5 ? s.armorDims.x : s.skinDims.x;
      DecodeRect(l.source.data(), s.side, 0, 0, s.side, s.side, flags, source.data());
      if (l.masked) DecodeRect(l.mask.data(), s.side, 0, 0, s.side, s.side, squish::kDxt5, mask.data());
      DecodeRect(blit, blitWidth, l.rect.x0, l.rect.y0, s.side, s.side, flags, dest.data());
      const auto& m = l.matrix.m;
      for (size_t i = 0; i < texels; ++i) {
        const uint8_t* p = &source[i * 4];
        const float r = p[0], g = p[1], b = p[2];
        const float nb = m[0][0] * b + m[0][1] * g + m[0][2] * r + m[0][3] * 255;
        const float ng = m[1][0] * b + m[1][1] * g + m[1][2] * r + m[1][3] * 255;
        const float nr = m[2][0] * b + m[2][1] * g + m[2][2] * r + m[2][3] * 255;
        // Through the mask: the plain source where the mask is clear; into the
        // skin: blended by the source's own alpha.
        const float a = (l.masked ? mask[i * 4 + 3] : (l.dxt5 ? 255 : p[3])) / 255.0f;
        uint8_t* d = &dest[i * 4];
        const float baseR = l.masked ? r : d[0], baseG = l.masked ? g : d[1], baseB = l.masked ? b : d[2];
        d[0] = Clamp(baseR + (nr - baseR) * a);
        d[1] = Clamp(baseG + (ng - baseG) * a);
        d[2] = Clamp(baseB + (nb - baseB) * a);
      }
      EncodeRect(blit, blitWidth, l.rect.x0, l.rect.y0, s.side, s.side, flags, dest.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * kComponents);
  state.counters["components_per_s"] =
      benchmark::Counter(double(state.iterations()) * 2 * kComponents, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(BM_CompositePaint, full, 0u);
BENCHMARK_CAPTURE(BM_CompositePaint, half, 1u);
BENCHMARK_CAPTURE(BM_CompositePaint_squish, full, 0u);
BENCHMARK_CAPTURE(BM_CompositePaint_squish, half, 1u);

BENCHMARK_MAIN();
