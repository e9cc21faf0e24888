// The mixer in manual mode: the test renders and reads the capture sink.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"

namespace {

// Runs the mixer without an audio device: the tests build buffers and voices from computed
// samples, call AudioMixerRender themselves and compare what the capture sink collected with
// values worked out from the input. Captured frames are interleaved stereo and pile up over
// renders, so a test that measures from frame 0 again clears the vector first. The gain law is
// also checked directly, without a mixer. The last test compares no samples: it changes voices on
// one thread while another renders.
std::vector<uint8_t> Bytes(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> b(samples.size() * 2);
  memcpy(b.data(), samples.data(), b.size());
  return b;
}

// The period is in frames and may be fractional. Rounding keeps each sample within half a unit of
// the true sine; the amplitude must fit int16_t, since the cast does not clamp.
std::vector<int16_t> Sine(uint32_t frames, double period, double amplitude) {
  std::vector<int16_t> s(frames);
  for (uint32_t i = 0; i < frames; ++i)
    s[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * i / period)));
  return s;
}

// The mixer holds the address of captured as its sink context, so the vector has to live until
// TearDown has destroyed the mixer; as a fixture member it does.
struct Mixer : testing::Test {
  AudioMixer* mixer = AudioMixerCreate();
  std::vector<int16_t> captured;  // stereo frames
  void SetUp() override {
    // A lambda without captures converts to the plain function pointer the sink needs, so the
    // vector travels through the context argument.
    AudioMixerSetCaptureSink(
        mixer,
        [](void* context, const int16_t* frames, uint32_t count) {
          auto* v = static_cast<std::vector<int16_t>*>(context);
          // The count is in frames of two samples: 4 frames append 8 values.
          v->insert(v->end(), frames, frames + 2 * size_t(count));
        },
        &captured);
  }
  void TearDown() override { AudioMixerDestroy(mixer); }
  // The byte vector dies on return while the buffer is still rendered from, so the tests rely on
  // AudioBufferCreate taking its own copy. The caller owns the returned reference.
  AudioBuffer* Buffer(uint32_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b = Bytes(samples);
    AudioBuffer* buffer =
        AudioBufferCreate(mixer, channels, rate, uint32_t(b.size()), b.data());
    EXPECT_NE(nullptr, buffer);
    return buffer;
  }
  // A voice over a new buffer (the voice keeps the only reference).
  AudioVoice* Voice(uint32_t channels, uint32_t rate, const std::vector<int16_t>& samples) {
    AudioBuffer* buffer = Buffer(channels, rate, samples);
    AudioVoice* voice = AudioVoiceCreate(mixer, buffer);
    // A buffer starts with one reference, so it may be released only after the voice has been
    // created over it.
    AudioBufferRelease(buffer);
    return voice;
  }
  void Render(uint32_t frames) {
    std::vector<int16_t> out(2 * size_t(frames));
    AudioMixerRender(mixer, out.data(), frames);
  }
  // Frame 10 is captured[20] on the left and captured[21] on the right. There is no range check,
  // so render enough frames first.
  int16_t L(size_t frame) const { return captured[2 * frame]; }
  int16_t R(size_t frame) const { return captured[2 * frame + 1]; }
};

TEST_F(Mixer, GainsAndAHardRightPanSumToTheComputedSamples) {
  // Peaks add up to about 20000 x 0.5 + 12000 = 22000, below 32767, so saturation never disturbs
  // the comparison. Both buffers outlast the 1500 frames rendered.
  std::vector<int16_t> a = Sine(2000, 91.0, 20000), b = Sine(2000, 37.0, 12000);
  AudioVoice* va = Voice(1, 44100, a);
  AudioVoice* vb = Voice(1, 44100, b);
  AudioVoiceSetVolume(va, -602);
  AudioVoiceSetPan(vb, 1.0f);
  AudioVoicePlay(va, 0, false);
  AudioVoicePlay(vb, 0, false);
  Render(1500);  // two chunks
  ASSERT_EQ(3000u, captured.size());
  // Volume is in hundredths of a decibel: 10^(-602/2000) = 10^-0.301, close to 0.5.
  double g = std::pow(10.0, -602.0 / 2000.0);
  for (size_t i = 0; i < 1500; ++i) {
    double left = a[i] * g, right = a[i] * g + b[i];
    ASSERT_LE(std::abs(L(i) - left), 1.0) << i;
    ASSERT_LE(std::abs(R(i) - right), 1.0) << i;
  }
}

TEST_F(Mixer, ALoopingBufferRendersWithoutGapOrClickAtTheLoopPoint) {
  std::vector<int16_t> cycle = Sine(100, 100.0, 30000);  // exactly one period
  AudioVoice* v = Voice(1, 44100, cycle);
  AudioVoicePlay(v, 0, true);
  // Ten whole loops and 37 frames more, so the cursor must end inside the buffer at 37 frames x 2
  // bytes = 74.
  Render(1037);
  for (size_t i = 0; i < 1037; ++i) {
    ASSERT_EQ(cycle[i % 100], L(i)) << i;
    ASSERT_EQ(cycle[i % 100], R(i)) << i;
  }
  EXPECT_TRUE(AudioVoiceIsPlaying(v));
  EXPECT_EQ(37u * 2, AudioVoiceGetCursor(v));
  // At half rate the step across the loop point interpolates frame 99 into
  // frame 0: no output step is larger than the cycle's own steepest.
  captured.clear();
  AudioVoiceSetRate(v, 22050);
  AudioVoicePlay(v, 0, true);
  Render(1000);
  int maxStep = 0;
  for (size_t i = 1; i < 100; ++i) maxStep = std::max(maxStep, std::abs(cycle[i] - cycle[i - 1]));
  // The cycle's steepest step is 1884, at the zero crossing. Half rate halves it to 942, and one
  // unit is left for rounding.
  for (size_t i = 1; i < 1000; ++i) ASSERT_LE(std::abs(L(i) - L(i - 1)), maxStep / 2 + 1) << i;
  // Output frame 199 lies at source position 99.5, halfway between the last frame and the wrapped
  // first one.
  EXPECT_LE(std::abs(L(199) - (cycle[99] + cycle[0]) / 2), 1);
}

TEST_F(Mixer, HalfRateGivesOwnSamplesAtEvenFramesAndMidpointsAtOdd) {
  for (uint32_t channels : {1u, 2u}) {
    captured.clear();
    std::vector<int16_t> s(2 * 600);
    // Values stay within -30000..30000 and neighbours lie thousands apart, so interpolating with
    // the wrong frame or channel shows up clearly.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(int((i * 7919) % 60001) - 30000);
    s.resize(600 * channels);
    AudioVoice* v = Voice(channels, 22050, s);
    AudioVoicePlay(v, 0, false);
    // 1100 output frames use 550 source frames, so frame i + 1 still lies within the 600.
    Render(1100);
    for (size_t k = 0; k < 1100; ++k) {
      size_t i = k / 2;
      for (uint32_t c = 0; c < 2; ++c) {
        uint32_t ch = channels == 2 ? c : 0;
        // Output frame 6 is source frame 3 itself; frame 7 is the mean of frames 3 and 4.
        double expected = k % 2 ? (s[i * channels + ch] + s[(i + 1) * channels + ch]) / 2.0
                                : s[i * channels + ch];
        ASSERT_LE(std::abs(captured[2 * k + c] - expected), 1.0) << channels << " " << k;
      }
    }
    // The voice still has 50 source frames to play and would mix into the next pass.
    AudioVoiceDestroy(v);
  }
}

TEST_F(Mixer, AOneShotStopsAndItsCursorStaysAtItsEnd) {
  struct Case {
    uint32_t channels, rate, frames, lastFrame;  // lastFrame: output frames with sound
  };
  // Sounding frames are frames x 44100 / rate: 100 at 22050 Hz give 200, 30 at 11025 Hz give 120.
  for (Case c : {Case{1, 44100, 100, 100}, Case{2, 44100, 100, 100}, Case{1, 22050, 100, 200},
                 Case{2, 11025, 30, 120}}) {
    captured.clear();
    AudioVoice* v = Voice(c.channels, c.rate, std::vector<int16_t>(c.frames * c.channels, 1000));
    AudioVoicePlay(v, 0, false);
    Render(400);
    EXPECT_FALSE(AudioVoiceIsPlaying(v)) << c.rate;
    EXPECT_EQ(c.frames * c.channels * 2, AudioVoiceGetCursor(v)) << c.rate;
    // At 22050 Hz this is source position 99.5, which has no following frame; the last sample must
    // hold rather than fade towards 0.
    EXPECT_EQ(1000, L(c.lastFrame - 1)) << c.rate;
    for (size_t k = c.lastFrame; k < 400; ++k) ASSERT_EQ(0, L(k)) << c.rate << " " << k;
    Render(10);  // stays there
    EXPECT_EQ(c.frames * c.channels * 2, AudioVoiceGetCursor(v));
    AudioVoiceDestroy(v);
  }
}

TEST_F(Mixer, FullScaleVoicesSaturateWithoutWrapping) {
  std::vector<int16_t> extremes;
  for (int i = 0; i < 64; ++i) extremes.insert(extremes.end(), {32767, -32768});
  AudioVoice* a = Voice(2, 44100, extremes);
  AudioVoice* b = Voice(2, 44100, extremes);
  AudioVoicePlay(a, 0, true);
  AudioVoicePlay(b, 0, true);
  // The sums are 65534 and -65536; cut to 16 bits they would wrap to -2 and 0.
  Render(200);
  for (size_t k = 0; k < 200; ++k) {
    ASSERT_EQ(32767, L(k));
    ASSERT_EQ(-32768, R(k));
  }
}

TEST(Audio3d, GainLaw) {
  const float min = 2.0f, max = 20.0f;
  struct Case {
    float distance;
    float gain, mutedGain;
  };
  // Up to the minimum the gain is 1, beyond it minimum / distance: 2 / 4 = 0.5. Past the maximum
  // the distance counts as 20, giving 2 / 20 = 0.1, or silence when muting is on.
  for (Case c : {Case{1.0f, 1.0f, 1.0f}, Case{2.0f, 1.0f, 1.0f}, Case{4.0f, 0.5f, 0.5f},
                 Case{22.0f, 0.1f, 0.0f}}) {
    EXPECT_NEAR(c.gain, Audio3dGain(c.distance, min, max, 1.0f, false), 1e-6) << c.distance;
    EXPECT_NEAR(c.mutedGain, Audio3dGain(c.distance, min, max, 1.0f, true), 1e-6) << c.distance;
  }
  EXPECT_EQ(1.0f, Audio3dGain(NAN, min, max, 1.0f, true));
  EXPECT_EQ(0.0f, Audio3dGain(5.0f, 0.0f, 10.0f, 1.0f, false));
}

TEST_F(Mixer, ThreeDGainAppliesThroughTheRender) {
  // A constant level makes any frame of the loop equally good to check.
  std::vector<int16_t> dc(256, 20000);
  const float min = 2.0f;
  struct Case {
    float distance;
    bool muted;
    double gain;
  };
  for (Case c : {Case{1.0f, false, 1.0}, Case{2.0f, false, 1.0}, Case{4.0f, false, 0.5},
                 Case{22.0f, false, 0.1},
                 Case{22.0f, true, 0.0}}) {
    captured.clear();
    AudioVoice* v = Voice(1, 44100, dc);
    // Straight ahead: no balance change.
    Audio3d s{{0.0f, c.distance, 0.0f}, min, 10 * min, 1.0f, c.muted};
    AudioVoiceSet3d(v, &s);
    AudioVoicePlay(v, 0, true);
    Render(8);
    EXPECT_LE(std::abs(L(4) - 20000 * c.gain), 1.0) << c.distance;
    EXPECT_LE(std::abs(R(4) - 20000 * c.gain), 1.0) << c.distance;
    AudioVoiceDestroy(v);
  }
}

TEST_F(Mixer, ASourceAtPlusXOfAListenerFacingPlusYIsLouderOnTheRight) {
  AudioVoice* v = Voice(1, 44100, std::vector<int16_t>(256, 20000));
  // Right is up x forward: (0, 0, -1) x (0, 1, 0) = (1, 0, 0). Facing -y turns it to (-1, 0, 0),
  // which puts the source on the left.
  const float at[3] = {0, 0, 0}, forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
  AudioMixerSetListener(mixer, at, forward, up);
  // Distance 5 is inside the minimum of 10, so the gain is 1 and only the balance decides the
  // result.
  Audio3d s{{5.0f, 0.0f, 0.0f}, 10.0f, 100.0f, 1.0f, true};
  AudioVoiceSet3d(v, &s);
  AudioVoicePlay(v, 0, true);
  Render(4);
  EXPECT_EQ(0, L(2));
  EXPECT_EQ(20000, R(2));
  // Turning the listener round (facing -y) puts it on the left.
  captured.clear();
  const float back[3] = {0, -1, 0};
  AudioMixerSetListener(mixer, nullptr, back, nullptr);
  Render(4);
  EXPECT_EQ(20000, L(2));
  EXPECT_EQ(0, R(2));
}

TEST_F(Mixer, VolumeIsClampedAndPanFollowsTheBalanceLaw) {
  AudioVoice* v = Voice(1, 44100, std::vector<int16_t>(64, 30000));
  AudioVoicePlay(v, 0, true);
  AudioVoiceSetVolume(v, -12000);  // -10000: 30000 x 1e-5 rounds to 0
  Render(4);
  EXPECT_EQ(0, L(1));
  AudioVoiceSetVolume(v, 500);  // 0: full
  AudioVoiceSetPan(v, -0.5f);   // left min(1, 1.5) = 1, right 0.5
  Render(4);
  // Nothing was cleared, so frames 0 to 3 belong to the first render and frame 5 to the second.
  EXPECT_EQ(30000, L(5));
  EXPECT_EQ(15000, R(5));
}

TEST_F(Mixer, WritesLandInALiveBufferAndStayInsideIt) {
  AudioBuffer* b = Buffer(1, 44100, std::vector<int16_t>(100, 0));
  AudioVoice* v = AudioVoiceCreate(mixer, b);
  int16_t value = 1234;
  ASSERT_TRUE(AudioMixerWrite(b, 20, 2, &value));  // frame 10
  uint8_t odd[3] = {0x34, 0x12, 0x56};
  // Byte 41 is the high byte of frame 20, giving 0x3400; bytes 42 and 43 form frame 21 as 0x5612,
  // low byte first.
  EXPECT_TRUE(AudioMixerWrite(b, 41, 3, odd));  // odd offsets are byte offsets
  EXPECT_FALSE(AudioMixerWrite(b, 199, 2, &value));
  // Offset plus size wraps to 1 in 32 bits, so a bounds check that adds them that way would accept
  // this.
  EXPECT_FALSE(AudioMixerWrite(b, 0xFFFFFFFF, 2, &value));
  AudioVoicePlay(v, 0, false);
  Render(30);
  EXPECT_EQ(1234, L(10));
  EXPECT_EQ(0x3400, uint16_t(L(20)));
  EXPECT_EQ(0x5612, uint16_t(L(21)));
  AudioVoiceDestroy(v);
  AudioBufferRelease(b);
}

TEST_F(Mixer, RefusesWhatItCannotPlay) {
  // 12 bytes are two whole three-channel frames, so the channel count alone is wrong here.
  EXPECT_EQ(nullptr, AudioBufferCreate(mixer, 3, 44100, 12, nullptr));
  EXPECT_EQ(nullptr, AudioBufferCreate(mixer, 1, 0, 12, nullptr));
  EXPECT_EQ(nullptr, AudioBufferCreate(mixer, 2, 44100, 0xFFFFFFFF, nullptr));
  // An empty buffer plays and ends at once.
  AudioBuffer* b = AudioBufferCreate(mixer, 2, 44100, 0, nullptr);
  ASSERT_NE(nullptr, b);
  AudioVoice* v = AudioVoiceCreate(mixer, b);
  AudioBufferRelease(b);
  // Looping is on, yet with no frames to wrap to the voice must still end.
  AudioVoicePlay(v, 0, true);
  Render(4);
  EXPECT_FALSE(AudioVoiceIsPlaying(v));
  // Extreme rates render inside the buffer.
  AudioVoice* fast = Voice(1, 44100, std::vector<int16_t>(3, 100));
  // Each output frame advances about 97392 source frames, so one step crosses the three-frame loop
  // many times.
  AudioVoiceSetRate(fast, 0xFFFFFFFF);
  AudioVoicePlay(fast, 4, true);
  Render(64);
  AudioVoiceSetRate(fast, 0);
  EXPECT_EQ(1u, AudioVoiceGetRate(fast));
  Render(64);
}

// Voices come and go and buffers are written on one thread while another
// renders: clean under the sanitizers.
TEST_F(Mixer, ChangesFromAnotherThreadWhileRendering) {
  AudioMixerSetCaptureSink(mixer, nullptr, nullptr);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    std::vector<int16_t> staging(512, 300);
    for (int i = 0; i < 2000; ++i) {
      AudioVoice* v = Voice(1 + i % 2, 22050 + i, staging);
      AudioVoicePlay(v, 0, i % 3 == 0);
      // At most bytes 99 to 162 of a 1024-byte buffer are written. The voice holds the only
      // reference, so this has to come before its destruction.
      AudioMixerWrite(AudioVoiceBuffer(v), uint32_t(i % 100), 64, staging.data());
      AudioVoiceSetVolume(v, -i);
      AudioVoiceDestroy(v);
    }
    done = true;
  });
  std::vector<int16_t> out(2 * 256);
  while (!done) AudioMixerRender(mixer, out.data(), 256);
  // The thread uses locals by reference, and destroying a std::thread that is still joinable ends
  // the process.
  changer.join();
}

}  // namespace
