/*
 * Produces test input for the decoder: synthetic PCM computed sample by sample, and compressed
 * streams made from PCM by the command-line encoder. PCM passes to the encoder through a raw file
 * in a caller-chosen folder, and the result is read back into memory before both files are
 * removed. The random generator is local to each call, so the same arguments repeat the same
 * signal.
 */
#include "engine/sound/mp3/testlib/mp3signal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

std::vector<int16_t> Mp3MakeSignal(Mp3Signal kind, int rate, int channels, double seconds,
                                   double levelDb, uint32_t seed) {
  // A fractional frame is cut off.
  const size_t frames = size_t(seconds * rate);
  std::vector<int16_t> pcm(frames * size_t(channels));
  const double peak = 32767.0 * std::pow(10.0, levelDb / 20.0);
  const double pi = 3.14159265358979323846;
  std::mt19937 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  // One filter state per channel, so `channels` can be at most 2.
  double lowpass[2] = {0, 0};
  for (size_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    for (int ch = 0; ch < channels; ++ch) {
      double v = 0;
      switch (kind) {
        case Mp3Signal::Tone:
          v = std::sin(2 * pi * (440.0 * (ch + 1)) * t);
          break;
        case Mp3Signal::Chirp: {
          const double f0 = 50, f1 = rate * 0.45;
          // The phase is the integral of a frequency rising linearly from 50 Hz to 0.45 of the
          // rate, which stays below half the rate. Adding `ch` shifts the second channel by one
          // radian.
          const double k = (f1 - f0) / seconds;
          v = std::sin(2 * pi * (f0 * t + 0.5 * k * t * t) + ch);
          break;
        }
        case Mp3Signal::Noise:
          // A third of a normal deviate, so only values beyond three deviations are clipped.
          v = std::max(-1.0, std::min(1.0, normal(rng) / 3));
          break;
        case Mp3Signal::Silence:
          v = 0;
          break;
        case Mp3Signal::Square:
          v = std::fmod(t * 220.0 * (ch + 1), 1.0) < 0.5 ? 1.0 : -1.0;
          break;
        case Mp3Signal::Music: {
          // Chords with a decaying envelope and filtered noise: material with
          // transients, so the encoder switches block types.
          const double beat = std::fmod(t * 2.0, 1.0);
          const double env = std::exp(-beat * 6.0);
          lowpass[ch] = 0.9 * lowpass[ch] + 0.1 * normal(rng);
          v = env * (0.4 * std::sin(2 * pi * 261.6 * t) + 0.3 * std::sin(2 * pi * 329.6 * t * (1 + 0.01 * ch)) +
                     0.2 * std::sin(2 * pi * 392.0 * t)) +
              (beat < 0.02 ? 0.8 * normal(rng) / 3 : 0.0) + 0.3 * lowpass[ch];
          v = std::max(-1.0, std::min(1.0, v));
          break;
        }
      }
      const double scaled = kind == Mp3Signal::Square ? v * 32767.0 : v * peak;
      pcm[i * size_t(channels) + size_t(ch)] = int16_t(std::lrint(std::max(-32768.0, std::min(32767.0, scaled))));
    }
  }
  return pcm;
}

bool Mp3EncoderPresent() { return std::system("lame --version >/dev/null 2>&1") == 0; }

std::vector<uint8_t> Mp3Encode(const std::vector<int16_t>& pcm, int rate, int channels,
                               const std::string& args, const std::string& folder) {
  // Gives every call in the process its own file names.
  static int s_counter = 0;
  const std::string base = folder + "/enc" + std::to_string(s_counter++);
  const std::string raw = base + ".raw", mp3 = base + ".mp3";
  FILE* f = std::fopen(raw.c_str(), "wb");
  if (!f) return {};
  // Written in the machine's byte order, while the command line declares little-endian samples.
  std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), f);
  std::fclose(f);
  char rateText[32];
  // The encoder takes the rate in kHz: 44100 becomes 44.100.
  std::snprintf(rateText, sizeof(rateText), "%.3f", rate / 1000.0);
  // `args` stays unquoted so the shell splits it into separate options; the paths are in single
  // quotes, so `folder` must not contain one.
  const std::string command = "lame --quiet -r -t --signed --little-endian --bitwidth 16 -s " +
                              std::string(rateText) + (channels == 1 ? " -m m " : " ") + args +
                              " '" + raw + "' '" + mp3 + "' 2>/dev/null";
  std::vector<uint8_t> bytes;
  // On a nonzero exit status the output is not read and the result stays empty.
  if (std::system(command.c_str()) == 0) {
    if (FILE* in = std::fopen(mp3.c_str(), "rb")) {
      uint8_t buffer[65536];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
      std::fclose(in);
    }
  }
  std::remove(raw.c_str());
  std::remove(mp3.c_str());
  return bytes;
}
