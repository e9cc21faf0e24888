// The test writer of Bloated path payloads and the hand-built maps.
#include "engine/map/path/testlib/pathtestlib.h"

#include <cstring>

#include "engine/map/path/path.h"

namespace {

// A little-endian writer of its own, independent of the production writers.
struct Writer {
  std::vector<uint8_t> bytes;
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void F32(float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    U32(bits);
  }
  // A section header; returns where its length goes.
  size_t Begin(uint8_t tag) {
    U8(tag);
    U32(0);
    return bytes.size() - 4;
  }
  // The length leaves out the tag and its own 4 bytes. In an empty writer Begin returns 1; after 2
  // bytes of body the size is 7, and 7 - 1 - 4 = 2 is stored.
  void End(size_t at) { SetU32(at, uint32_t(bytes.size() - at - 4)); }
  void SetU32(size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = uint8_t(v >> (8 * k));
  }
};

// A set count replaces the true size, so a test can declare more or fewer elements than it writes.
uint32_t Count(const PathTestMap& m, int k, size_t size) {
  return m.counts[k] ? *m.counts[k] : uint32_t(size);
}

void WriteMap(Writer* w, const PathTestMap& m) {
  size_t at = w->Begin(0);
  const uint32_t seeds = Count(m, 0, m.seeds.size());
  w->U32(seeds);
  w->U32(Count(m, 1, m.vertices.size()));
  w->U32(Count(m, 2, m.trapezoids.size()));
  w->U32(Count(m, 3, m.xNodes.size()));
  w->U32(Count(m, 4, m.yNodes.size()));
  w->U32(Count(m, 5, m.sinks.size()));
  w->U32(Count(m, 6, m.portals.size()));
  w->U32(Count(m, 7, m.refs.size()));
  w->End(at);
  // Section 11 declares 16 bytes a seed, as the production writer does.
  w->U8(11);
  // Written by hand because the body is 8 bytes a seed, and End would record that real size. A
  // count set in counts[0] changes this length too.
  w->U32(16 * seeds);
  for (const Vec2& s : m.seeds) {
    w->F32(s.x);
    w->F32(s.y);
  }
  at = w->Begin(1);
  for (const Vec2& v : m.vertices) {
    w->F32(v.x);
    w->F32(v.y);
  }
  w->End(at);
  at = w->Begin(2);
  // 44 bytes each: four links, two 16-bit portal indexes and six floats, the heights first.
  for (const PathTestTrapezoid& t : m.trapezoids) {
    w->U32(t.upper[0]);
    w->U32(t.upper[1]);
    w->U32(t.lower[0]);
    w->U32(t.lower[1]);
    w->U16(t.portalLeft);
    w->U16(t.portalRight);
    for (float f : {t.yTop, t.yBottom, t.xTopLeft, t.xTopRight, t.xBottomLeft, t.xBottomRight})
      w->F32(f);
  }
  w->End(at);
  at = w->Begin(3);
  // 0 is an x node, 1 a y node, 2 a sink, as PathTestGridMap sets it. The root's index is not
  // written; the map makers here put the root at element 0 of its array.
  w->U8(m.rootType);
  w->End(at);
  at = w->Begin(4);
  for (const PathTestXNode& n : m.xNodes)
    for (uint32_t v : {n.a, n.b, n.child0, n.child1}) w->U32(v);
  w->End(at);
  at = w->Begin(5);
  for (const PathTestYNode& n : m.yNodes)
    for (uint32_t v : {n.vertex, n.child0, n.child1}) w->U32(v);
  w->End(at);
  at = w->Begin(6);
  for (uint32_t s : m.sinks) w->U32(s);
  w->End(at);
  at = w->Begin(10);
  for (uint32_t r : m.refs) w->U32(r);
  w->End(at);
  at = w->Begin(9);
  for (const PathTestPortal& p : m.portals) {
    w->U16(p.refCount);
    w->U16(p.firstRef);
    w->U16(p.targetMap);
    w->U16(p.id);
    w->U8(p.flags);
  }
  w->End(at);
}

PathTestChunk OneMap(PathTestMap map) {
  PathTestChunk chunk;
  chunk.maps.push_back(std::move(map));
  chunk.props = {0};
  return chunk;
}

PathTestTrapezoid Rect(float x0, float y0, float x1, float y1) {
  return PathTestRect(x0, y0, x1, y1);
}

// Appends the nodes locating the cells of one row, columns [c0, c1); returns
// the reference of the subtree's root.
uint32_t ColumnTree(PathTestMap* m, uint32_t row, uint32_t columns, uint32_t c0, uint32_t c1,
                    float cellW) {
  // The sink holds the trapezoid's index in the row by row order of PathTestGridMap: row 2, column
  // 1 of 3 columns is 7. The range must not be empty, or the halving below would recurse without
  // end.
  if (c1 - c0 == 1) {
    m->sinks.push_back(row * columns + c0);
    return PATH_TEST_SINK + uint32_t(m->sinks.size() - 1);
  }
  const uint32_t mid = (c0 + c1) / 2;
  // The slot is taken before the recursion so that the topmost node is element 0. It is filled by
  // index afterwards, because the recursion grows the vector and can move its elements.
  const uint32_t index = uint32_t(m->xNodes.size());
  m->xNodes.push_back({});
  // A segment pointing up along x = mid: left of it is child 1, right child 0.
  const uint32_t a = uint32_t(m->vertices.size());
  m->vertices.push_back({float(mid) * cellW, 0});
  m->vertices.push_back({float(mid) * cellW, 1});
  const uint32_t right = ColumnTree(m, row, columns, mid, c1, cellW);
  const uint32_t left = ColumnTree(m, row, columns, c0, mid, cellW);
  m->xNodes[index] = {a, a + 1, right, left};
  return index;
}

uint32_t RowTree(PathTestMap* m, uint32_t columns, uint32_t r0, uint32_t r1, float cellW,
                 float cellH) {
  // Splits by rows first and by columns only within a single row, halving each time: 8 rows take 3
  // y nodes on the way down.
  if (r1 - r0 == 1) return ColumnTree(m, r0, columns, 0, columns, cellW);
  const uint32_t mid = (r0 + r1) / 2;
  const uint32_t index = uint32_t(m->yNodes.size());
  m->yNodes.push_back({});
  const uint32_t v = uint32_t(m->vertices.size());
  m->vertices.push_back({-1.0f, float(mid) * cellH});
  const uint32_t above = RowTree(m, columns, mid, r1, cellW, cellH);
  const uint32_t below = RowTree(m, columns, r0, mid, cellW, cellH);
  m->yNodes[index] = {v, above, below};
  return PATH_TEST_Y + index;
}

}  // namespace

std::vector<uint8_t> PathTestWrite(const PathTestChunk& chunk) {
  Writer w;
  w.U32(chunk.magic);
  w.U32(chunk.type);
  w.U32(chunk.sequence);
  size_t at = w.Begin(7);
  w.U16(uint16_t(chunk.starts.size()));
  for (const Vec2& s : chunk.starts) {
    w.F32(s.x);
    w.F32(s.y);
  }
  w.End(at);
  at = w.Begin(8);
  // A set mapCount is written even where it differs from maps; PathTestChunkWithMaps relies on
  // this to declare the maps it splices in itself.
  w.U32(chunk.mapCount ? *chunk.mapCount : uint32_t(chunk.maps.size()));
  for (const PathTestMap& m : chunk.maps) WriteMap(&w, m);
  w.End(at);
  at = w.Begin(12);
  w.U16(uint16_t(chunk.props.size()));
  for (uint16_t p : chunk.props) w.U16(p);
  w.End(at);
  at = w.Begin(13);
  // Raw bytes replace the whole body, the dimensions and count included, so a test can give this
  // section any content.
  if (chunk.obstacleBytes) {
    for (uint8_t b : *chunk.obstacleBytes) w.U8(b);
  } else {
    const PathTestObstacles& o = chunk.obstacles;
    w.U16(o.width);
    w.U16(o.height);
    w.U16(o.entryCount ? *o.entryCount : uint16_t(o.entries.size()));
    for (const auto& [count, first] : o.cells) {
      w.U8(count);
      w.U16(first);
    }
    for (const auto& c : o.entries) {
      w.F32(c.x);
      w.F32(c.y);
      w.F32(c.radius);
    }
  }
  w.End(at);
  at = w.Begin(14);
  w.U32(chunk.checksum);
  w.U8(chunk.outOfSync);
  w.End(at);
  // The closing section stays empty: Begin has already written a zero length, so no End is needed.
  w.Begin(255);
  return w.bytes;
}

std::vector<uint8_t> PathTestStripped(const std::vector<Vec2>& seeds, uint32_t checksum,
                                      uint32_t sequence) {
  Writer w;
  w.U32(0xEEFE704C);
  // Unlike in PathTestWrite, the type takes one byte and the tags carry no lengths. The whole is
  // 19 bytes plus 8 a seed.
  w.U8(12);
  w.U32(sequence);
  w.U8(7);
  w.U16(uint16_t(seeds.size()));
  for (const Vec2& s : seeds) {
    w.F32(s.x);
    w.F32(s.y);
  }
  w.U8(14);
  w.U32(checksum);
  w.U8(0);
  w.U8(255);
  return w.bytes;
}

PathTestTrapezoid PathTestRect(float x0, float y0, float x1, float y1) {
  return PathTestTrapezoid{y1, y0, x0, x1, x0, x1};
}

PathState* PathTestLoadBytes(const std::vector<uint8_t>& bytes) {
  static const uint32_t guid[4] = {1, 2, 3, 4};
  // data() of an empty vector may or may not be null, so null is passed outright to make the empty
  // case the same on every library.
  return PathLoad(guid, unsigned(bytes.size()), bytes.empty() ? nullptr : bytes.data(), nullptr);
}
void PathTestDeleter::operator()(PathState* path) const { PathDestroy(path); }
PathState* PathTestLoad(const PathTestChunk& chunk) { return PathTestLoadBytes(PathTestWrite(chunk)); }

PathTestMap PathTestSingle(const PathTestTrapezoid& t) {
  PathTestMap m;
  m.trapezoids = {t};
  // Corners run top left, bottom left, bottom right, top right, and the nodes refer to them by
  // these numbers. For a 100 x 100 square at the origin, (50, 50) is below vertex 0, so y node 1;
  // above vertex 1, so x node 0; right of the left side, so x node 1; left of the right side, so
  // sink 0.
  m.vertices = {{t.xTopLeft, t.yTop},      {t.xBottomLeft, t.yBottom}, {t.xBottomRight, t.yBottom},
                {t.xTopRight, t.yTop}};
  // Above the top: nothing; below: the bottom's node.
  m.yNodes = {{0, PATH_TEST_NONE, PATH_TEST_Y + 1}, {1, 0, PATH_TEST_NONE}};
  // Left side upward (inside is child 0), right side upward (inside is child 1).
  m.xNodes = {{1, 0, 1, PATH_TEST_NONE}, {2, 3, PATH_TEST_NONE, PATH_TEST_SINK + 0}};
  m.sinks = {0};
  m.rootType = 1;
  return m;
}

PathTestChunk PathTestRectangle() {
  PathTestMap m = PathTestSingle(Rect(0, 0, 100, 100));
  m.seeds = {{50, 50}};
  return OneMap(m);
}

PathTestChunk PathTestHourglass() {
  PathTestMap m;
  m.seeds = {{100, 150}};
  m.vertices = {{100, 100}, {100, 90}};
  PathTestTrapezoid a = {200, 100, 0, 200, 90, 110};
  PathTestTrapezoid b = {100, 90, 90, 110, 90, 110};
  PathTestTrapezoid c = {90, 0, 90, 110, 0, 200};
  // Neighbour links are set from both sides: a names b as lower and b names a as upper.
  a.lower[0] = 1;
  b.upper[0] = 0;
  b.lower[0] = 2;
  c.upper[0] = 1;
  m.trapezoids = {a, b, c};
  m.sinks = {0, 1, 2};
  // Height alone decides here. No x node tests the sides, so even (500, 95) lands in sink 1, the
  // throat between 90 and 100.
  m.yNodes = {{0, PATH_TEST_SINK + 0, PATH_TEST_Y + 1}, {1, PATH_TEST_SINK + 1, PATH_TEST_SINK + 2}};
  m.rootType = 1;
  return OneMap(m);
}

PathTestChunk PathTestGroundAndDeck() {
  // The two maps overlap from x 400 to 500. The ground's right and the deck's left side each use
  // portal 0 of their own map; the two portals name each other's map and share id 7, so the pair
  // leads both ways.
  PathTestTrapezoid g = Rect(0, 0, 500, 500);
  g.portalRight = 0;
  PathTestMap ground = PathTestSingle(g);
  ground.seeds = {{250, 250}};
  ground.refs = {0};
  ground.portals = {{1, 0, 1, 7, 0}};
  PathTestTrapezoid d = Rect(400, 0, 800, 500);
  d.portalLeft = 0;
  PathTestMap deck = PathTestSingle(d);
  deck.refs = {0};
  deck.portals = {{1, 0, 0, 7, 0}};
  PathTestChunk chunk;
  chunk.maps = {ground, deck};
  chunk.props = {0, 42};
  return chunk;
}

// The cells get no upper or lower links. Both columns and rows must be at least 1 for the trees to
// end.
PathTestMap PathTestGridMap(uint32_t columns, uint32_t rows, float cellW, float cellH) {
  PathTestMap m;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < columns; ++c)
      m.trapezoids.push_back(
          Rect(float(c) * cellW, float(r) * cellH, float(c + 1) * cellW, float(r + 1) * cellH));
  const uint32_t root = RowTree(&m, columns, 0, rows, cellW, cellH);
  // References are ordered x, y, sink by their tag bases, so the highest base is tested first. A
  // single cell gives a sink, a single row an x node, several rows a y node.
  m.rootType = root >= PATH_TEST_SINK ? 2 : root >= PATH_TEST_Y ? 1 : 0;
  return m;
}

// Locates by trying the trapezoids in order: every failed test of one leads to the first y node of
// the next, and to nothing after the last. Where trapezoids overlap the earlier one wins. Each
// adds exactly 4 vertices, 2 y nodes, 2 x nodes and 1 sink, and the indexes depend on that:
// trapezoid 1 starts at vertex 4 and at node 2 of both kinds.
PathTestMap PathTestChain(const std::vector<PathTestTrapezoid>& trapezoids) {
  PathTestMap m;
  m.trapezoids = trapezoids;
  const uint32_t n = uint32_t(trapezoids.size());
  for (uint32_t i = 0; i < n; ++i) {
    const PathTestTrapezoid& t = trapezoids[i];
    const uint32_t next = i + 1 < n ? PATH_TEST_Y + 2 * (i + 1) : PATH_TEST_NONE;
    const uint32_t v = 4 * i;
    m.vertices.push_back({t.xTopLeft, t.yTop});
    m.vertices.push_back({t.xBottomLeft, t.yBottom});
    m.vertices.push_back({t.xBottomRight, t.yBottom});
    m.vertices.push_back({t.xTopRight, t.yTop});
    m.yNodes.push_back({v, next, PATH_TEST_Y + 2 * i + 1});
    m.yNodes.push_back({v + 1, 2 * i, next});
    m.xNodes.push_back({v + 1, v, 2 * i + 1, next});
    m.xNodes.push_back({v + 2, v + 3, next, PATH_TEST_SINK + i});
    m.sinks.push_back(i);
  }
  m.rootType = 1;
  if (!trapezoids.empty()) m.seeds = {{trapezoids[0].xTopLeft, trapezoids[0].yTop}};
  return m;
}

PathTestMap PathTestLadder(uint32_t count, float width, float height) {
  std::vector<PathTestTrapezoid> rungs;
  // A rung's top and the next one's bottom come from the same product, so the heights match
  // exactly.
  for (uint32_t i = 0; i < count; ++i)
    rungs.push_back(PathTestRect(0, float(i) * height, width, float(i + 1) * height));
  return PathTestStack(rungs);
}

PathTestMap PathTestStack(std::vector<PathTestTrapezoid> trapezoids) {
  // Links run from bottom to top, so the list must be in that order. Writing i + 1 < size() avoids
  // size() - 1, which would wrap on an empty list. The parameter is a copy, so the caller's
  // trapezoids keep their links.
  for (size_t i = 0; i + 1 < trapezoids.size(); ++i) {
    trapezoids[i].upper[0] = uint32_t(i + 1);
    trapezoids[i + 1].lower[0] = uint32_t(i);
  }
  return PathTestChain(trapezoids);
}

PathTestMap PathTestComb(uint32_t teeth) {
  std::vector<PathTestTrapezoid> rows;
  // 3 teeth give 5 rows, 1000, 20, 1000, 20 and 1000 wide, so neighbouring teeth join only through
  // a neck at x 0 to 20.
  for (uint32_t i = 0; i + 1 < 2 * teeth; ++i) {
    const float y = float(i) * 20;
    rows.push_back(PathTestRect(0, y, i % 2 ? 20.0f : 1000.0f, y + 20));
  }
  return PathTestStack(rows);
}
