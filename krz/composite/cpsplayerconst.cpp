// The constant tables the player composite reads.
#include "krz/composite/cpsplayer.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constdata.h"

// The build stops if the player composite's own counts drift from those of the tables it reads.
static_assert(COMPOSITE_PLAYER_COMPONENTS == COMPOSITE_COMPONENTS);
static_assert(COMPOSITE_PLAYER_SEXES == CHAR_APPEARANCE_SEXES);

// A class out of range gives COMPOSITE_COMPONENTS, one past the last component, so callers must
// check the result before indexing with it.
unsigned CompositeComponentOfClass(unsigned compositeClass) {
  return compositeClass < COMPOSITE_TYPES ? ConstCompositeGetComponentType(compositeClass)
                                          : COMPOSITE_COMPONENTS;
}

// Id 0 means no costume and skips the table search.
uint32_t CompositeCostumeBodySet(uint32_t id) { return id ? ConstCostumeFindBodySet(id, 0) : 0; }

uint32_t CompositeCostumeHatSet(uint32_t id) { return id ? ConstCostumeFindHatSet(id, 0) : 0; }

uint32_t CompositeProfessionChapter(unsigned profession) {
  return profession < CONST_CHAR_PROFESSIONS ? ConstCharGetProfessionChapter(profession) : 0;
}
