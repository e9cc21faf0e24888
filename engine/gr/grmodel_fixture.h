// The fixture of the model and light tests: a validated device on the
// recording driver, a camera at (0, -50, 0) looking along +y, and the geosets,
// materials, models, lights and zones a test makes, all closed at its end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grdyn.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_test_seams.h"

class GrModelFixture : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    GrTransformResetForTest();
    m_device = CreateValidated();
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 1000.0f, 1.0f, GR_PERSPECTIVE_VERTICAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -50, 0}, {0, 0, 0}, {0, 0, 1});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrCombinerResetBadCountForTest();
    GrLightResetSlots();
    m_texture = GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
  }
  void TearDown() override {
    if (GrModelsQueuedCount(Id(m_device))) GrDeviceFlush(m_device);
    for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
    HandleClose(m_texture);
    GrLightResetSlots();
    GrTransformResetForTest();
    GrDeviceFixture::TearDown();
  }
  HandleRec* Keep(HandleRec* handle) {
    m_handles.push_back(handle);
    return handle;
  }
  void Close(HandleRec* handle) {
    for (size_t i = 0; i < m_handles.size(); ++i)
      if (m_handles[i] == handle) m_handles.erase(m_handles.begin() + ptrdiff_t(i));
    HandleClose(handle);
  }
  // One layer over the blank texture. texTransforms: the slots the shader reads;
  // op 4 makes the shader translucent (0x4000000). A shader is lit (0x80000)
  // only through a vertex-colour argument: material flag 0x1000000 translates to
  // 0x80000, but that bit takes no part in a shader's identity.
  HGrMaterial Material(uint32_t sortOrder, uint32_t flags = 0, uint32_t texTransforms = 0,
                       uint32_t op = GR_TEXOP_LOAD) {
    const uint32_t texFlags = texTransforms ? uint32_t(GR_TEXFLAG_TRANSFORM) : 0u;
    const int32_t texArray = 0;
    const int32_t texTransform = int32_t(texTransforms) - 1;
    return Keep(GrMaterialCreate(1, &m_texture, &op, &texFlags, &texArray, &texTransform, flags,
                                 sortOrder));
  }
  // A square of two triangles in the x-z plane at y, centred on (x, z), half-size h.
  HGrGeoset Square(float x, float y, float z, float h) {
    const float v[4][3] = {{x - h, y, z - h}, {x + h, y, z - h}, {x + h, y, z + h}, {x - h, y, z + h}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    return Keep(GrGeosetCreate(4, GR_FVF_POSITION, v, 6, idx, 0));
  }
  HGrModel Model(std::vector<HandleRec*> geometry, HGrMaterial material) {
    std::vector<HandleRec*> materials(geometry.size(), material);
    return Keep(GrModelCreate(uint32_t(geometry.size()), geometry.data(), materials.data(),
                              nullptr, nullptr));
  }
  HGrModel Captured(std::vector<HandleRec*> geometry, HGrMaterial material) {
    HGrModel model = Model(std::move(geometry), material);
    GrModelCaptureTransforms(model);
    return model;
  }
  void SetWorld(HGrModel model, uint32_t slot, const GrMatrix& m) {
    GrTransformSetTop(GR_TRANSFORM_WORLD, m);
    GrModelSetWorldTransform(model, slot);
  }
  static GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
  }
  // Renders the models and flushes: the records of the flush.
  std::vector<GrRecord> Render(std::vector<HGrModel> models, uint32_t flags = 0) {
    m_rec.Clear();
    GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), flags);
    EXPECT_TRUE(GrDeviceFlush(m_device));
    return m_rec.Records();
  }
  static std::vector<GrRecord> OfType(const std::vector<GrRecord>& records, uint32_t type) {
    std::vector<GrRecord> out;
    for (const GrRecord& r : records)
      if (r.type == type) out.push_back(r);
    return out;
  }

  HGrDevice m_device = nullptr;
  HGrTexture m_texture = nullptr;
  std::vector<HandleRec*> m_handles;
};
