// The colour pick's test data (tests only): the swatch art, and dye records
// of material 0 (the constant tables of a build without the game's data hold
// zeros, which tint everything black).
#pragma once

// Writes file 175123 into the default archive, 128 x 32: image 0 a grey ring,
// image 1 empty, image 2 a gold ring, image 3 a reddish square inset by 5
// (the shape that is tinted).
void GmCtlColorPickWriteTestArt();
// Material 0's dyes 1..8 turn the hue by 28/256 of a turn each step from 0,
// dye 9 takes the colour out; every other dye changes nothing. Until
// GmCtlColorPickClearTestDyes.
void GmCtlColorPickUseTestDyes();
void GmCtlColorPickClearTestDyes();
