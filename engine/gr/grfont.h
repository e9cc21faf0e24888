// The font text pages' call from the graphics device. The least form lives in
// grfont.cpp until the font text pages land.
#pragma once

// Once per frame and at device destruction: the text pages' upkeep.
void GrFontUpdate();
