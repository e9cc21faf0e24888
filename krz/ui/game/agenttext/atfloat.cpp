#include "krz/ui/game/agenttext/atfloat.h"

#include <cmath>

namespace {

constexpr AtFloatMotion kMotion[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

}  // namespace

const AtFloatMotion& AtFloatGetMotion(uint32_t row) { return kMotion[row ? 1 : 0]; }

uint32_t AtFloatAlpha(const AtFloatMotion& motion, float p) {
  long alpha = 255;
  if (p < motion.fadeIn)
    alpha = lroundf(p * 255 / motion.fadeIn);
  else if (p > motion.fadeOut)
    alpha = lroundf((1 - p) * 255 / (1 - motion.fadeOut));
  if (alpha < 0) alpha = 0;
  if (alpha > 255) alpha = 255;
  return uint32_t(alpha);
}
