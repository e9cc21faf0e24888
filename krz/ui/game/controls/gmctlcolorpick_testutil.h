// The colour pick's swatch art for tests (tests only): writes file 175123 into
// the default archive, 128 x 32: image 0 a grey ring, image 1 empty, image 2 a
// gold ring, image 3 a reddish square inset by 5 (the shape that is tinted).
#pragma once

void GmCtlColorPickWriteTestArt();
