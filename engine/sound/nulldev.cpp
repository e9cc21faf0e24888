// The null device: current while sound is off. It answers every operation with
// its neutral value (none, false, 0, "Unknown Device", "Unknown Vendor") and
// calls nothing, so every creation fails and nothing ever plays.
#include "engine/sound/sndneutral.h"

namespace {

// The core never initialises the null device; a preference it does not know
// leaves it current, and its Init then fails.
class NullDevice final : public SndNeutralDevice {
 public:
  constexpr NullDevice() = default;
};

constinit NullDevice s_nullDevice;

}  // namespace

SndDevice* SndNullDevice() { return &s_nullDevice; }
