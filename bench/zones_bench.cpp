// Zone polygons on a seeded star polygon of 100 vertices, 1400 units across
// its radius, against Boost.Geometry on the same polygon:
// - BM_ZoneBspContainsCircle/100: 10^5 circle-inside queries through the
//   zone's BSP, against BM_ZoneBspContainsCircle_BoostGeometry/100, which
//   asks covered_by for the centre and compares the squared distance from the
//   centre to the ring with r^2;
// - BM_ZoneCoverageBuild/100: the 2-bit coverage of the polygon's 192-unit
//   cells, against BM_ZoneCoverageBuild_BoostGeometry/100, which classifies
//   each cell's square with within and intersects.
// Both sides report queries (or cells) per second.
#include <benchmark/benchmark.h>

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "engine/map/zones/znzone.h"

namespace {

namespace bg = boost::geometry;
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;  // clockwise, closed
using BBox = bg::model::box<BPoint>;

// The corners x0, y0, x1, y1 span 32 cells of 192 units on each side. The star is centred on
// (3000, 3000) and reaches at most 1400 from there, so it stays within 1600 to 4400 on both axes,
// clear of the border.
constexpr float kMap[4] = {0, 0, 6144, 6144};

// Clockwise with y up: the interior lies on each edge's front side.
std::vector<Vec2> Star(unsigned n) {
  // The fixed seed gives the same polygon at each call, so both benchmarks of a pair measure one
  // shape.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> jitter(0, 0.4f), radius(560, 1400);
  std::vector<Vec2> polygon;
  for (unsigned i = 0; i < n; ++i) {
    // The minus sign makes the vertices run clockwise. Jitter shifts a vertex by at most 0.4 of a
    // step, so the angles stay in order and the outline cannot cross itself: with n = 100, vertex
    // 10 lies 36 to 37.44 degrees round and vertex 11 not before 39.6.
    const float a = -(float(i) + jitter(rng)) / float(n) * 6.2831853f;
    const float r = radius(rng);
    polygon.push_back({3000 + r * std::cos(a), 3000 + r * std::sin(a)});
  }
  return polygon;
}

BPolygon ToBoost(const std::vector<Vec2>& polygon) {
  BPolygon out;
  for (const Vec2& v : polygon) bg::append(out.outer(), BPoint(v.x, v.y));
  // A closed ring repeats its first point at the end, so 100 vertices become 101 points. The input
  // must not be empty, since polygon[0] is read unchecked.
  bg::append(out.outer(), BPoint(polygon[0].x, polygon[0].y));
  return out;
}

// The polygon as the only zone of a list without partition.
IZones::Zone* MakeZone(IZones::CZoneList* list, const std::vector<Vec2>& polygon) {
  IZones::ZoneListInit(list, kMap, false);
  IZones::Zone* zone = IZones::ZoneCreate(list, uint32_t(polygon.size()), polygon.data(), 0, 0,
                                          IZones::ZONE_COVERAGE_BUILD, nullptr);
  list->m_zones.Push(zone);
  return zone;
}

struct Queries {
  std::vector<Vec2> centres;
  std::vector<float> radii;
};
const Queries& MakeQueries() {
  // Built on the first call and shared afterwards, so both query benchmarks see identical circles.
  // Each fetches them before its timed loop, which keeps the generation out of the measurement.
  static const Queries queries = [] {
    Queries q;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coord(1500, 4500), radius(5, 200);
    for (int i = 0; i < 100000; ++i) {
      // Braced initialisers are evaluated left to right, so x is drawn before y whatever the
      // compiler's order for function arguments.
      q.centres.push_back({coord(rng), coord(rng)});
      q.radii.push_back(radius(rng));
    }
    return q;
  }();
  return queries;
}

void BM_ZoneBspContainsCircle(benchmark::State& state) {
  const std::vector<Vec2> polygon = Star(unsigned(state.range(0)));
  IZones::CZoneList list;
  IZones::Zone* zone = MakeZone(&list, polygon);
  const Queries& q = MakeQueries();
  size_t inside = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < q.centres.size(); ++i)
      inside += IZones::ZoneBspContainsCircle(&list, zone, q.centres[i], q.radii[i]);
    // The running sum is never reset between iterations; it exists to give the queries a result
    // that the optimiser must keep.
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(q.centres.size()));
  IZones::ZoneListDestroy(&list);
}
BENCHMARK(BM_ZoneBspContainsCircle)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ZoneBspContainsCircle_BoostGeometry(benchmark::State& state) {
  const BPolygon polygon = ToBoost(Star(unsigned(state.range(0))));
  const Queries& q = MakeQueries();
  size_t inside = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < q.centres.size(); ++i) {
      const BPoint centre(q.centres[i].x, q.centres[i].y);
      if (!bg::covered_by(centre, polygon)) continue;
      const double d = bg::comparable_distance(centre, polygon.outer());
      inside += d >= double(q.radii[i]) * q.radii[i];
    }
    benchmark::DoNotOptimize(inside);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(q.centres.size()));
}
BENCHMARK(BM_ZoneBspContainsCircle_BoostGeometry)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ZoneCoverageBuild(benchmark::State& state) {
  const std::vector<Vec2> polygon = Star(unsigned(state.range(0)));
  IZones::CZoneList list;
  IZones::Zone* zone = MakeZone(&list, polygon);
  float bounds[4];
  IZones::ZonePolygonBounds(polygon.data(), uint32_t(polygon.size()), bounds);
  int64_t cells = 0;
  for (auto _ : state) {
    // Each iteration starts from empty coverage storage rather than from the result of the
    // previous build.
    list.m_coverage.Clear();
    IZones::ZoneCoverageBuild(&list, bounds, zone);
    cells += int64_t(zone->coverageRect[2] - zone->coverageRect[0]) *
             (zone->coverageRect[3] - zone->coverageRect[1]);
    benchmark::DoNotOptimize(list.m_coverage.Data());
  }
  // The count already sums over the iterations, so unlike the query benchmarks it is not
  // multiplied by state.iterations().
  state.SetItemsProcessed(cells);
  IZones::ZoneListDestroy(&list);
}
BENCHMARK(BM_ZoneCoverageBuild)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ZoneCoverageBuild_BoostGeometry(benchmark::State& state) {
  const std::vector<Vec2> star = Star(unsigned(state.range(0)));
  const BPolygon polygon = ToBoost(star);
  BBox box;
  bg::envelope(polygon, box);
  const int cx0 = int(std::floor(box.min_corner().x() / 192)), cy0 = int(std::floor(box.min_corner().y() / 192));
  const int cx1 = int(std::ceil(box.max_corner().x() / 192)), cy1 = int(std::ceil(box.max_corner().y() / 192));
  // Rounds the columns up to a multiple of four, the number of 2-bit codes that fill a byte: 15
  // columns become (15 + 3) / 4 * 4 = 16.
  const int width = (cx1 - cx0 + 3) / 4 * 4;
  std::vector<uint8_t> codes(size_t(width) * size_t(cy1 - cy0));
  int64_t cells = 0;
  for (auto _ : state) {
    // Restarting at 0 overwrites the same buffer in each iteration; k ends at width * (cy1 - cy0),
    // exactly the size of codes.
    size_t k = 0;
    for (int y = cy0; y < cy1; ++y)
      for (int x = cx0; x < cx0 + width; ++x) {
        const double x0 = x * 192.0, y0 = y * 192.0, x1 = x0 + 192, y1 = y0 + 192;
        BPolygon square;
        // The corners go up, right, down and back, which is clockwise with y up and closed, as
        // BPolygon requires.
        square.outer() = {BPoint(x0, y0), BPoint(x0, y1), BPoint(x1, y1), BPoint(x1, y0),
                          BPoint(x0, y0)};
        // A square inside the polygon also intersects it, so within has to be asked first; the
        // other order would give 1 for full cells.
        codes[k++] = bg::within(square, polygon) ? 3 : (bg::intersects(square, polygon) ? 1 : 0);
      }
    cells += int64_t(k);
    benchmark::DoNotOptimize(codes.data());
  }
  state.SetItemsProcessed(cells);
}
BENCHMARK(BM_ZoneCoverageBuild_BoostGeometry)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
