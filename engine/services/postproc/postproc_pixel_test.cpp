// The post-processing passes drawn for real over the Direct3D 9 back end (the
// stand-in behind an offscreen SDL window): a generated 64 x 64 scene goes
// into target 3, each pass runs, and its output is read back and compared with
// a CPU reference of the pass's formula (bilinear taps included) computed from
// the read-back sources, within 2 per channel. The wave's vertices go through
// the renderer's translation of its program; a whole frame with bloom and a
// tint is compared with its golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/services/postproc/postproc.h"
#include "engine/services/postproc/postproc_builtin.h"
#include "engine/services/postproc/postprocmanager.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/d3d9/testlib/vsfeedback.h"

namespace {

// Draws every post-processing pass on a real device and checks the read-back pixels against the
// same arithmetic done on the CPU. SetUp opens a device and fills target 3 through DrawScene. A
// test then reads a pass's sources with Read, runs the pass, reads its destination and hands both
// to Expect with a lambda of the formula. Sources must be read before a later pass draws over
// them, because the tests reuse the two quarter targets and the back buffer. With a side of 64 the
// quarter targets are 16 x 16, which is where the divisions by 64 and 16 in the references come
// from.
constexpr uint32_t kSize = 64;

// An image of float RGBA, top row first.
struct Image {
  uint32_t w = 0, h = 0;
  std::vector<float> p;  // 4 per pixel
  // Clamping the indices gives the lookup the clamped addressing that Sample needs for taps beyond
  // an edge. The image must not be empty, or the upper bound would fall below the lower one.
  const float* At(int x, int y) const {
    x = std::clamp(x, 0, int(w) - 1);
    y = std::clamp(y, 0, int(h) - 1);
    return &p[(size_t(y) * w + size_t(x)) * 4];
  }
  // Bilinear at texture coordinates (u, v), clamped at the edges.
  void Sample(float u, float v, float* out) const {
    // Texel i has its centre at (i + 0.5) / w, hence the half subtracted here. For w = 64 and u =
    // 1/64, x is 0.5, an even mix of texels 0 and 1.
    const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
    // floor rather than a cast, because x is negative near the left edge: u = 0 gives x = -0.5, so
    // x0 = -1 and fx = 0.5, and both taps clamp to texel 0.
    const float x0 = std::floor(x), y0 = std::floor(y);
    const float fx = x - x0, fy = y - y0;
    const float* a = At(int(x0), int(y0));
    const float* b = At(int(x0) + 1, int(y0));
    const float* c = At(int(x0), int(y0) + 1);
    const float* d = At(int(x0) + 1, int(y0) + 1);
    for (int i = 0; i < 4; ++i)
      out[i] = (a[i] * (1 - fx) + b[i] * fx) * (1 - fy) + (c[i] * (1 - fx) + d[i] * fx) * fy;
  }
};

// Unpacks 0xAARRGGBB words into floats of 0..1 in the order R, G, B, A that the references index.
// argb must hold at least w * h words.
Image FromArgb(const std::vector<uint32_t>& argb, uint32_t w, uint32_t h) {
  Image img{w, h, std::vector<float>(size_t(w) * h * 4)};
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    img.p[i * 4 + 0] = float((argb[i] >> 16) & 0xFF) / 255;
    img.p[i * 4 + 1] = float((argb[i] >> 8) & 0xFF) / 255;
    img.p[i * 4 + 2] = float(argb[i] & 0xFF) / 255;
    img.p[i * 4 + 3] = float(argb[i] >> 24) / 255;
  }
  return img;
}

// The weights add up to 1, so a grey (v, v, v) has luminance v and white stays at 1.
float Lum(const float* c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

// Gives each test its own device, targets and freshly drawn scene, so no pass result carries over
// from one test to the next.
class PostProcPixel : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::RealDeviceOptions options;
    options.width = options.height = kSize;
    // A fatal assertion inside Open returns only from Open; this wrapper ends SetUp as well, so
    // nothing below runs without a device.
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(options));
    m_device = m_gpu.device;
    // The post-processing calls draw on the current device, so it has to be set before
    // PostProcInit makes the targets.
    GrDeviceSetCurrent(m_device);
    PostProcManagerResetForTest();
    PostProcInit(POSTPROC_MANAGER_TARGET_FLAGS);
    ASSERT_NE(PostProcGetTarget(POSTPROC_SCENE), nullptr);
    ASSERT_EQ(PostProcGetTargetDims(POSTPROC_QUARTER_1), (ImgDims{16, 16}));
    DrawScene();
  }
  void TearDown() override {
    PostProcManagerResetForTest();
    PostProcShutdown();
    // The handles are closed after post-processing has shut down and while the device is still
    // open.
    for (HandleRec* h : m_handles) HandleClose(h);
    m_gpu.Close();
  }
  // The generated scene: gradients, a checker and a bright spot, drawn over
  // the whole of target 3.
  void DrawScene() {
    std::vector<uint32_t> pixels(kSize * kSize);
    for (uint32_t y = 0; y < kSize; ++y)
      for (uint32_t x = 0; x < kSize; ++x) {
        // Red rises by 4 per column and green by 4 per row, reaching 252 at 63, so a shift or a
        // flip of the picture changes the colours. Blue switches between 40 and 200 in 8 x 8
        // squares to give the filters hard edges.
        const uint32_t r = x * 4, g = y * 4;
        uint32_t b = ((x / 8 + y / 8) & 1) ? 200 : 40;
        const int dx = int(x) - 40, dy = int(y) - 20;
        // Pixels less than 6 from (40, 20) get full blue. The centre itself has r = 160 and g =
        // 80, which makes 0xFFA050FF.
        if (dx * dx + dy * dy < 36) b = 255;
        pixels[y * kSize + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    void* bits[1] = {pixels.data()};
    HGrTexture texture = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB8888, {kSize, kSize}, 1, 0));
    const uint32_t op = GR_TEXOP_LOAD;
    HandleRec* material = Keep(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                                GR_MATERIAL_DISABLE_CULLING, 0));
    // The quad is given in pixels and the projection below spans the same 0..64, so the picture
    // covers the target exactly, one texel for each pixel.
    const float rect[4] = {0, 0, float(kSize), float(kSize)};
    HGrModel model = Keep(GrBuildQuadModel(rect, 1, 1, material));
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, float(kSize), float(kSize)}, 10);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    // The capture comes after the three transforms and the model's world transform have been set,
    // since those are what it is meant to take.
    GrModelCaptureTransforms(model);
    const uint32_t black = 0xFF000000u;
    PostProcClearTarget(POSTPROC_SCENE, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    PostProcRenderToTarget(POSTPROC_SCENE, 1, &model);
    PostProcEndTarget();
    GrDeviceFlush(m_device);
  }
  // Registers a handle for closing in TearDown and returns it, so creation calls can be wrapped in
  // place. The order matters to the frame test: after DrawScene the last entry is the scene model.
  HandleRec* Keep(HandleRec* h) {
    m_handles.push_back(h);
    return h;
  }
  // Returns a CPU copy of a target, or of the back buffer for index 0, which needs no target set.
  // The copy stays valid when a later pass overwrites the target. The default target is set again
  // afterwards so that the next pass starts from the back buffer.
  Image Read(uint32_t index) {
    PostProcEndTarget();
    const ImgDims d = PostProcGetTargetDims(index);
    std::vector<uint32_t> argb(size_t(d.x) * d.y);
    const uint32_t dims[2] = {d.x, d.y};
    if (index) GrDeviceSetRenderTarget(m_device, PostProcGetTarget(index), false);
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    if (index) GrDeviceSetRenderTarget(m_device, nullptr, true);
    GrDeviceFlush(m_device);
    return FromArgb(argb, d.x, d.y);
  }
  // Every pixel's RGB against the reference at its centre (x, y in 0..1). The
  // device places pixel centres as Direct3D 9 does, at whole pixel positions:
  // pixel i of n interpolates the unit square at i / n, which the passes'
  // half-texel offsets then move onto the source texels.
  template <typename Reference>
  void Expect(const Image& got, Reference reference, const char* what) {
    int worst = 0, bad = 0;
    for (uint32_t j = 0; j < got.h; ++j)
      for (uint32_t i = 0; i < got.w; ++i) {
        float want[4];
        reference(float(i) / float(got.w), float(j) / float(got.h), want);
        const float* have = got.At(int(i), int(j));
        for (int c = 0; c < 3; ++c) {
          // The reference is clamped because the target cannot store more than 1: a bloom sum of
          // 1.2 is compared as 255. Both sides are rounded to 8-bit levels before the difference
          // is taken.
          const int diff = std::abs(int(std::lround(std::clamp(want[c], 0.0f, 1.0f) * 255)) -
                                    int(std::lround(have[c] * 255)));
          worst = std::max(worst, diff);
          // Only the first four bad channels are printed; the check after the loops still reports
          // the worst difference of the whole image.
          if (diff > 2 && bad++ < 4)
            ADD_FAILURE() << what << " at " << i << "," << j << " channel " << c << ": "
                          << have[c] * 255 << " against " << want[c] * 255;
        }
      }
    EXPECT_LE(worst, 2) << what;
  }

  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  // Closed one by one in TearDown.
  std::vector<HandleRec*> m_handles;
};

TEST_F(PostProcPixel, DownsampleBlurAndCopy) {
  const Image scene = Read(POSTPROC_SCENE);
  PostProcDownsamplePass(POSTPROC_SCENE, POSTPROC_QUARTER_1);
  const Image down = Read(POSTPROC_QUARTER_1);
  // Offsets in scene texels. Each lies on a corner between four texels, so one bilinear tap
  // averages a 2 x 2 block and the four together cover the 4 x 4 block behind one quarter-size
  // pixel.
  const float taps[4][2] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
  Expect(down,
         [&](float x, float y, float* out) {
           float a[4] = {}, t[4];
           for (const auto& k : taps) {
             scene.Sample(x + k[0] / 64, y + k[1] / 64, t);
             for (int c = 0; c < 4; ++c) a[c] += t[c] / 4;
           }
           // Scaling the mean by its own luminance keeps bright areas and suppresses dark ones:
           // white stays 1, while a grey of 0.5 drops to 0.25.
           const float l = Lum(a);
           for (int c = 0; c < 4; ++c) out[c] = a[c] * l;
         },
         "downsample");
  const float k[4] = {-2.24766f, -0.444672f, 1.33924f, 3.0f};
  // The weights add up to about 1, so the blur leaves flat areas as they are.
  const float weight[4] = {0.147914f, 0.487427f, 0.328026f, 0.0366328f};
  // Builds the reference for one axis. It holds src by reference, so the image must be a named
  // local that outlives the Expect call, as down and h are. The offsets k are in texels and grow
  // with value: at 1.5 the last tap lies 4.5 texels from the pixel's centre.
  auto blur = [&](const Image& src, bool alongX, float value) {
    return [&src, alongX, value, &k, &weight](float x, float y, float* out) {
      float t[4];
      for (int c = 0; c < 4; ++c) out[c] = 0;
      for (int i = 0; i < 4; ++i) {
        const float u = x + 0.5f / 16 + (alongX ? k[i] * value / 16 : 0);
        const float v = y + 0.5f / 16 + (alongX ? 0 : k[i] * value / 16);
        src.Sample(u, v, t);
        for (int c = 0; c < 4; ++c) out[c] += weight[i] * t[c];
      }
    };
  };
  PostProcBlurPassH(POSTPROC_QUARTER_1, POSTPROC_QUARTER_2, 1);
  const Image h = Read(POSTPROC_QUARTER_2);
  Expect(h, blur(down, true, 1), "blur along x");
  PostProcBlurPassV(POSTPROC_QUARTER_2, POSTPROC_QUARTER_1, 1.5f);
  const Image v = Read(POSTPROC_QUARTER_1);
  Expect(v, blur(h, false, 1.5f), "blur along y");
  PostProcCopyPass(POSTPROC_QUARTER_1, POSTPROC_QUARTER_2);
  Expect(Read(POSTPROC_QUARTER_2),
         [&](float x, float y, float* out) { v.Sample(x + 0.5f / 16, y + 0.5f / 16, out); }, "copy");
}

TEST_F(PostProcPixel, ZoomBlendBlendsOverTheBackBuffer) {
  const Image scene = Read(POSTPROC_SCENE);
  PostProcDownsamplePass(POSTPROC_SCENE, POSTPROC_QUARTER_1);  // ScreenDimsInv: 1/64
  const uint32_t back = 0xFF306090u;
  PostProcClearTarget(POSTPROC_BACK_BUFFER, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &back);
  // With zoom 1.5, z is 0.25 and 1 - 2z is 0.5, so the back buffer shows the middle of the scene,
  // from about 0.25 to 0.75 on each axis.
  const float strength = 0.6f, zoom = 1.5f, z = (zoom - 1) * 0.5f;
  PostProcZoomBlendPass(POSTPROC_SCENE, POSTPROC_BACK_BUFFER, strength, zoom);
  const float dest[3] = {0x30 / 255.0f, 0x60 / 255.0f, 0x90 / 255.0f};
  Expect(Read(POSTPROC_BACK_BUFFER),
         [&](float x, float y, float* out) {
           float s[4];
           scene.Sample((x + 0.5f / 64) * (1 - 2 * z) + z, (y + 0.5f / 64) * (1 - 2 * z) + z, s);
           // The material's source-alpha blend: a white sample over the red of 0x30 gives 0.6 +
           // 0.188 * 0.4, about 0.675.
           for (int c = 0; c < 3; ++c) out[c] = s[c] * strength + dest[c] * (1 - strength);
         },
         "zoom blend");
}

TEST_F(PostProcPixel, CombinePasses) {
  const Image scene = Read(POSTPROC_SCENE);
  PostProcDownsamplePass(POSTPROC_SCENE, POSTPROC_QUARTER_1);  // ScreenDimsInv: 1/64
  const Image blurred = Read(POSTPROC_QUARTER_1);
  const float bloom = 0.3f, saturation = 0.4f, strength = 0.7f;
  const float tint[3] = {1.0f, 0.6f, 0.2f};
  // The passes bring bloom and saturation into 0.008..0.988 before setting the constants. Here b =
  // 0.294 + 0.008 = 0.302 and s = 0.392 + 0.008 = 0.4. Strength and tint enter the formulas
  // unchanged.
  const float b = bloom * 0.98f + 0.008f, s = saturation * 0.98f + 0.008f;
  // Both sources use the same screen position but different offsets. The scene is hit at its texel
  // centres, while the 16 x 16 copy is magnified four times and so is interpolated between its
  // texels.
  auto taps = [&](float x, float y, float* sc, float* bl) {
    scene.Sample(x + 0.5f / 64, y + 0.5f / 64, sc);
    blurred.Sample(x + 0.125f / 64, y + 0.125f / 64, bl);
  };
  PostProcBloomPass(POSTPROC_BACK_BUFFER, bloom);
  Expect(Read(POSTPROC_BACK_BUFFER),
         [&](float x, float y, float* out) {
           float sc[4], bl[4];
           taps(x, y, sc, bl);
           for (int c = 0; c < 3; ++c) out[c] = sc[c] + 2 * b * bl[c];
         },
         "bloom");
  PostProcBloomAddSmoothPass(POSTPROC_BACK_BUFFER, bloom);
  Expect(Read(POSTPROC_BACK_BUFFER),
         [&](float x, float y, float* out) {
           float sc[4], bl[4];
           taps(x, y, sc, bl);
           // A screen blend stays within 1 where plain bloom would saturate: with scene and blur
           // both 0.5 it gives 1 - 0.698 * 0.5 = 0.651, against 0.802 for the sum.
           for (int c = 0; c < 3; ++c) out[c] = 1 - (1 - 2 * b * bl[c]) * (1 - sc[c]);
         },
         "add-smooth");
  PostProcBloomSatPass(POSTPROC_BACK_BUFFER, bloom, saturation);
  Expect(Read(POSTPROC_BACK_BUFFER),
         [&](float x, float y, float* out) {
           float sc[4], bl[4];
           taps(x, y, sc, bl);
           const float l = Lum(sc);
           // The glow is added after the desaturation and so keeps its own colour.
           for (int c = 0; c < 3; ++c) out[c] = l + (sc[c] - l) * s + 2 * b * bl[c];
         },
         "saturation");
  PostProcBloomTintPass(POSTPROC_BACK_BUFFER, bloom, strength, saturation, tint);
  Expect(Read(POSTPROC_BACK_BUFFER),
         [&](float x, float y, float* out) {
           float sc[4], bl[4];
           taps(x, y, sc, bl);
           const float l = Lum(sc);
           for (int c = 0; c < 3; ++c) {
             const float d = l + (sc[c] - l) * s;
             const float m = d * tint[c], n = 1 - (1 - d) * (1 - tint[c]);
             // The weight is the squared luminance of the scene before desaturation. For a grey of
             // 0.5 and a tint of 0.2, m = 0.1, n = 0.6 and t = 0.1 + 0.5 * 0.25 = 0.225; strength
             // 0.7 then gives 0.3075 before the glow.
             const float t = m + (n - m) * l * l;
             out[c] = d + (t - d) * strength + 2 * b * bl[c];
           }
         },
         "tint");
}

// The wave program through the renderer: the vertex offsets at the grid's
// centre, an edge and a corner.
TEST_F(PostProcPixel, WaveVerticesThroughTheRenderer) {
  const PostProcBuiltinProgram& p = kPostProcPrograms[POSTPROC_VS_WAVE];
  const double a = 0.03, f = 2.5 * 3.14159265, phase = 1.1;
  // Grid indices run from 0 to 39, so the centre would be 19.5 and no vertex falls on it. That
  // keeps r above 0 in the divisions below.
  const int grid[][2] = {{19, 19}, {20, 20}, {0, 20}, {20, 39}, {39, 0}, {0, 0}, {3, 20}};
  std::vector<d3d9vs::VsInputs> vertices;
  for (const auto& g : grid) {
    d3d9vs::VsInputs in;
    in.v[0][0] = float(g[0]) / 39;
    in.v[0][1] = float(g[1]) / 39;
    in.v[0][3] = 1;
    vertices.push_back(in);
  }
  float c[256][4] = {};
  // The registers follow the wave material: ScreenDimsInv in c0, and amplitude, frequency and
  // phase in c1.
  c[0][0] = c[0][1] = 1.0f / 64;
  c[1][0] = float(a);
  c[1][1] = float(f);
  c[1][2] = float(phase);
  std::vector<d3d9vs::VsOutputs> out;
  std::string error;
  ASSERT_TRUE(d3d9vs::CaptureOutputs(p.tokens, p.count, vertices, c, &out, &error)) << error;
  ASSERT_EQ(out.size(), vertices.size());
  for (size_t i = 0; i < vertices.size(); ++i) {
    const double x = vertices[i].v[0][0], y = vertices[i].v[0][1];
    const double dx = x - 0.5, dy = y - 0.5, r = std::sqrt(dx * dx + dy * dy), s2 = std::sqrt(2.0);
    // One wave runs outwards from the centre and two run along the diagonals; the displacement is
    // the sum of the three divided by 3.
    const double w1 = a * std::sin(r * f + phase), w2 = a * std::sin(s2 * (dx + dy) * f + phase),
                 w3 = a * std::sin(s2 * (dy - dx) * f + phase);
    double ox = (dx / r * w1 + s2 * w2 - s2 * w3) / 3, oy = (dy / r * w1 + s2 * w2 + s2 * w3) / 3;
    // The displacement fades out over the outer tenth of the screen. The vertex (3, 20) has x =
    // 0.077 and moves by 0.77 of the full amount, while border vertices get 0.
    double e = std::min(10 * std::min(x, 1 - x), 1.0) * std::min(10 * std::min(y, 1 - y), 1.0);
    if (e < 0.001) e = 0;
    ox *= e;
    oy *= e;
    EXPECT_NEAR(out[i].pos[0], 2 * (x + ox) - 1, 1e-4) << grid[i][0] << "," << grid[i][1];
    EXPECT_NEAR(out[i].pos[1], 1 - 2 * (y + oy), 1e-4) << grid[i][0] << "," << grid[i][1];
    if (grid[i][0] == 0 || grid[i][0] == 39 || grid[i][1] == 0 || grid[i][1] == 39) {
      // The screen's border does not move.
      EXPECT_NEAR(out[i].pos[0], 2 * x - 1, 1e-6);
      EXPECT_NEAR(out[i].pos[1], 1 - 2 * y, 1e-6);
    }
  }
}

// A frame of the scene with bloom and a tint, as the player sees it first.
TEST_F(PostProcPixel, AFrameWithBloomAndTintMatchesItsGolden) {
  // Drops what SetUp made, so that the targets have to come from PostProcEnable, the way the
  // manager brings them up.
  PostProcShutdown();
  PostProcEnable();
  ASSERT_NE(PostProcGetTarget(POSTPROC_SCENE), nullptr) << "the device refuses post-processing";
  DrawScene();
  // DrawScene has just run a second time, so the last handle kept is the new scene model.
  HGrModel scene = m_handles.back();
  PostProcSetBloomBase(0.4f, false);
  PostProcSetColorFilterBase(0.5f, 0xFFFF8040u, 0.8f);
  PostProcUpdate(0.016f);
  PostProcRender(1, &scene, 0, nullptr, true, 0xFF000000u);
  std::vector<uint32_t> argb(kSize * kSize);
  const uint32_t dims[2] = {kSize, kSize};
  // The back buffer is read before the frame is ended.
  ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
  GrDeviceEndFrame(m_device);
  // GoldenCheck's text is compared with an empty string, so whatever it reports appears in the
  // failure message.
  EXPECT_EQ(GoldenCheck(KRZ_POSTPROC_GOLDEN_DIR, d3d9::testing::RouteKey(), "frame_bloom_tint",
                        GoldenCropArgb(argb.data(), kSize, 0, 0, kSize, kSize), kSize, kSize),
            "");
}

}  // namespace
