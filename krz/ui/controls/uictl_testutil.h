// Test helpers of the product controls: the controls fixture over a test
// archive that holds every skin's art as a small DDS image of its own solid
// colour (so a content model's first texel names its art), with the
// preferences running on the archive's defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/controls/ctlview_testutil.h"
#include "engine/gr/img/imgfmt.h"

struct HandleRec;

// The art every skin draws: content file id and art size.
struct UiCtlTestArt {
  uint32_t fileId;
  ImgDims dims;
};
const std::vector<UiCtlTestArt>& UiCtlTestArts();
// The colour of an art file's image (opaque, one per file id).
uint32_t UiCtlArtColor(uint32_t fileId);

class UiCtlFixture : public CtlViewFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // SetUp's halves: the default archive with the art and the preferences on
  // its defaults (on a thread of the default properties), then the frames
  // (CtlViewFixture::SetUp); TearDown's the other way round.
  void OpenArchive();
  void CloseArchive();

  // The first texel of the model's first texture, of any size up to 512 x 512
  // (CtlFixture::ModelColor reads textures up to 4 x 4).
  static uint32_t TexelColor(HGrModel model);
  // The art file whose colour the model's first texel has, or 0.
  static uint32_t ArtOf(HGrModel model);
  // The art file of each model of a frame's content layer (0 for a model of
  // no listed art: a colour rect, an image, text).
  static std::vector<uint32_t> LayerArts(FrameId frameId, uint32_t layer);
  // The bounds of a model's vertices.
  static FrameRect Bounds(HGrModel model);
  // The colour of the model's first submodel.
  static uint32_t SubmodelColor(HGrModel model);
  // Lays out, then rebuilds the frame's layers.
  void Repaint(FrameId frameId);

  HandleRec* m_archive = nullptr;
};

// Applies "Krz.ini" web settings as the program's start does, from the lines
// of the [Web] section (each ending in "\n"); UrlResetSettings undoes them.
void UiCtlApplyWebSettings(const std::u16string& lines);

// Colours equal within tolerance per channel: 1 for a colour material's
// texel, 17 (one 4-bit step) for text (CtlTextColor).
bool NearColor(uint32_t a, uint32_t b, int tolerance = 1);

inline bool operator==(const FrameRect& a, const FrameRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
void PrintTo(const FrameRect& r, std::ostream* os);
