// The music state for the creation tests of executables without the sound
// system: recorded as "music a b".
#include <string>

#include "engine/sound/sound.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"

void SndSetMusicState(uint32_t a, uint32_t b) {
  CrFake().sent.push_back("music " + std::to_string(a) + " " + std::to_string(b));
}
