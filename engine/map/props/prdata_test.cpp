// The props chunk as byte tables (expansion and import), and the collision
// outlines the expansion builds from model files written with chunks 4004,
// 4007 and 4012.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "engine/map/mapapi.h"
#include "engine/map/props/prdata.h"
#include "engine/map/props/props.h"
#include "engine/map/services/msprogress.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"

namespace {

using StrippedProp = MapTestStrippedProp;
using StrippedChunk = MapTestStrippedProps;

// A file name list: the names, each terminated, then an empty string.
std::u16string NameList(const std::vector<std::u16string>& names) {
  // Each name keeps its terminator and one more follows, so an empty list is a single terminator
  // and name indices count from 0.
  std::u16string list;
  for (const std::u16string& n : names) list += n + u'\0';
  return list + u'\0';
}

MapParams Params() {
  MapParams params;
  MapParamsInit(&params, MapDims{MAP_DEFAULT_DIMS, MAP_DEFAULT_DIMS});
  return params;
}

bool Bloat(const MapBytes& stripped, const std::u16string& names, TArray<uint8_t>* out) {
  MsProgress progress;
  MsProgressInit(&progress, nullptr, nullptr);
  return PropsBloat(Params(), unsigned(stripped.size()), stripped.data(), names.c_str(), &progress,
                    out);
}

MapBytes Bytes(const TArray<uint8_t>& a) { return MapBytes(a.begin(), a.end()); }

// A keep of 0 makes the import drop the collision sections; the outline tests pass 1.
Props* Import(const MapBytes& bloated, const std::u16string& names, uint32_t keep = 0) {
  return PropsImport(Params(), unsigned(bloated.size()), bloated.data(), names.c_str(), keep);
}

// Copied bytewise, because the floats lie at unaligned offsets, such as 14 for the first record's
// x.
float F32At(const MapBytes& b, size_t at) {
  float v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// Where the first Bloated record starts: header 5, tag header 5, count 2.
constexpr size_t kFirstRecord = 12;

TEST(PropsChunk, EmptyChunkBloatsToItsSections) {
  StrippedChunk chunk;
  chunk.keys = {{7, 0}};  // copied as it stands, even naming no prop
  TArray<uint8_t> out;
  ASSERT_TRUE(Bloat(chunk.Build(), NameList({}), &out));
  MapTestWriter want;
  want.U32(PROPS_SIGNATURE).U8(17);
  // Tag 0 holds a 2-byte prop count of zero, tags 1 to 3 a 4-byte count of zero. Tag 4 takes 6
  // bytes, the count 1 and the pair (7, 0). Tag 6 is absent, as the chunk has no textures.
  want.U8(0).U32(2).U16(0);
  for (uint32_t tag : {1u, 2u, 3u}) want.U8(tag).U32(4).U32(0);
  want.U8(4).U32(6).U16(1).U16(7).U16(0);
  want.U8(255).U32(0);
  EXPECT_EQ(Bytes(out), want.Get());
}

TEST(PropsChunk, ScaleBytesAndAngles) {
  // The three values lie on one line, (1 + b * 255 / 256) / 128: byte 0 gives 1/128, byte 128
  // gives 257/256 and byte 255 stays just below 2. Even byte 0 does not give a scale of 0, which
  // the import refuses. Each value fits a float exactly, so equality is tested.
  EXPECT_EQ(IProps::PropScaleFromByte(0), 0.0078125f);
  EXPECT_EQ(IProps::PropScaleFromByte(128), 1.00390625f);
  EXPECT_EQ(IProps::PropScaleFromByte(255), 1.992218017578125f);
  struct Case {
    // The bytes count 256ths of a full turn, so 64 is a quarter. With no turn, forward is +y and
    // up is -z; a quarter in a tips forward to -z, a quarter in c turns it to +x and leaves up
    // alone.
    uint8_t a, b, c;
    Vec3 forward, up;
  } cases[] = {
      {0, 0, 0, {0, 1, 0}, {0, 0, -1}},
      {64, 0, 0, {0, 0, -1}, {0, -1, 0}},
      {0, 0, 64, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    Vec3 forward, up;
    IProps::PropAnglesToAxes(IProps::PropAngleFromByte(c.a), IProps::PropAngleFromByte(c.b),
                             IProps::PropAngleFromByte(c.c), &forward, &up);
    EXPECT_NEAR(forward.x, c.forward.x, 1e-6) << int(c.a) << " " << int(c.c);
    EXPECT_NEAR(forward.y, c.forward.y, 1e-6);
    EXPECT_NEAR(forward.z, c.forward.z, 1e-6);
    EXPECT_NEAR(up.x, c.up.x, 1e-6);
    EXPECT_NEAR(up.y, c.up.y, 1e-6);
    EXPECT_NEAR(up.z, c.up.z, 1e-6);
  }
  // The constant is two pi as a float; dividing by 256 changes just the exponent, so the result
  // can be compared exactly.
  EXPECT_EQ(IProps::PropAngleFromByte(1), 6.2831854820251465f / 256.0f);
}

TEST(PropsChunk, RecordBloatsToVectorsScaleAndAbsoluteOutline) {
  StrippedChunk chunk;
  chunk.version = PROPS_VERSION_ALT;  // 18 is read alike and written as 17
  StrippedProp prop;
  prop.x = 100.5f;
  prop.y = 200.25f;
  prop.z = -3;
  prop.scale = 255;
  prop.flags = 0x21;
  prop.outline = {{-1, 2}, {4, -8}};
  chunk.props = {prop};
  TArray<uint8_t> out;
  ASSERT_TRUE(Bloat(chunk.Build(), NameList({u"no/such/model.mdl"}), &out));
  const MapBytes b = Bytes(out);
  EXPECT_EQ(b[4], 17);
  const size_t r = kFirstRecord;
  EXPECT_EQ(F32At(b, r + 2), 100.5f);
  EXPECT_EQ(F32At(b, r + 10), -3.0f);
  EXPECT_EQ(F32At(b, r + 14 + 8), -1.0f);  // up.z
  EXPECT_EQ(F32At(b, r + 26 + 4), 1.0f);   // forward.y
  EXPECT_EQ(F32At(b, r + 38), 1.992218017578125f);
  EXPECT_EQ(F32At(b, r + 42), 0.0f);  // no model: no collision radius
  EXPECT_EQ(b[r + 46], 0x21);
  EXPECT_EQ(b[r + 47], 2);
  // The offsets are added unscaled, although the scale is nearly 2: 100.5 - 1 = 99.5, 200.25 + 2 =
  // 202.25, 100.5 + 4 = 104.5, 200.25 - 8 = 192.25.
  EXPECT_EQ(F32At(b, r + 48), 99.5f);
  EXPECT_EQ(F32At(b, r + 52), 202.25f);
  EXPECT_EQ(F32At(b, r + 56), 104.5f);
  EXPECT_EQ(F32At(b, r + 60), 192.25f);

  // The import reads it back.
  Props* props = Import(b, NameList({u"no/such/model.mdl"}));
  ASSERT_NE(props, nullptr);
  ASSERT_EQ(PropsGetCount(props), 1u);
  const IProps::Prop* p = props->propArray[0];
  EXPECT_EQ(p->scale, 1.992218017578125f);
  EXPECT_EQ(p->flags, 0x21u);
  ASSERT_EQ(p->outlineCount, 2u);
  EXPECT_EQ(props->outlinePool[p->outlineFirst].x, 99.5f);
  EXPECT_EQ(p->textureName, nullptr);  // no tag 6
  PropsDestroy(props);
}

// The props differ in name, angles, scale and outline so that more than default values are
// written; a byte left unset or an order that depends on addresses could show up as a difference
// between the two runs.
TEST(PropsChunk, SamePayloadBloatsToIdenticalBytes) {
  StrippedChunk chunk;
  for (int i = 0; i < 5; ++i) {
    StrippedProp prop;
    prop.name = uint16_t(i % 2);
    prop.x = 10.0f * float(i);
    prop.a = uint8_t(i * 40);
    prop.b = uint8_t(i * 7);
    prop.c = uint8_t(255 - i);
    prop.scale = uint8_t(i * 50);
    prop.outline = {{int16_t(i), int16_t(-i)}};
    chunk.props.push_back(prop);
  }
  chunk.keys = {{1, 0}, {2, 4}};
  chunk.textures = true;
  chunk.texturePairs = {{3, 1}};
  const std::u16string names = NameList({u"a.mdl", u"b.mdl"});
  TArray<uint8_t> first, second;
  ASSERT_TRUE(Bloat(chunk.Build(), names, &first));
  ASSERT_TRUE(Bloat(chunk.Build(), names, &second));
  EXPECT_EQ(Bytes(first), Bytes(second));
}

TEST(PropsChunk, KeysAndTextureNames) {
  StrippedChunk chunk;
  chunk.props.resize(3);
  // This prop has a key as well, 501, but its flag keeps the import from adding PROP_FLAG_KEYED.
  chunk.props[2].flags = PROP_FLAG_KEY_NO_SWITCH;
  chunk.keys = {{500, 0}, {501, 2}};
  chunk.textures = true;
  chunk.texturePairs = {{0, 1}, {1, 9}};  // name 9 lies beyond the list
  const std::u16string names = NameList({u"m.mdl", u"Tex.dds"});
  TArray<uint8_t> out;
  ASSERT_TRUE(Bloat(chunk.Build(), names, &out));
  Props* props = Import(Bytes(out), names);
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(PropsFindByKey(props, 500), 0);
  EXPECT_EQ(PropsFindByKey(props, 501), 2);
  EXPECT_EQ(PropsFindByKey(props, 502), -1);
  EXPECT_EQ(props->propArray[0]->flags, uint32_t(PROP_FLAG_KEYED));
  EXPECT_EQ(props->propArray[1]->flags, 0u);
  EXPECT_EQ(props->propArray[2]->flags, uint32_t(PROP_FLAG_KEY_NO_SWITCH));  // no 0x10
  ASSERT_NE(props->propArray[0]->textureName, nullptr);
  EXPECT_EQ(std::u16string(props->propArray[0]->textureName), u"Tex.dds");
  // A pair naming a texture beyond the list is passed over and the import goes on, whereas a pair
  // naming a missing prop refuses the chunk.
  EXPECT_EQ(props->propArray[1]->textureName, nullptr);
  TArray<PropsPlacement> placements;
  PropsGetPlacements(props, &placements);
  ASSERT_EQ(placements.Count(), 3u);
  EXPECT_EQ(placements[0].key, 500);
  EXPECT_EQ(placements[1].key, -1);
  EXPECT_EQ(std::u16string(placements[1].name), u"m.mdl");
  EXPECT_EQ(placements[2].index, 2u);
  PropsDestroy(props);
}

// A Bloated payload written by hand, for the import's refusals.
struct BloatedChunk {
  // The defaults make a payload the import accepts, so a test spoils one field and knows the cause
  // of the refusal.
  uint32_t count = 1;
  float scale = 1, radius = 0;
  uint16_t name = 0;
  std::vector<std::pair<uint16_t, uint16_t>> keys;
  bool textures = false;
  std::vector<std::pair<uint16_t, uint16_t>> texturePairs;
  bool tag3 = true;
  uint32_t pointCount = 0;

  MapBytes Build() const {
    MapTestWriter w;
    w.U32(PROPS_SIGNATURE).U8(17);
    // The length covers the 2-byte count and 48 bytes a prop: 50 for one.
    w.U8(0).U32(2 + 48 * count).U16(count);
    for (uint32_t i = 0; i < count; ++i) {
      w.U16(name).F32(float(i)).F32(0).F32(0);
      w.F32(0).F32(0).F32(-1).F32(0).F32(1).F32(0);
      w.F32(scale).F32(radius).U8(0).U8(0);
    }
    // A point takes 24 bytes: three floats, two 32-bit and two 16-bit numbers. The values 1 to 7
    // differ so that swapped fields would be noticed.
    w.U8(1).U32(4 + 24 * pointCount).U32(pointCount);
    for (uint32_t i = 0; i < pointCount; ++i)
      w.F32(1).F32(2).F32(3).U32(4).U32(5).U16(6).U16(7);
    w.U8(2).U32(4).U32(0);
    if (tag3) w.U8(3).U32(4).U32(0);
    w.U8(4).U32(2 + 4 * uint32_t(keys.size())).U16(uint32_t(keys.size()));
    for (auto [k, i] : keys) w.U16(k).U16(i);
    if (textures) {
      // The 3 is one byte ahead of the pairs plus their 2-byte count.
      w.U8(6).U32(3 + 4 * uint32_t(texturePairs.size())).U8(0);
      w.U16(uint32_t(texturePairs.size()));
      for (auto [i, n] : texturePairs) w.U16(i).U16(n);
    }
    w.U8(255).U32(0);
    return w.Get();
  }
};

TEST(PropsChunk, ImportRefusesWhatThePropsWouldAssertOn) {
  const std::u16string names = NameList({u"m.mdl"});
  BloatedChunk good;
  // The unspoiled chunk must load, or the refusals below would prove nothing.
  Props* props = Import(good.Build(), names);
  ASSERT_NE(props, nullptr);
  PropsDestroy(props);

  struct Case {
    const char* what;
    BloatedChunk chunk;
  };
  std::vector<Case> cases;
  {
    BloatedChunk c;
    c.keys = {{1, 1}};  // prop 1 of 1
    cases.push_back({"key index", c});
  }
  {
    BloatedChunk c;
    c.textures = true;
    c.texturePairs = {{5, 0}};
    cases.push_back({"texture pair index", c});
  }
  // Zero, negative, too large and non-finite scales; NAN fails each ordered comparison, so a check
  // that asks just for scale <= 0 would let it through.
  for (float scale : {0.0f, -1.0f, 10000.0f, NAN, INFINITY}) {
    BloatedChunk c;
    c.scale = scale;
    cases.push_back({"scale", c});
  }
  {
    BloatedChunk c;
    c.name = 1;
    cases.push_back({"name index", c});
  }
  {
    BloatedChunk c;
    c.tag3 = false;  // keep-collision 0 still needs tags 1-3
    cases.push_back({"tag 3 missing", c});
  }
  for (const Case& c : cases) {
    // A new capture for each case, so a message from an earlier one cannot satisfy the check.
    TestLogCapture log;
    EXPECT_EQ(Import(c.chunk.Build(), names), nullptr) << c.what;
    EXPECT_TRUE(log.Contains(u"Props: corrupt props chunk")) << c.what;
  }
  // A chunk of only its dependency sub-chunk: no payload at all.
  EXPECT_EQ(PropsImport(Params(), 0, nullptr, names.c_str(), 0), nullptr);
  TArray<uint8_t> out;
  EXPECT_FALSE(PropsBloat(Params(), 0, nullptr, names.c_str(), nullptr, &out));
}

TEST(PropsChunk, CollisionSectionsAreKeptOnlyWhenAsked) {
  BloatedChunk chunk;
  chunk.pointCount = 2;
  const std::u16string names = NameList({u"m.mdl"});
  Props* dropped = Import(chunk.Build(), names, 0);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->collisionPoints.Count(), 0u);
  PropsDestroy(dropped);
  Props* kept = Import(chunk.Build(), names, 1);
  ASSERT_NE(kept, nullptr);
  TArray<MapCollisionPoint> points;
  TArray<Vec2> portals;
  PropsGetCollisionPoints(kept, &points, &portals);
  ASSERT_EQ(points.Count(), 2u);
  EXPECT_EQ(points[1].z, 3.0f);
  EXPECT_EQ(points[1].outlineId, 4u);
  EXPECT_EQ(points[1].flags, 5u);
  EXPECT_EQ(points[1].portalId, 6u);
  EXPECT_EQ(points[1].secondOutlineId, 7u);
  PropsDestroy(kept);
}

TEST(PropsChunk, ShortAndOversizedCountsFail) {
  // This is 99 bytes: 5 of header, 55 for the prop section, 27 for tags 1 to 3, 7 for tag 4 and 5
  // for the end tag. Cuts of 0 to 98 bytes are tried, the last ones taking away part of the end
  // tag alone.
  const MapBytes good = BloatedChunk().Build();
  const std::u16string names = NameList({u"m.mdl"});
  // Every cut short of the whole payload fails.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    const MapBytes shorter(good.begin(), good.begin() + ptrdiff_t(cut));
    // A length of 0 has its own test above and counts as refused without a call.
    Props* props = cut ? Import(shorter, names) : nullptr;
    EXPECT_EQ(props, nullptr) << cut;
  }
  // A prop count far beyond the bytes.
  MapBytes huge = good;
  // Bytes 10 and 11 are the prop count, after the 5-byte header and the 5-byte tag header. 65535
  // props would need 3145680 bytes where the section holds 48.
  huge[10] = 0xFF;
  huge[11] = 0xFF;
  EXPECT_EQ(Import(huge, names), nullptr);
}

// ------------------------------------------------------------------ collision

// A 16-byte model outline record: outline id, flags, portal id, second id, x, y, z.
std::array<uint8_t, 16> Shape(uint8_t id, uint8_t flags, float x, float y, float z = 0,
                              uint8_t portal = 0, uint8_t second = 0) {
  std::array<uint8_t, 16> r{id, flags, portal, second};
  memcpy(r.data() + 4, &x, 4);
  memcpy(r.data() + 8, &y, 4);
  memcpy(r.data() + 12, &z, 4);
  return r;
}

std::array<uint8_t, 16> Cylinder(uint32_t key, float radius) {
  std::array<uint8_t, 16> r{};
  memcpy(r.data(), &key, 4);
  memcpy(r.data() + 4, &radius, 4);
  return r;
}

class PropsCollision : public ::testing::Test {
 protected:
  // The default cylinder, key 0 and radius 10, suits tests that do not look at the radius.
  std::u16string WriteModel(const std::string& name,
                            const std::vector<std::array<uint8_t, 16>>& shapes,
                            const std::vector<std::array<uint8_t, 16>>& cylinders = {
                                Cylinder(0, 10)}) {
    const MdlBytes riff = MdlTestBuildRiff(
        MDL_RIFF_TYPE, {{MDL_CHUNK_SHAPES, MdlTestBuildShapes(shapes)},
                        {MDL_CHUNK_CYLINDERS, MdlTestBuildCylinders(cylinders)},
                        {MDL_CHUNK_CLASS_FLAGS, MdlTestBuildClassFlags(0, 0)}});
    const std::string path = ::testing::TempDir() + "props_collision_" + name + ".mdl";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // expansion opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(riff.data()), std::streamsize(riff.size()));
    return std::u16string(path.begin(), path.end());
  }

  // Bloats the chunk and imports the result keeping its collision data.
  bool Build(const StrippedChunk& chunk, const std::vector<std::u16string>& names) {
    const std::u16string list = NameList(names);
    m_bloated.Clear();
    if (!Bloat(chunk.Build(), list, &m_bloated)) return false;
    Props* props = Import(Bytes(m_bloated), list, 1);
    if (!props) return false;
    // The getter appends, so a second Build in one test needs the arrays emptied.
    m_points.Clear();
    m_portals.Clear();
    PropsGetCollisionPoints(props, &m_points, &m_portals);
    uint32_t count = 0;
    const uint16_t* owners = PropsGetOutlineOwners(props, &count);
    // Copied while the props exist, as the pointer leads into them.
    m_owners.assign(owners, owners + count);
    PropsDestroy(props);
    return true;
  }
  // Keeps the order of the points, so a test can compare the walk around an outline.
  std::vector<std::pair<float, float>> Corners(uint32_t outlineId) const {
    std::vector<std::pair<float, float>> out;
    for (const MapCollisionPoint& p : m_points)
      if (p.outlineId == outlineId) out.push_back({p.x, p.y});
    return out;
  }

  TArray<uint8_t> m_bloated;
  TArray<MapCollisionPoint> m_points;
  TArray<Vec2> m_portals;
  std::vector<uint16_t> m_owners;
};

StrippedChunk OneProp(float x = 1000, float y = 2000, uint8_t flags = 0, uint8_t c = 0) {
  StrippedChunk chunk;
  StrippedProp prop;
  prop.x = x;
  prop.y = y;
  prop.c = c;
  prop.scale = 128;  // 1.00390625: 256 model units are 257
  prop.flags = flags;
  chunk.props = {prop};
  return chunk;
}

TEST_F(PropsCollision, StraightRunsCollapseAndCornersStay) {
  using Points = std::vector<std::pair<float, float>>;
  // A run's first point is kept, and so is the point that ends it. In the 2.01 case (512, 2.01) is
  // a corner and starts the next run; the line from it to (1536, 0) passes about 1.005 from (1024,
  // 0), so that point drops. A point whose flags differ from the run's ends it, and after a kept
  // corner or an outline end the next point starts a new run.
  struct Case {
    const char* what;
    std::vector<std::array<uint8_t, 16>> shapes;
    Points want;  // model units before scaling and placing, at P = (0, 0)
  } cases[] = {
      {"five collinear points",
       {Shape(1, 0, 0, 0), Shape(1, 0, 256, 0), Shape(1, 0, 512, 0), Shape(1, 0, 768, 0),
        Shape(1, 2, 1024, 0)},
       {{0, 0}, {1024, 0}}},
      // The distance is scaled by the table root, which lies up to 0.4 % below
      // the exact one: 2.0 off measures 1.992 here, 2.01 off 2.002.
      {"a point 2.01 off the line",
       {Shape(1, 0, 0, 0), Shape(1, 0, 512, 2.01f), Shape(1, 0, 1024, 0), Shape(1, 2, 1536, 0)},
       {{0, 0}, {512, 2}, {1536, 0}}},
      {"a point 1.9 off the line",
       {Shape(1, 0, 0, 0), Shape(1, 0, 512, 1.9f), Shape(1, 0, 1024, 0), Shape(1, 2, 1536, 0)},
       {{0, 0}, {1536, 0}}},
      {"a kept corner and the point after it",
       {Shape(1, 0, 0, 0), Shape(1, 1, 256, 0), Shape(1, 0, 512, 0), Shape(1, 0, 768, 0),
        Shape(1, 2, 1024, 0)},
       {{0, 0}, {256, 0}, {512, 0}, {1024, 0}}},
      {"an outline end mid-run",
       {Shape(1, 0, 0, 0), Shape(1, 2, 256, 0), Shape(1, 0, 512, 0), Shape(1, 2, 768, 0)},
       {{0, 0}, {256, 0}, {512, 0}, {768, 0}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string model = WriteModel("run" + std::to_string(n++), c.shapes);
    ASSERT_TRUE(Build(OneProp(0, 0), {model})) << c.what;
    Points want;
    // Multiples of 256 scale to whole numbers, 512 to 514 and 1536 to 1542; the 2 becomes 2.0078
    // and rounds back to 2, as 2.01 does.
    for (auto [x, y] : c.want)
      want.push_back({std::nearbyint(x * 1.00390625f), std::nearbyint(y * 1.00390625f)});
    EXPECT_EQ(Corners(1), want) << c.what;
  }
}

TEST_F(PropsCollision, RecordBytesAreIdFlagsPortalSecond) {
  // Byte 0 outline 3, byte 1 flags 0x02: the end of outline 3. The same point
  // repeated after that end stays.
  const std::u16string model =
      WriteModel("bytes", {Shape(3, 0x01, 0, 0), Shape(3, 0x02, 256, 0), Shape(3, 0x02, 256, 0),
                           Shape(0, 0x00, 0, 256, 5, 2, 3), Shape(0, 0x02, 256, 256)});
  ASSERT_TRUE(Build(OneProp(0, 0), {model}));
  std::vector<MapCollisionPoint> three;
  for (const MapCollisionPoint& p : m_points)
    if (p.outlineId == 3) three.push_back(p);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[1].flags, 0x02u);
  EXPECT_EQ(three[1].x, 257.0f);
  EXPECT_EQ(three[2].x, 257.0f);
  // The zero-id point with portal 2 gains flag 0x04, its portal and second
  // outline id, and with the zero-id point after it makes one portal.
  const MapCollisionPoint* portal = nullptr;
  for (const MapCollisionPoint& p : m_points)
    if (p.flags & 0x04) portal = &p;
  ASSERT_NE(portal, nullptr);
  EXPECT_EQ(portal->outlineId, 0u);
  EXPECT_EQ(portal->portalId, 2u);
  EXPECT_EQ(portal->secondOutlineId, 3u);
  // Height is scaled but not rounded, unlike x and y.
  EXPECT_EQ(portal->z, 5.0f * 1.00390625f);
  ASSERT_EQ(m_portals.Count(), 2u);
  EXPECT_EQ(m_portals[0].y, 257.0f);
  EXPECT_EQ(m_portals[1].x, 257.0f);
  // The highest id used, 3, reserves ids 1 to 3 even though 1 and 2 have no points; with the
  // filler entry 0 that makes four, and the owner is prop 0.
  EXPECT_EQ(m_owners, (std::vector<uint16_t>{0, 0, 0, 0}));
}

TEST_F(PropsCollision, QuarterTurnMapsAxes) {
  const std::u16string model =
      WriteModel("turn", {Shape(1, 1, 256, 0), Shape(1, 2, 0, 256)});
  // Angle c = 64: forward (1, 0).
  ASSERT_TRUE(Build(OneProp(1000, 2000, 0, 64), {model}));
  // With fx = 1 and fy = 0 a model point (px, py) lands at (x + u * py, y - u * px): (256, 0) goes
  // to (1000, 2000 - 257) and (0, 256) to (1000 + 257, 2000).
  EXPECT_EQ(Corners(1), (std::vector<std::pair<float, float>>{{1000, 1743}, {1257, 2000}}));
}

TEST_F(PropsCollision, PropsGetDisjointOutlinesAndOwners) {
  const std::u16string model =
      WriteModel("two", {Shape(1, 1, 0, 0), Shape(1, 2, 256, 0), Shape(2, 1, 0, 256),
                         Shape(2, 2, 256, 256)});
  StrippedChunk chunk = OneProp(0, 0);
  // Prop 0 takes ids 1 and 2, prop 1 gets 2 added and takes 3 and 4, and prop 2 adds no model
  // outline, so id 5 stays unused.
  chunk.props.push_back(chunk.props[0]);
  chunk.props[1].x = 5000;
  chunk.props.push_back(chunk.props[0]);
  chunk.props[2].x = -5000;
  chunk.props[2].flags = PROP_FLAG_NO_MODEL_OUTLINE;
  chunk.props[2].outline = {{1, 1}, {2, 2}};
  ASSERT_TRUE(Build(chunk, {model}));
  EXPECT_EQ(Corners(1).size(), 2u);
  EXPECT_EQ(Corners(3).size(), 2u);
  EXPECT_EQ(Corners(3)[0].first, 5000.0f);
  EXPECT_EQ(Corners(5).size(), 0u);
  // Indexed by outline id: entry 0 is filler, 1 and 2 belong to prop 0, 3 and 4 to prop 1.
  EXPECT_EQ(m_owners, (std::vector<uint16_t>{0, 0, 0, 1, 1}));
  // Prop 2 gives only its placement outline, first among the points, its
  // last point ending it.
  ASSERT_GE(m_points.Count(), 2u);
  // This is -5000 + 1: the placement outline is moved but not scaled.
  EXPECT_EQ(m_points[0].x, -4999.0f);
  EXPECT_EQ(m_points[0].flags, 0u);
  EXPECT_EQ(m_points[1].flags, 0x02u);
  EXPECT_EQ(m_points[1].outlineId, 0u);
}

TEST_F(PropsCollision, RadiusIsTheFirstKeyZeroEntryElseTheLast) {
  struct Case {
    std::vector<std::array<uint8_t, 16>> cylinders;
    float radius;
  } cases[] = {
      {{Cylinder(1, 5), Cylinder(0, 7), Cylinder(0, 9)}, 7},
      {{Cylinder(1, 5), Cylinder(2, 6)}, 6},
      {{}, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string model = WriteModel("radius" + std::to_string(n++),
                                            {Shape(1, 2, 0, 0)}, c.cylinders);
    ASSERT_TRUE(Build(OneProp(), {model}));
    // The stored radius is scaled by the prop: 7 becomes 7.02734375.
    EXPECT_EQ(F32At(Bytes(m_bloated), kFirstRecord + PROPS_BLOATED_RADIUS),
              c.radius * 1.00390625f)
        << n;
  }
}

TEST_F(PropsCollision, MissingFileIdLogsAndTheBloatGoesOn) {
  MapTestArchive archive;
  wchar idPath[FILE_ID_MAX_PATH];
  // A path that decodes to a file id makes the builder ask the archive, where this id is not
  // present.
  FileIdToPath(0x1234, idPath);
  TestLogCapture log;
  StrippedChunk chunk = OneProp();
  chunk.props[0].outline = {{1, 1}};
  ASSERT_TRUE(Build(chunk, {idPath}));
  EXPECT_TRUE(log.Contains(u"Prop FileExists: 00001234"));
  EXPECT_EQ(m_points.Count(), 1u);  // the placement outline only
  EXPECT_EQ(F32At(Bytes(m_bloated), kFirstRecord + PROPS_BLOATED_RADIUS), 0.0f);
}

TEST_F(PropsCollision, CornersOutsideTheCoordinateRangeDropTheModelOutline) {
  const std::u16string model = WriteModel("far", {Shape(1, 1, 0, 0), Shape(1, 2, 256, 0)});
  // 3.0e6 exceeds the limit of 2097151. The NaN position of prop 1 is dropped by the same test,
  // because its comparison is false and then negated.
  StrippedChunk chunk = OneProp(3.0e6f, 0);
  chunk.props[0].outline = {{1, 1}};
  chunk.props.push_back(OneProp(NAN, 0).props[0]);
  chunk.props.push_back(OneProp(0, 0).props[0]);
  TestLogCapture log;
  ASSERT_TRUE(Build(chunk, {model}));
  unsigned lines = 0;
  for (const std::u16string& m : log.Messages())
    lines += m.find(u"outside the coordinate range") != std::u16string::npos;
  // Two props lose their model outline, but the message comes once per build.
  EXPECT_EQ(lines, 1u);
  // Only prop 2's model outline, and prop 0's placement outline.
  EXPECT_EQ(Corners(1).size(), 2u);
  EXPECT_EQ(Corners(1)[0].first, 0.0f);
  // Dropped props use up no ids, so prop 2 gets id 1 and the table ends there.
  EXPECT_EQ(m_owners, (std::vector<uint16_t>{0, 2}));
  // One placement point, which is not range-checked, and two model points.
  EXPECT_EQ(m_points.Count(), 3u);
}

}  // namespace
