// The least form of the font text pages' upkeep: no text page exists yet.
#include "engine/gr/grfont.h"

void GrFontUpdate() {}
