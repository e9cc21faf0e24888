// The built-in post-processing programs on the CPU interpreters, against the
// passes' formulas written here: each pixel program over a table of constants
// and texture coordinates (the samplers answer a colour made from the
// coordinate, so every tap is told apart), each vertex program over a table of
// unit-square vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/gr/testlib/grprograminterp.h"
#include "engine/services/postproc/postproc_builtin.h"
#include "platform/d3d9/testlib/psinterp.h"
#include "platform/d3d9/testlib/vsinterp.h"

namespace {

using Rgba = GrTestRgba;

// Green dominates: pure green has luminance 0.7154, pure blue only 0.0721. The luminance terms of
// all the references below depend on these weights matching the programs'.
float Lum(const float* c) { return 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2]; }

// Interprets the committed tokens, not the assembly text. The caller fills in both the coordinates
// and any constant the program reads.
Rgba RunPixel(PostProcProgram which, const d3d9ps::PsInputs& in) {
  const PostProcBuiltinProgram& p = kPostProcPrograms[which];
  Rgba out{};
  GrRunPixelProgram(p.name, p.tokens, p.count, in, out.c);
  return out;
}

// Feeds one vertex with position (x, y, 0, 1) in v0 and zeros in the other inputs. c is the whole
// constant table, row n standing for register cn; the callers pass 256 rows.
d3d9vs::VsOutputs RunVertex(PostProcProgram which, float x, float y, const float (*c)[4]) {
  const PostProcBuiltinProgram& p = kPostProcPrograms[which];
  d3d9vs::Program program;
  std::string error;
  EXPECT_TRUE(d3d9vs::Decode(p.tokens, p.count, &program, &error)) << p.name << ": " << error;
  float v[16][4] = {{x, y, 0, 1}};
  return d3d9vs::Interpret(program, v, c);
}

// Compares without clamping, so sums above 1 must match too. Alpha is left out; a test that
// depends on it checks c[3] itself.
void ExpectRgb(const Rgba& got, const float* want, const char* what, float tolerance = 1e-4f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.c[i], want[i], tolerance) << what << " channel " << i;
}

// Coordinates for four taps. The combine programs use the first two: the scene at t0 and the
// blurred copy at t1.
struct Coords {
  float t[4][2];
};
const Coords kCoords[] = {
    {{{0.1f, 0.2f}, {0.3f, 0.25f}, {0.12f, 0.4f}, {0.33f, 0.41f}}},
    {{{0.9f, 0.05f}, {0.5f, 0.5f}, {0.0f, 1.0f}, {0.75f, 0.6f}}},
};

// Sets only the coordinates; constants are the caller's task.
d3d9ps::PsInputs Inputs(const Coords& k) {
  d3d9ps::PsInputs in;
  for (int i = 0; i < 4; ++i) {
    in.tex[i][0] = k.t[i][0];
    in.tex[i][1] = k.t[i][1];
  }
  return in;
}

TEST(PostProcPrograms, DownsampleBlurCopyAndZoomPixels) {
  const float w[4] = {0.147914f, 0.487427f, 0.328026f, 0.0366328f};
  for (const Coords& k : kCoords) {
    d3d9ps::PsInputs in = Inputs(k);
    Rgba t[4];
    for (int i = 0; i < 4; ++i) t[i] = GrTestTexelAt(0, k.t[i][0], k.t[i][1]);
    // Downsample: the mean a of the four taps, a x L(a) in every channel.
    float a[4], want[4];
    // The mean comes first and the luminance is taken from it, not from each tap. Two white and
    // two black taps give a = 0.5 and a result of 0.25, where scaling tap by tap would give 0.5.
    for (int c = 0; c < 4; ++c) a[c] = (t[0].c[c] + t[1].c[c] + t[2].c[c] + t[3].c[c]) / 4;
    for (int c = 0; c < 4; ++c) want[c] = a[c] * Lum(a);
    Rgba got = RunPixel(POSTPROC_PS_DOWNSAMPLE, in);
    ExpectRgb(got, want, "downsample");
    // Alpha is scaled by the luminance like the colours, and ExpectRgb does not look at it.
    EXPECT_NEAR(got.c[3], want[3], 1e-4f);
    // Blur: the weighted taps.
    for (int c = 0; c < 4; ++c)
      want[c] = w[0] * t[0].c[c] + w[1] * t[1].c[c] + w[2] * t[2].c[c] + w[3] * t[3].c[c];
    ExpectRgb(RunPixel(POSTPROC_PS_BLUR, in), want, "blur");
    // Copy.
    ExpectRgb(RunPixel(POSTPROC_PS_COPY, in), t[0].c, "copy");
    // Zoom blend: the sample, alpha = strength.
    in.c[0][3] = 0.35f;
    got = RunPixel(POSTPROC_PS_ZOOM, in);
    ExpectRgb(got, t[0].c, "zoom");
    // This alpha is the factor of the pass's source-alpha blend, so a wrong value here would
    // change how strongly the zoomed picture covers the destination.
    EXPECT_NEAR(got.c[3], 0.35f, 1e-6f);
  }
}

TEST(PostProcPrograms, CombinePixels) {
  struct Case {
    float b, s, strength, tint[3];
  };
  // The first case has the constants for bloom 0 and saturation 1: 0 * 0.98 + 0.008 = 0.008 and
  // 0.98 + 0.008 = 0.988. The saturations 1.4 and -0.2 lie outside 0..1 to show which programs
  // clamp, and strength 0 must leave the picture untinted.
  const Case cases[] = {{0.008f, 0.988f, 0.5f, {1.0f, 0.5f, 0.25f}},
                        {0.498f, 0.3f, 1.0f, {0.2f, 0.9f, 0.6f}},
                        {0.25f, 1.4f, 0.0f, {0.0f, 0.0f, 1.0f}},
                        {0.1f, -0.2f, 0.75f, {0.5f, 0.5f, 0.5f}}};
  for (const Case& k : cases)
    for (const Coords& coords : kCoords) {
      d3d9ps::PsInputs in = Inputs(coords);
      const Rgba scene = GrTestTexelAt(0, coords.t[0][0], coords.t[0][1]);
      const Rgba blurred = GrTestTexelAt(1, coords.t[1][0], coords.t[1][1]);
      for (int i = 0; i < 4; ++i) {
        // The scalar goes into all four components, so the result does not depend on which one a
        // program reads.
        in.c[0][i] = k.b;  // BloomAmount
        in.c[1][i] = k.s;  // PostProcSaturation
      }
      for (int i = 0; i < 3; ++i) {
        in.c[2][i] = k.tint[i];
        // The complement is a constant of its own, used by the screen half of the tint: a tint of
        // 0.25 comes with 0.75.
        in.c[3][i] = 1 - k.tint[i];
      }
      in.c[2][3] = in.c[3][3] = k.strength;
      float want[3];
      // Bloom: scene + 2 b blurred.
      for (int c = 0; c < 3; ++c) want[c] = scene.c[c] + 2 * k.b * blurred.c[c];
      ExpectRgb(RunPixel(POSTPROC_PS_BLOOM, in), want, "bloom");
      // Add-smooth: a screen blend.
      for (int c = 0; c < 3; ++c) want[c] = 1 - (1 - 2 * k.b * blurred.c[c]) * (1 - scene.c[c]);
      ExpectRgb(RunPixel(POSTPROC_PS_ADD_SMOOTH, in), want, "add-smooth");
      // Saturation, s clamped to 0..1.
      const float l = Lum(scene.c);
      // The saturation program limits s itself: 1.4 acts as 1 and leaves the scene's colours, -0.2
      // acts as 0 and leaves the grey l.
      const float s = std::min(1.0f, std::max(0.0f, k.s));
      for (int c = 0; c < 3; ++c) want[c] = l + (scene.c[c] - l) * s + 2 * k.b * blurred.c[c];
      ExpectRgb(RunPixel(POSTPROC_PS_SAT, in), want, "saturation");
      // Tint: multiply in the darks, screen in the lights.
      for (int c = 0; c < 3; ++c) {
        // Unlike the saturation program, the tint program takes s as it is. With l = 0.5 and a
        // channel of 0.8, s = 1.4 gives d = 0.92 and s = -0.2 gives 0.44.
        const float d = l + (scene.c[c] - l) * k.s;
        const float m = d * k.tint[c];
        const float n = 1 - (1 - d) * (1 - k.tint[c]);
        // Squaring the luminance favours the multiply: at l = 0.2 the screen result counts for
        // 0.04, at l = 0.9 for 0.81.
        const float t = m + (n - m) * l * l;
        want[c] = d + (t - d) * k.strength + 2 * k.b * blurred.c[c];
      }
      ExpectRgb(RunPixel(POSTPROC_PS_TINT, in), want, "tint");
    }
}

TEST(PostProcPrograms, QuadVertices) {
  const float k[4] = {-2.24766f, -0.444672f, 1.33924f, 3.0f};
  const float taps[4][2] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
  const float vertices[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.25f, 0.75f}};
  for (const auto& v : vertices) {
    const float x = v[0], y = v[1];
    float c[256][4] = {};
    // The two axes get different texel sizes, so a program that mixed up x and y would be noticed.
    // One table serves all the programs up to the zoom because each reads its own constant from
    // c0.
    c[0][0] = 1.0f / 64;  // ScreenDimsInv or BlurParams
    c[0][1] = 1.0f / 48;
    c[0][3] = 1.5f;  // the blur value
    // The unit square has y pointing down and clip space has it pointing up: (0, 0) goes to (-1,
    // 1) and (1, 1) to (1, -1). Depth must be exactly 0 with w = 1, since the passes rely on lying
    // in front of everything.
    auto position = [&](const d3d9vs::VsOutputs& o) {
      EXPECT_NEAR(o.pos[0], 2 * x - 1, 1e-6f);
      EXPECT_NEAR(o.pos[1], 1 - 2 * y, 1e-6f);
      EXPECT_EQ(o.pos[2], 0.0f);
      EXPECT_EQ(o.pos[3], 1.0f);
    };
    d3d9vs::VsOutputs o = RunVertex(POSTPROC_VS_HALF, x, y, c);
    position(o);
    EXPECT_NEAR(o.t[0][0], x + 0.5f / 64, 1e-6f);
    EXPECT_NEAR(o.t[0][1], y + 0.5f / 48, 1e-6f);
    o = RunVertex(POSTPROC_VS_COMBINE, x, y, c);
    position(o);
    EXPECT_NEAR(o.t[0][0], x + 0.5f / 64, 1e-6f);
    EXPECT_NEAR(o.t[1][0], x + 0.125f / 64, 1e-6f);
    EXPECT_NEAR(o.t[1][1], y + 0.125f / 48, 1e-6f);
    o = RunVertex(POSTPROC_VS_DOWNSAMPLE, x, y, c);
    position(o);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(o.t[i][0], x + taps[i][0] / 64, 1e-6f) << i;
      EXPECT_NEAR(o.t[i][1], y + taps[i][1] / 48, 1e-6f) << i;
    }
    o = RunVertex(POSTPROC_VS_BLUR_H, x, y, c);
    position(o);
    for (int i = 0; i < 4; ++i) {
      // The half texel and the scaled tap offset add up: for the last tap 0.5 + 3 * 1.5 = 5
      // texels, or 5/64.
      EXPECT_NEAR(o.t[i][0], x + 0.5f / 64 + k[i] * 1.5f / 64, 1e-6f) << i;
      EXPECT_NEAR(o.t[i][1], y + 0.5f / 48, 1e-6f) << i;
    }
    o = RunVertex(POSTPROC_VS_BLUR_V, x, y, c);
    position(o);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(o.t[i][0], x + 0.5f / 64, 1e-6f) << i;
      EXPECT_NEAR(o.t[i][1], y + 0.5f / 48 + k[i] * 1.5f / 48, 1e-6f) << i;
    }
    // Zoom: MotionBlur in c0 ({z, 1 - 2z, 0, strength}), ScreenDimsInv in c1.
    float z[256][4] = {};
    const float zoom = 1.4f, zz = (zoom - 1) * 0.5f;
    z[0][0] = zz;
    z[0][1] = 1 - 2 * zz;
    z[1][0] = 1.0f / 64;
    z[1][1] = 1.0f / 48;
    o = RunVertex(POSTPROC_VS_ZOOM, x, y, z);
    position(o);
    EXPECT_NEAR(o.t[0][0], (x + 0.5f / 64) * (1 - 2 * zz) + zz, 1e-6f);
    EXPECT_NEAR(o.t[0][1], (y + 0.5f / 48) * (1 - 2 * zz) + zz, 1e-6f);
  }
}

// The wave's vertex position by the formula, in double.
void WaveReference(double x, double y, double a, double f, double p, double* px, double* py) {
  const double dx = x - 0.5, dy = y - 0.5, r = std::sqrt(dx * dx + dy * dy);
  // The point must not be the exact centre, where r is 0 and the direction undefined.
  const double ux = dx / r, uy = dy / r, s2 = std::sqrt(2.0);
  const double w1 = a * std::sin(r * f + p), w2 = a * std::sin(s2 * (dx + dy) * f + p),
               w3 = a * std::sin(s2 * (dy - dx) * f + p);
  const double ox = (ux * w1 + s2 * w2 - s2 * w3) / 3, oy = (uy * w1 + s2 * w2 + s2 * w3) / 3;
  // The fade is the product of both axes, each capped at 1: vertex (2, 30) has 0.513 from x and 1
  // from y.
  double e = std::min(10 * std::min(x, 1 - x), 1.0) * std::min(10 * std::min(y, 1 - y), 1.0);
  if (e < 0.001) e = 0;
  *px = x + ox * e;
  *py = y + oy * e;
}

TEST(PostProcPrograms, WaveVertices) {
  struct Case {
    double a, f, p;
  };
  // vs_1_1 has no sine instruction, so the program has to compute it by arithmetic. A frequency of
  // 10 pi and phases of 5.9 and -2.0 take the argument well beyond one period; at vertex (2, 30)
  // one diagonal wave reaches about 30 radians.
  const Case cases[] = {{0.02, 3 * 3.14159265, 0.7}, {0.05, 1.5 * 3.14159265, 5.9},
                        {0.01, 10 * 3.14159265, -2.0}};
  // Grid vertices: near the centre, on an edge, a corner, near an edge, inside.
  const int grid[][2] = {{19, 20}, {0, 17}, {0, 0}, {39, 39}, {2, 30}, {10, 25}};
  for (const Case& k : cases)
    for (const auto& g : grid) {
      // The reference is given these same floats, so both sides start from one rounded position
      // and the tolerance is left for the program's arithmetic.
      const float x = float(g[0]) / 39, y = float(g[1]) / 39;
      float c[256][4] = {};
      c[0][0] = 1.0f / 64;
      c[0][1] = 1.0f / 64;
      c[1][0] = float(k.a);
      c[1][1] = float(k.f);
      c[1][2] = float(k.p);
      const d3d9vs::VsOutputs o = RunVertex(POSTPROC_VS_WAVE, x, y, c);
      double px, py;
      WaveReference(x, y, k.a, k.f, k.p, &px, &py);
      EXPECT_NEAR(o.pos[0], 2 * px - 1, 2e-5) << g[0] << "," << g[1];
      EXPECT_NEAR(o.pos[1], 1 - 2 * py, 2e-5) << g[0] << "," << g[1];
      // The coordinates stay where the vertex was.
      EXPECT_NEAR(o.t[0][0], x + 0.5f / 64, 1e-6f);
      EXPECT_NEAR(o.t[1][1], y + 0.125f / 64, 1e-6f);
    }
}

}  // namespace
