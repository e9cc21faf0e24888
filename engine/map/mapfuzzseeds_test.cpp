// Writers of the map fuzz targets' seeds into $KRZ_SEED_DIR. Run by hand:
// map_test --gtest_also_run_disabled_tests --gtest_filter=MapFileFuzzSeeds.*
// (seeds of map_file_fuzz, fuzz/file) or MapChunkFuzzSeeds.* (fuzz/chunk).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "engine/gr/testlib/grtestcodec.h"
#include "engine/map/collision/collision.h"
#include "engine/map/cubemap/cubemap.h"
#include "engine/map/locations/locations.h"
#include "engine/map/mapparams.h"
#include "engine/map/occluders/occluders.h"
#include "engine/map/props/props.h"
#include "engine/map/sight/sight.h"
#include "engine/map/sight/sightbuild.h"
#include "engine/map/visdata.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/map/testlib/envbuilder.h"
#include "engine/map/testlib/shorebuilder.h"
#include "engine/map/fuzz/map_chunk_kinds.h"

namespace {

// Builds small chunk payloads in memory and stores each one as a separate file that a fuzz target
// can start from. The payload helpers write their fields through MapTestWriter and return plain
// bytes. One test packs these bytes into whole map images, while the chunk tests pass them to
// ChunkSeed, which puts a kind selector and a names block in front. WriteSeed ends both paths: it
// reads the target directory from the environment on each call and replaces a file of the same
// name. A failed assertion in WriteSeed leaves only WriteSeed, so the calling test goes on to its
// next seed but is still reported as failed.
void WriteSeed(const std::string& name, const MapBytes& bytes) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// The bytes go into both whole-file images and into the chunk seed "mission", so a change here
// alters three seeds.
MapBytes Mission() {
  MapTestWriter w;
  w.U32(MAP_MISSION_SIGNATURE).U8(MAP_MISSION_VERSION);
  for (float f : {0.0f, 0.0f, -7000.0f, 0.0f, 1.0f, 0.0f}) w.F32(f);
  // The field widths are part of the format: after the six floats this line adds 27 bytes, which
  // makes 56 with the signature and the version byte.
  w.U16(1).I32(100).I32(-100).U8(64).U32(7).U16(0).U16(1).U32(1).U32(2);
  return w.Get();
}
MapBytes LocationsStripped() {
  MapTestWriter w;
  // The byte after the second U32 is 0 here and 1 in LocationsBloated, and the fields after it
  // differ with it.
  w.U32(LOCATIONS_SIGNATURE).U32(0).U8(0).U16(1).F32(5).F32(6).U8(64).U16(65535).U8(255);
  return w.Get();
}
MapBytes LocationsBloated() {
  MapTestWriter w;
  // The 18 is the size of what follows up to the 255: a U16 of 2 bytes and four floats of 4 bytes
  // each. Adding or removing a field there means changing this number too.
  w.U32(LOCATIONS_SIGNATURE).U32(0).U8(1).U32(18).U16(1).F32(5).F32(6).F32(7).F32(1).U8(255).U32(0);
  return w.Get();
}
MapBytes CollisionPayload() {
  MapTestWriter w;
  // The 2 and the 4 have to agree with the lines below: two groups, each led by its own count of
  // 2, give four entries together.
  w.U32(COLLISION_SIGNATURE).U8(0).U16(2).U16(4);
  w.U8(2).I32(0).I32(0).U8(0).I32(10).I32(0).U8(1);
  w.U8(2).I32(20).I32(0).U8(2).I32(30).I32(0).U8(0);
  return w.Get();
}
MapBytes Lights() {
  MapTestWriter w;
  // The tag is written as four single bytes, so its order in the seed does not depend on how a
  // wider integer is stored. The U16(1) further down matches the single record after it.
  w.U8('L')
      .U8('I')
      .U8('T')
      .U8('E')
      .U8(2)
      .U16(1)
      .I32(1)
      .I32(2)
      .I32(3)
      .U32(10)
      .U32(100)
      .U8(255)
      .U8(128)
      .U8(0)
      .U8(128);
  return w.Get();
}

// The argument of MapTestMinimalImage is repeated as the second argument of each Data and Names
// call: 1 for the stripped images, 2 for the bloated ones.
TEST(MapFileFuzzSeeds, DISABLED_Write) {
  WriteSeed("minimal_bloated", MapTestMinimalImage(2).Build());
  WriteSeed("minimal_stripped", MapTestMinimalImage(1).Build());
  // The first argument of Data and Names is the kind number, which is also the row in s_chunkInfo:
  // 7 is the mission, 10 the locations, 14 the collision, 15 the light. Kinds 2, 3, 4, 8 and 17
  // get only one to three filler bytes, enough to make the chunk present but not a real payload.
  // Kind 19 gets an empty name list.
  WriteSeed("full_stripped", MapTestMinimalImage(1)
                                 .Data(2, 1, {1, 2, 3})
                                 .Names(2, 1, {u"tiles/a.tex"})
                                 .Data(3, 1, {1})
                                 .Data(4, 1, {1})
                                 .Data(7, 1, Mission())
                                 .Data(8, 1, {1})
                                 .Data(10, 1, LocationsStripped())
                                 .Data(14, 1, CollisionPayload())
                                 .Data(15, 1, Lights())
                                 .Data(17, 1, {1})
                                 .Names(19, 1, {})
                                 .Build());
  // Mission, CollisionPayload and Lights are the same bytes as in the stripped image; only the
  // locations have a form of their own for each stage.
  WriteSeed("full_bloated", MapTestMinimalImage(2)
                                .Data(7, 2, Mission())
                                .Data(10, 2, LocationsBloated())
                                .Data(14, 2, CollisionPayload())
                                .Data(15, 2, Lights())
                                .Names(6, 2, {u"water/a.tex", u"b"})
                                .Build());
}

MapBytes OccludersPayload() {
  MapTestWriter w;
  // The U16(3) counts the polygons below. Each one is a point count, a U32 and three floats per
  // point, so a count of 4 needs 12 floats and a count of 3 needs 9.
  w.U32(OCCLUDERS_SIGNATURE).U32(OCCLUDERS_VERSION).U8(0).U16(3);
  w.U8(4).U32(1);
  for (float f : {0.f, 0.f, 0.f, 100.f, 0.f, 0.f, 100.f, 0.f, -100.f, 0.f, 0.f, -100.f}) w.F32(f);
  w.U8(3).U32(2);
  // The three points lie on one line, so this polygon has no area, unlike the two quads around it.
  for (float f : {5.f, 5.f, 5.f, 6.f, 6.f, 6.f, 7.f, 7.f, 7.f}) w.F32(f);
  w.U8(4).U32(3);
  for (float f : {50.f, 0.f, 0.f, 50.f, 10.f, 0.f, 50.f, 10.f, -10.f, 50.f, 0.f, -10.f}) w.F32(f);
  w.U8(255);
  return w.Get();
}

MapBytes CubeMapPayload() {
  const uint16_t faces[6] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0xF81F, 0x07FF};
  // Both textures come from the same six colours and differ only in the cube option, so the
  // payload holds one cube and one flat file.
  const std::string cube = GrTestDdsFile(4, 4, true, faces);
  const std::string flat = GrTestDdsFile(4, 4, false, faces);
  MapTestWriter w;
  w.U32(CUBEMAP_SIGNATURE).U32(CUBEMAP_VERSION).U8(0).U16(2);
  // The length is taken from the built file and stands ahead of the position and flags, so it
  // stays right if the texture size changes.
  w.U32(unsigned(cube.size())).F32(0).F32(0).F32(0).U32(CUBEMAP_FLAG_GLOBAL);
  w.Bytes(MapBytes(cube.begin(), cube.end()));
  w.U32(unsigned(flat.size())).F32(100).F32(0).F32(0).U32(0);
  w.Bytes(MapBytes(flat.begin(), flat.end()));
  w.U8(255);
  return w.Get();
}

// For the default map's 2 x 2 chunks: chunk 1 has a record, the others none.
MapBytes VisDataPayload() {
  // The block is built on its own first because its byte length has to be written in front of it.
  MapTestWriter block;
  // One word for each of the four chunks. 16 is the offset of the record for chunk 1, just past
  // the four words of 4 bytes; all bits set means that the chunk has no record.
  block.U32(0xFFFFFFFFu).U32(16).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu);
  block.F32(-100).F32(-4).U8(5).U8(5).U8(3).U8(7).U8(0).U8(0).U8(248);
  MapTestWriter w;
  w.U32(MAP_VISDATA_SIGNATURE).U32(0).F32(240).U32(unsigned(block.Get().size()));
  w.Bytes(block.Get());
  return w.Get();
}

// The layout is one selector byte, one byte with the length of deps, deps itself, then the payload
// up to the end of the file. The length is a single byte, so deps must not exceed 255 bytes. Empty
// deps give the selector, a 0 and the payload.
MapBytes ChunkSeed(uint8_t selector, const MapBytes& deps, const MapBytes& payload) {
  MapBytes out = {selector, uint8_t(deps.size())};
  out.insert(out.end(), deps.begin(), deps.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Props (kind 4) against the fuzz target's model, file id 0x2000.
void WritePropsSeeds() {
  constexpr uint8_t kPropsSelector = MapChunkFuzzSelector(MAP_KIND_PROPS);
  wchar model[FILE_ID_MAX_PATH];
  // The path is derived from the file id, so the name in the seed is the one that the target's
  // model is found under.
  FileIdToPath(0x2000, model);
  const MapBytes names = MapTestDependencies({model, u"tex.dds"});
  MapTestStrippedProps props;
  MapTestStrippedProp prop;
  prop.x = 100;
  prop.y = -200;
  prop.outline = {{-10, -10}, {10, -10}, {10, 10}};
  props.props = {prop, prop};
  // The two props start as copies of one; changing only the second gives the seed both default and
  // set values for these fields.
  props.props[1].c = 64;
  props.props[1].flags = 0x10;
  props.keys = {{7, 1}};
  props.textures = true;
  props.texturePairs = {{0, 1}};
  WriteSeed("props", ChunkSeed(kPropsSelector, names, props.Build()));
  // The same props expanded (without the model here: radius 0, no outlines of
  // it), for the import of the load.
  const MapBytes stripped = props.Build();
  // The names are joined by NUL characters and closed by an extra one. Each NUL is added as a
  // character because appending a literal stops at its first NUL.
  std::u16string list = std::u16string(model) + u'\0' + u"tex.dds" + u'\0' + u'\0';
  MapParams params;
  MapParamsInit(&params, MapDims{6144, 6144});
  TArray<uint8_t> bloated;
  MapTestArchive archive;  // the client always has its default archive
  // A failure returns from this function only: "props" is already written, the two seeds below are
  // skipped, and the calling test continues with the water seed.
  ASSERT_TRUE(PropsBloat(params, unsigned(stripped.size()), stripped.data(), list.c_str(), nullptr,
                         &bloated));
  WriteSeed("props_bloated",
            ChunkSeed(kPropsSelector, names, MapBytes(bloated.begin(), bloated.end())));
  WriteSeed("props_empty", ChunkSeed(kPropsSelector, names, MapTestStrippedProps().Build()));
}

TEST(MapChunkFuzzSeeds, DISABLED_Write) {
  const MapBytes none;
  WriteSeed("header", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_HEADER), none, MapTestHeader()));
  WriteSeed("mission", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_MISSION), none, Mission()));
  WriteSeed("locations_stripped", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_LOCATIONS), none, LocationsStripped()));
  WriteSeed("locations_bloated", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_LOCATIONS), none, LocationsBloated()));
  WriteSeed("params", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_PARAMS), none, MapTestParams(-3072, 0, 6144, 3072)));
  WriteSeed("collision", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_COLLISION), none, CollisionPayload()));
  WriteSeed("light", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_LIGHT), MapTestDependencies({u"a", u"b/c"}), Lights()));
  WriteSeed("occluders", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_OCCLUDERS), none, OccludersPayload()));
  WriteSeed("cubemap", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_CUBEMAP), none, CubeMapPayload()));
  WriteSeed("visdata", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_VISDATA), none, VisDataPayload()));
  // The file ends right after the names block, so the payload has length 0 while the names are
  // present.
  WriteSeed("names_only", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_LOCATIONS), MapTestDependencies({u"x"}), none));
  WritePropsSeeds();
  WriteSeed("water", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_WATER), MapTestDependencies({u"w/a", u"w/b"}), MapBytes{1, 0, 0, 0, 1}));
  // The terrain (kind 2) of the default map's rectangle: Bloated, with and
  // without names, and Stripped.
  const uint8_t terrain = MapChunkFuzzSelector(MAP_KIND_TERRAIN);
  // The span from -3072 to 3072 is the 6144 that the default map measures on each side.
  const float rect[4] = {-3072, -3072, 3072, 3072};
  // The callback gives a plane that slopes along both axes: 0 at the centre, 6144 at the corner
  // (3072, -3072) and -6144 at the opposite one.
  const MapBytes bloated = MapTestTerrainPayload(rect, [](float x, float y) { return x - y; });
  WriteSeed("terrain_bloated", ChunkSeed(terrain, none, bloated));
  WriteSeed("terrain_names", ChunkSeed(terrain, MapTestDependencies({u"t/a", u"t/b"}), bloated));
  WriteSeed("terrain_stripped", ChunkSeed(terrain, none, MapTestStrippedTerrain()));
}

// The environment and the map sounds.
TEST(MapChunkFuzzSeeds, DISABLED_WriteEnvironmentAndSound) {
  // Tables 3 and 4 get no entry, so the payload has empty tables between filled ones.
  MapTestEnvPayload env;
  const uint16_t layers[3] = {0, MAP_TEST_NO_NAME, MAP_TEST_NO_NAME};
  const float water[9] = {2, 1, 1, 1, 1, 1, 0.5f, 1, 0.5f};
  env.tables[0].push_back(MapTestEnvCloud(128, 64, 2500, 16, 32, 0));
  env.tables[1].push_back(MapTestEnvScreen(64, 128, 192, 1, 2, 3));
  env.tables[2].push_back(MapTestEnvFog(4, 5, 6, 100, 9000, -300, -4000));
  env.tables[5].push_back(MapTestEnvSky(32, layers, 1, 96, 0, 49152, 128, 224));
  env.tables[6].push_back(MapTestEnvWater(3, 7, 25, water, 0xC080B0D0u, 0x60808080u, 1, 0));
  env.tables[7].push_back(MapTestEnvWind(64, 32, 128, 2));
  env.regions = {MapTestEnvRegion({{1, 1, 1, 0, 0, 1, 1, 1}}, 0, 0, 100, 400),
                 MapTestEnvRegion({{0, 1, 0, 0, 0, 0, 0, 0}}, 500, 0, 0, 0)};
  env.tags = {MapTestEnvTag(0, 0, 0), MapTestEnvTag(1, 1, 1)};
  // The square runs from 400 to 600 and from -100 to 100, so its centre is (500, 0), the same pair
  // that the second region is given.
  env.polygons = {MapTestEnvPolygon(1, {{400, -100}, {600, -100}, {600, 100}, {400, 100}})};
  WriteSeed("environment",
            ChunkSeed(MapChunkFuzzSelector(MAP_KIND_ENVIRONMENT), MapTestDependencies({u"sky/a", u"sky/sun"}), env.Build()));
  WriteSeed("sound", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_SOUND), MapTestDependencies({u"amb", u"near"}),
                               MapTestSoundPayload(0, 1, {{0, 1, 0, 0, 100, 500, 300},
                                                          {0, 1, 200, 0, 50, 50, 50}})));
}

// The shore: an open chain, a loop and a chain leaving the map.
TEST(MapChunkFuzzSeeds, DISABLED_WriteShore) {
  MapTestShoreChain loop;
  // The last point does not repeat the first; the flag is what marks the chain as closed.
  loop.flags = 1;
  loop.points = {{100, 100}, {900, 100}, {900, 900}, {100, 900}};
  MapTestShoreChain open = MapTestShoreLine(-3000, 50, 3500, 400);
  open.frequency = 0;
  open.opacity = 0.5f;
  // 1e5 lies far beyond the map's edge at 3072, which is what takes the third chain off the map.
  WriteSeed("shore", ChunkSeed(MapChunkFuzzSelector(MAP_KIND_SHORE), MapTestDependencies({u"surf.dds"}),
                               MapTestShorePayload({loop, open, MapTestShoreLine(0, 0, 1e5f, 10)})));
}

// The line of sight (kind 17): the Stripped chunk, and a Bloated one over two
// boxes of a door (state 2) and a wall, one of them keyed.
bool SeedBoxes(void*, const wchar* name, SightModelSolids* solids) {
  // Only the first letter decides, so a placement name that starts with d gets the door's box and
  // other names get the wall's.
  const bool door = name[0] == u'd';
  // 14 is 12 with the bit of value 2 added, which is the only difference between the two flag
  // values.
  solids->flags.Push(door ? 14 : 12);
  // This count must equal the number of planes pushed below: three axes times two signs.
  solids->planeCounts.Push(6);
  for (int axis = 0; axis < 3; ++axis)
    for (float sign : {1.0f, -1.0f}) {
      // With unit normals the second value sets the distance of each plane from the origin: 40 for
      // the door and 100 for a wall, so the boxes measure 80 and 200 per side.
      MdlCollisionPlane plane{{0, 0, 0}, door ? -40.0f : -100.0f};
      plane.normal[axis] = sign;
      solids->planes.Push(plane);
    }
  return true;
}

TEST(MapChunkFuzzSeeds, DISABLED_WriteSight) {
  const uint8_t selector = MapChunkFuzzSelector(MAP_KIND_SIGHT);
  MapTestWriter stripped;
  stripped.U32(SIGHT_SIGNATURE).U32(SIGHT_VERSION).U8(255);
  WriteSeed("sight_stripped", ChunkSeed(selector, {}, stripped.Get()));
  // The first name must begin with d and the others must not, since SeedBoxes goes by that letter.
  // The count 3 passed below has to follow the length of this array.
  const SightBuildPlacement placements[] = {
      {u"door", {0, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1, 7, 0},
      {u"wall", {-1000, 500, 0}, {1, 0, 0}, {0, 0, -1}, 2, SIGHT_NO_KEY, 0},
      {u"wall", {1500, -800, 0}, {0, 1, 0}, {0, 0, -1}, 0.5f, SIGHT_NO_KEY, 0}};
  const float rect[4] = {-3072, -3072, 3072, 3072};
  TArray<uint8_t> bloated;
  // The stripped chunk written above is also the input of this expansion, so the two sight seeds
  // belong together.
  ASSERT_TRUE(SightBloatWith(rect, placements, 3, SeedBoxes, nullptr, stripped.Get().data(),
                             unsigned(stripped.Get().size()), &bloated));
  WriteSeed("sight_bloated", ChunkSeed(selector, {}, MapBytes(bloated.begin(), bloated.end())));
}

}  // namespace

