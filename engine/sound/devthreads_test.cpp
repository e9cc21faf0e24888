// Both platform devices called from two threads at once, as the interactive
// thread and the decode thread call them: one thread plays, changes volumes
// and moves the listener while the other creates, locks, writes and releases
// buffers. Run under the sanitizers, a race or a freed buffer shows here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/sound/snddevice.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"
#include "platform/audio/standin.h"

namespace {

// Runs one device from two threads: the test body plays and adjusts two long-lived looping sounds
// while a second thread makes, fills and releases streams. SetUp selects SDL's dummy driver and
// manual mixing, so the body itself pulls the audio through AudioMixerRender, and it sets a
// made-up window because DsDevice::Init fails without one. The two loops meet only in the stop
// flag and the write counter; everything else they share is the device.
struct TwoThreads : testing::TestWithParam<SndDevice* (*)()> {
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStandInSetManual(true);
    SndSetWindow(reinterpret_cast<HWindow>(uintptr_t(0x1000)));
  }
  void TearDown() override {
    SndSetWindow(nullptr);
    AudioStandInSetManual(false);
  }
};

TEST_P(TwoThreads, CreateLockWriteAndReleaseWhilePlaying) {
  SndDevice* dev = GetParam()();
  ASSERT_TRUE(dev->Init());
  dev->Set3dParams(1.0f, 0.15f, 15.0f, 600.0f);
  const SndWaveFormat f{SND_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  std::vector<int16_t> data(2048, 1200);
  std::vector<SndDeviceSound*> playing;
  // The data holds 2048 samples of 2 bytes, exactly the 4096 bytes asked for.
  for (uint32_t flags : {uint32_t(SND_FLAG_LOOPING), uint32_t(SND_FLAG_LOOPING | SND_FLAG_3D), 0u})
    playing.push_back(dev->CreateSound(flags, &f, 4096, data.data()));
  for (SndDeviceSound* s : playing) ASSERT_NE(nullptr, s);

  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread decode([&] {
    std::vector<int16_t> block(1024, 300);
    while (!stop.load()) {
      SndDeviceSound* s = dev->CreateSound(SND_FLAG_STREAMING, &f, 8192, nullptr);
      if (!s) continue;
      for (uint32_t offset = 0; offset < 8192; offset += 2048) {
        void *p1, *p2;
        uint32_t b1, b2;
        // Offsets run 1024, 3072, 5120, 7168. The last one passes the end of the 8192 bytes, so it
        // comes back as two parts of 1024 bytes.
        if (!dev->Lock(s, offset + 1024, 2048, &p1, &b1, &p2, &b2)) continue;
        std::memcpy(p1, block.data(), b1);
        if (b2) std::memcpy(p2, block.data(), b2);
        dev->Unlock(s, p1, b1, p2, b2);
        written.fetch_add(1);
      }
      uint32_t position = 0;
      dev->GetPosition(s, &position);
      dev->CheckError();
      dev->Release(s);
    }
  });

  std::vector<int16_t> out(512 * 2);
  // Goes on past 400 rounds until 50 writes are done.
  for (int i = 0; i < 400 || written.load() < 50; ++i) {
    SndPlayInfo info;
    info.flags = (i % 3 == 1) ? SND_FLAG_LOOPING | SND_FLAG_3D : SND_FLAG_LOOPING;
    info.finalVolume = -(i % 20) * 100;
    info.position[0] = float(i % 50);
    SndDeviceSound* s = playing[size_t(i % 2)];
    // Rounds 0 and 1 of every 40 restart both sounds.
    if (i % 40 < 2) dev->Play(&info, &f, s);
    dev->SetVolume(s, -(i % 30) * 50);
    const float at[3] = {float(i % 7), 0, 0}, fwd[3] = {0, 1, 0};
    dev->UpdateListener(at, fwd);
    dev->Update();
    dev->IsPlaying(s);
    AudioMixerRender(AudioStandInMixer(), out.data(), 512);
    // Ends a stuck run, which the write count below then fails.
    if (i > 100000) break;
  }
  stop.store(true);
  // The thread must end before the sounds and device go.
  decode.join();
  EXPECT_GE(written.load(), 50);
  EXPECT_EQ(0, dev->CheckError());
  for (SndDeviceSound* s : playing) dev->Release(s);
  dev->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Devices, TwoThreads, testing::Values(&SndFmodDevice, &SndDsDevice));

}  // namespace
