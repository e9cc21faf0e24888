// The tests' music plug-in: the eight exports, a sine in the format a test
// sets, call counters, and answers that may be odd, short or larger than what
// was asked for. Test builds only.
#include <cmath>
#include <cstring>

#include "engine/sound/artistry/testplugin/testplugin.h"

namespace {
ArtistryTestControl s_control = {};
double s_phase = 0.0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) ArtistryTestControl* ArtistryTestGetControl() { return &s_control; }

__attribute__((visibility("default"))) int ArtistryInitialize(void) {
  ++s_control.calls[0];
  s_control.initialized = 1;
  return s_control.refuseInit ? 0 : 1;
}
__attribute__((visibility("default"))) void ArtistryDestroy(void) {
  ++s_control.calls[1];
  s_control.initialized = 0;
}
__attribute__((visibility("default"))) void ArtistrySetLogging(void) { ++s_control.calls[2]; }
__attribute__((visibility("default"))) int ArtistryStart(const ArtistryRequest* request) {
  ++s_control.calls[3];
  std::memcpy(s_control.lastRequest, request->values, sizeof(s_control.lastRequest));
  s_phase = 0.0;
  return s_control.accept;
}
__attribute__((visibility("default"))) void ArtistryStop(void) { ++s_control.calls[4]; }
__attribute__((visibility("default"))) int ArtistryGetFormat(ArtistryFormat* format) {
  ++s_control.calls[5];
  *format = s_control.format;
  return 1;
}
__attribute__((visibility("default"))) int ArtistryGetData(void* dest, int32_t bytes) {
  ++s_control.calls[6];
  if (bytes > s_control.largestAsk) s_control.largestAsk = bytes;
  int32_t give = bytes;
  if (s_control.maxChunk && give > s_control.maxChunk) give = s_control.maxChunk;
  if (s_control.oddBytes && give > 1) give -= 1;
  // Fills what it gives, never beyond what was asked for.
  auto* out = static_cast<uint8_t*>(dest);
  const unsigned channels = s_control.format.channels ? s_control.format.channels : 1;
  const double rate = s_control.format.samplesPerSec ? s_control.format.samplesPerSec : 22050;
  for (int32_t i = 0; i + 1 < give; i += 2) {
    const int16_t sample = int16_t(8000.0 * std::sin(s_phase));
    std::memcpy(out + i, &sample, 2);
    if ((unsigned(i / 2) + 1) % channels == 0) s_phase += 2.0 * 3.141592653589793 * 440.0 / rate;
  }
  if (give & 1) static_cast<uint8_t*>(dest)[give - 1] = 0;
  if (s_control.overAnswer) return give + s_control.overAnswer;
  return give;
}
__attribute__((visibility("default"))) int ArtistryGetVolume(void) {
  ++s_control.calls[7];
  return s_control.volume;
}

}  // extern "C"
