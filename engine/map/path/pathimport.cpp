// The import of a Bloated path payload: the header, the seed section (skipped),
// the map indexes with their trapezoids, query nodes and portals, the prop
// layers, the obstacle grid, the checksum flag and the end. The payload comes
// from the local archive and may be damaged or crafted: every count is checked
// against its section in 64-bit sizes before anything is sized by it, every
// index against what it indexes, every coordinate for being finite, and any
// failure gives no path object.
#include <cmath>
#include <cstring>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msprogress.h"

namespace {

constexpr uint32_t PATH_MAGIC = 0xEEFE704C;
constexpr uint32_t PATH_TYPE = 12;
// ReadHeader refuses a payload with this sequence number even when its magic and type are right.
constexpr uint32_t PATH_SEQUENCE_FAST_SAVE = 0xFFFFFFFF;
// A stored child reference carries its node type in its range: below 0x40000000 it is an X node
// index, from there a Y node index, from 0x80000000 a sink node index. So 0x40000002 means Y node
// 2. NO_INDEX falls into the sink range, so Node has to test for it first.
constexpr uint32_t FIRST_Y_NODE_INDEX = 0x40000000;
constexpr uint32_t FIRST_SINK_NODE_INDEX = 0x80000000;
constexpr uint32_t NO_INDEX = 0xFFFFFFFF;
// Ten section headers, section 0's 32 bytes and the root byte.
constexpr uint64_t kMinMapBytes = 10 * 5 + 32 + 1;

// The order is that of the eight 32-bit counts stored in section 0: ReadMap loads n[k] from byte 4
// * k, so moving a name here changes which count it reads.
enum : uint32_t {
  SEED_COUNT, VERTEX_COUNT, TRAPEZOID_COUNT, X_NODE_COUNT, Y_NODE_COUNT, SINK_NODE_COUNT,
  PORTAL_COUNT, REF_COUNT, COUNTS
};
// Sizes of the stored records, not of the structs in memory. They are 64-bit so that a product
// with a 32-bit count is computed in 64 bits.
constexpr uint64_t kTrapezoidBytes = 44, kXNodeBytes = 16, kYNodeBytes = 12, kPortalBytes = 9;

struct Cursor {
  const uint8_t* at;
  const uint8_t* end;
};

// A section's header with the expected tag; *sectionEnd is where its
// declared length ends (inside the payload).
bool Section(Cursor* c, unsigned tag, const uint8_t** sectionEnd, uint32_t* length) {
  if (!MsChunkReadTag(MAP_STAGE_BLOAT, &c->at, c->end, tag, length)) return false;
  // Comparing the length with the bytes left, rather than adding it to the pointer first, keeps a
  // length near 4 GB from forming a pointer outside the payload.
  if (*length > size_t(c->end - c->at)) return false;
  *sectionEnd = c->at + *length;
  return true;
}

// A section holding count records of size bytes, at least that long.
bool Records(Cursor* c, unsigned tag, uint64_t count, uint64_t size, const uint8_t** data) {
  const uint8_t* sectionEnd;
  uint32_t length;
  // The product is 64-bit: 0xFFFFFFFF records of 44 bytes give about 189 billion and fail here
  // instead of wrapping to a small number.
  if (!Section(c, tag, &sectionEnd, &length) || count * size > length) return false;
  *data = c->at;
  // The cursor jumps to the declared end, so extra bytes after the last record are accepted and
  // ignored. The caller reads the records through *data.
  c->at = sectionEnd;
  return true;
}

bool Finite(float v) { return std::isfinite(v); }

// The pairing table: portals by (own map index << 16 | portal id).
struct PairEntry : THashKeyVal<uint32_t> {
  PathPortal* portal = nullptr;
  THashLink<PairEntry> link;
};
struct PairTable {
  TBlockPool<PairEntry> pool;
  THashTableDeclare<PairEntry, THashKeyVal<uint32_t>, &PairEntry::link> hash;
  // The hash links entries that live in the pool, so it has to let go of them before the pool
  // frees their memory.
  ~PairTable() {
    hash.Clear();
    pool.Destroy();
  }
};

// The state handed from step to step. The serial, the node id and the pairing table run on from
// one map index to the next, which makes the numbers unique over the whole path and lets portals
// find partners in other map indexes.
struct Import {
  PathState* path;
  Cursor c;
  const uint8_t* dataEnd;  // the payload's end (c.end is the section's)
  uint32_t serial = 0;  // the next trapezoid serial
  // Ids start at 1 while serials start at 0, so ReadMaps subtracts 1 to get the node count.
  uint32_t nodeId = 1;  // the next query node id
  PairTable pairs;
};

// Turns a stored reference into a pointer. NO_INDEX gives null and is valid; an index out of range
// gives null and clears *ok. *ok is not set back to true, so a caller can resolve many references
// and test once. The three node arrays must be carved before the call, but the target node need
// not be filled yet.
PathQueryNode* Node(const PathMap& map, uint32_t ref, bool* ok) {
  if (ref == NO_INDEX) return nullptr;
  if (ref < FIRST_Y_NODE_INDEX) {
    if (ref < map.xNodeCount) return &map.xNodes[ref];
  } else if (ref < FIRST_SINK_NODE_INDEX) {
    if (ref - FIRST_Y_NODE_INDEX < map.yNodeCount) return &map.yNodes[ref - FIRST_Y_NODE_INDEX];
  } else if (ref - FIRST_SINK_NODE_INDEX < map.sinkNodeCount) {
    return &map.sinkNodes[ref - FIRST_SINK_NODE_INDEX];
  }
  *ok = false;
  return nullptr;
}

// Works like Node for trapezoid indexes. A caller that can't accept a missing trapezoid must test
// for null itself, as NO_INDEX leaves *ok alone.
PathTrapezoid* Neighbour(const PathMap& map, uint32_t index, bool* ok) {
  if (index == NO_INDEX) return nullptr;
  if (index < map.trapezoidCount) return &map.trapezoids[index];
  *ok = false;
  return nullptr;
}

// Hands out the next array of the map index's single block and moves *at past it, rounded up to 8
// bytes so that the next array stays aligned: 12 bytes take 16. A count of zero gives null and
// moves nothing, which also covers a null *at.
template <class T>
T* Carve(uint8_t** at, uint64_t count) {
  T* p = reinterpret_cast<T*>(*at);
  *at += ((count * sizeof(T)) + 7) & ~uint64_t(7);
  return count ? p : nullptr;
}

// The rounding has to match Carve's, or the carved arrays would run past the block.
template <class T>
uint64_t Room(uint64_t count) {
  return ((count * sizeof(T)) + 7) & ~uint64_t(7);
}

// Reads one map index from the cursor: counts first, then one block for all arrays, then the
// sections in stored order. All arrays exist before any record is read, so records can point
// forward to entries not filled yet. On failure the map index stays half filled and PathLoad
// destroys the path.
bool ReadMap(Import* im, uint32_t mapIndex, uint64_t remaining) {
  PathStaticData& data = *im->path->staticData;
  PathMap& map = data.map[mapIndex];
  Cursor* c = &im->c;
  const uint8_t* p;
  if (!Records(c, 0, 1, 32, &p)) return false;
  uint32_t n[COUNTS];
  for (uint32_t k = 0; k < COUNTS; ++k) n[k] = LoadU32(p + 4 * k);
  // Every record takes at least its stored size in this map index's sections.
  const uint64_t stored = uint64_t(n[SEED_COUNT]) * 8 + uint64_t(n[VERTEX_COUNT]) * 8 +
                          n[TRAPEZOID_COUNT] * kTrapezoidBytes + n[X_NODE_COUNT] * kXNodeBytes +
                          n[Y_NODE_COUNT] * kYNodeBytes + uint64_t(n[SINK_NODE_COUNT]) * 4 +
                          uint64_t(n[REF_COUNT]) * 4 + n[PORTAL_COUNT] * kPortalBytes;
  // This rough bound comes before any allocation, which keeps the memory in proportion to the
  // payload. The exact test of each count follows in Records.
  if (stored > remaining) return false;
  // Node ids and serials stay 32-bit over the whole path.
  if (uint64_t(im->serial) + n[TRAPEZOID_COUNT] > 0xFFFFFFFFu ||
      uint64_t(im->nodeId) + n[X_NODE_COUNT] + n[Y_NODE_COUNT] + n[SINK_NODE_COUNT] > 0xFFFFFFFFu)
    return false;

  const uint64_t blockBytes = Room<Vec2>(n[SEED_COUNT]) + Room<PathTrapezoid>(n[TRAPEZOID_COUNT]) +
                              Room<PathQueryNode>(n[X_NODE_COUNT]) +
                              Room<PathQueryNode>(n[Y_NODE_COUNT]) +
                              Room<PathQueryNode>(n[SINK_NODE_COUNT]) +
                              Room<PathTrapezoid*>(n[REF_COUNT]) + Room<PathPortal>(n[PORTAL_COUNT]);
  uint8_t* at = nullptr;
  // With all counts zero the block stays null and so does every array pointer.
  if (blockBytes) {
    map.block = MemAlloc(size_t(blockBytes), 0, __FILE__, __LINE__);
    // No constructors run on the carved records, so fields that are not written below rely on
    // these zeros. The pairing in section 9, for one, reads portal.pair before anything has set
    // it.
    memset(map.block, 0, size_t(blockBytes));
    at = static_cast<uint8_t*>(map.block);
  }
  map.seedCount = n[SEED_COUNT];
  map.seeds = Carve<Vec2>(&at, map.seedCount);
  map.trapezoidCount = n[TRAPEZOID_COUNT];
  map.trapezoids = Carve<PathTrapezoid>(&at, map.trapezoidCount);
  map.xNodeCount = n[X_NODE_COUNT];
  map.xNodes = Carve<PathQueryNode>(&at, map.xNodeCount);
  map.yNodeCount = n[Y_NODE_COUNT];
  map.yNodes = Carve<PathQueryNode>(&at, map.yNodeCount);
  map.sinkNodeCount = n[SINK_NODE_COUNT];
  map.sinkNodes = Carve<PathQueryNode>(&at, map.sinkNodeCount);
  map.refCount = n[REF_COUNT];
  map.refs = Carve<PathTrapezoid*>(&at, map.refCount);
  map.portalCount = n[PORTAL_COUNT];
  map.portals = Carve<PathPortal>(&at, map.portalCount);

  // Section 11: its length declares 16 bytes a seed while 8 follow; that
  // length must fit before the payload's end, and the next section starts
  // after the seeds.
  const uint8_t* sectionEnd;
  uint32_t length;
  // The section header is read against the payload's end because its declared length may point
  // past section 8: 3 seeds declare 48 bytes, yet just 24 follow.
  Cursor whole = {c->at, im->dataEnd};
  // whole.at can lie beyond c->end when section 8 stops inside this header. That is tested before
  // the last subtraction, which would otherwise turn negative and become a huge unsigned number.
  if (!Section(&whole, 11, &sectionEnd, &length) || whole.at > c->end ||
      uint64_t(map.seedCount) * 8 > length || uint64_t(map.seedCount) * 8 > uint64_t(c->end - whole.at))
    return false;
  // The cursor continues right after the header and moves 8 bytes a seed; jumping to sectionEnd
  // would skip the sections that follow.
  c->at = whole.at;
  for (uint32_t i = 0; i < map.seedCount; ++i, c->at += 8) {
    map.seeds[i] = {MsLoadF32(c->at), MsLoadF32(c->at + 4)};
    if (!Finite(map.seeds[i].x) || !Finite(map.seeds[i].y)) return false;
  }

  // Section 1: the vertices, kept until the nodes are read.
  TArray<Vec2> vertices;
  if (!Records(c, 1, n[VERTEX_COUNT], 8, &p)) return false;
  // Records has already matched the count with the section, so this size is backed by bytes in the
  // payload. The nodes copy the coordinates they need, and the array goes away on return.
  vertices.SetCount(n[VERTEX_COUNT]);
  for (uint32_t i = 0; i < n[VERTEX_COUNT]; ++i, p += 8) {
    vertices[i] = {MsLoadF32(p), MsLoadF32(p + 4)};
    if (!Finite(vertices[i].x) || !Finite(vertices[i].y)) return false;
  }

  // Section 2: the trapezoids.
  if (!Records(c, 2, map.trapezoidCount, kTrapezoidBytes, &p)) return false;
  // Collects the result of all Neighbour and Node calls below; it is tested after the trapezoids,
  // the nodes and the refs, before the pointers are followed.
  bool ok = true;
  for (uint32_t i = 0; i < map.trapezoidCount; ++i, p += kTrapezoidBytes) {
    PathTrapezoid& t = map.trapezoids[i];
    t.serial = im->serial++;
    for (uint32_t k = 0; k < 2; ++k) {
      // Stored order is upper 0, upper 1, lower 0, lower 1, at bytes 0, 4, 8 and 12.
      t.upper[k] = Neighbour(map, LoadU32(p + 4 * k), &ok);
      t.lower[k] = Neighbour(map, LoadU32(p + 8 + 4 * k), &ok);
    }
    t.portalLeft = LoadU16(p + 16);
    t.portalRight = LoadU16(p + 18);
    // The portals are read later, in section 9, but their count is known, so the range can be
    // checked here.
    if ((t.portalLeft != PATH_NO_PORTAL && t.portalLeft >= map.portalCount) ||
        (t.portalRight != PATH_NO_PORTAL && t.portalRight >= map.portalCount))
      return false;
    t.yTop = MsLoadF32(p + 20);
    t.yBottom = MsLoadF32(p + 24);
    t.xTopLeft = MsLoadF32(p + 28);
    t.xTopRight = MsLoadF32(p + 32);
    t.xBottomLeft = MsLoadF32(p + 36);
    t.xBottomRight = MsLoadF32(p + 40);
    // This test has to come before the order tests below, since a NaN compares false and would
    // pass them.
    if (!Finite(t.yTop) || !Finite(t.yBottom) || !Finite(t.xTopLeft) || !Finite(t.xTopRight) ||
        !Finite(t.xBottomLeft) || !Finite(t.xBottomRight))
      return false;
    // Equal values pass, so a trapezoid may have a top or bottom edge of zero length.
    if (t.xTopRight < t.xTopLeft || t.xBottomRight < t.xBottomLeft || t.yTop < t.yBottom)
      return false;
  }
  if (!ok) return false;

  // Section 3: the root, the first node of its type.
  if (!Records(c, 3, 1, 1, &p)) return false;
  const uint8_t rootType = *p;
  const uint32_t typeCounts[3] = {map.xNodeCount, map.yNodeCount, map.sinkNodeCount};
  // Also keeps the type within the two three-element arrays it indexes below.
  if (rootType > SINK_NODE) return false;
  // A map index without trapezoids may name a type that has no nodes; its root stays null and
  // point location finds nothing there. With trapezoids, a missing root is an error.
  if (typeCounts[rootType]) {
    PathQueryNode* firsts[3] = {map.xNodes, map.yNodes, map.sinkNodes};
    map.root = firsts[rootType];
  } else if (map.trapezoidCount) {
    return false;
  }

  // Sections 4, 5 and 6: the nodes, numbered X, Y, then sink nodes.
  if (!Records(c, 4, map.xNodeCount, kXNodeBytes, &p)) return false;
  for (uint32_t i = 0; i < map.xNodeCount; ++i, p += kXNodeBytes) {
    PathQueryNode& node = map.xNodes[i];
    const uint32_t a = LoadU32(p), b = LoadU32(p + 4);
    if (a >= vertices.Count() || b >= vertices.Count()) return false;
    node.type = X_NODE;
    node.id = im->nodeId++;
    // Vertex a is the start of the segment and (dx, dy) leads to b: from (0, 0) to (0, 500) it
    // stores dx 0 and dy 500.
    node.x = vertices[a].x;
    node.y = vertices[a].y;
    node.dx = vertices[b].x - vertices[a].x;
    node.dy = vertices[b].y - vertices[a].y;
    node.child[0] = Node(map, LoadU32(p + 8), &ok);
    node.child[1] = Node(map, LoadU32(p + 12), &ok);
  }
  if (!Records(c, 5, map.yNodeCount, kYNodeBytes, &p)) return false;
  for (uint32_t i = 0; i < map.yNodeCount; ++i, p += kYNodeBytes) {
    PathQueryNode& node = map.yNodes[i];
    const uint32_t v = LoadU32(p);
    if (v >= vertices.Count()) return false;
    node.type = Y_NODE;
    node.id = im->nodeId++;
    node.x = vertices[v].x;
    node.y = vertices[v].y;
    node.child[0] = Node(map, LoadU32(p + 4), &ok);
    node.child[1] = Node(map, LoadU32(p + 8), &ok);
  }
  if (!Records(c, 6, map.sinkNodeCount, 4, &p)) return false;
  for (uint32_t i = 0; i < map.sinkNodeCount; ++i, p += 4) {
    PathQueryNode& node = map.sinkNodes[i];
    node.type = SINK_NODE;
    node.id = im->nodeId++;
    node.trapezoid = Neighbour(map, LoadU32(p), &ok);
    // FindBufferTrapezoid follows a sink's trapezoid without a null test, so NO_INDEX is refused
    // here.
    if (!node.trapezoid) ok = false;
  }
  if (!ok) return false;

  // Section 10: the trapezoid refs.
  if (!Records(c, 10, map.refCount, 4, &p)) return false;
  for (uint32_t i = 0; i < map.refCount; ++i, p += 4) {
    map.refs[i] = Neighbour(map, LoadU32(p), &ok);
    // The portals compare the heights of their refs below, so a null ref can't be kept.
    if (!map.refs[i]) ok = false;
  }
  if (!ok) return false;

  // Section 9: the portals, paired across map indexes by portal id.
  if (!Records(c, 9, map.portalCount, kPortalBytes, &p)) return false;
  for (uint32_t i = 0; i < map.portalCount; ++i, p += kPortalBytes) {
    PathPortal& portal = map.portals[i];
    const uint32_t refCount = LoadU16(p), firstRef = LoadU16(p + 2);
    portal.map = uint16_t(mapIndex);
    portal.targetMap = LoadU16(p + 4);
    portal.id = LoadU16(p + 6);
    portal.flags = p[8];
    // Both values are 16-bit but added as 32-bit, so the sum can't wrap. The test comes before
    // refs + firstRef is formed.
    if (firstRef + refCount > map.refCount || portal.targetMap >= data.map.Count()) return false;
    portal.refCount = refCount;
    portal.refs = map.refs + firstRef;
    // Stays true for none or one ref and turns false at the first ref whose top or bottom lies
    // above the one before. Tops of 300, 200, 200 still descend.
    portal.refsDescend = true;
    for (uint32_t k = 1; k < refCount && portal.refsDescend; ++k)
      portal.refsDescend = portal.refs[k]->yTop <= portal.refs[k - 1]->yTop &&
                           portal.refs[k]->yBottom <= portal.refs[k - 1]->yBottom;
    // The partner is filed under its own map index, which is this portal's target, with the same
    // id. Portal 7 of map index 0 with target 1 looks for 0x00010007 and misses, as map index 1 is
    // not read yet. Portal 7 of map index 1 with target 0 then looks for 0x00000007, finds the
    // first, and both pointers are set.
    const uint32_t partnerKey = uint32_t(portal.targetMap) << 16 | portal.id;
    if (PairEntry* partner = im->pairs.hash.Find(THashKeyVal<uint32_t>(partnerKey))) {
      // A partner can be taken once; a second portal claiming it fails the import and pairs stay
      // one to one.
      if (partner->portal->pair) return false;
      partner->portal->pair = &portal;
      portal.pair = partner->portal;
    }
    // Filed after the search, so a portal whose target is its own map index does not find itself.
    PairEntry* entry = im->pairs.pool.New();
    entry->m_value = mapIndex << 16 | portal.id;
    entry->portal = &portal;
    im->pairs.hash.Add(entry);
  }
  return true;
}

bool ReadHeader(Import* im) {
  Cursor* c = &im->c;
  // The header is plain bytes without a section tag, so its length is checked by hand before the
  // loads.
  if (c->end - c->at < 12) return false;
  const uint32_t magic = LoadU32(c->at), type = LoadU32(c->at + 4), sequence = LoadU32(c->at + 8);
  c->at += 12;
  return sequence != PATH_SEQUENCE_FAST_SAVE && magic == PATH_MAGIC && type == PATH_TYPE;
}

// The skip call takes no expected tag, so the section's number is not compared here.
bool SkipSeeds(Import* im) { return MsChunkSkipTag(MAP_STAGE_BLOAT, &im->c.at, im->c.end); }

bool ReadMaps(Import* im) {
  const uint8_t* sectionEnd;
  uint32_t length;
  if (!Section(&im->c, 8, &sectionEnd, &length) || length < 4) return false;
  const uint32_t count = LoadU32(im->c.at);
  im->c.at += 4;
  // Each map index needs at least 83 bytes, which bounds the count before the array is sized: a
  // section of 170 bytes has 166 left after the count and admits 2.
  if (uint64_t(count) * kMinMapBytes > length - 4) return false;
  PathStaticData& data = *im->path->staticData;
  // The array gets its full size before the first ReadMap, because a portal may target a later map
  // index and is checked against this count.
  data.map.SetCount(count);
  // ReadMap leaves block and root alone when there is nothing to put there, so they have to start
  // out reset.
  for (PathMap& map : data.map) map = PathMap();
  const Cursor whole = im->c;
  // Narrows reading to section 8 while the map indexes are read. The payload's end is put back
  // afterwards, and the cursor moves to the section's end even if bytes are left over.
  im->c.end = sectionEnd;
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadMap(im, i, uint64_t(sectionEnd - im->c.at))) return false;
  im->c = {sectionEnd, whole.end};
  data.trapezoidCount = im->serial;
  data.queryNodeCount = im->nodeId - 1;
  data.bySerial.SetCount(data.trapezoidCount);
  for (PathMap& map : data.map)
    for (uint32_t i = 0; i < map.trapezoidCount; ++i)
      data.bySerial[map.trapezoids[i].serial] = &map.trapezoids[i];
  return true;
}

bool ReadProps(Import* im) {
  PathStaticData& data = *im->path->staticData;
  const uint8_t* sectionEnd;
  uint32_t length;
  if (!Section(&im->c, 12, &sectionEnd, &length) || length < 2) return false;
  const uint32_t count = LoadU16(im->c.at);
  if (2 + uint64_t(count) * 2 > length || count > data.map.Count()) return false;
  const uint8_t* ids = im->c.at + 2;
  // Sized by map index, not by the stored count, so map indexes beyond the count keep {-1, -1}. So
  // does entry 0, which the loop skips.
  data.props.SetCount(data.map.Count());
  for (PathPropLayer& p : data.props) p = {-1, -1};
  // The hash links these keys in place, so the array must not be replaced while propHash is in
  // use.
  data.propKeys.reset(new PathPropKey[count ? count : 1]);
  for (uint32_t i = 1; i < count; ++i) {
    const int32_t prop = LoadU16(ids + 2 * i);
    // Neighbouring map indexes with the same prop get rising layers: ids 0, 42, 42, 17 give map
    // index 1 prop 42 layer 0, map index 2 prop 42 layer 1 and map index 3 prop 17 layer 0.
    const int32_t layer = (i == 1 || prop != data.props[i - 1].prop) ? 0 : data.props[i - 1].layer + 1;
    data.props[i] = {prop, layer};
    PathPropKey* key = &data.propKeys[i];
    // Prop in the high half, layer in the low half: prop 42 layer 1 is 0x002A0001.
    key->m_value = uint32_t(prop) << 16 | uint32_t(layer);
    key->mapIndex = i;
    data.propHash.Add(key);
  }
  im->c.at = sectionEnd;
  return true;
}

bool ReadObstacles(Import* im) {
  const uint8_t* sectionEnd;
  uint32_t length;
  if (!Section(&im->c, 13, &sectionEnd, &length)) return false;
  if (!PathObstacleRead(im->c.at, length, &im->path->staticData->obstacles)) return false;
  im->c.at = sectionEnd;
  return true;
}

bool ReadChecksum(Import* im) {
  const uint8_t* sectionEnd;
  uint32_t length;
  if (!Section(&im->c, 14, &sectionEnd, &length) || length < 5) return false;
  // Byte 4 is the flag, with any nonzero value stored as 1; the four bytes before it are passed
  // over.
  im->path->staticData->outOfSync = im->c.at[4] ? 1 : 0;
  im->c.at = sectionEnd;
  return true;
}

bool ReadEnd(Import* im) {
  const uint8_t* sectionEnd;
  uint32_t length;
  // Just the header and a length that fits are required. Bytes after this section are not looked
  // at.
  return Section(&im->c, 255, &sectionEnd, &length);
}

struct Step {
  bool (*read)(Import*);
  float cost;
};
// The order is that of the sections in the payload, as the steps share one cursor. ReadProps also
// needs the map count set by ReadMaps. The costs add up to 1.
constexpr Step kSteps[] = {{ReadHeader, 0.0f},   {SkipSeeds, 0.0f},    {ReadMaps, 0.9f},
                           {ReadProps, 0.1f},    {ReadObstacles, 0.0f}, {ReadChecksum, 0.0f},
                           {ReadEnd, 0.0f}};

}  // namespace

PathState* PathLoad(const uint32_t guid[4], unsigned bytes, const void* data, MsProgress* progress) {
  ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
  PathState* path = PathCreate(guid, 0, nullptr);
  Import im;
  im.path = path;
  const uint8_t* begin = static_cast<const uint8_t*>(data);
  im.c = {begin, begin + bytes};
  im.dataEnd = begin + bytes;
  // A null pointer with zero bytes satisfies the assertion above but still gives no path.
  bool ok = begin != nullptr;
  for (const Step& step : kSteps) {
    if (!ok) break;
    if (progress) MsProgressPush(progress, step.cost);
    ok = step.read(&im);
    // Popped after a failed step as well, so that each push has its pop.
    if (progress) MsProgressPop(progress);
  }
  if (!ok) {
    // The pairing table still holds portal pointers at this point, but its destructor clears links
    // and entries without following them.
    PathDestroy(path);
    return nullptr;
  }
  // Runs after all steps have succeeded, since PathCreate was called before any map index or
  // trapezoid was known.
  PathStateSizeTables(path);
  return path;
}
