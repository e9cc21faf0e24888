// The UI's static data. The glow mesh is computed at compile time.
#include "krz/ui/uistatic.h"

#include <array>

#include "base/rtl/assert.h"
#include "base/services/tokentable.h"

namespace {

// --- the glow mesh

// Seven nested rounded-rectangle loops around the corner centres
// (+-CENTRE_X, +-CENTRE_Y); loop j has radius RADIUS0 - j * RADIUS_STEP and
// sits deeper with each loop. The outer loop has seven vertices per corner, the
// inner ones seven per upper and six per lower corner: 49 and 43 per corner,
// 184 in all. Neighbouring loops are zipped together, the innermost one is
// closed by a fan: 338 triangles.
constexpr int LOOPS = 7;
constexpr float CENTRE_X = 0.0912f;
constexpr float CENTRE_Y = 0.0933f;
constexpr float RADIUS0 = 0.1f;
constexpr float RADIUS_STEP = 0.014f;
constexpr float DEPTH_STEP = 0.0033f;  // inner loops stand further back, behind the card
constexpr float OUTER_DEPTH = -0.0002f;
constexpr float OUTER_TILT = 0.2863f;
constexpr float UV_SCALE = 2.057f;
constexpr double PI = 3.14159265358979323846;

// Corners in the order the loops run (counter-clockwise from the bottom right):
// their groups, centre signs and start angles.
constexpr uint32_t CORNER_GROUP[4] = {3, 1, 0, 2};
constexpr float CORNER_SX[4] = {1, 1, -1, -1};
constexpr float CORNER_SY[4] = {-1, 1, 1, -1};

constexpr int PointsPerCorner(int loop, int corner) {
  const bool lower = CORNER_GROUP[corner] >= 2;
  return (loop > 0 && lower) ? 6 : 7;
}
constexpr int LoopCount(int loop) {
  int n = 0;
  for (int c = 0; c < 4; ++c) n += PointsPerCorner(loop, c);
  return n;
}

constexpr double Sin(double x) {
  // Reduce to [-pi, pi], then the Taylor series.
  while (x > PI) x -= 2 * PI;
  while (x < -PI) x += 2 * PI;
  double term = x, sum = x;
  for (int i = 1; i < 12; ++i) {
    term *= -x * x / ((2 * i) * (2 * i + 1));
    sum += term;
  }
  return sum;
}
constexpr double Cos(double x) { return Sin(x + PI / 2); }
constexpr double Sqrt(double x) {
  double r = x > 1 ? x : 1;
  for (int i = 0; i < 40; ++i) r = 0.5 * (r + x / r);
  return r;
}

struct GlowMesh {
  std::array<UiGlowVertex, UI_GLOW_VERTICES> vertices{};
  std::array<uint16_t, UI_GLOW_INDICES> indices{};
};

// The natural order (loop by loop, corner by corner, along each arc) has the
// outer loop's lowest points of the bottom-right and bottom-left corners at
// positions 0 and 27 (the bottom-left arc ends at -90 degrees). Mesh order
// puts these two first.
constexpr int NATURAL_FIRST = 0;
constexpr int NATURAL_SECOND = 27;  // loop 0, corner 3 (bottom left), last point

constexpr int MeshIndex(int natural) {
  if (natural == NATURAL_FIRST) return 0;
  if (natural == NATURAL_SECOND) return 1;
  return natural < NATURAL_SECOND ? natural + 1 : natural;
}

constexpr GlowMesh BuildGlow() {
  GlowMesh mesh{};
  int loopStart[LOOPS + 1] = {};
  // Parameter along the loop of each natural vertex: corner + 0.8 * fraction.
  double param[UI_GLOW_VERTICES] = {};
  int natural = 0;
  for (int j = 0; j < LOOPS; ++j) {
    loopStart[j] = natural;
    const double radius = RADIUS0 - j * RADIUS_STEP;
    const double depth = OUTER_DEPTH + j * DEPTH_STEP;
    const double tilt = OUTER_TILT * (1.0 - double(j) / (LOOPS - 1));
    const double tiltZ = -Sqrt(1.0 - tilt * tilt);
    for (int c = 0; c < 4; ++c) {
      const int n = PointsPerCorner(j, c);
      for (int k = 0; k < n; ++k) {
        const double f = double(k) / (n - 1);
        const double angle = -PI / 2 + (c + f) * PI / 2;
        const double dx = Cos(angle), dy = Sin(angle);
        UiGlowVertex v{};
        v.x = float(CORNER_SX[c] * CENTRE_X + radius * dx);
        v.y = float(CORNER_SY[c] * CENTRE_Y + radius * dy);
        v.z = float(depth);
        v.group = CORNER_GROUP[c];
        v.nx = float(-tilt * dx);
        v.ny = float(-tilt * dy);
        v.nz = float(tiltZ);
        v.u = float(0.5 + v.x * UV_SCALE);
        v.v = float(0.5 + v.y * UV_SCALE);
        param[natural] = c + 0.8 * f;
        mesh.vertices[MeshIndex(natural)] = v;
        ++natural;
      }
    }
  }
  loopStart[LOOPS] = natural;

  // The first two vertices are stored data of the card glow.
  mesh.vertices[0] = {0.0912f, -0.1933f, -0.0002f, 3, 0.0f, 0.2863f, -0.9581f, 0.6876f, 0.103f};
  mesh.vertices[1] = {-0.0913f, -0.1933f, -0.0002f, 2, 0.0f, 0.2863f, -0.9581f, 0.3123f, 0.103f};

  int out = 0;
  // Triangles wind clockwise seen from -z (where the carousel's camera
  // stands), as the card faces do.
  auto tri = [&mesh, &out](int a, int b, int c) {
    mesh.indices[out++] = uint16_t(MeshIndex(a));
    mesh.indices[out++] = uint16_t(MeshIndex(c));
    mesh.indices[out++] = uint16_t(MeshIndex(b));
  };
  // Zip loop j (outer) to loop j + 1 (inner) by their parameters, wrapping.
  for (int j = 0; j + 1 < LOOPS; ++j) {
    const int a0 = loopStart[j], m = LoopCount(j);
    const int b0 = loopStart[j + 1], n = LoopCount(j + 1);
    auto at = [](int start, int count, int i) { return start + (i % count); };
    auto par = [&param](int start, int count, int i) {
      return param[start + (i % count)] + (i >= count ? 4.0 : 0.0);
    };
    int i = 0, k = 0;
    while (i < m || k < n) {
      const bool advanceOuter = i < m && (k >= n || par(a0, m, i + 1) <= par(b0, n, k + 1));
      if (advanceOuter) {
        tri(at(a0, m, i), at(a0, m, i + 1), at(b0, n, k));
        ++i;
      } else {
        tri(at(a0, m, i), at(b0, n, k + 1), at(b0, n, k));
        ++k;
      }
    }
  }
  // Close the innermost loop with a fan from its first vertex.
  const int s = loopStart[LOOPS - 1], n = LoopCount(LOOPS - 1);
  for (int k = 1; k + 1 < n; ++k) tri(s, s + k, s + k + 1);
  return mesh;
}

constexpr GlowMesh GLOW = BuildGlow();

constexpr bool GroupCountsHold() {
  int counts[4] = {};
  for (const UiGlowVertex& v : GLOW.vertices) ++counts[v.group];
  return counts[0] == 49 && counts[1] == 49 && counts[2] == 43 && counts[3] == 43;
}
static_assert(GroupCountsHold(), "49, 49, 43 and 43 vertices per corner");
static_assert(LoopCount(0) + (LOOPS - 1) * LoopCount(1) == UI_GLOW_VERTICES);
// The zips give the two loops' counts each, the fan its count less two.
static_assert(LoopCount(0) + LoopCount(1) + (LOOPS - 2) * 2 * LoopCount(1) + LoopCount(1) - 2 ==
                  UI_GLOW_INDICES / 3,
              "338 triangles");

// --- the store colours

constexpr UiStoreColor STORE_COLORS[UI_STORE_COLORS] = {
    {0, 4, 16, 97},  {4, 95, 66, 22}, {0, 42, 41, 71}, {0, 4, 16, 97},
    {0, 0, 51, 153}, {0, 37, 75, 43}, {0, 0, 51, 153}, {2, 60, 25, 39},
    {0, 77, 37, 26}, {1, 95, 66, 22}, {4, 37, 75, 43},
};

constexpr TokenDef QUEST_TOKENS[] = {{u"{s}", 0}, {u"{sc}", 1}};

}  // namespace

const UiGlowVertex* UiGlowMeshVertices() { return GLOW.vertices.data(); }
const uint16_t* UiGlowMeshIndices() { return GLOW.indices.data(); }

const CTokenTable& UiGetQuestTextTokens() {
  static const CTokenTable* s_tokens = [] {
    auto* table = new CTokenTable;
    table->Build(2, QUEST_TOKENS);
    return table;
  }();
  return *s_tokens;
}

const UiStoreColor& UiStoreGetColor(uint32_t index) {
  ASSERTMSG(index < UI_STORE_COLORS, "index < UI_STORE_COLORS");
  return STORE_COLORS[index];
}
