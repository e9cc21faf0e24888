// The geometry file of a composite item for the controlled player, in an
// object file of its own so that tests of the item pictures can link a table
// in its place.
#include "krz/composite/composite.h"
#include "krz/composite/cpsplayer.h"

uint32_t CompositeGetItemGeometry(uint32_t id) {
  return CICompositePlayer::GetCompositeGeometry(id, CompositeControlledPlayerObject());
}
