/*
 * Sets up a Direct3D 9 interface device, one solid material and the root frame, then lets tests
 * add frames that fill chosen content layers. MakePainted records a frame's layers in a map, and
 * the paint handler installed by SetUp reads that map when Update makes frames repaint. The
 * remaining methods read the results back from the frames' content layers and the render cache.
 */
#include "engine/frame/frcontent_testutil.h"

#include "engine/frame/frmodel.h"
#include "engine/gr/grbuild.h"

void ContentFixture::SetUp() {
  GrDeviceResetInterfaceForTest();
  m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_TRUE(m_device);
  ASSERT_TRUE(GrDeviceValidate(m_device));
  const uint32_t color = 0xFF808080;
  m_material = GrBuildSolidMaterial(&color);
  FrameSetScreenSize(1024, 768);
  FrameFixture::SetUp();
  // The map is read at paint time, so changing a frame's entry affects its next paint. Only
  // invalid layers are refilled: with layers {0, 2} and invalid 0x4, just layer 2 gets a model.
  g_rec.On('A', FRAME_MSG_PAINT, [this](const FrameMsgHeader* hdr, void* param, void*) {
    auto* paint = static_cast<FrameMsgPaint*>(param);
    auto it = m_paint.find(hdr->frameId);
    if (it == m_paint.end()) return uintptr_t(0);
    for (uint32_t layer : it->second) {
      if (!(paint->invalid & 1u << layer)) continue;
      HGrModel model = NewModel();
      FrContentAddModels(FrameLookup(hdr->frameId), 1, &model, layer, true);
    }
    return uintptr_t(0);
  });
  m_labels[m_root] = "root";
  Update();
}

void ContentFixture::TearDown() {
  // Drawn models leave the device's render lists before their frames close them.
  GrDeviceFlush(m_device);
  // Frames go first, while the material and device still exist.
  FrameFixture::TearDown();
  HandleClose(m_material);
  GrDeviceRelease(m_device);
  GrDeviceResetInterfaceForTest();
}

FrameId ContentFixture::MakePainted(const std::string& label, FrameId parent,
                                    const FrameRect& rect, std::vector<uint32_t> layers,
                                    uint32_t styles) {
  FrameId id = Make(label, ProcA, parent, styles);
  m_labels[id] = label;
  m_paint[id] = std::move(layers);
  // The rect holds corners, but the call takes origin and size: {10, 20, 110, 70} becomes (10, 20)
  // and (100, 50).
  FrameSetRectFlags(id, {rect.x0, rect.y0}, {rect.x1 - rect.x0, rect.y1 - rect.y0},
                    FRAME_PLACE_LEFT | FRAME_PLACE_BOTTOM);
  return id;
}

HGrModel ContentFixture::NewModel() {
  return FrModelCreateRect({0, 0, 10, 10}, {0, 0}, {1, 1}, m_material);
}

void ContentFixture::Update(float elapsed) {
  FrRectLayoutPass();
  FrContentUpdate(elapsed);
}

unsigned ContentFixture::LayerCount(FrameId id, uint32_t layer) {
  const FrContent& content = FrameLookup(id)->content;
  // A layer past the frame's layer array counts as empty.
  return layer < content.layerCount ? content.layers[layer].Count() : 0;
}

uint32_t ContentFixture::Alpha(FrameId id, uint32_t layer) {
  // Unlike LayerCount, nothing is checked here: the layer must exist and hold a model.
  HGrModel model = FrameLookup(id)->content.layers[layer][0];
  // The top byte is alpha, so 0xFF808080 gives 255.
  return GrModelFromHandle(model)->m_submodel[0].color >> 24;
}

bool ContentFixture::Visible(FrameId id, uint32_t layer) {
  HGrModel model = FrameLookup(id)->content.layers[layer][0];
  return GrModelFromHandle(model)->m_submodel[0].visible != 0;
}

std::string ContentFixture::Label(IFrame* frame) {
  auto it = m_labels.find(frame->msg.m_id);
  // An unlabelled frame with id 7 reads "f7".
  return it == m_labels.end() ? "f" + std::to_string(frame->msg.m_id) : it->second;
}

// Entries keep the cache's order; label "a" at depth 2 gives "a:2".
std::vector<std::string> ContentFixture::Order() {
  uint32_t count = 0;
  IFrame* const* frames = FrCacheGetFrames(&count);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < count; ++i)
    out.push_back(Label(frames[i]) + ":" + std::to_string(frames[i]->cache.depth));
  return out;
}
