// Test support: the test signals (tones, chirps, seeded noise, silence, a
// full-scale square) and the encoder run as a child process on raw PCM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class Mp3Signal { Tone, Chirp, Noise, Silence, Square, Music };

// Interleaved 16-bit PCM of `seconds` at `rate` with `channels`; `level` is
// the peak in dBFS (the square ignores it and runs at full scale).
std::vector<int16_t> Mp3MakeSignal(Mp3Signal kind, int rate, int channels, double seconds,
                                   double levelDb, uint32_t seed);

// Encodes raw PCM with the system's encoder, the tag off, in `folder`, with
// the extra arguments (for example "-b 128 -m j"). Empty on failure.
std::vector<uint8_t> Mp3Encode(const std::vector<int16_t>& pcm, int rate, int channels,
                               const std::string& args, const std::string& folder);
// True when the encoder can be run.
bool Mp3EncoderPresent();
