// The pixel tests' fixture of the product controls and the windows built from
// them: the UI pixel fixture (krz/ui/ui_pixel_testutil.h) with the
// preferences on their defaults and patterned art of the real sizes for the
// skins every window wears (dialog frame, close box, buttons, sliders, scroll
// bars, tip frame, drop lists and the list's selection). A fixture adds the
// art of its own controls in its WriteArt and registers its texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "krz/ui/ui_pixel_testutil.h"

// An image strip: images of side `image` across the art, each its own
// colour with a light diagonal so the image is seen to be the right one.
std::string UiCtlPixelStripArt(ImgDims dims, uint32_t image, const std::vector<uint32_t>& colours);

// One string file of language 0 in a fresh folder dirName, holding texts as
// string ids 0 up, registered with the current context's text service.
void UiCtlPixelUseStrings(const std::string& dirName, const std::vector<std::u16string>& texts);

class UiCtlPixelFixture : public UiPixelFixture {
 protected:
  void SetUp() override;
  void WriteArt() override;
};
