// The pre-game stage's sounds: its music stream (content file 96693) and its
// second sound (134812), MPEG-1 Layer III streams from the decoder's test
// frame writer: quiet placeholder noise that decodes like any real sound.
#include "engine/sound/mp3/testlib/mp3writer.h"
#include "testing/realm/content/contentparts.h"

namespace {

// The ids only the pre-game scene's source names.
constexpr uint32_t kPregameMusic = 96693, kPregameSecondSound = 134812;

std::vector<uint8_t> Quiet(uint32_t seed, int frames) {
  Mp3GenOptions options;
  options.sampleRate = 44100;
  options.maxValue = 2;
  options.silentEvery = 3;
  return Mp3GenStream(seed, options, frames);
}

}  // namespace

void ContentAddSounds(ContentFiles* files) {
  // About ten seconds of music (1152 samples a frame) and a short sound.
  ContentAdd(files, kPregameMusic, "music", "pre-game music", Quiet(0x6D75, 380));
  ContentAdd(files, kPregameSecondSound, "sound", "pre-game sound", Quiet(0x736E, 40));
}
