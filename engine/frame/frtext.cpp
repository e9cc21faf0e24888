// Least form of the text style heights (replaced by the text module).
#include "engine/frame/frtext.h"

#include "engine/frame/frscale.h"

float FrameTextStyleGetHeight(int32_t /*style*/) { return 14.0f * FrameGetPixelSize(); }
