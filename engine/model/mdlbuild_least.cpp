// The least form of the model build: every model takes the placeholder path,
// whatever its data, until the build of the drawable parts exists.
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/model/mdlmodel.h"

HandleRec* ModelBuildPlaceholder() {
  const uint32_t white = 0xFFFFFFFF;
  HGrMaterial material = GrBuildColorMaterial(&white, 0, 0);
  HGrModel model = GrBuildCylinderModel(0, 0, MODEL_DEFAULT_CYLINDER_RADIUS, -MODEL_DEFAULT_CYLINDER_TOP,
                                        0, 4, material);
  HandleCloseSafe(material);
  return model;
}

void ModelBuild(CModel* model) {
  ASSERTMSG(!model->m_grModel, "!m_grModel");
  model->m_flags &= ~uint32_t(MODEL_FLAG_BUILT);
  model->m_grModel = ModelBuildPlaceholder();
}
