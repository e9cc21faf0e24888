// The stream-0 builder against the downloaded layout, read back with the
// cursor and the decoders as the expansion will.
#include <gtest/gtest.h>

#include <cmath>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlcodes.h"
#include "engine/model/mdlformat.h"
#include "engine/model/testlib/mdltestlib.h"

namespace {

// Path, distance and offset are the same for each sound made here, so the two records of a test
// differ only in sequence, variant and time.
MdlTestSound Sound(uint32_t sequence, uint16_t variant, int32_t time) {
  MdlTestSound s;
  s.sequence = sequence;
  s.variant = variant;
  s.time = time;
  s.path = 3;
  s.distance = 2.5f;
  s.offset[0] = -1;
  s.offset[1] = 2;
  s.offset[2] = -3;
  return s;
}

}  // namespace

// Walks the chunk front to back. Most sizes come from counts read just before, so one wrong count
// shifts every later read, and the end check at the bottom catches bytes left over.
TEST(MdlStream0, GeosetReadsBackThroughTheDecoders) {
  MdlTestDlGeoset geoset;
  // Only the LOD flag is set by hand. The builder adds the tangent flag because tangents are
  // given, and the check on the head expects both.
  geoset.flags = MDL_DL_GEOSET_FLAG_HIDDEN_LOD4;
  geoset.material = 7;
  geoset.tangents = {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // One set of three vertices. Its u values are 0.25, 0.5 and -0.5 and its v values 1.5, 1.75 and
  // 2.0, so the whole part changes within the set and the fractions alone can't restore the
  // coordinates.
  geoset.texSets = {{{{0.25f, 1.5f}}, {{0.5f, 1.75f}}, {{-0.5f, 2.0f}}}};
  geoset.seams = {{{1, 10, 11}}};
  MdlTestDlGeometry g;
  g.geosets = {geoset};
  MdlBytes chunk = MdlTestBuildDlGeometry(g);

  MdlCursor c(chunk.data(), chunk.size());
  ASSERT_EQ(c.U32(), MDL_VERSION);
  c.Skip(4);
  EXPECT_EQ(c.U32(), MDL_GEO_FLAG_GEOSETS);
  // Version, skipped word and flags make 4 + 4 + 4 = 12 bytes already read; the rest of the header
  // is passed over here.
  c.Skip(MDL_DL_GEO_HEADER_BYTES - 12);
  ASSERT_EQ(c.U32(), 1u);
  const uint8_t* head = c.Take(MDL_DL_GEOSET_HEAD_BYTES);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(LoadU32(head), MDL_DL_GEOSET_FLAG_HIDDEN_LOD4 | MDL_DL_GEOSET_FLAG_TANGENTS);
  EXPECT_EQ(LoadU16(head + MDL_DL_GEOSET_OFS_MATERIAL), 7u);
  uint32_t v = LoadU32(head + MDL_DL_GEOSET_OFS_VERTEX_COUNT);
  uint32_t t = LoadU32(head + MDL_DL_GEOSET_OFS_TEXSETS);
  // An assertion rather than an expectation, because the buffers below are sized for exactly three
  // vertices: 9 floats per vector array and 6 for one texture set.
  ASSERT_EQ(v, 3u);
  ASSERT_EQ(t, 1u);
  c.Skip(LoadU32(head + MDL_DL_GEOSET_OFS_INDEX_COUNT), MDL_INDEX_BYTES);
  const uint8_t* positions = c.Take(v, MDL_DL_POSITION_BYTES);
  ASSERT_NE(positions, nullptr);
  // Byte 12 lies after three 4-byte floats, so this is x of vertex 1. The test gives no positions;
  // the value comes from the test library's defaults.
  EXPECT_EQ(MdlLoadF32(positions + 12), 1.0f);
  float normals[9], tangents[9];
  MdlDecodeUnitVectors(v, c.Take(v, MDL_PACKED_VECTOR_BYTES), normals);
  MdlDecodeUnitVectors(v, c.Take(v, MDL_PACKED_VECTOR_BYTES), tangents);
  EXPECT_NEAR(normals[2], 1.0f, 1e-4);
  EXPECT_NEAR(tangents[0], 1.0f, 1e-4);
  // Index 7 is 2 * 3 + 1, the y of vertex 2, whose tangent is the only one along y.
  EXPECT_NEAR(tangents[7], 1.0f, 1e-4);
  // The declarators are evaluated left to right, so the u count is read before the v count. As two
  // arguments of one call their order would be unspecified.
  uint16_t nu = c.U16(), nv = c.U16();
  // Both length tables come before both base tables, with 2 bytes per entry.
  const uint8_t* uLengths = c.Take(nu, 2);
  const uint8_t* vLengths = c.Take(nv, 2);
  const uint8_t* uBases = c.Take(nu, 2);
  const uint8_t* vBases = c.Take(nv, 2);
  const uint8_t* fractions = c.Take(uint64_t(t) * v, MDL_DL_TEXCOORD_BYTES);
  // One check covers the takes above, before the decoder reads through their pointers.
  ASSERT_FALSE(c.Failed());
  float uv[6];
  ASSERT_TRUE(MdlDecodeTexCoords(3, fractions, uLengths, uBases, nu, vLengths, vBases, nv, uv));
  const float expected[6] = {0.25f, 1.5f, 0.5f, 1.75f, -0.5f, 2.0f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(uv[i], expected[i], 1e-5);
  EXPECT_EQ(LoadU16(c.Take(1, 2)), 3u);  // group vertex count
  EXPECT_EQ(c.U8(), 1u);                 // group transform count
  EXPECT_EQ(c.U8(), 0u);                 // group transform id
  const uint8_t* seam = c.Take(1, MDL_SEAM_BYTES);
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(LoadU32(seam + 4), 10u);
  EXPECT_TRUE(c.AtEnd());
}

// Checks the size word three ways: against the formula, against the counts put into the record,
// and against the bytes really written.
TEST(MdlStream0, ClothRecordSizeFollowsTheFormula) {
  MdlTestDlCloth cloth;
  cloth.words0 = {1, 2, 3};
  cloth.flags = MDL_CLOTH_FLAG_ALL_WORDS;
  cloth.texSets = 2;
  cloth.vertexCount = 4;
  cloth.lockCount = 2;
  // The colliders are raw bytes, so two of them are given by length alone. Zeros will do, since
  // only the size is checked.
  cloth.colliders.assign(2 * MDL_CLOTH_COLLIDER_BYTES, 0);
  cloth.softLocks = {{2, 255}, {3, 128}};
  MdlTestDlGeometry g;
  g.cloths = {cloth};
  MdlBytes chunk = MdlTestBuildDlGeometry(g);
  MdlCursor c(chunk.data() + MDL_DL_GEO_HEADER_BYTES, chunk.size() - MDL_DL_GEO_HEADER_BYTES);
  uint32_t bytes = c.U32();
  EXPECT_EQ(c.U32(), 1u);
  EXPECT_EQ(bytes, MdlDlClothBytes(3, 0, MDL_CLOTH_FLAG_ALL_WORDS, 2, 4, 3, 2, 2, 2));
  // The size word and the count are both read by now, so the stored size counts neither of them.
  EXPECT_EQ(c.Remaining(), bytes);
}

// The value 0.5 and the loop start 7 have different bit patterns, so a builder that swapped the
// two fields would fail both checks.
TEST(MdlStream0, SequencesPutTheValueBeforeTheLoopStart) {
  MdlTestDlSkeleton s;
  MdlTestSequence q;
  q.id = 0x11223344;
  q.start = 5;
  q.end = 9;
  q.firstEvent = 1;
  q.endEvent = 2;
  q.value = 0.5f;
  q.loopStart = 7;
  s.sequences = {q};
  MdlBytes chunk = MdlTestBuildDlSkeleton(s);
  ASSERT_EQ(chunk.size(), MDL_DL_SKEL_HEADER_BYTES + MDL_DL_SEQUENCE_BYTES);
  const uint8_t* r = chunk.data() + MDL_DL_SKEL_HEADER_BYTES;
  EXPECT_EQ(LoadU32(r + MDL_DL_SEQ_OFS_ID), 0x11223344u);
  EXPECT_EQ(r[MDL_DL_SEQ_OFS_END_EVENT], 2u);
  EXPECT_EQ(MdlLoadF32(r + MDL_DL_SEQ_OFS_VALUE), 0.5f);
  EXPECT_EQ(LoadU32(r + MDL_DL_SEQ_OFS_LOOP_START), 7u);
}

TEST(MdlStream0, SoundRecordsInBothForms) {
  MdlTestDlSkeleton s;
  s.sounds = {Sound(5, 1, 100), Sound(MDL_DL_SOUND_NO_SEQUENCE, 0, 0)};
  MdlBytes narrow = MdlTestBuildDlSkeleton(s);
  s.wideSounds = true;
  MdlBytes wide = MdlTestBuildDlSkeleton(s);
  // No sequences are given, yet one sequence record still stands between the header and the
  // sounds. The bone test finds the same record at the end of its chunk.
  size_t at = MDL_DL_SKEL_HEADER_BYTES + MDL_DL_SEQUENCE_BYTES;
  EXPECT_EQ(LoadU32(narrow.data() + 8) & MDL_SKEL_FLAG_SOUNDS, MDL_SKEL_FLAG_SOUNDS);
  EXPECT_EQ(LoadU32(narrow.data() + at), 2u);
  // The wide form is marked in the count word itself, so a reader must mask that bit off before
  // using the count.
  EXPECT_EQ(LoadU32(wide.data() + at), 2u | MDL_DL_SOUND_WIDE);
  EXPECT_EQ(narrow.size(), at + MDL_DL_SOUNDS_HEAD_BYTES + 2 * MDL_DL_SOUND_BYTES);
  EXPECT_EQ(wide.size(), at + MDL_DL_SOUNDS_HEAD_BYTES + 2 * MDL_DL_SOUND_WIDE_BYTES);
  // The fields after the variant are the same bytes in both forms.
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* n = narrow.data() + at + 8 + i * MDL_DL_SOUND_BYTES;
    const uint8_t* w = wide.data() + at + 8 + i * MDL_DL_SOUND_WIDE_BYTES;
    EXPECT_EQ(LoadU32(n + MDL_DL_SOUND_OFS_SEQUENCE_ID), LoadU32(w + MDL_DL_SOUND_OFS_SEQUENCE_ID));
    EXPECT_EQ(n[MDL_DL_SOUND_OFS_VARIANT], LoadU16(w + MDL_DL_SOUND_OFS_VARIANT));
    // The variant takes one byte in the narrow form and two in the wide one, so the common tail
    // starts at +1 and +2.
    EXPECT_EQ(0, memcmp(n + MDL_DL_SOUND_OFS_VARIANT + 1, w + MDL_DL_SOUND_OFS_VARIANT + 2,
                        MDL_DL_SOUND_TAIL_BYTES));
  }
}

TEST(MdlStream0, BonesCarryPackedKeys) {
  MdlTestBone bone;
  bone.translationTimes = {0, 100, 200};
  bone.translations = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  bone.rotationTimes = {0, 50};
  bone.rotationWords = {{{32767, 32767, 32767}}, {{40000, 30000, 32767}}};
  MdlTestDlSkeleton s;
  s.bones = {bone};
  MdlBytes chunk = MdlTestBuildDlSkeleton(s);
  MdlCursor c(chunk.data() + MDL_DL_SKEL_HEADER_BYTES, chunk.size() - MDL_DL_SKEL_HEADER_BYTES);
  EXPECT_EQ(c.U32(), 1u);
  c.Skip(4);
  const uint8_t* head = c.Take(MDL_DL_BONE_HEAD_BYTES);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(LoadU16(head + 16), 3u);
  EXPECT_EQ(LoadU16(head + 18), 2u);
  uint32_t times[3];
  // The times 0, 100, 200 have the differences 0, 100, 100 and second differences 0, 100, 0.
  // Summing only once would end at 100, so 200 proves both sums.
  ASSERT_TRUE(ExpandUnsignedDeltaDeltaVLEToDword(times, &c, 3));
  EXPECT_EQ(times[2], 200u);
  // The translations are plain vectors after the packed times. They must be skipped exactly, or
  // the rotation decoder starts in the wrong place.
  c.Skip(3, MDL_VEC3_BYTES);
  uint32_t rotationTimes[2];
  float quats[8];
  ASSERT_TRUE(MdlDecodeRotationKeys(&c, rotationTimes, quats, 2));
  EXPECT_EQ(rotationTimes[1], 50u);
  EXPECT_NEAR(quats[3], 1.0f, 1e-3);  // word 32767 is an angle of about 0
  EXPECT_EQ(c.Remaining(), MDL_DL_SEQUENCE_BYTES);
}

TEST(MdlStream0, StreamHoldsEveryChunk) {
  MdlTestStream0 stream;
  stream.type = MDL_RIFF_TYPE_PICTURES;
  MdlTestDlGeometry g;
  g.geosets = {MdlTestDlGeoset{}};
  stream.geometry = MdlTestBuildDlGeometry(g);
  stream.skeleton = MdlTestBuildDlSkeleton(MdlTestDlSkeleton{});
  stream.shapes = MdlTestBuildShapes({{}});
  stream.textures = MdlTestBuildDlStringChunk({u"a.dds"});
  stream.sounds = MdlTestBuildDlStringChunk({u"b.wav"});
  stream.lineage = MdlTestBuildDlStringChunk({u"base.mdl"});
  stream.version1 = {1, 0, 0, 0, 9};
  MdlTestPlaneSet set;
  set.kind = 2;
  set.planes = {{{0, 0, 1, 0}}};
  stream.planes = MdlTestBuildPlanes({set});
  stream.materials = MdlTestBuildDlStringChunk({u"m.mat"});
  // An empty list still makes a chunk: the loop below must be able to lock this one too.
  stream.attachments = MdlTestBuildDlStringChunk({});
  stream.picture = MdlTestBuildPicture({1, 2, 3, 4});
  stream.picture2 = {9, 9, 9};
  MdlBytes image = MdlTestBuildStream0(stream);
  ASSERT_EQ(RiffGetType(unsigned(image.size()), image.data()), MDL_RIFF_TYPE_PICTURES);
  HRiff riff = RiffOpen(RIFF_OPEN_INPLACE, unsigned(image.size()), image.data());
  ASSERT_NE(riff, nullptr);
  // Twelve ids for the twelve chunks filled above; the stream type is not a chunk and is checked
  // on its own.
  for (uint32_t id : {3000u, 3001u, 3002u, 3003u, 3004u, 3005u, 3006u, 3007u, 3008u, 3009u,
                      4003u, 4010u}) {
    unsigned bytes = 0;
    const void* data = RiffChunkLock(riff, id, &bytes);
    ASSERT_NE(data, nullptr) << id;
    if (id == MDL_CHUNK_DL_TEXTURES) {
      MdlCursor c(data, bytes);
      // The version word comes before the string list and has to be read first, as the list reader
      // starts at the cursor.
      EXPECT_EQ(c.U32(), MDL_SMALL_CHUNK_VERSION);
      MdlStringList list;
      ASSERT_TRUE(MdlReadStringList(&c, &list));
      EXPECT_EQ(std::u16string(list.Get(0)), u"a.dds");
    }
    if (id == MDL_CHUNK_PICTURE) {
      size_t offset;
      EXPECT_TRUE(MdlPictureIsValid(data, bytes, &offset));
    }
    RiffChunkUnlock(riff, id);
  }
  HandleClose(riff);
}
