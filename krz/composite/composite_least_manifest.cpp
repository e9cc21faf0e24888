// Least form, replaced when the composite models are built (one function per
// object file, so a test can link a fake of some and this of the rest): no
// composite is known, so no file is needed.
#include "krz/composite/composite.h"

void CompositeGetManifestFiles(unsigned, const uint32_t*, TArray<uint32_t>*) {}
