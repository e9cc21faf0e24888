// The skins' tests over the product controls' fixture (every skin's art in
// the test archive in a colour of its own): the UI's highlight frames added to
// the archive in colours of their own, and the readings the skins' tests make of their
// content (which art, which image of a list, which text colour, where).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frrect.h"
#include "engine/gr/img/imgblt.h"
#include "krz/ui/controls/uictl_testutil.h"

class UiCtlSkinFixture : public UiCtlFixture {
 protected:
  void SetUp() override;

  // The colour of a highlight frame's art (TexelColor of its models).
  static uint32_t HighlightColor(uint32_t fileId) { return 0xFF000000u | fileId; }
  // A rect {x0, y0, x1, y1} or insets {left, bottom, right, top} as four
  // numbers, for comparing and printing.
  static std::vector<float> R(const FrameRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }
  static std::vector<float> R(const FrameMsgInsets& r) {
    return {r.left, r.bottom, r.right, r.top};
  }
  // Whether a model is nine-slice art (16 vertices) rather than one stretched
  // piece (4).
  static bool NineSlice(HGrModel model);
  // The texel of an image model's lower left texture corner, in art of artDims.
  static ImgPoint ImageCorner(HGrModel model, ImgDims artDims);
  // Whether a text colour read with CtlTextRgb is the colour rgb, within the
  // glyph sheet's 4-bit precision.
  static bool TextIs(uint32_t read, uint32_t rgb) { return NearColor(read, rgb, 17); }
  // The frame's rect in its client coordinates (where background models lie).
  static FrameRect FrameRectInClient(FrameId frameId);
  // Moves the pointer to (x, y) in screen units, no button held.
  void Hover(float x, float y);
};
