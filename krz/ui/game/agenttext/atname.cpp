#include "krz/ui/game/agenttext/atname.h"

float AtNameDistanceOpacity(float distanceSquared) {
  float f = (distanceSquared - 1000000.0f) / 8000000.0f;
  if (!(f > 0)) f = 0;  // a distance that is not a number fades nothing
  if (f > 1) f = 1;
  return 0.55f + 0.45f * (1 - f);
}
