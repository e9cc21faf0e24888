#include "krz/ui/uipregame_pixel_testutil.h"

#include <cmath>
#include <cstring>

#include "engine/model/mdlfvf.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlpose.h"
#include "engine/model/testlib/mdltestlib.h"

namespace {

// A lit white cylinder of the given height (z from 0 up to -height), its
// radius scaled to `radius` and moved by (dx, dy); the stage's carries the
// action point of the stage point at the origin.
void WriteCylinder(uint32_t fileId, float height, float radius, float dx, float dy,
                   bool stagePoint = false) {
  MdlTestLitModelOptions options;
  options.bones = 1;
  options.textured = false;
  options.height = height;
  MdlTestExpandedGeometry g = MdlTestLitSkinnedGeometry(options);
  const float scale = radius / (height / 7);
  for (MdlTestGeoset& geoset : g.geosets) {
    const unsigned stride = MdlFvfGetVertexSize(geoset.fvf);
    for (uint32_t v = 0; v < geoset.vertexCount; ++v) {
      float xy[2];
      memcpy(xy, geoset.vertices.data() + size_t(v) * stride, sizeof(xy));
      xy[0] = xy[0] * scale + dx;
      xy[1] = xy[1] * scale + dy;
      memcpy(geoset.vertices.data() + size_t(v) * stride, xy, sizeof(xy));
    }
  }
  MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
  // The bounding cylinder (its radius at bytes 4..7) around the moved shape.
  const float bound = radius + std::hypot(dx, dy);
  memcpy(s.cylinders[0].data() + 4, &bound, sizeof(bound));
  if (stagePoint) {
    s.actionPoints.push_back(MdlTestActionPoint(36543));
    s.bones[0].flags |= 1u << MDL_BONE_ACTION_POINT_SHIFT;
  }
  MdlModelFixture::WriteStream(fileId, MDL_STREAM_EXPANDED,
                               MdlModelFixture::Image(MdlModelFixture::Build(g),
                                                      MdlModelFixture::Build(s)));
}

}  // namespace

void UiPregamePixelWriteModels() {
  WriteCylinder(301007, 10, 100, 0, 0, true);   // the stage
  // The surroundings, plain and rich (this device has the rich ones' capability).
  WriteCylinder(300852, 4, 600, 0, 0);
  WriteCylinder(300851, 4, 600, 0, 0);
  WriteCylinder(301016, 150, 20, -150, -220);   // scenery 1
  WriteCylinder(301026, 100, 30, 170, -260);    // scenery 2
  WriteCylinder(301069, 6000, 8000, 0, 0);      // the sky, around the camera
}
