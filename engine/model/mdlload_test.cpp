// Model loading: the load codes with every refusal, the retry from a rebuilt
// stream, the lineage, the conversions and the impostor rules; preloading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "base/rtl/endian.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/mdlmodel_fixture.h"

namespace {

const float kOrigin[3] = {0, 0, 0};

// Copies the bytes with memcpy, which gives the float's bit pattern without reading it through a
// pointer of another type. Section contents are patched as 32-bit words, so floats pass through
// here first: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

// Words written over a section of a built chunk, from its start.
void PatchWords(MdlBytes* bytes, const MdlChunkLayout& layout, unsigned section, size_t wordOffset,
                const std::vector<uint32_t>& words) {
  // The layout gives the section's byte offset in the built chunk and wordOffset counts 4-byte
  // words from there, so wordOffset 22 lands 88 bytes into the section.
  size_t at = layout.sections[section].offset + 4 * wordOffset;
  // The patch overwrites and cannot grow the chunk, so the builder must already have reserved the
  // room through the counts in the description. ASSERT_LE returns from this helper only: the
  // caller goes on with the chunk unpatched, but the test is marked failed.
  ASSERT_LE(at + 4 * words.size(), bytes->size());
  for (size_t i = 0; i < words.size(); ++i) StoreU32(bytes->data() + at + 4 * i, words[i]);
}

// Byte version of PatchWords, for records that are not made of whole words, such as the layered
// materials. It starts at the section's first byte, and the bytes after the patch keep what the
// builder put there.
void PatchBytes(MdlBytes* bytes, const MdlChunkLayout& layout, unsigned section, const MdlBytes& with) {
  size_t at = layout.sections[section].offset;
  ASSERT_LE(at + with.size(), bytes->size());
  memcpy(bytes->data() + at, with.data(), with.size());
}

// One layer as LayeredBytes writes it: 2 bytes of flags, 1 of source, 4 of key, 1 of op and 1 of
// path, 9 in total. The defaults load without a fault, so a case changes only the field it is
// about.
struct TestLayer {
  uint16_t flags = 0x1 | 0x4;  // stored: blend bits that survive the flag map
  int8_t source = 0;
  uint32_t key = 0;
  uint8_t op = 0, path = 0;
};

// One material and the layers it owns. The header written for it has 8 bytes: flag, sort, four
// zero bytes, shader and the layer count. The count is taken from the vector, so it agrees with
// the layers that follow.
struct TestLayered {
  uint8_t flag = 0, sort = 1;
  uint8_t shader = 0;
  std::vector<TestLayer> layers{TestLayer{}};
};

// The layered material section (no blit bytes).
MdlBytes LayeredBytes(const std::vector<TestLayered>& materials) {
  // The headers of the materials come first, then their layers in the same order, so a layer's
  // owner follows only from adding up the counts in the headers. One material with one layer gives
  // 8 + 9 = 17 bytes.
  MdlBytes out;
  for (const TestLayered& m : materials) {
    out.insert(out.end(), {m.flag, m.sort, 0, 0, 0, 0, m.shader, uint8_t(m.layers.size())});
  }
  for (const TestLayered& m : materials)
    for (const TestLayer& l : m.layers) {
      // Values wider than a byte are written low byte first, whatever the byte order of the
      // machine running the test: flags 0x0005 become 05 00.
      out.push_back(uint8_t(l.flags));
      out.push_back(uint8_t(l.flags >> 8));
      out.push_back(uint8_t(l.source));
      for (int k = 0; k < 4; ++k) out.push_back(uint8_t(l.key >> (8 * k)));
      out.push_back(l.op);
      out.push_back(l.path);
    }
  return out;
}

// One valid cloud of 22 words owning `emitters` emitters.
std::vector<uint32_t> CloudWords(uint32_t emitters) {
  // Words the cases below edit: 1 is the group, 2 the material, 4 the scale, 13 and 14 the
  // shortest and longest lifetime, 15 to 17 the flipbook, 20 the number of emitters owned and 21
  // the number of obstacles. The zeros left here mean group 0, material 0, no flipbook and no
  // obstacles, so a geometry using this cloud needs at least one material.
  std::vector<uint32_t> w(22, 0);
  w[4] = FloatBits(1.0f);
  w[13] = FloatBits(1.0f);
  w[14] = FloatBits(2.0f);
  w[20] = emitters;
  return w;
}

// Adds to the model fixture a way to see the load code, which ModelLoadData does not return.
// LoadCode writes the chunks to a file, loads that file while capturing the log, and reads the
// number out of the failure line.
class MdlLoad : public MdlModelFixture {
 protected:
  // The geometry with one layered material of one layer, and texture names.
  static MdlTestExpandedGeometry WithMaterial() {
    MdlTestExpandedGeometry g = Geometry();
    g.materials.layered = 1;
    g.materials.layers = 1;
    return g;
  }
  // Each list has exactly one entry, so index 0 is valid and index 1 is the first beyond the end.
  // The cases with a path, sound, key table name or attachment of 1 depend on this; a second entry
  // here would make them load.
  static std::vector<std::pair<uint32_t, MdlBytes>> Names() {
    return {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({u"a.dds"})},
            {MDL_CHUNK_MATERIALS, MdlTestBuildStringList({u"m.amat"})},
            {MDL_CHUNK_SOUNDS, MdlTestBuildStringList({u"s.wav"})},
            {MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({u"x.mdl"})}};
  }
  // Loads the chunks as a plain file; returns the code logged (0 for none).
  unsigned LoadCode(const std::string& name, const MdlBytes& geometry, const MdlBytes& skeleton) {
    std::u16string path = WriteFile(name, Image(geometry, skeleton, Names()));
    // The capture has to exist before the load, because the code is only found in the lines logged
    // during it.
    TestLogCapture log;
    CModelGeometry* g = nullptr;
    CModelSkeleton* s = nullptr;
    // Both data objects are asked for, so both chunks are parsed and a fault in either one is
    // logged. With no file argument the loader closes the stream itself.
    ModelLoadData(path.c_str(), &g, &s, nullptr);
    for (const std::u16string& m : log.Messages()) {
      std::u16string prefix = u"Model: load failed on '" + path + u"' (";
      // The line ends in "(N)": the text after the prefix without its last character is the
      // number, so "(12)" is read as 12. The digits are narrowed one by one because stoul does not
      // take UTF-16. The first matching line wins, which matters when a load logs more than one
      // failure.
      if (m.compare(0, prefix.size(), prefix) == 0) return unsigned(std::stoul(std::string(m.begin() + prefix.size(), m.end() - 1)));
    }
    return 0;
  }
};

// One row of the skeleton table. edit changes the description before the chunk is built, for
// faults the builder can express; patch changes the finished bytes, for those it cannot, such as a
// cut or an extra byte. Either may be null, and code 0 means that the chunk must load.
struct SkeletonCase {
  const char* name;
  std::function<void(MdlTestExpandedSkeleton&)> edit;
  std::function<void(MdlBytes&, const MdlChunkLayout&)> patch;
  unsigned code;
};

// Each row starts from a fresh valid skeleton and is loaded beside a valid geometry, so the code
// that comes back belongs to the one thing the row changed. Rows with code 0 hold the accepted
// side of a limit, such as 24 bone levels against 25.
TEST_F(MdlLoad, EverySkeletonFaultHasItsCode) {
  const float nan = NAN;
  // The low bits of a bone's flags are a stack code, the number of levels popped before the bone
  // adds its own; the bits from 8 up count the action points it names. Bones with codes 0 and 1
  // reach depth 1, return to 0 and reach 1 again, so one final pop empties the stack. Codes 0 and
  // 3 are refused, since only one level is there to pop.
  auto bone = [](uint32_t flags) {
    MdlTestBone b;
    b.flags = flags;
    return b;
  };
  const std::vector<SkeletonCase> cases = {
      {"valid", nullptr, nullptr, 0},
      {"short header", nullptr, [](MdlBytes& b, const MdlChunkLayout&) { b.resize(60); }, 3},
      {"spare byte", nullptr, [](MdlBytes& b, const MdlChunkLayout&) { b.push_back(0); }, 4},
      {"version 37", [](auto& s) { s.version = 37; }, nullptr, 6},
      {"cylinders short", [](auto& s) { s.cylinders.resize(1); },
       [](MdlBytes& b, const MdlChunkLayout& l) { b.resize(l.sections[MDL_SKEL_SECTION_CYLINDERS].offset + 8); }, 19},
      {"no sequences", [](auto& s) { s.sequences.clear(); }, nullptr, 8},
      {"start after end", [](auto& s) { s.sequences[0].start = 5, s.sequences[0].end = 4; }, nullptr, 8},
      {"lineage index beyond the list", [](auto& s) { s.sequences[0].lineage = 1; }, nullptr, 8},
      {"first event after end event", [](auto& s) {
         // With two events both indices, 2 and 1, lie within the list or at its end. Only their
         // order is wrong, so the row cannot be refused for an event beyond the list.
         s.events.resize(2);
         s.sequences[0].firstEvent = 2, s.sequences[0].endEvent = 1;
       }, nullptr, 8},
      {"end event beyond the events", [](auto& s) { s.events.resize(1), s.sequences[0].endEvent = 2; }, nullptr, 8},
      {"no bones", [](auto& s) { s.bones.clear(); }, nullptr, 12},
      {"pop count off the last depth", [](auto& s) { s.finalPops = 0; }, nullptr, 12},
      {"stack code above the depth", [&](auto& s) { s.bones = {bone(0), bone(3)}, s.finalPops = 0; }, nullptr, 12},
      {"25 levels", [&](auto& s) { s.bones.assign(25, bone(0)), s.finalPops = 25; }, nullptr, 12},
      {"24 levels", [&](auto& s) { s.bones.assign(24, bone(0)), s.finalPops = 24; }, nullptr, 0},
      {"more action points named than there are", [&](auto& s) { s.bones[0].flags = 1 << 8; }, nullptr, 12},
      {"scale 0", [](auto& s) {
         // The key needs a time as well as a value, or the track would not have one key. A zero in
         // a single axis is enough to refuse the scale.
         s.bones[0].scaleTimes = {0};
         s.bones[0].scales = {{1, 0, 1}};
       }, nullptr, 12},
      {"translation not finite", [&](auto& s) {
         s.bones[0].translationTimes = {0};
         s.bones[0].translations = {{nan, 0, 0}};
       }, nullptr, 12},
      {"deformer bone 0", [](auto& s) { s.deformers.push_back({0, 1, 0, {0}}); }, nullptr, 33},
      {"deformer bone twice", [&](auto& s) {
         // Deformers count bones from 1, and 0 is refused by the row before this one. With two
         // bones the numbers 1 and 2 both exist, so the repeated 1 is the only fault in {1, 2, 1}.
         s.bones = {bone(0), bone(1)};
         s.deformers.push_back({0, 1, 0, {1, 2, 1}});
       }, nullptr, 33},
      {"33 visibility tracks", [](auto& s) { s.visTracks.resize(33); }, nullptr, 17},
      {"sound path beyond the names", [](auto& s) { s.sounds.push_back({}), s.sounds[0].path = 1; }, nullptr, 25},
      {"key table name beyond the names", [](auto& s) { s.keyTable.push_back({1, 0, 0}); }, nullptr, 25},
      {"attachment beyond the names", [](auto& s) { s.attachments.push_back({0, 0, 1}); }, nullptr, 34},
      {"secondary not finite", [&](auto& s) {
         s.secondaries.resize(1);
         s.secondaries[0].translationTimes = {0};
         s.secondaries[0].translations = {{0, nan, 0}};
       }, nullptr, 13},
      {"scalar track not finite", [&](auto& s) {
         // The bytes are little-endian: 00 00 C0 7F is 0x7FC00000, a NaN, as the value of the
         // single key at time 0.
         s.scalarTracks.push_back({1, {0}, MdlBytes{0, 0, 0xC0, 0x7F}});
       }, nullptr, 30},
      {"vector track not finite", [&](auto& s) {
         // A vector key is four floats, 16 bytes. The first three stay 0, so the row passes only
         // if the check goes as far as the fourth component.
         MdlBytes v(16, 0);
         v[15] = 0x7F, v[14] = 0x80;  // +infinity in the last component
         s.vectorTracks.push_back({1, {0}, v});
       }, nullptr, 32},
      {"cloud scale not finite", [&](auto& s) {
         // 00 00 80 7F is 0x7F800000, positive infinity: being free of NaN is not enough for a
         // scale to load.
         s.cloudScales.push_back({1, {0}, MdlBytes{0, 0, 0x80, 0x7F}});
       }, nullptr, 15},
  };
  // The geometry is built once and is valid, so it adds no failure line of its own to any row.
  MdlBytes geometry = Build(Geometry());
  for (size_t i = 0; i < cases.size(); ++i) {
    const SkeletonCase& c = cases[i];
    MdlTestExpandedSkeleton s = Skeleton();
    if (c.edit) c.edit(s);
    MdlChunkLayout layout;
    MdlBytes bytes = MdlTestBuildSkeleton(s, &layout);
    // The patch runs after the build because it needs the section offsets that the build stored in
    // layout.
    if (c.patch) c.patch(bytes, layout);
    // The row number goes into the file name because data objects are cached by name. With a
    // shared name the second row would find the first row's object, nothing would be loaded or
    // logged, and the code would read as 0.
    EXPECT_EQ(LoadCode("s" + std::to_string(i) + ".mdl", geometry, bytes), c.code) << c.name;
  }
}

// Same division as in the skeleton table, but used together more often: edit sets the counts from
// which the builder sizes a section, and patch then writes the records into the room this made. A
// row that needs materials, clouds or streaks with contents therefore has both.
struct GeometryCase {
  const char* name;
  std::function<void(MdlTestExpandedGeometry&)> edit;
  std::function<void(MdlBytes&, const MdlChunkLayout&)> patch;
  unsigned code;
};

// The helpers before the table each produce a valid part, and a row spoils one value of it. The
// matching valid rows show that the helper's own output loads, so a refusal comes from the spoiled
// value.
TEST_F(MdlLoad, EveryGeometryFaultHasItsCode) {
  auto layered = [](std::vector<TestLayered> m) {
    // The materials are captured by value: the returned function is called in the loop at the end,
    // long after the argument passed here is gone.
    return [m](MdlBytes& b, const MdlChunkLayout& l) {
      PatchBytes(&b, l, MDL_GEO_SECTION_LAYERED_MATERIALS, LayeredBytes(m));
    };
  };
  TestLayered one;
  TestLayered ps3 = one;
  ps3.shader = 3;
  // A negative source selects generated coordinates; -2 loads in the light and material test
  // below, while -4 is beyond the accepted range.
  TestLayered badSource = one;
  badSource.layers[0].source = -4;
  TestLayered badPath = one;
  badPath.layers[0].path = 1;
  // The key belongs to sources that look something up. A generated source, here -1, must not carry
  // one, so key 9 is refused.
  TestLayered keyedGenerated = one;
  keyedGenerated.layers[0].source = -1;
  keyedGenerated.layers[0].key = 9;
  // Gives the geoset two groups with one transform each. A vertex is then 16 bytes, 12 of position
  // and a group word at offset 12. The third vertex gets groupWord, at byte 16 × 2 + 12 = 44: 1
  // names the second group and loads, 2 is beyond the two groups.
  auto withGroups = [](MdlTestExpandedGeometry& g, uint32_t groupWord) {
    MdlTestGeoset& s = g.geosets[0];
    s.fvf = MDL_FVF_POSITION | MDL_FVF_GROUP;
    s.vertices.assign(3 * 16, 0);
    for (int v = 0; v < 3; ++v) StoreU32(s.vertices.data() + 16 * v + 12, v == 2 ? groupWord : 0);
    s.groupCounts = {1, 1};
    s.groupTransforms = {0, 1};
  };
  // Fills the cloud section with one cloud of 22 words and, from word 22, one emitter of 20 zero
  // words. The material section is filled too, because the cloud uses material 0. edit then spoils
  // a word of the cloud.
  auto cloud = [](std::function<void(std::vector<uint32_t>&)> edit) {
    return [edit](MdlBytes& b, const MdlChunkLayout& l) {
      std::vector<uint32_t> w = CloudWords(1);
      if (edit) edit(w);
      PatchWords(&b, l, MDL_GEO_SECTION_CLOUDS, 0, w);
      PatchWords(&b, l, MDL_GEO_SECTION_CLOUDS, 22, std::vector<uint32_t>(20, 0));
      PatchBytes(&b, l, MDL_GEO_SECTION_LAYERED_MATERIALS, LayeredBytes({TestLayered{}}));
    };
  };
  // Counts that match the cloud helper: one cloud, one emitter, no obstacles and the section
  // present, plus one material of one layer. Without them the builder would not leave room for the
  // patches.
  auto clouds = [](MdlTestExpandedGeometry& g) {
    g.materials.layered = 1, g.materials.layers = 1;
    g.clouds = {1, 1, 0, true};
  };
  // One streak of 4 words with its group in word 2, then one emitter of 21 words: word 1 is the
  // streak it belongs to, word 2 its index among that streak's emitters, 17 the life and 18 the
  // drop. A life of 1 with a drop of 0.5 loads; with a drop of 1e-7 the ring would be too large.
  auto streak = [](uint32_t streakIndex, float life, float drop, uint32_t group) {
    return [=](MdlBytes& b, const MdlChunkLayout& l) {
      PatchWords(&b, l, MDL_GEO_SECTION_STREAKS, 0, {0, 0, group, 0});
      std::vector<uint32_t> e(21, 0);
      e[1] = streakIndex;
      e[17] = FloatBits(life);
      e[18] = FloatBits(drop);
      PatchWords(&b, l, MDL_GEO_SECTION_STREAKS, 4, e);
    };
  };
  auto streaks = [](MdlTestExpandedGeometry& g) { g.streaks = 1, g.streakEmitters = 1; };
  // Builds a cloth with one group of one transform. words0 holds the transform count of each
  // group, words1 the transforms and vertexWords the group of each locked vertex. The geometry
  // also gets a material, since the cloth uses material 0, so these rows have to patch the
  // material section as well.
  auto cloth = [](std::function<void(MdlTestCloth&)> edit) {
    return [edit](MdlTestExpandedGeometry& g) {
      g.materials.layered = 1, g.materials.layers = 1;
      MdlTestCloth c;
      c.words0 = {1};
      c.words1 = {0};
      c.vertexWords = {0};
      if (edit) edit(c);
      g.cloths.push_back(c);
    };
  };
  const std::vector<GeometryCase> cases = {
      {"valid", nullptr, nullptr, 0},
      {"short header", nullptr, [](MdlBytes& b, const MdlChunkLayout&) { b.resize(70); }, 3},
      {"spare byte", nullptr, [](MdlBytes& b, const MdlChunkLayout&) { b.push_back(0); }, 4},
      {"version 37", [](auto& g) { g.version = 37; }, nullptr, 6},
      {"valid material", [](auto& g) { g.materials.layered = 1, g.materials.layers = 1; }, layered({one}), 0},
      {"16 layers", [](auto& g) { g.materials.layered = 1, g.materials.layers = 16; },
       layered({TestLayered{0, 1, 0, std::vector<TestLayer>(16)}}), 11},
      {"pixel shader 3", [](auto& g) { g.materials.layered = 1, g.materials.layers = 1; }, layered({ps3}), 11},
      {"layer counts short of the header", [](auto& g) { g.materials.layered = 1, g.materials.layers = 2; },
       [](MdlBytes& b, const MdlChunkLayout& l) {
         // The header promises two layers but the only material owns one. The zero bytes fill the
         // place of the second layer, so the section has the right size and the sum of the counts,
         // 1 against 2, is what fails.
         MdlBytes m = LayeredBytes({TestLayered{}});
         m.resize(m.size() + MDL_LAYER_BYTES, 0);
         PatchBytes(&b, l, MDL_GEO_SECTION_LAYERED_MATERIALS, m);
       }, 11},
      {"coordinate source -4", [](auto& g) { g.materials.layered = 1, g.materials.layers = 1; }, layered({badSource}), 11},
      {"path beyond the names", [](auto& g) { g.materials.layered = 1, g.materials.layers = 1; }, layered({badPath}), 11},
      {"generated source with a key", [](auto& g) { g.materials.layered = 1, g.materials.layers = 1; },
       layered({keyedGenerated}), 11},
      {"255 layered materials", [](auto& g) { g.materials.layered = 255; }, nullptr, 11},
      {"binary name beyond the list", [](auto& g) { g.materials.binary = 1; },
       [](MdlBytes& b, const MdlChunkLayout& l) {
         // The second byte begins the name index, here 1, while the name lists hold one entry
         // each.
         PatchBytes(&b, l, MDL_GEO_SECTION_BINARY_MATERIALS, MdlBytes{0, 1, 0, 0, 0, 0, 0, 0, 0});
       }, 11},
      {"binary references short of the header", [](auto& g) { g.materials.binary = 1, g.materials.texRefs = 1; },
       [](MdlBytes& b, const MdlChunkLayout& l) {
         // The header announces one texture reference, but the record is all zero and so claims
         // none.
         PatchBytes(&b, l, MDL_GEO_SECTION_BINARY_MATERIALS, MdlBytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
       }, 11},
      {"bad vertex format", [](auto& g) { g.geosets[0].fvf = 0x4; g.geosets[0].vertices.assign(36, 0); }, nullptr, 14},
      {"index count not whole triangles", [](auto& g) {
         // Four indices do not make whole triangles, although 0, 1 and 2 all name existing
         // vertices. Each level's list is changed alike, so the lists do not differ from one
         // another.
         for (auto& l : g.geosets[0].indices) l = {0, 1, 2, 0};
       }, nullptr, 14},
      {"index beyond the vertices", [](auto& g) { g.geosets[0].indices[0] = {0, 1, 3}; }, nullptr, 14},
      {"level-4 index beyond the vertices", [](auto& g) { g.geosets[0].indices[2] = {0, 1, 3, 0, 1, 2}; }, nullptr, 14},
      {"two groups without the group bit", [](auto& g) {
         // With two groups a vertex has to say which one moves it, and that word exists only with
         // the group bit in the vertex format. One group needs no such word.
         g.geosets[0].groupCounts = {1, 1}, g.geosets[0].groupTransforms = {0, 1};
       }, nullptr, 14},
      {"grouped geoset", [&](auto& g) { withGroups(g, 1); }, nullptr, 0},
      {"group word beyond the groups", [&](auto& g) { withGroups(g, 2); }, nullptr, 14},
      {"five transforms in a group", [](auto& g) {
         // The count and the number of transforms agree at five, so the size of the group alone is
         // what is refused.
         g.geosets[0].groupCounts = {5}, g.geosets[0].groupTransforms = {0, 0, 0, 0, 0};
       }, nullptr, 14},
      {"transform counts short of the total", [](auto& g) { g.geosets[0].groupTransforms = {0, 0}; }, nullptr, 14},
      {"transform 65536", [](auto& g) { g.geosets[0].groupTransforms = {65536}; }, nullptr, 14},
      {"vertex position beyond any world", [](auto& g) {
         // Byte 4 is the y of the first vertex. 1.0e36 is still a finite float, so a test for
         // infinity or NaN would let it pass; the row needs the limit on magnitude.
         StoreU32(g.geosets[0].vertices.data() + 4, FloatBits(1.0e36f));
       }, nullptr, 14},
      {"vertex position not finite", [](auto& g) {
         StoreU32(g.geosets[0].vertices.data(), FloatBits(std::nanf("")));
       }, nullptr, 14},
      {"collision position beyond any world", [](auto& g) {
         g.collision.push_back({0, {0, 1, 2}, {{0, 0, 0}, {1.0e36f, 0, 0}, {0, 1, 0}}});
       }, nullptr, 14},
      {"collision not whole triangles", [](auto& g) {
         // Both indices name existing vertices; only the count, 2, is not a multiple of 3.
         g.collision.push_back({0, {0, 1}, {{0, 0, 0}, {1, 0, 0}}});
       }, nullptr, 14},
      {"collision index beyond the vertices", [](auto& g) {
         // Three vertices allow the indices 0 to 2, so 3 is the first one beyond them.
         g.collision.push_back({0, {0, 1, 3}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
       }, nullptr, 14},
      {"valid collision", [](auto& g) {
         g.collision.push_back({0, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
       }, nullptr, 0},
      {"tagged collision stepped over", [](auto& g) {
         g.taggedCollision.push_back({7, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
       }, nullptr, 0},
      {"valid cloth", cloth(nullptr), layered({one}), 0},
      {"cloth rigidness 0", cloth([](auto& c) { c.rigidness = 0; }), layered({one}), 16},
      {"cloth mass 0", cloth([](auto& c) { c.mass = 0; }), layered({one}), 16},
      {"cloth soft locks off", cloth([](auto& c) { c.softLocks = {1.0f}; }), layered({one}), 16},
      {"cloth soft locks for every simulated vertex", cloth([](auto& c) { c.softLocks = {1.0f, 1.0f}; }),
       layered({one}), 0},
      {"cloth more locks than vertices", cloth([](auto& c) { c.lockCount = 4, c.vertexWords = {0, 0, 0, 0}; }),
       layered({one}), 16},
      {"cloth without vertex words", cloth([](auto& c) { c.lockCount = 0; }), layered({one}), 16},
      {"cloth vertex word beyond the groups", cloth([](auto& c) { c.vertexWords = {1}; }), layered({one}), 16},
      {"cloth group of 5 transforms", cloth([](auto& c) { c.words0 = {5}, c.words1 = {0, 0, 0, 0, 0}; }),
       layered({one}), 16},
      {"cloth transforms short of the second list", cloth([](auto& c) { c.words1 = {0, 0}; }), layered({one}), 16},
      {"cloth transform 65536", cloth([](auto& c) { c.words1 = {65536}; }), layered({one}), 16},
      {"cloth triangle beyond the vertices", cloth([](auto& c) { c.indices1 = {0, 1, 3}; }), layered({one}), 16},
      {"cloth spring beyond the vertices", cloth([](auto& c) { c.springs1 = {{0, 3}}; }), layered({one}), 16},
      {"cloth level-2 spring beyond its vertices", cloth([](auto& c) { c.vertices2 = 2, c.springs2 = {{0, 2}}; }),
       layered({one}), 16},
      {"cloth collider of type 3", cloth([](auto& c) { c.colliders.assign(36, 0), c.colliders[0] = 3; }),
       layered({one}), 16},
      {"cloth of material 1", cloth([](auto& c) { c.material = 1; }), layered({one}), 16},
      {"light animation of light 0", [](auto& g) {
         // An animation counts lights from 1, so 0 names none of them even though a light exists.
         // The default id belongs to the first light, as the light test below loads with it.
         g.lights.resize(1), g.lightAnims.resize(1), g.lightAnims[0].lightId = 0;
       }, nullptr, 20},
      {"light time beyond the unit range", [](auto& g) {
         // Times are turned into units of 1/100000 and kept as 32-bit integers. 30000 × 100000 is
         // 3000000000, above the largest value of 2147483647, so the conversion would overflow.
         // The one key has a colour of three floats.
         g.lights.resize(1), g.lightAnims.resize(1);
         g.lightAnims[0].colourTimes = {30000.0f}, g.lightAnims[0].colours = {1, 2, 3};
       }, nullptr, 20},
      {"lightning with 33 sources", [](auto& g) { g.lightning.push_back({33, 1}); }, nullptr, 27},
      {"streaks without emitters", [](auto& g) { g.streaks = 1; }, nullptr, 29},
      {"valid streak", streaks, streak(0, 1.0f, 0.5f, 0), 0},
      {"streak emitter of streak 1", streaks, streak(1, 1.0f, 0.5f, 0), 29},
      {"streak life 0", streaks, streak(0, 0.0f, 0.5f, 0), 29},
      {"streak ring too large", streaks, streak(0, 1.0f, 1e-7f, 0), 29},
      {"streak group 65536", streaks, streak(0, 1.0f, 0.5f, 65536), 29},
      {"streak emitter index beyond its streak's emitters", streaks,
       [&](MdlBytes& b, const MdlChunkLayout& l) {
         // Writes the valid streak first, then only the emitter's index: word 4 + 2 of the section
         // is word 2 of the emitter. Index 1 does not exist for a streak with a single emitter.
         streak(0, 1.0f, 0.5f, 0)(b, l);
         PatchWords(&b, l, MDL_GEO_SECTION_STREAKS, 4 + 2, {1});
       }, 29},
      {"emitters without streaks", [](auto& g) { g.streakEmitters = 1; }, nullptr, 29},
      {"visibility type 6", [](auto& g) { g.visLists.push_back({{6, 0}}); }, nullptr, 28},
      {"visibility geoset 1", [](auto& g) { g.visLists.push_back({{0, 1}}); }, nullptr, 28},
      {"visibility light 0 without lights", [](auto& g) { g.visLists.push_back({{1, 0}}); }, nullptr, 28},
      {"visibility cloud without the cloud section", [](auto& g) {
         // In a visibility entry the first number is the type, 0 for a geoset, 1 for a light and 2
         // for a cloud, and the second the index. The count of clouds is 1 here, so index 0 looks
         // valid; what is lacking is the section holding the cloud.
         g.clouds = {1, 0, 0, false};
         g.visLists.push_back({{2, 0}});
       }, nullptr, 28},
      {"cloud 256 owning an emitter", [](auto& g) {
         // The loaded geometry keeps the cloud of an emitter in a byte, so an emitter's cloud can
         // be 255 at most. 257 clouds make index 256 exist.
         g.materials.layered = 1, g.materials.layers = 1;
         g.clouds = {257, 1, 0, true};
       },
       [](MdlBytes& b, const MdlChunkLayout& l) {
         PatchBytes(&b, l, MDL_GEO_SECTION_LAYERED_MATERIALS, LayeredBytes({TestLayered{}}));
         // Only the last cloud, 256, owns the emitter; the others get 0 from the comparison.
         // Clouds without emitters may lie beyond the byte's range, so the owner has to be this
         // one. The emitter itself follows the 257 clouds, at word 22 × 257.
         for (size_t i = 0; i < 257; ++i) PatchWords(&b, l, MDL_GEO_SECTION_CLOUDS, 22 * i, CloudWords(i == 256));
         PatchWords(&b, l, MDL_GEO_SECTION_CLOUDS, 22 * 257, std::vector<uint32_t>(20, 0));
       }, 15},
      {"valid cloud", clouds, cloud(nullptr), 0},
      {"cloud scale negative", clouds, cloud([](auto& w) { w[4] = FloatBits(-1.0f); }), 15},
      {"flipbook words without a flipbook", clouds, cloud([](auto& w) { w[17] = 1; }), 15},
      {"flipbook without frames", clouds, cloud([](auto& w) { w[15] = 2, w[16] = 2; }), 15},
      {"lifetime minimum 0", clouds, cloud([](auto& w) { w[13] = 0; }), 15},
      {"lifetime minimum above maximum", clouds, cloud([](auto& w) { w[13] = FloatBits(3.0f); }), 15},
      {"cloud material beyond the materials", clouds, cloud([](auto& w) { w[2] = 1; }), 15},
      {"cloud owns more emitters than there are", clouds, cloud([](auto& w) { w[20] = 2; }), 15},
      {"cloud takes more obstacles than there are", clouds, cloud([](auto& w) { w[21] = 1; }), 15},
      {"cloud group 65536", clouds, cloud([](auto& w) { w[1] = 65536; }), 15},
  };
  // The valid skeleton is shared by the rows, so a reported code comes from the geometry.
  MdlBytes skeleton = Build(Skeleton());
  for (size_t i = 0; i < cases.size(); ++i) {
    const GeometryCase& c = cases[i];
    MdlTestExpandedGeometry g = Geometry();
    if (c.edit) c.edit(g);
    MdlChunkLayout layout;
    MdlBytes bytes = MdlTestBuildGeometry(g, &layout);
    if (c.patch) c.patch(bytes, layout);
    EXPECT_EQ(LoadCode("g" + std::to_string(i) + ".mdl", bytes, skeleton), c.code) << c.name;
  }
}

// A skeleton that fails to load from the expanded stream gets a second attempt: stream 0 is
// expanded again and the result is parsed. Both streams are written here, the expanded one with a
// refused version, so the log must show code 6, then the rebuild, and the model must end with a
// usable skeleton.
TEST_F(MdlLoad, OutdatedSkeletonIsRebuiltFromStream0) {
  MdlTestExpandedSkeleton old = Skeleton();
  old.version = 37;
  // The expanded stream has to exist. Without it the loader would expand stream 0 straight away
  // and the failure with code 6 would not occur.
  WriteStream(0x400, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(old)));
  MdlTestStream0 stream0;
  stream0.geometry = MdlTestBuildDlGeometry(MdlTestDlGeometry{});
  MdlTestDlSkeleton dl;
  dl.bones.resize(1);
  dl.boneWord = 1;  // the final pop count
  stream0.skeleton = MdlTestBuildDlSkeleton(dl);
  WriteStream(0x400, MDL_STREAM_DOWNLOADED, MdlTestBuildStream0(stream0));
  TestLogCapture log;
  HModel model = ModelCreateBasic(IdPath(0x400).c_str(), kOrigin);
  EXPECT_TRUE(log.Contains(u"Model: load failed on '0x000400' (6)"));
  EXPECT_TRUE(log.Contains(u"Model: rebloating '0x000400'"));
  EXPECT_EQ(Object(model)->m_skel->m_sequences.size(), 1u);
  HandleClose(model);
}

// Geometry gets no second attempt, unlike the skeleton. The two are also independent: the faulty
// geometry is cleared, while the skeleton from the same file keeps its sequence.
TEST_F(MdlLoad, OutdatedGeometryIsNotRebuilt) {
  MdlTestExpandedGeometry old = Geometry();
  old.version = 37;
  WriteStream(0x401, MDL_STREAM_EXPANDED, Image(Build(old), Build(Skeleton())));
  TestLogCapture log;
  HModel model = ModelCreateBasic(IdPath(0x401).c_str(), kOrigin);
  EXPECT_TRUE(log.Contains(u"Model: load failed on '0x000401' (6)"));
  EXPECT_FALSE(log.Contains(u"rebloating"));
  EXPECT_FALSE(Object(model)->m_geom->HasContent());
  EXPECT_EQ(Object(model)->m_skel->m_sequences.size(), 1u);
  HandleClose(model);
}

// With no expanded stream, opening the model makes one from stream 0. It is stored in the archive,
// not just used for this load, which the first expectation shows.
TEST_F(MdlLoad, AnIdWithOnlyStream0IsExpandedAndLoads) {
  MdlTestStream0 stream0;
  MdlTestDlGeometry dlGeometry;
  dlGeometry.geosets.resize(1);
  stream0.geometry = MdlTestBuildDlGeometry(dlGeometry);
  MdlTestDlSkeleton dl;
  dl.bones.resize(1);
  dl.boneWord = 1;  // the final pop count
  stream0.skeleton = MdlTestBuildDlSkeleton(dl);
  WriteStream(0x402, MDL_STREAM_DOWNLOADED, MdlTestBuildStream0(stream0));
  HModel model = ModelCreateBasic(IdPath(0x402).c_str(), kOrigin);
  EXPECT_TRUE(FileArchiveHasFile(nullptr, 0x402, MDL_STREAM_EXPANDED));
  EXPECT_EQ(Object(model)->m_geom->m_geosets.size(), 1u);
  EXPECT_EQ(Object(model)->m_skel->m_sequences.size(), 1u);
  HandleClose(model);
}

// A sequence can take its animation from another file, named in the lineage chunk. The file is
// found by its bare name beside the model, and its skeleton is accepted only when the bone counts
// agree; otherwise the model's own skeleton fails with code 2.
TEST_F(MdlLoad, LineageLoadsFromTheModelsFolderAndMustMatchTheBones) {
  MdlTestExpandedSkeleton lineage = Skeleton();
  // The id marks the skeleton of anim.mdl, so the later check shows that the lineage points to
  // this file and not to the model's own skeleton.
  lineage.sequences[0].id = 7;
  WriteFile("anim.mdl", Image({}, Build(lineage)));
  MdlTestExpandedSkeleton other = Skeleton();
  other.bones.resize(2);
  // Two bones at increasing depth need two final pops. This keeps other.mdl valid in itself, so
  // only the difference in bone count can make it fail as a lineage.
  other.finalPops = 2;
  WriteFile("other.mdl", Image({}, Build(other)));
  auto model = [&](const std::string& name, const std::u16string& lineageName) {
    MdlTestExpandedSkeleton s = Skeleton();
    // Lineage indices count from 1, with 0 for a sequence of the model itself, so 1 is the first
    // and only name in the chunk.
    s.sequences[0].lineage = 1;
    return WriteFile(name, Image(Build(Geometry()), Build(s),
                                 {{MDL_CHUNK_LINEAGE, MdlTestBuildStringList({lineageName})}}));
  };
  std::u16string good = model("good.mdl", u"anim.mdl");
  HModel a = ModelCreateBasic(good.c_str(), kOrigin);
  CModelSkeleton* skel = Object(a)->m_skel;
  ASSERT_EQ(skel->m_lineage.size(), 1u);
  ASSERT_NE(skel->m_lineage[0], nullptr);
  EXPECT_EQ(skel->m_lineage[0]->m_sequences[0].id, 7u);
  // The model's skeleton holds a reference on the lineage skeleton, which keeps the shared data in
  // use for as long as the model needs it.
  EXPECT_EQ(skel->m_lineage[0]->m_instanceCount, 1u);
  std::u16string bad = model("bad.mdl", u"other.mdl");
  TestLogCapture log;
  HModel b = ModelCreateBasic(bad.c_str(), kOrigin);
  EXPECT_TRUE(log.Contains(u"Model: load failed on '" + bad + u"' (2)"));
  // The rebuild is attempted for this failure too, but it cannot help a plain file, and the
  // skeleton ends up cleared.
  EXPECT_TRUE(log.Contains(u"rebloating"));
  EXPECT_FALSE(Object(b)->m_skel->IsValid());
  HandleClose(a);
  HandleClose(b);
}

// Loading a skeleton loads its lineage first, so a name leading back to a file still being loaded
// would recurse without end. Both forms are covered: a file naming itself, and two files naming
// each other.
TEST_F(MdlLoad, ALineageNamingItsOwnModelOrACycleIsRefused) {
  auto skeleton = [](const std::u16string& lineageName) {
    MdlTestExpandedSkeleton s = Skeleton();
    s.sequences[0].lineage = 1;
    return Image(Build(Geometry()), Build(s), {{MDL_CHUNK_LINEAGE, MdlTestBuildStringList({lineageName})}});
  };
  std::u16string self = WriteFile("self.mdl", skeleton(u"self.mdl"));
  TestLogCapture log;
  HModel a = ModelCreateBasic(self.c_str(), kOrigin);
  EXPECT_TRUE(log.Contains(u"Model: load failed on '" + self + u"' (2)"));
  EXPECT_FALSE(Object(a)->m_skel->IsValid());
  WriteFile("ping.mdl", skeleton(u"pong.mdl"));
  // Loading pong.mdl loads ping.mdl, which asks for pong.mdl again. The refusal there makes
  // ping.mdl fail, and through it pong.mdl.
  std::u16string pong = WriteFile("pong.mdl", skeleton(u"ping.mdl"));
  HModel b = ModelCreateBasic(pong.c_str(), kOrigin);
  EXPECT_FALSE(Object(b)->m_skel->IsValid());
  HandleClose(a);
  HandleClose(b);
}

// The limit bounds the recursion for chains without a cycle. f0 to f15 are 16 files, so f16 is the
// first one refused; its failure travels back through each file that named the next, up to f0.
TEST_F(MdlLoad, ALineageChainIsCappedAt16Files) {
  // f0 names f1, which names f2, ... f19 has no lineage.
  for (int i = 19; i >= 0; --i) {
    MdlTestExpandedSkeleton s = Skeleton();
    std::vector<std::pair<uint32_t, MdlBytes>> more;
    if (i < 19) {
      s.sequences[0].lineage = 1;
      std::string next = "f" + std::to_string(i + 1) + ".mdl";
      // The iterator pair widens the name character by character, which is right here because it
      // is plain ASCII.
      more.push_back({MDL_CHUNK_LINEAGE, MdlTestBuildStringList({std::u16string(next.begin(), next.end())})});
    }
    WriteFile("f" + std::to_string(i) + ".mdl", Image({}, Build(s), more));
  }
  std::u16string first = TestWidePath(m_dir + "/f0.mdl");
  CModelSkeleton* skel = nullptr;
  TestLogCapture log;
  ModelLoadData(first.c_str(), nullptr, &skel, nullptr);
  EXPECT_FALSE(skel->IsValid());
  EXPECT_TRUE(log.Contains(u"f16.mdl' (2)"));
  // A short chain loads.
  std::u16string late = TestWidePath(m_dir + "/f10.mdl");
  // The first load went through f10 and left its cleared data object in the cache. Without this
  // call the next load would find that object and not read the file again. From f10 to f19 the
  // chain has only 10 files, well below the limit.
  ModelDataDestroyUnused();
  CModelSkeleton* shortChain = nullptr;
  ModelLoadData(late.c_str(), nullptr, &shortChain, nullptr);
  EXPECT_TRUE(shortChain->IsValid());
}

// In a composited skeleton the low bits of the bone flags are parent indices and not stack codes,
// so the same bones must load with the flag and fail without it. Read as stack codes, 0 and 1 are
// fine, but bone 2 wants to pop two levels when the depth is 1.
TEST_F(MdlLoad, TheBoneProgramCheckSkipsCompositedSkeletons) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.bones.resize(5);
  for (uint32_t i = 0; i < 5; ++i) s.bones[i].flags = i;  // parent indices 0..4
  s.finalPops = 0;
  s.flags = 0x1;  // composited
  MdlBytes geometry = Build(Geometry());
  EXPECT_EQ(LoadCode("composited.mdl", geometry, Build(s)), 0u);
  s.flags = 0;
  EXPECT_EQ(LoadCode("plain.mdl", geometry, Build(s)), 12u);
}

// The factor 5.2083335 / 0.767327 is about 6.79. A radius of 36 and a top of 72 give 72 × 6.79,
// about 489, raised to 3000; a radius of 2000 gives about 27150, cut to 16000; a radius of 300
// gives about 4073, which lies between the limits and is kept.
TEST_F(MdlLoad, ImpostorDistanceAndPermission) {
  MdlCylinder c{36, 72, 0};
  EXPECT_EQ(ModelCalcImpostorDistance(c), 3000.0f);
  c = {2000, 10, 0};
  EXPECT_EQ(ModelCalcImpostorDistance(c), 16000.0f);
  c = {300, 0, 0};
  EXPECT_FLOAT_EQ(ModelCalcImpostorDistance(c), 600 * 5.2083335f / 0.767327f);

  // The file's skeleton flag 0x2 is set in each load, so whether the impostor flag survives
  // depends only on the geometry and the cylinder passed in. Both objects are requested, since the
  // decision needs the geometry as well as the skeleton.
  auto load = [&](const std::string& name, const MdlTestExpandedGeometry& g, std::array<uint8_t, 16> cylinder) {
    MdlTestExpandedSkeleton s = Skeleton();
    s.flags = 0x2;
    s.cylinders = {cylinder};
    std::u16string path = WriteFile(name, Image(Build(g), Build(s)));
    CModelSkeleton* skel = nullptr;
    CModelGeometry* geom = nullptr;
    ModelLoadData(path.c_str(), &geom, &skel, nullptr);
    return skel;
  };
  const std::array<uint8_t, 16> tall = {0, 0, 0, 0, 0, 0, 0x10, 0x42, 0, 0, 0x90, 0x42, 0, 0, 0, 0};  // (36, 72, 0)
  const std::array<uint8_t, 16> flat = {0, 0, 0, 0, 0, 0, 0x10, 0x42, 0, 0, 0x80, 0x3F, 0, 0, 0, 0};  // (36, 1, 0)
  MdlTestExpandedGeometry big = Geometry();
  // Filling up with index 0 gives 100 triangles without adding vertices. 300 is a multiple of 3
  // and vertex 0 exists, so the geometry stays valid and differs from the small one only in its
  // number of indices.
  for (auto& list : big.geosets[0].indices) list.resize(300, 0);
  CModelSkeleton* s = load("big.mdl", big, tall);
  EXPECT_TRUE(s->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR);
  EXPECT_EQ(s->m_impostorDistance, 3000.0f);
  EXPECT_EQ(s->m_cylinders[1].top, 72.0f);  // slot 1 takes the first record
  EXPECT_FALSE(load("small.mdl", Geometry(), tall)->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR);
  EXPECT_FALSE(load("flat.mdl", big, flat)->m_skeletonFlags & MODEL_SKELETON_FLAG_IMPOSTOR);
}

// Emitters are sorted by the byte in their word 4, and equal bytes keep their file order. Two
// parallel lists then record, for each sorted emitter, its cloud and its index among that cloud's
// emitters in the file.
TEST_F(MdlLoad, EmittersAreOrderedByTheirActionPointByteStably) {
  MdlTestExpandedGeometry g = Geometry();
  g.materials.layered = 1, g.materials.layers = 1;
  g.clouds = {2, 3, 0, true};
  MdlChunkLayout layout;
  MdlBytes bytes = MdlTestBuildGeometry(g, &layout);
  PatchBytes(&bytes, layout, MDL_GEO_SECTION_LAYERED_MATERIALS, LayeredBytes({TestLayered{}}));
  // Cloud 0 owns the first two emitters and cloud 1 the third. The two clouds take words 0 to 43,
  // so the emitters begin at word 44, 20 words apart.
  PatchWords(&bytes, layout, MDL_GEO_SECTION_CLOUDS, 0, CloudWords(2));
  PatchWords(&bytes, layout, MDL_GEO_SECTION_CLOUDS, 22, CloudWords(1));
  const uint32_t apBytes[3] = {5, 1, 5};
  for (uint32_t e = 0; e < 3; ++e) {
    std::vector<uint32_t> w(20, 0);
    w[4] = apBytes[e];
    // Word 0 serves as a mark, 100, 101 or 102, that tells after sorting which emitter of the file
    // is which.
    w[0] = 100 + e;
    PatchWords(&bytes, layout, MDL_GEO_SECTION_CLOUDS, 44 + 20 * e, w);
  }
  std::u16string path = WriteFile("emit.mdl", Image(bytes, Build(Skeleton()), Names()));
  CModelGeometry* geom = nullptr;
  ModelLoadData(path.c_str(), &geom, nullptr, nullptr);
  ASSERT_EQ(geom->m_cloudEmitters.size(), 3u);
  // The bytes 5, 1, 5 put emitter 101 first, then 100 and 102 in their old order. In the parallel
  // lists 101 is index 1 of cloud 0, 100 is index 0 of cloud 0 and 102 is index 0 of cloud 1.
  EXPECT_EQ(geom->m_cloudEmitters[0][0], 101u);
  EXPECT_EQ(geom->m_cloudEmitters[1][0], 100u);
  EXPECT_EQ(geom->m_cloudEmitters[2][0], 102u);
  EXPECT_EQ(geom->m_emitterCloud, (std::vector<uint8_t>{0, 0, 1}));
  EXPECT_EQ(geom->m_emitterIndex, (std::vector<uint8_t>{1, 0, 0}));
  // The cloud's material: 8 in its second flag word, sort order 1 kept.
  EXPECT_TRUE(geom->m_materials.layered[0].flags2 & 8);
  EXPECT_EQ(geom->m_materials.layered[0].sortOrder, 1u);
}

TEST_F(MdlLoad, LightTimesBecomeUnitsAndMaterialsAreConverted) {
  MdlTestExpandedGeometry g = Geometry();
  g.lights.resize(1);
  g.lightAnims.resize(1);
  // 0.5 becomes exactly 50000 units. 1.000009 gives about 100000.9, which is cut to 100000 where
  // rounding would give 100001, so the second key pins down the truncation.
  g.lightAnims[0].intensityTimes = {0.5f, 1.000009f};
  g.lightAnims[0].intensities = {1.0f, 2.0f};
  g.materials.layered = 1, g.materials.layers = 1;
  MdlChunkLayout layout;
  MdlBytes bytes = MdlTestBuildGeometry(g, &layout);
  TestLayered m;
  m.flag = 0x7;
  m.sort = 8;
  // Flags, source, key, op and path, in that order. Each has a stored form that differs from the
  // loaded one or must come through unchanged, and the expectations below take them one at a time.
  m.layers[0] = {0x1 | 0x4 | 0x40, -2, 0, 12, 0};
  PatchBytes(&bytes, layout, MDL_GEO_SECTION_LAYERED_MATERIALS, LayeredBytes({m}));
  std::u16string path = WriteFile("light.mdl", Image(bytes, Build(Skeleton()), Names()));
  CModelGeometry* geom = nullptr;
  ModelLoadData(path.c_str(), &geom, nullptr, nullptr);
  ASSERT_EQ(geom->m_lightAnims.size(), 1u);
  const MdlLightAnim& a = geom->m_lightAnims[0];
  // Times are read from the geometry's common word array: the animation holds only the position of
  // the first key, and the next key is the word after it.
  EXPECT_EQ(int32_t(geom->m_words[a.times[1]]), 50000);
  EXPECT_EQ(int32_t(geom->m_words[a.times[1] + 1]), int32_t(1.000009f * 100000.0f));
  const MdlLayeredMtl& mtl = geom->m_materials.layered[0];
  EXPECT_EQ(mtl.flags, (1u << 19) | (1u << 17) | (1u << 18) | 0x80u);
  EXPECT_EQ(mtl.flags2, 0x2u);
  // The stored sort byte is mapped, 8 to 11, while the emitter test above sees 1 stay 1.
  EXPECT_EQ(mtl.sortOrder, 11u);
  EXPECT_EQ(geom->m_materials.layerOp[0], 6u);                 // op 12
  // The stored layer flags 0x45 come out as 0x809: the loaded bits have positions of their own and
  // cannot be compared with the file's.
  EXPECT_EQ(geom->m_materials.layerFlags[0], 0x1u | 0x8u | 0x800u);
  EXPECT_EQ(geom->m_materials.layerTexArray[0], -2);
  EXPECT_EQ(geom->m_materials.layerBlit[0], 6u);
  EXPECT_FALSE(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM);
  EXPECT_TRUE(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_PLAIN_PATH);
  EXPECT_EQ(geom->m_geosets[0].fvf, MdlConvertFileFvf(0x5));
}

// A damaged name chunk does not fail the load by itself; it counts as an empty list. The skeleton
// fails one step later, with code 25, because its sound refers to entry 0 of a list that now has
// none. A model that used no sound would not run into that.
TEST_F(MdlLoad, ABrokenNameListReadsAsEmpty) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.sounds.push_back({});
  // The chunk claims 5 strings but holds only "a" with its terminator, so reading a second string
  // would run past the end.
  std::u16string path = WriteFile("names.mdl", Image(Build(Geometry()), Build(s),
                                                     {{MDL_CHUNK_SOUNDS, MdlBytes{5, 0, 0, 0, 'a', 0}}}));
  TestLogCapture log;
  CModelSkeleton* skel = nullptr;
  ModelLoadData(path.c_str(), nullptr, &skel, nullptr);
  EXPECT_TRUE(log.Contains(u"Model: name list 4006 of '" + path + u"' is invalid"));
  EXPECT_TRUE(log.Contains(u"' (25)"));  // the sound named an entry of it
  EXPECT_FALSE(skel->IsValid());
}

// ------------------------------------------------------------------ preloads

class MdlPreload : public MdlModelFixture {};

// A result of 1 means that there is nothing to wait for. A plain path and an id without an
// expanded stream both give it at once, and neither leaves a record behind, so the count stays 0.
TEST_F(MdlPreload, PathsAndIdsWithoutTheExpandedStreamNeedNoWait) {
  EXPECT_EQ(ModelPreload(u"models/x.mdl"), 1u);
  EXPECT_EQ(ModelPreload(IdPath(0x500).c_str()), 1u);
  EXPECT_EQ(ModelPreloadCount(), 0u);
}

// The limit is 32 records, but only the pump enforces it. Asking for a model again makes it the
// most recent one, so after 0x600 is asked for a second time 0x601 is the oldest.
TEST_F(MdlPreload, TheLeastRecentlyWantedIsEvictedAtTheNextPump) {
  MdlBytes image = Image(Build(Geometry()), Build(Skeleton()));
  for (uint32_t id = 0x600; id < 0x600 + 33; ++id) WriteStream(id, MDL_STREAM_EXPANDED, image);
  for (uint32_t id = 0x600; id < 0x600 + 32; ++id) {
    while (!ModelPreload(IdPath(id).c_str())) ModelPumpPreloads();
  }
  // Wanted again: moves to the back.
  EXPECT_EQ(ModelPreload(IdPath(0x600).c_str()), 1u);
  // Asking again completes the read; no pump runs before the count is seen.
  EXPECT_TRUE(TestWaitUntil([] { return ModelPreload(IdPath(0x600 + 32).c_str()) == 1; }));
  // ModelPreload itself may exceed the limit. The count also shows that the repeated calls in the
  // loop above reused the record of their id instead of adding new ones.
  EXPECT_EQ(ModelPreloadCount(), 33u);
  ModelPumpPreloads();
  EXPECT_EQ(ModelPreloadCount(), 32u);
  // 0x601 went; 0x600 is still held, so its data is still cached.
  EXPECT_EQ(ModelDataFind(MODEL_DATA_GEOMETRY, IdPath(0x600).c_str())->m_instanceCount, 1u);
  // Eviction gives up the record's reference but does not destroy the data: the object can still
  // be found in the cache, with no instances.
  EXPECT_EQ(ModelDataFind(MODEL_DATA_GEOMETRY, IdPath(0x601).c_str())->m_instanceCount, 0u);
  ModelDestroyPreloads();
  EXPECT_EQ(ModelPreloadCount(), 0u);
}

// Records whose read has not finished cannot be dropped by the trim. They still count towards the
// limit, so completed records that are newer have to go in their place.
TEST_F(MdlPreload, PendingRecordsAreSkippedByTheTrim) {
  MdlBytes image = Image(Build(Geometry()), Build(Skeleton()));
  for (uint32_t id = 0x680; id < 0x680 + 34; ++id) WriteStream(id, MDL_STREAM_EXPANDED, image);
  // The first two reads stay pending.
  ModelPreloadSetReadyForTest([](HandleRec*) { return false; });
  EXPECT_EQ(ModelPreload(IdPath(0x680).c_str()), 0u);
  EXPECT_EQ(ModelPreload(IdPath(0x681).c_str()), 0u);
  // Readiness is switched on only for the 32 later requests. Since no pump runs in between, the
  // first two stay pending although they are the oldest.
  ModelPreloadSetReadyForTest([](HandleRec*) { return true; });
  for (uint32_t id = 0x682; id < 0x680 + 34; ++id) EXPECT_EQ(ModelPreload(IdPath(id).c_str()), 1u);
  // 34 records, the two oldest pending: the trim passes them and takes the
  // two oldest completed ones.
  ModelPreloadSetReadyForTest([](HandleRec*) { return false; });
  ModelPumpPreloads();
  // Of 34 records two must go: 0x682 and 0x683, the oldest completed ones. The 32 left are 2
  // pending and 30 completed.
  EXPECT_EQ(ModelPreloadCount(), 32u);
  EXPECT_EQ(ModelDataFind(MODEL_DATA_GEOMETRY, IdPath(0x682).c_str())->m_instanceCount, 0u);
  EXPECT_EQ(ModelDataFind(MODEL_DATA_GEOMETRY, IdPath(0x683).c_str())->m_instanceCount, 0u);
  EXPECT_EQ(ModelDataFind(MODEL_DATA_GEOMETRY, IdPath(0x684).c_str())->m_instanceCount, 1u);
  EXPECT_FALSE(ModelFindData(MODEL_DATA_GEOMETRY, IdPath(0x680).c_str()));  // still pending
  // Completed at the next pump, the pending ones make the model.
  ModelPreloadSetReadyForTest(nullptr);
  EXPECT_TRUE(TestWaitUntil([] {
    ModelPumpPreloads();
    return ModelFindData(MODEL_DATA_GEOMETRY, IdPath(0x680).c_str()) != 0;
  }));
  // Records are kept by the preloader and not by the fixture, so they are released here before the
  // next test counts them.
  ModelDestroyPreloads();
}

}  // namespace

namespace {

class MdlNames : public MdlModelFixture {};

// A model opened by file id may name only relative paths that do not climb, and other ids. The
// first four names are refused: a parent folder with either kind of slash, a path from the root
// and one with a drive letter. The last two are kept as they are.
TEST_F(MdlNames, AFileIdModelReachesOnlyRelativeNamesAndIds) {
  const std::u16string id = IdPath(0x777);
  std::vector<std::u16string> names = {u"..\\x.dds", u"a/../../b.dds", u"/etc/passwd", u"C:\\x",
                                       u"tex\\a.dds", id};
  WriteStream(0x700, MDL_STREAM_EXPANDED,
              Image(Build(Geometry()), Build(Skeleton()), {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList(names)}}));
  TestLogCapture log;
  CModelGeometry* geom = nullptr;
  ModelLoadData(IdPath(0x700).c_str(), &geom, nullptr, nullptr);
  // Refused entries are emptied in place and not removed. The list keeps its 6 entries, so the
  // indices stored in the model still point to the names they meant.
  ASSERT_EQ(geom->m_textureNames.Count(), 6u);
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_TRUE(log.Contains(u"Model: refused name '" + names[i] + u"' in '0x000700'")) << i;
    EXPECT_EQ(geom->m_textureNames.Get(i)[0], 0) << i;
  }
  EXPECT_EQ(std::u16string(geom->m_textureNames.Get(4)), names[4]);
  EXPECT_EQ(std::u16string(geom->m_textureNames.Get(5)), id);
}

// The same kind of name that is refused for a file id is kept when the model was opened by a plain
// path: the way the model itself was named decides whether its list is filtered.
TEST_F(MdlNames, APlainPathModelKeepsItsNames) {
  std::u16string path = WriteFile("plain.mdl", Image(Build(Geometry()), Build(Skeleton()),
                                                     {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({u"..\\x.dds"})}}));
  TestLogCapture log;
  CModelGeometry* geom = nullptr;
  ModelLoadData(path.c_str(), &geom, nullptr, nullptr);
  EXPECT_FALSE(log.Contains(u"refused name"));
  EXPECT_EQ(std::u16string(geom->m_textureNames.Get(0)), u"..\\x.dds");
}

}  // namespace

namespace {

// Writes the seed corpus of mdl_load_fuzz into $KRZ_SEED_DIR.
TEST(MdlLoadFuzzSeeds, DISABLED_Write) {
  // The DISABLED_ prefix keeps this out of normal runs, so it has to be asked for, with the folder
  // given in the environment. Without the variable it stops before anything is written.
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  auto write = [dir](const char* name, const MdlBytes& bytes) {
    FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  MdlTestExpandedSkeleton s = MdlModelFixture::Skeleton();
  s.bones.resize(2);
  // Stack code 1 returns to depth 0 before the second bone is added, so the skeleton ends at depth
  // 1 and needs one final pop. The bit at 8 makes the bone name one action point, which must exist
  // in the list.
  s.bones[1].flags = 1 | (1 << 8);
  s.finalPops = 1;
  s.actionPoints.resize(1);
  s.events.resize(2);
  s.sequences[0].endEvent = 2;
  s.deformers.push_back({0, 1, 0, {1, 2}});
  s.sounds.push_back({});
  s.keyTable.push_back({0, 0, 3});
  s.attachments.push_back({0, 0, 0});
  s.scalarTracks.push_back({1, {0}, MdlBytes{0, 0, 0x80, 0x3F}});
  // Puts contents into many sections at once, so that a mutated seed gets past the early checks
  // and reaches the later parsing code.
  MdlTestExpandedGeometry g = MdlModelFixture::Geometry();
  g.materials.layered = 1, g.materials.layers = 1;
  g.clouds = {1, 2, 0, true};
  g.collision.push_back({0, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
  g.taggedCollision.push_back({7, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
  g.lights.resize(1);
  g.lightAnims.resize(1);
  g.lightAnims[0].intensityTimes = {0.5f};
  g.lightAnims[0].intensities = {1.0f};
  g.visLists.push_back({{0, 0}});
  MdlChunkLayout layout;
  MdlBytes geometry = MdlTestBuildGeometry(g, &layout);
  PatchBytes(&geometry, layout, MDL_GEO_SECTION_LAYERED_MATERIALS, LayeredBytes({TestLayered{}}));
  // Cloud 0 owns both emitters, which matches the count of 2 in the description. They follow as 2
  // × 20 zero words from word 22 on.
  PatchWords(&geometry, layout, MDL_GEO_SECTION_CLOUDS, 0, CloudWords(2));
  PatchWords(&geometry, layout, MDL_GEO_SECTION_CLOUDS, 22, std::vector<uint32_t>(40, 0));
  std::vector<std::pair<uint32_t, MdlBytes>> chunks = {
      {MDL_CHUNK_GEOMETRY, geometry},
      {MDL_CHUNK_SKELETON, MdlTestBuildSkeleton(s, &layout)},
      {MDL_CHUNK_TEXTURES, MdlTestBuildStringList({u"a.dds", u"..\\b.dds"})},
      {MDL_CHUNK_MATERIALS, MdlTestBuildStringList({u"m.amat"})},
      {MDL_CHUNK_SOUNDS, MdlTestBuildStringList({u"s.wav"})},
      {MDL_CHUNK_ATTACHMENTS, MdlTestBuildStringList({u"x.mdl"})}};
  write("full", MdlTestBuildRiff(MDL_RIFF_TYPE, chunks));
  // The smallest useful model: one valid chunk of each kind and no name lists, so a mutation is
  // more likely to hit the chunks themselves.
  write("small", MdlTestBuildRiff(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, MdlModelFixture::Build(MdlModelFixture::Geometry())},
                                                  {MDL_CHUNK_SKELETON, MdlModelFixture::Build(MdlModelFixture::Skeleton())}}));
}

}  // namespace
