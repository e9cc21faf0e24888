// The fixture of the content-layer and render-cache tests: a frame fixture on
// a device over the recording driver, with frames whose class (recording
// procedure A) fills chosen content layers on message 8, one model per layer.
#pragma once

#include <map>
#include <vector>

#include "engine/frame/frame_testutil.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/testlib/grrecorder.h"

class ContentFixture : public FrameFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A frame of procedure A at rect {x, y, x + w, y + h} of the parent's
  // client area, painting one model into each of the layers on message 8.
  FrameId MakePainted(const std::string& label, FrameId parent, const FrameRect& rect,
                      std::vector<uint32_t> layers, uint32_t styles = 0);
  // A rect model of the fixture's material; the caller owns it.
  HGrModel NewModel();
  // One rendered frame's frame-system steps: layout, then the content update.
  void Update(float elapsed = 0);

  static IFrame* F(FrameId id) { return FrameLookup(id); }
  static unsigned LayerCount(FrameId id, uint32_t layer);
  // The alpha of the first model of the layer.
  static uint32_t Alpha(FrameId id, uint32_t layer);
  static bool Visible(FrameId id, uint32_t layer);
  // The draw order by labels.
  std::vector<std::string> Order();
  std::string Label(IFrame* frame);

  CGrRecorder m_rec;
  HGrDevice m_device = nullptr;
  HandleRec* m_material = nullptr;
  std::map<FrameId, std::vector<uint32_t>> m_paint;
  std::map<FrameId, std::string> m_labels;
};
