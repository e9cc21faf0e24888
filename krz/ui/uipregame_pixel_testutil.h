// The pregame's test-made scene for its pixel tests: lit white cylinders of
// the model test library, reshaped, written into the default archive under
// the scene's content file ids: a low wide stage with its action point at the
// origin facing +y, flat surroundings (plain and rich), two columns of
// scenery and a sky around the camera. The marker, the mirror and the
// character base are missing (none of them is drawn without a selection or a
// post-processing target).
#pragma once

#include <cstdint>

void UiPregamePixelWriteModels();
