// The model object and the shared data cache.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdltexdefaults.h"

namespace {

const float kOrigin[3] = {0, 0, 0};

class MdlObject : public MdlModelFixture {};

TEST_F(MdlObject, TwoCreatesShareTheDataAndAMissLoadsOnce) {
  WriteStream(0x300, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  HModel a = ModelCreateBasic(IdPath(0x300).c_str(), kOrigin);
  // One skeleton and one geometry, cached as separate objects under the same name.
  EXPECT_EQ(ModelDataCacheCount(), 2u);
  // The second create finds both objects; it reads nothing (the stream is gone).
  FileArchiveDelete(nullptr, 0x300);
  TestLogCapture log;
  HModel b = ModelCreateBasic(IdPath(0x300).c_str(), kOrigin);
  EXPECT_EQ(Object(a)->m_skel, Object(b)->m_skel);
  EXPECT_EQ(Object(a)->m_geom, Object(b)->m_geom);
  EXPECT_EQ(Object(a)->m_skel->m_instanceCount, 2u);
  EXPECT_FALSE(log.Contains(u"could not be opened"));
  // Shows that real data was loaded and shared; two models sharing an empty skeleton would pass
  // the checks above.
  EXPECT_EQ(Object(a)->m_skel->m_sequences.size(), 1u);
  HandleClose(a);
  HandleClose(b);
}

TEST_F(MdlObject, PlainPathsShareOnlyTheSameName) {
  std::u16string path = WriteFile("Model.mdl", Image(Build(Geometry()), Build(Skeleton())));
  HModel a = ModelCreateBasic(path.c_str(), kOrigin);
  HModel b = ModelCreateBasic(path.c_str(), kOrigin);
  EXPECT_EQ(Object(a)->m_skel, Object(b)->m_skel);
  // "Model.mdl" has 9 characters, so only the case of the first letter changes. The two names hash
  // alike, and the exact comparison for plain paths has to keep them apart whether or not the
  // second file opens.
  std::u16string other = path.substr(0, path.size() - 9) + u"model.mdl";
  HModel c = ModelCreateBasic(other.c_str(), kOrigin);
  EXPECT_NE(Object(a)->m_skel, Object(c)->m_skel);
  HandleClose(a);
  HandleClose(b);
  HandleClose(c);
}

TEST_F(MdlObject, UnusedDataStaysOneSecondWithTheKeepSwitch) {
  WriteStream(0x301, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  HandleClose(ModelCreateBasic(IdPath(0x301).c_str(), kOrigin));
  // The only model is gone, yet its skeleton and geometry remain, which happens only with the keep
  // switch on.
  EXPECT_EQ(ModelDataUnusedCount(), 2u);
  // Now equals the expiry exactly, and the sweep needs it to be past.
  TimeAdvance(1000);
  ModelExpireUnusedData();
  EXPECT_EQ(ModelDataUnusedCount(), 2u);  // not past the expiry yet
  // A create within the time reads nothing and takes the data out of the list.
  FileArchiveDelete(nullptr, 0x301);
  TestLogCapture log;
  HModel again = ModelCreateBasic(IdPath(0x301).c_str(), kOrigin);
  EXPECT_FALSE(log.Contains(u"could not be opened"));
  EXPECT_EQ(ModelDataUnusedCount(), 0u);
  EXPECT_FALSE(Object(again)->m_skel->m_sequences.empty());
  HandleClose(again);
  // The second close starts a new keep time, so 1001 ms counted from here is the first moment at
  // which both objects may go.
  TimeAdvance(1001);
  ModelExpireUnusedData();
  EXPECT_EQ(ModelDataUnusedCount(), 0u);
  EXPECT_EQ(ModelDataCacheCount(), 0u);
}

// Uses two files so that the first close leaves a live model behind: its data must wait on the
// unused list, and only the second close may empty that list.
TEST_F(MdlObject, WithoutTheKeepSwitchTheLastReleaseEmptiesTheUnusedList) {
  WriteStream(0x302, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  WriteStream(0x303, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(Skeleton())));
  HModel a = ModelCreateBasic(IdPath(0x302).c_str(), kOrigin);
  HModel b = ModelCreateBasic(IdPath(0x303).c_str(), kOrigin);
  ModelSetKeepUnusedData(0);
  // Initialized here so that the shutdown done by the last model's destructor can be observed.
  MdlTexInitialize();
  HandleClose(a);
  EXPECT_EQ(ModelDataUnusedCount(), 2u);  // another model still lives
  EXPECT_TRUE(MdlTexIsInitialized());
  HandleClose(b);
  EXPECT_FALSE(MdlTexIsInitialized());
  EXPECT_EQ(ModelGetLiveCount(), 0u);
  EXPECT_EQ(ModelDataUnusedCount(), 0u);
  EXPECT_EQ(ModelDataCacheCount(), 0u);
}

TEST_F(MdlObject, MissingFileGivesDefaultBoundsAndThePlaceholder) {
  TestLogCapture log;
  HModel model = ModelCreateBasic(IdPath(0x3FF).c_str(), kOrigin);
  EXPECT_TRUE(log.Contains(u"Model: file '0x0003ff' could not be opened (2)"));
  EXPECT_EQ(ModelIsLoaded(model), 0u);
  EXPECT_NE(Object(model)->m_grModel, nullptr);
  for (unsigned i = 0; i < 3; ++i) {
    // The starting values differ from the expected 36, 72 and 0, so an output that is not written
    // fails the test.
    float r = 0, top = 0, bottom = 1;
    ModelGetBounds(model, i, &r, &top, &bottom);
    EXPECT_EQ(r, 36.0f);
    EXPECT_EQ(top, 72.0f);
    EXPECT_EQ(bottom, 0.0f);
  }
  // The empty data stays cached: a second create does not retry.
  TestLogCapture second;
  // The first model is still open, so its empty skeleton and geometry are found in the cache and
  // no second message is logged.
  HModel again = ModelCreateBasic(IdPath(0x3FF).c_str(), kOrigin);
  EXPECT_FALSE(second.Contains(u"could not be opened"));
  HandleClose(again);
  HandleClose(model);
}

TEST_F(MdlObject, AccessorsReadTheSkeletonAndGeometry) {
  MdlTestExpandedSkeleton s = Skeleton();
  // A stored 0 must be read back as 1.
  s.scale = 0;
  s.linkId = 77;
  s.classFlags = 0x123;
  // The first field picks the name and the last is the key: key 5 matches names 0 and 2, which
  // gives a.wav and c.wav in table order.
  s.keyTable = {{0, 0, 5}, {1, 0, 9}, {2, 0, 5}};
  MdlTestExpandedGeometry g = Geometry();
  g.classFlags = 0x456;
  MdlBytes names = MdlTestBuildStringList({u"a.wav", u"b.wav", u"c.wav"});
  WriteStream(0x304, MDL_STREAM_EXPANDED, Image(Build(g), Build(s), {{MDL_CHUNK_SOUNDS, names}}));
  HModel model = ModelCreateBasic(IdPath(0x304).c_str(), kOrigin);
  EXPECT_EQ(ModelGetSkeletonScale(model), 1.0f);
  EXPECT_EQ(ModelGetLinkId(model), 77u);
  EXPECT_EQ(ModelGetSkeletonClassFlags(model), 0x123u);
  EXPECT_EQ(ModelGetGeomFlags(model), 0x456u);
  TArray<const wchar*> files;
  ModelGetFiles(model, 5, &files);
  ASSERT_EQ(files.Count(), 2u);
  EXPECT_EQ(std::u16string(files[0]), u"a.wav");
  EXPECT_EQ(std::u16string(files[1]), u"c.wav");
  // Room for two characters and the terminator, so the name must come back cut to its first two.
  wchar name[3];
  ModelGetFileName(model, 3, name);
  EXPECT_EQ(std::u16string(name), IdPath(0x304).substr(0, 2));
  HandleClose(model);
}

TEST_F(MdlObject, ImpostorDistanceFollowsTheEntryAndThePermission) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.flags = 0x2;  // impostor allowed
  s.impostorDistance = 100;
  s.cylinders = {{0, 0, 0, 0, 0, 0, 0x10, 0x42, 0, 0, 0x90, 0x42, 0, 0, 0, 0}};  // (36, 72, 0)
  MdlTestExpandedGeometry g = Geometry();
  g.geosets[0].indices[2].resize(300, 0);  // not trivial
  g.geosets[0].indices[1].resize(300, 0);
  g.geosets[0].indices[0].resize(300, 0);
  WriteStream(0x305, MDL_STREAM_EXPANDED, Image(Build(g), Build(s)));
  // Makes the impostor system hand out entry 7, so the model has something to switch on and off.
  ModelImpostorSetNextIdForTest(7);
  HModel with = ModelCreateBasic(IdPath(0x305).c_str(), kOrigin);
  CModel* m = Object(with);
  EXPECT_EQ(m->m_impostor, 7u);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_IMPOSTOR);
  // The file's distance of 100, squared.
  EXPECT_EQ(m->m_impostorDistance, 10000.0f);
  // Only a built model changes; the least build leaves the placeholder, so
  // mark this one built.
  ModelSetImpostorDistance(with, 50);
  EXPECT_EQ(m->m_impostorDistance, 10000.0f);
  m->m_flags |= MODEL_FLAG_BUILT;
  // The sign survives the squaring.
  ModelSetImpostorDistance(with, -50);
  EXPECT_EQ(m->m_impostorDistance, -2500.0f);
  // Zero goes back to the skeleton's 100, so 10000 is expected again.
  ModelSetImpostorDistance(with, 0);
  EXPECT_EQ(m->m_impostorDistance, 10000.0f);
  ModelSetImpostorDistance(with, INFINITY);
  EXPECT_FALSE(m->m_flags & MODEL_FLAG_IMPOSTOR);
  // The entry is still held after the infinite distance, so a finite one sets the flag again.
  ModelSetImpostorDistance(with, 20);
  EXPECT_TRUE(m->m_flags & MODEL_FLAG_IMPOSTOR);
  // Without an entry the distance is stored and the flag stays clear.
  ModelImpostorSetNextIdForTest(0);
  // The stream is the same as before, so this model shares its skeleton with the first and differs
  // only in having no entry.
  HModel without = ModelCreateBasic(IdPath(0x305).c_str(), kOrigin);
  CModel* n = Object(without);
  n->m_flags |= MODEL_FLAG_BUILT;
  ModelSetImpostorDistance(without, 20);
  EXPECT_EQ(n->m_impostorDistance, 400.0f);
  EXPECT_FALSE(n->m_flags & MODEL_FLAG_IMPOSTOR);
  // Without permission nothing changes.
  n->m_skel->m_skeletonFlags &= ~uint32_t(MODEL_SKELETON_FLAG_IMPOSTOR);
  // The permission bit was cleared in the shared skeleton, so it is gone for both models; 400
  // stays, where 30 would have given 900.
  ModelSetImpostorDistance(without, 30);
  EXPECT_EQ(n->m_impostorDistance, 400.0f);
  HandleClose(with);
  HandleClose(without);
}

TEST_F(MdlObject, ClosingTheHandleDestroysAtReferenceZero) {
  HModel model = ModelCreateBasic(IdPath(0x3FE).c_str(), kOrigin);
  CModel* m = Object(model);
  // The extra reference must keep the model alive after its handle is closed.
  m->AddRef();  // a parent link
  HandleClose(model);
  EXPECT_EQ(ModelGetLiveCount(), 1u);
  EXPECT_EQ(m->RefCount(), 1);
  // This drops the last reference and destroys the model, so m must not be used afterwards and
  // only the live count is checked.
  m->Release();
  EXPECT_EQ(ModelGetLiveCount(), 0u);
}

TEST_F(MdlObject, ConstructionDefaults) {
  MdlTestExpandedSkeleton s = Skeleton();
  s.sequences[0].start = 1234;
  s.sequences[0].end = 5000;
  s.actionPoints.resize(2);
  // The count in the bone flags must agree with the two action points added above.
  s.bones[0].flags = 2 << 8;  // two action points on the bone
  WriteStream(0x306, MDL_STREAM_EXPANDED, Image(Build(Geometry()), Build(s)));
  const float position[3] = {1, 2, 3};
  HModel model = ModelCreate(IdPath(0x306).c_str(), position, 0x10, nullptr);
  CModel* m = Object(model);
  // The creation flag 0x10 is kept, and the other two bits are the pose-dirty and oriented flags
  // that construction adds.
  EXPECT_EQ(m->m_flags, 0x10u | 0x4020000u);
  EXPECT_EQ(m->m_position[2], 3.0f);
  EXPECT_EQ(m->m_main.time, 1234);
  EXPECT_EQ(m->m_main.sequence, &m->m_skel->m_sequences[0]);
  ASSERT_EQ(m->m_actionPoints.size(), 2u);
  EXPECT_TRUE(std::isinf(m->m_actionPoints[1].position[0]));
  EXPECT_EQ(m->m_actionPoints[1].enabled, 1);
  EXPECT_EQ(m->m_params[3][2], 0.5f);
  // The creation flags do not forbid an impostor, so the infinite distance comes from a skeleton
  // that does not allow one.
  EXPECT_TRUE(std::isinf(m->m_impostorDistance));
  HandleClose(model);
}

TEST_F(MdlObject, BadHandleAndMissingNameAssert) {
  EXPECT_ASSERTS(ModelIsLoaded(nullptr), "iModel");
  // The name is checked before anything is loaded, so the assertion fires with no data created.
  EXPECT_ASSERTS(ModelCreateBasic(nullptr, kOrigin), "fileName");
}

}  // namespace
