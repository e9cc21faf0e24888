// The DirectSound stand-in in manual mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/audio/dsound.h"
#include "platform/audio/standin.h"

namespace {

// Checks the DirectSound interface by the samples that come out of the mixer. Each fixture test
// gets a fresh device in manual mode, makes buffers of one constant sample value, plays them and
// pulls frames with Render, so a gain shows directly as a changed number. Output is interleaved
// stereo: index 0 is left and index 1 is right. The last test stands outside the fixture, because
// it needs device creation to fail.
const WAVEFORMATEX kMono = {1, 1, 44100, 88200, 2, 16, 0};

struct Dsound : testing::Test {
  IDirectSound8* ds = nullptr;
  // The driver name and manual mode have to be set before the device is created. The caps are
  // reset so that each test starts from the defaults.
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStandInSetManual(true);
    DsTestSetCaps(DsTestCaps{});
    ASSERT_EQ(DS_OK, DirectSoundCreate8(nullptr, &ds, nullptr));
  }
  // The device goes first, while manual mode is still on; the caps and the mode are global and
  // would otherwise carry over into the next test.
  void TearDown() override {
    ds->Release();
    DsTestSetCaps(DsTestCaps{});
    AudioStandInSetManual(false);
  }
  // Makes a 16-bit mono buffer filled with one value, or returns null when creation is refused,
  // which the refusal test relies on. A frame is 2 bytes, so 8 frames ask for 16. The lock starts
  // at 0 and covers the whole buffer, so nothing wraps and only the first part needs filling.
  IDirectSoundBuffer8* Buffer(uint32_t flags, uint32_t frames, int16_t value) {
    DSBUFFERDESC desc{DSBUFFERDESC_SIZE, flags, frames * 2, 0, &kMono, {}};
    IDirectSoundBuffer8* b = nullptr;
    if (ds->CreateSoundBuffer(&desc, &b, nullptr) != DS_OK) return nullptr;
    void *p1, *p2;
    uint32_t b1, b2;
    EXPECT_EQ(DS_OK, b->Lock(0, frames * 2, &p1, &b1, &p2, &b2, 0));
    for (uint32_t i = 0; i < b1 / 2; ++i) static_cast<int16_t*>(p1)[i] = value;
    EXPECT_EQ(DS_OK, b->Unlock(p1, b1, p2, b2));
    return b;
  }
  std::vector<int16_t> Render(uint32_t frames) { return AudioStandInRender(frames); }
};

TEST_F(Dsound, OneStereoDeviceWithTheDefaultId) {
  std::vector<std::string> seen;
  ASSERT_EQ(DS_OK, DirectSoundEnumerateA(
                       [](const DsGuid* guid, const char* description, const char* module, void* c) {
                         auto* out = static_cast<std::vector<std::string>*>(c);
                         out->push_back(description);
                         out->push_back(module);
                         DsGuid id{};
                         GetDeviceID(&DSDEVID_DefaultPlayback, &id);
                         out->push_back(*guid == id ? "default" : "other");
                         // Going on after each device lets a second one show up: every device adds
                         // three strings, so a size of 3 proves there is exactly one.
                         return true;
                       },
                       &seen));
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(AudioStandInDeviceName(), seen[0]);
  EXPECT_EQ("dummy", seen[1]);
  EXPECT_EQ("default", seen[2]);
  uint32_t speakers = 0;
  ASSERT_EQ(DS_OK, ds->GetSpeakerConfig(&speakers));
  EXPECT_EQ(uint32_t(DSSPEAKER_STEREO), speakers);
  int marker = 0;
  EXPECT_EQ(DSERR_INVALIDPARAM, ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
  EXPECT_EQ(DS_OK, ds->SetCooperativeLevel(&marker, DSSCL_PRIORITY));
}

TEST_F(Dsound, HardwareIsRefusedAndNoPropertySetIsOffered) {
  EXPECT_EQ(nullptr, Buffer(DSBCAPS_LOCHARDWARE | DSBCAPS_CTRLVOLUME, 8, 0));
  EXPECT_EQ(nullptr, Buffer(DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, 8, 0));
  IDirectSoundBuffer8* b = Buffer(DSBCAPS_CTRL3D, 8, 0);
  ASSERT_NE(nullptr, b);
  IKsPropertySet* set = nullptr;
  EXPECT_NE(DS_OK, b->QueryPropertySet(&set));
  DSBCAPS caps{};
  b->GetCaps(&caps);
  // The caps report the requested flag plus the software location that was chosen for the buffer.
  EXPECT_EQ(uint32_t(DSBCAPS_CTRL3D | DSBCAPS_LOCSOFTWARE), caps.dwFlags);
  b->Release();
  // The primary buffer has a listener and no data.
  DSBUFFERDESC primary{DSBUFFERDESC1_SIZE, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
  IDirectSoundBuffer8* p = nullptr;
  ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&primary, &p, nullptr));
  IDirectSound3DListener8* listener = nullptr;
  ASSERT_EQ(DS_OK, p->QueryListener(&listener));
  void *p1, *p2;
  uint32_t b1, b2;
  EXPECT_NE(DS_OK, p->Lock(0, 4, &p1, &b1, &p2, &b2, 0));
  // No cooperative level was set on this device, so changing the primary format is refused.
  EXPECT_EQ(DSERR_PRIOLEVELNEEDED, p->SetFormat(&kMono));
  listener->Release();
  p->Release();
}

TEST_F(Dsound, PanGivesTheGainsOfItsLaw) {
  IDirectSoundBuffer8* b = Buffer(DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, 64, 10000);
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
  for (int32_t pan : {-10000, -2000, 0, 600, 10000}) {
    ASSERT_EQ(DS_OK, b->SetPan(pan));
    std::vector<int16_t> out = Render(4);
    // Pan is in hundredths of a decibel and only lowers the far side. At 600 the left gain is
    // 10^(-600/2000), about 0.501, giving about 5012, while the right stays at 10000. The
    // tolerance covers rounding to whole samples.
    EXPECT_NEAR(10000 * std::pow(10.0, std::min(0, -pan) / 2000.0), out[0], 1.5) << pan;
    EXPECT_NEAR(10000 * std::pow(10.0, std::min(0, pan) / 2000.0), out[1], 1.5) << pan;
  }
  EXPECT_EQ(DSERR_INVALIDPARAM, b->SetPan(10001));
  b->Release();
}

TEST_F(Dsound, DeferredThreeDWaitsForTheCommitAndMaxDistanceMutes) {
  DSBUFFERDESC primary{DSBUFFERDESC_SIZE, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
  IDirectSoundBuffer8* p = nullptr;
  ASSERT_EQ(DS_OK, ds->CreateSoundBuffer(&primary, &p, nullptr));
  IDirectSound3DListener8* listener = nullptr;
  ASSERT_EQ(DS_OK, p->QueryListener(&listener));
  for (uint32_t mute : {0u, uint32_t(DSBCAPS_MUTE3DATMAXDISTANCE)}) {
    IDirectSoundBuffer8* b = Buffer(DSBCAPS_CTRL3D | mute, 64, 8000);
    ASSERT_NE(nullptr, b);
    IDirectSound3DBuffer8* b3 = nullptr;
    ASSERT_EQ(DS_OK, b->Query3dBuffer(&b3));
    b3->SetMinDistance(10.0f, DS3D_IMMEDIATE);
    b3->SetMaxDistance(20.0f, DS3D_IMMEDIATE);
    b->Play(0, 0, DSBPLAY_LOOPING);
    // The source still sits at the listener, inside the minimum distance, so it plays at full
    // level.
    EXPECT_EQ(8000, Render(4)[0]);
    b3->SetPosition(0, 0, 40.0f, DS3D_DEFERRED);
    EXPECT_EQ(8000, Render(4)[0]);  // not yet
    ASSERT_EQ(DS_OK, listener->CommitDeferredSettings());
    // Beyond the maximum: the gain at the maximum (10 / 20), or silence.
    EXPECT_EQ(mute ? 0 : 4000, Render(4)[0]) << mute;
    b3->Release();
    b->Release();
  }
  // The injected fault hits one commit only; the next one succeeds again.
  DsTestFailNext(DS_FAULT_COMMIT);
  EXPECT_NE(DS_OK, listener->CommitDeferredSettings());
  EXPECT_EQ(DS_OK, listener->CommitDeferredSettings());
  listener->Release();
  p->Release();
}

TEST_F(Dsound, ADuplicateSharesTheDataAndOutlivesNothing) {
  IDirectSoundBuffer8* b = Buffer(DSBCAPS_CTRLVOLUME, 8, 300);
  IDirectSoundBuffer8* d = nullptr;
  ASSERT_EQ(DS_OK, ds->DuplicateSoundBuffer(b, &d));
  // The original goes before the duplicate plays, so the duplicate alone must keep the samples
  // alive.
  b->Release();
  d->Play(0, 0, 0);
  EXPECT_EQ(300, Render(2)[0]);
  uint32_t status = 0;
  ASSERT_EQ(DS_OK, d->GetStatus(&status));
  EXPECT_EQ(uint32_t(DSBSTATUS_PLAYING), status);
  // With the 2 frames already rendered this makes 10, past the end of the 8-frame buffer, so a
  // play without looping has stopped.
  Render(8);
  ASSERT_EQ(DS_OK, d->GetStatus(&status));
  EXPECT_EQ(0u, status);
  // The object lives on while a buffer does.
  ds->AddRef();
  // Balances the extra reference, leaving the fixture's own for TearDown.
  ds->Release();
  d->Release();
}

TEST(DsoundOutput, NoAudioDriverAnswersNoDriver) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  IDirectSound8* ds = nullptr;
  EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate8(nullptr, &ds, nullptr));
  EXPECT_EQ(nullptr, ds);
  // The environment belongs to the whole process, so a working driver is put back for later tests.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
