// Test seams of the font text models' upkeep.
#pragma once

#include <cstdint>

// Receives the frequent-build report, which the program itself drops.
using GrFontReportHook = void (*)(const char* text);
void GrFontSetReportHookForTest(GrFontReportHook hook);
// Clears the build-frequency watch and forgets the last frame time.
void GrFontResetCountersForTest();
uint32_t GrFontGetRunningTotalForTest();
