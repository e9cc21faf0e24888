// The district population counts' context: made, reset on a change of
// account, and freed with the UI context.
#pragma once

void DistrictCountsCreate();
void DistrictCountsDestroy();
void DistrictCountsReset();
