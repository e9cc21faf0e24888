// The composite API's start, shutdown and the look-ups into the composite data
// file the rest of the client makes.
#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpscache.h"
#include "krz/composite/cpsplayer.h"
#include "krz/composite/data/cpsdata.h"

namespace {

// The controlled player's composite: a handle of the module's own.
HComposite s_controlledPlayer = nullptr;

}  // namespace

bool CompositeInitialize() { return CompositeDataLoad(COMPOSITE_DATA_FILE_ID); }

void CompositeShutdown() {
  CompositeCacheClear();
  CompositeSetControlledPlayer(nullptr);
}

void CompositeSetControlledPlayer(HComposite composite) {
  // The key is checked before the old handle goes (the same object may be given).
  if (composite) HandleGetObject(composite, MakeTag("comp"));
  HComposite old = s_controlledPlayer;
  s_controlledPlayer = composite ? HandleDuplicate(composite) : nullptr;
  HandleCloseSafe(old);
}

HComposite CompositeControlledPlayer() { return s_controlledPlayer; }

uint32_t CompositeGetClass(uint32_t id) {
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  return entry ? CompositeEntryClass(*entry) : COMPOSITE_CLASS_NONE;
}

bool CompositeIsItem(uint32_t id) {
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  return entry && CompositeEntryClass(*entry) >= COMPOSITE_CLASS_FIRST_ITEM;
}

bool CompositeIsItemFor(uint32_t id, unsigned profession, unsigned compositeClass) {
  const CompositeEntry* entry = CompositeDataFindEntry(id);
  return entry && CompositeEntryClass(*entry) == compositeClass &&
         CompositeEntryProfession(*entry) == profession;
}

const uint16_t* CompositeGetList(unsigned type, unsigned race, unsigned profession,
                                 unsigned* count) {
  return CompositeDataGetList(type, race, profession, count);
}
