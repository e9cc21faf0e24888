// Helpers shared by the decoder's tests: decode a whole stream.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/mp3/mp3api.h"

struct Mp3TestDecoded {
  std::vector<int16_t> pcm;
  int frames = 0;
  int channels = 0;
  int rate = 0;
  bool opened = false;
};

// Opens and decodes every frame of `bytes` with a full-size destination.
inline Mp3TestDecoded Mp3TestDecodeAll(const std::vector<uint8_t>& bytes) {
  Mp3Startup();
  Mp3TestDecoded out;
  static Mp3Decoder s_state;  // large: not on the stack
  WAVEFORMATEX format = {};
  out.opened = Mp3Open(&s_state, bytes.data(), int(bytes.size()), &format) == 1;
  if (!out.opened) return out;
  out.channels = format.nChannels;
  out.rate = int(format.nSamplesPerSec);
  uint8_t buffer[MP3_MAX_FRAME_PCM_BYTES];
  for (;;) {
    uint8_t* dst = buffer;
    int room = int(sizeof(buffer));
    const int result = Mp3Decode(&s_state, &dst, &room);
    if (result != 1) break;
    const size_t samples = size_t(dst - buffer) / 2;
    const size_t at = out.pcm.size();
    out.pcm.resize(at + samples);
    for (size_t i = 0; i < samples; ++i)
      out.pcm[at + i] = int16_t(uint16_t(buffer[2 * i] | buffer[2 * i + 1] << 8));
    ++out.frames;
  }
  return out;
}
