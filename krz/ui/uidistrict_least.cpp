// LEAST FORM, replaced by the shell's district population counts: the context
// holds nothing yet.
#include "krz/ui/uidistrict.h"

void DistrictCountsCreate() {}
void DistrictCountsDestroy() {}
void DistrictCountsReset() {}
