// The composites' manifests and per-frame update for the creation doll's
// tests in executables without composites: the manifests are CrFake()'s.
#include "base/rtl/array.h"
#include "krz/composite/composite.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"

void CompositeGetManifestFiles(unsigned count, const uint32_t* ids, TArray<uint32_t>* files) {
  for (unsigned i = 0; i < count; ++i) {
    auto it = CrFake().manifests.find(ids[i]);
    if (it == CrFake().manifests.end()) continue;
    for (uint32_t file : it->second) files->Add(file);
  }
}
void CompositeUpdate() { ++CrFake().compositeUpdates; }
