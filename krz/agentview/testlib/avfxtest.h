// The agent view's effect tests' helpers (tests only): model files with the
// streak's two edge points, with sequences of given lengths, posing a model
// where a test puts it, and a terrain line of the test's own samples.
#pragma once

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/gr/grcloud.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdldata.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlrender.h"
#include "engine/model/mdlseq.h"
#include "krz/agentview/avstreak.h"
#include "krz/agentview/testlib/avtest.h"

// An action point record of the key at the offset from its bone.
inline std::array<uint8_t, 24> AvFxActionPoint(uint32_t key, float x, float y, float z) {
  std::array<uint8_t, 24> a = {};
  const float offset[3] = {x, y, z};
  memcpy(a.data(), &key, 4);
  memcpy(a.data() + 4, offset, 12);
  return a;
}

// Gives the model one particle cloud holding a particle that lives `life`
// seconds more (its emitters' longest remaining life).
inline void AvFxAddParticle(CModel* m, float life) {
  CModelGeometry* g = m->m_geom;
  g->m_clouds = {MdlTestCloud()};
  g->m_cloudCount = 1;
  MdlGeometryUpdateWorldSlotCount(g);
  ModelFreeBuild(m);
  m->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
  ModelBuild(m);
  EXPECT_EQ(m->m_clouds.size(), 1u);
  if (m->m_clouds.size() != 1) return;
  GrCloudParticle p{};
  p.lifetime = life;
  p.inverseMass = 1;
  GrCloudFromHandle(m->m_clouds[0])->Particles().Add(p);
}

// Sequence records of the {id, seconds} pairs, laid one after another in
// model time with 10 ms between them.
inline std::vector<MdlTestSequence> AvTestSequences(
    const std::vector<std::pair<uint32_t, float>>& sequences) {
  std::vector<MdlTestSequence> out;
  int32_t at = 0;
  for (const auto& [id, seconds] : sequences) {
    MdlTestSequence q;
    q.id = id;
    q.start = at;
    q.end = at + int32_t(seconds * 100000);
    at = q.end + 1000;
    out.push_back(q);
  }
  return out;
}

class AvFxTest : public AvTest {
 protected:
  void TearDown() override {
    for (HandleRec* model : m_models) HandleCloseSafe(model);
    m_models.clear();
    AvTest::TearDown();
  }
  // Writes a model file: one bone holding the streak's edge points A at
  // (0, 0, -40) and B at (0, 0, -10) when `edges`, and the sequences
  // {id, seconds} (one of 1 s when none are given).
  void WriteModel(uint32_t fileId, bool edges,
                  std::vector<std::pair<uint32_t, float>> sequences = {}) {
    MdlTestExpandedSkeleton s = Skeleton();
    if (edges) {
      s.bones[0].flags |= 2u << MDL_BONE_ACTION_POINT_SHIFT;
      s.actionPoints = {AvFxActionPoint(STREAK_POINT_KEY, 0, 0, -40),
                        AvFxActionPoint(STREAK_POINT_KEY, 0, 0, -10)};
    }
    if (sequences.empty()) sequences = {{1, 1.0f}};
    s.sequences = AvTestSequences(sequences);
    // One material over a texture file that never arrives, so the model builds.
    wchar texture[FILE_ID_MAX_PATH];
    FileIdToPath(0x900, texture);
    WriteStream(fileId, MDL_STREAM_EXPANDED,
                Image(MdlTestBuildOneMaterialGeometry(Geometry()), Build(s),
                      {{MDL_CHUNK_TEXTURES, MdlTestBuildStringList({std::u16string(texture)})}}));
  }
  // A model of the file at the origin, closed at tear-down.
  HandleRec* OpenModel(uint32_t fileId) {
    static const float origin[3] = {0, 0, 0};
    HandleRec* model = ModelCreate(IdPath(fileId).c_str(), origin, 0, nullptr);
    m_models.push_back(model);
    return model;
  }
  // Places the model facing +x and poses it (a render into a scratch list).
  static void Pose(HandleRec* model, const Vec3& at) {
    const float position[3] = {at.x, at.y, at.z}, forward[3] = {1, 0, 0};
    ModelSetPositionForward(model, position, forward);
    ModelRenderList list;
    ModelRender(model, 0, &list, 0);
  }
  std::vector<HandleRec*> m_models;
};
