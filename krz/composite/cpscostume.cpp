// The costume parts that dress a composite's slots (the constant tables; kept
// apart from the model headers, which name the blit count too).
#include "krz/composite/cpsbase.h"
#include "krz/const/constdata.h"

uint32_t CompositeCostumeBodyPart(uint32_t bodyFileId, unsigned part, unsigned profession) {
  const uint32_t set = ConstCostumeFindBodySet(bodyFileId, 0);
  return set ? ConstCostumeGetBodyPart(set, part, profession - 1) : 0;
}

uint32_t CompositeCostumeHatPart(uint32_t hatFileId, unsigned profession) {
  const uint32_t set = ConstCostumeFindHatSet(hatFileId, 0);
  return set ? ConstCostumeGetHatPart(set, profession) : 0;
}
