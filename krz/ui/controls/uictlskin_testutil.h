// The skins' test fixture: the controls fixture (frames on the recording
// device, the fixed-width font, string ids 0..3 decoding to "zero".."three",
// the logging parent) over a default archive that holds every art file of the
// skins as a small image of one colour, 0xFF000000 | file id, so the first
// texel of a content model names the art it shows (ArtOf).
#pragma once

#include <cstdint>
#include <vector>

#include "base/rtl/file.h"
#include "engine/controls/ctlview_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfmt.h"

class UiCtlSkinFixture : public CtlViewFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The content file whose art the model shows (its first texel less the
  // alpha), 0 for a model without a texture.
  static uint32_t ArtOf(HGrModel model);
  // The arts of a content layer's models, in order.
  static std::vector<uint32_t> Arts(FrameId frameId, uint32_t layer);
  // A rect {x0, y0, x1, y1} or insets {left, bottom, right, top} as four
  // numbers, for comparing and printing.
  static std::vector<float> R(const FrameRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }
  static std::vector<float> R(const FrameMsgInsets& r) { return {r.left, r.bottom, r.right, r.top}; }
  // The bounds {x0, y0, x1, y1} of a model's vertices.
  static FrameRect Bounds(HGrModel model);
  // The texture position of the lower left vertex of an image model, in
  // texels of art of artDims.
  static ImgPoint ImageCorner(HGrModel model, ImgDims artDims);
  // The colour of a text line model without its alpha: the most opaque of its
  // texels (the test font draws only blanks; the skins' text effects leave
  // them see-through but in the text's colour), in the glyph sheet's 4-bit
  // precision.
  static uint32_t TextRgb(HGrModel model);
  // Whether two colours' channels lie within one 4-bit step.
  static bool NearRgb(uint32_t a, uint32_t b);
  // The frame's rect in its client coordinates (where background models lie).
  static FrameRect FrameRectInClient(FrameId frameId);
  // Moves the pointer to (x, y) in screen units, no button held.
  void Hover(float x, float y);

  HArchive m_archive = nullptr;

 private:
  std::vector<HandleRec*> m_textures;
};
