// The DirectSound device over the DirectSound stand-in, in the mixer's manual
// mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/sound/ds/dsdev.h"
#include "engine/sound/ds/dseax.h"
#include "engine/sound/sndstate.h"
#include "platform/audio/standin.h"
#include "testing/testdir.h"

namespace {

HWindow FakeWindow() { return reinterpret_cast<HWindow>(uintptr_t(0x1000)); }

// 88200 is 44100 frames of 2 bytes each, so rate, frame size and byte rate must change together.
// One frame is one int16_t, which lets the tests pass plain sample vectors.
SndWaveFormat Mono44() { return SndWaveFormat{SND_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0}; }

// A record as the property set receives it: 4-byte little-endian fields.
struct Words {
  std::vector<uint8_t> bytes;
  // Going through uint32_t keeps the shifts well defined for negative values: -100 is 0xFFFFFF9C
  // and is stored as 9C FF FF FF. Returning the object lets calls chain in the record's field
  // order.
  Words& I(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return *this;
  }
  // Copies the bit pattern rather than converting the value: 1.5f is 0x3FC00000 and is stored as
  // 00 00 C0 3F. A cast to int would store 1 and lose the fraction.
  Words& F(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return I(int32_t(u));
  }
};

// Every message logged while it lives, narrowed.
struct LogReader {
  // The queue exists from construction on, so a test must create its reader before the call whose
  // messages it wants.
  LogQueue* queue = LogQueueCreate(0);
  ~LogReader() { LogQueueDestroy(queue); }
  std::vector<std::string> Read() {
    std::vector<std::string> out;
    int severity = 0;
    while (const wchar* text = LogQueueNext(queue, &severity)) {
      std::string line;
      // Keeps the low byte of each wide character, which is enough to search for ASCII text; other
      // characters would come out changed.
      for (; *text; ++text) line.push_back(char(*text));
      out.push_back(line);
    }
    return out;
  }
};

struct Ds : testing::Test {
  SndDevice* dev = SndDsDevice();
  void SetUp() override {
    // Set before any Init, so the tests need no real sound card. Setting it here each time also
    // undoes a test that chose another driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStandInSetManual(true);
    SndSetWindow(FakeWindow());
    DsTestSetCaps(DsTestCaps{});
    g_snd.mode3d.store(SND_3D_SOFTWARE);
    g_snd.quality.store(SND_QUALITY_DEFAULT);
  }
  // Runs even when a failed ASSERT leaves the test body early, so tests need not shut the device
  // down themselves. The device is shut down while its window and capabilities are still in place;
  // only then are they reset for the next test.
  void TearDown() override {
    dev->ClearError();
    dev->Shutdown();
    DsTestSetCaps(DsTestCaps{});
    SndSetWindow(nullptr);
    AudioStandInSetManual(false);
    g_snd.mode3d.store(SND_3D_SOFTWARE);
  }
  std::vector<int16_t> Render(uint32_t frames) { return AudioStandInRender(frames); }
  SndDeviceSound* Create(uint32_t flags, const std::vector<int16_t>& samples) {
    SndWaveFormat f = Mono44();
    // The length is in bytes, two for each sample.
    return dev->CreateSound(flags, &f, uint32_t(samples.size() * 2), samples.data());
  }
  IDirectSoundBuffer8* Buffer(SndDeviceSound* s) { return SndDsTestBuffer(s); }
  // Reads from the start of the buffer, so `bytes` must not exceed its size; the locked range then
  // does not wrap and the first region holds all of it. A failed lock gives an empty vector, which
  // makes a comparison with real data fail.
  std::vector<int16_t> ReadBack(SndDeviceSound* s, uint32_t bytes) {
    void *p1, *p2;
    uint32_t b1, b2;
    std::vector<int16_t> out(bytes / 2);
    if (!dev->Lock(s, 0, bytes, &p1, &b1, &p2, &b2)) return {};
    std::memcpy(out.data(), p1, b1);
    // Zero byte counts tell DirectSound that nothing was written.
    dev->Unlock(s, p1, 0, p2, 0);
    return out;
  }
  static DsTestCaps WithSets(std::vector<DsGuid> sets) {
    DsTestCaps caps;
    // Hardware voices are offered along with the property sets because the source effect tests
    // need a copy that lives in hardware.
    caps.hardware2d = 8;
    caps.hardware3d = 8;
    caps.propertySets = std::move(sets);
    return caps;
  }
};

TEST_F(Ds, InitWithoutAWindowIsFalse) {
  SndSetWindow(nullptr);
  EXPECT_FALSE(dev->Init());
  EXPECT_EQ(nullptr, SndDsTestObject());
}

TEST_F(Ds, AFailedCreationOrNoAudioDriverAnswersFalse) {
  DsTestFailNext(DS_FAULT_NO_DRIVER);
  EXPECT_FALSE(dev->Init());
  EXPECT_EQ(nullptr, SndDsTestObject());
  // The armed fault was used up by the first Init, so this second failure comes from the driver
  // name alone.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_FALSE(dev->Init());
  // The same device must come up after two failed attempts, so a failed Init may leave nothing
  // behind that blocks the next.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(dev->Init());
}

TEST_F(Ds, ALoudVolumeIsFatal) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Create(0, std::vector<int16_t>(8, 0));
  // DSBVOLUME_MAX is 0, full volume, so 1 is the smallest value that breaks the rule.
  EXPECT_ASSERTS(dev->SetVolume(s, 1), "volume <= DSBVOLUME_MAX");
  dev->Release(s);
}

TEST_F(Ds, DefaultCapsGiveASoftwareDeviceNamedAfterSdlsDevice) {
  ASSERT_TRUE(dev->Init());
  EXPECT_EQ(0, dev->Get3dVoices());
  EXPECT_EQ(0, dev->Get2dVoices());
  EXPECT_EQ(0, dev->GetEaxLevel());
  EXPECT_EQ(0, SndDsTestLevelInUse());
  EXPECT_STREQ("Unknown Vendor", dev->GetVendor());
  // Only the first 48 characters are expected, so a longer device name comes back cut.
  EXPECT_EQ(AudioStandInDeviceName().substr(0, 48), dev->GetName());
  EXPECT_EQ(0, dev->GetSpeakerConfig());
  EXPECT_EQ(0, dev->GetHardwareSoundCount());
  IDirectSound8* ds = SndDsTestObject();
  EXPECT_TRUE(DsTestPrimaryFormatSet(ds));
  // Metres per world unit: 0.0254 makes one unit an inch.
  EXPECT_FLOAT_EQ(0.0254f, DsTestListenerDistanceFactor(ds));
  dev->Set3dParams(2.0f, 0.15f, 15.0f, 600.0f);
  EXPECT_FLOAT_EQ(2.0f, DsTestListenerRolloff(ds));
}

TEST_F(Ds, WithThePriorityLevelRefusedTheFormatStaysAndSoundPlays) {
  DsTestCaps caps;
  caps.priority = false;
  DsTestSetCaps(caps);
  ASSERT_TRUE(dev->Init());
  // DirectSound lets only the priority level or higher set the primary buffer's format, so a
  // refusal must leave the format alone without failing Init.
  EXPECT_FALSE(DsTestPrimaryFormatSet(SndDsTestObject()));
  SndDeviceSound* s = Create(0, std::vector<int16_t>(100, 5000));
  ASSERT_NE(nullptr, s);
  SndPlayInfo info;
  SndWaveFormat f = Mono44();
  dev->Play(&info, &f, s);
  EXPECT_TRUE(dev->IsPlaying(s));
  // The sample comes out unchanged, so a default SndPlayInfo plays at full volume.
  EXPECT_EQ(5000, Render(4)[0]);
  dev->Release(s);
}

TEST_F(Ds, WithoutThreeDControlThereIsNoListener) {
  DsTestCaps caps;
  caps.primary3d = false;
  DsTestSetCaps(caps);
  ASSERT_TRUE(dev->Init());
  // Asks for both 3-D and pan. With a listener 3-D would win and pan would be dropped; without one
  // the buffer gets pan control instead.
  SndDeviceSound* s = Create(SND_FLAG_3D | SND_FLAG_PAN, std::vector<int16_t>(100, 1000));
  ASSERT_NE(nullptr, s);
  uint32_t flags = DsTestBufferFlags(Buffer(s));
  EXPECT_EQ(0u, flags & DSBCAPS_CTRL3D);
  EXPECT_NE(0u, flags & DSBCAPS_CTRLPAN);
  SndPlayInfo info;
  info.flags = SND_FLAG_3D;
  SndWaveFormat f = Mono44();
  dev->Play(&info, &f, s);
  const float p[3] = {1, 2, 3}, fwd[3] = {0, 1, 0};
  // The 3-D calls from here on must do nothing and raise no error when there is no listener.
  dev->SetPosition(s, p);
  dev->UpdateListener(p, fwd);
  SndRoomEffect room{};
  dev->SetRoomEffect(&room);
  dev->Set3dParams(3.0f, 0.15f, 15.0f, 600.0f);
  // Still the default of 1, although 3 was just asked for.
  EXPECT_FLOAT_EQ(1.0f, DsTestListenerRolloff(SndDsTestObject()));
  EXPECT_EQ(0, dev->CheckError());
  dev->Release(s);
}

TEST_F(Ds, CreateSoundDescribesTheBufferByItsFlags) {
  const DsGuid c0 = {0, 0, 0, {0, 0, 0, 0xC0, 0, 0, 0, 0}};
  // The expected flags add up from DSBCAPS bits. Plain software is 0x8000 global focus + 0x80
  // volume + 0x08 software = 0x8088. Streaming adds 0x10000, frequency 0x20, pan 0x40, and 3-D
  // adds 0x10 and 0x20000 (mute at maximum distance). A hardware stream swaps 0x08 for 0x04. The
  // row with both 3-D and pan lacks 0x40, because 3-D wins. Software 3-D uses no virtualization at
  // quality 2 and the other algorithm at 3 and 4.
  struct Case {
    uint32_t flags, mode3d, quality, expect;
    DsGuid algorithm;
  } cases[] = {
      {0, SND_3D_SOFTWARE, 2, 0x8088, {}},
      {SND_FLAG_STREAMING, SND_3D_SOFTWARE, 2, 0x18088, {}},
      {SND_FLAG_STREAMING, SND_3D_HARDWARE, 2, 0x18084, c0},
      {SND_FLAG_FREQUENCY, SND_3D_SOFTWARE, 2, 0x80A8, {}},
      {SND_FLAG_3D, SND_3D_SOFTWARE, 2, 0x28098, DS3DALG_NO_VIRTUALIZATION},
      {SND_FLAG_3D, SND_3D_SOFTWARE, 3, 0x28098, c0},
      {SND_FLAG_3D | SND_FLAG_PAN, SND_3D_SOFTWARE, 4, 0x28098, c0},
      {SND_FLAG_PAN, SND_3D_SOFTWARE, 2, 0x80C8, {}},
  };
  DsTestCaps caps;
  caps.hardware2d = 4;  // the hardware stream needs one
  DsTestSetCaps(caps);
  ASSERT_TRUE(dev->Init());
  std::vector<int16_t> data = {1, -2, 3, -4, 5, -6, 7, -8};
  for (const Case& c : cases) {
    // Stored after Init, so the device has to read mode and quality each time it creates a sound.
    g_snd.mode3d.store(c.mode3d);
    g_snd.quality.store(c.quality);
    SndDeviceSound* s = Create(c.flags, data);
    ASSERT_NE(nullptr, s) << std::hex << c.flags;
    EXPECT_EQ(c.expect, DsTestBufferFlags(Buffer(s))) << std::hex << c.flags;
    EXPECT_TRUE(c.algorithm == DsTestBufferAlgorithm(Buffer(s))) << std::hex << c.flags;
    // Eight samples make 16 bytes; their differing values show lost or reordered data.
    EXPECT_EQ(data, ReadBack(s, 16));
    // The count follows the location flag: the hardware stream raises it to 1 and its release
    // brings it back to 0.
    EXPECT_EQ((c.expect & DSBCAPS_LOCHARDWARE) ? 1 : 0, dev->GetHardwareSoundCount());
    dev->Release(s);
    EXPECT_EQ(0, dev->GetHardwareSoundCount());
  }
}

TEST_F(Ds, ADeviceTakingOnlyTheOlderDescriptorGetsItEverywhere) {
  DsTestCaps caps;
  caps.descriptor36 = false;
  DsTestSetCaps(caps);
  ASSERT_TRUE(dev->Init());
  // Quality 4 would pick an algorithm with the newer descriptor, so an empty one below shows that
  // the older descriptor was used.
  g_snd.quality.store(4);
  SndDeviceSound* s = Create(SND_FLAG_3D, std::vector<int16_t>(8, 1));
  ASSERT_NE(nullptr, s);  // a 36-byte descriptor would be refused
  EXPECT_NE(0u, DsTestBufferFlags(Buffer(s)) & DSBCAPS_CTRL3D);
  EXPECT_TRUE(DsGuid{} == DsTestBufferAlgorithm(Buffer(s)));  // the older size has none
  dev->Release(s);
}

TEST_F(Ds, HardwareCopiesUpToTheMaximumThenDuplicationByMode) {
  DsTestCaps caps;
  caps.hardware2d = 256;
  caps.hardware3d = 256;
  DsTestSetCaps(caps);
  ASSERT_TRUE(dev->Init());
  EXPECT_EQ(256, dev->Get3dVoices());
  EXPECT_EQ(256, dev->Get2dVoices());
  std::vector<int16_t> data = {10, 20, 30, 40};
  // The two modes differ only once the voices run out: the first refuses a further copy, the
  // second falls back to software.
  for (uint32_t mode : {SND_3D_HARDWARE, SND_3D_HARDWARE_FEW}) {
    g_snd.mode3d.store(mode);
    SndDeviceSound* s = Create(SND_FLAG_3D, data);
    std::vector<SndDeviceSound*> copies;
    for (int i = 0; i < 256; ++i) {
      SndDeviceSound* c = dev->DuplicateSound(s);
      ASSERT_NE(nullptr, c) << i;
      ASSERT_NE(0u, DsTestBufferFlags(Buffer(c)) & DSBCAPS_LOCHARDWARE) << i;
      copies.push_back(c);
    }
    EXPECT_EQ(data, ReadBack(copies[0], 8));
    // Exactly the 256 copies are counted, so the original itself takes no hardware voice.
    EXPECT_EQ(256, dev->GetHardwareSoundCount());
    // The 257th copy, with every hardware voice taken.
    SndDeviceSound* last = dev->DuplicateSound(s);
    if (mode == SND_3D_HARDWARE) {
      EXPECT_EQ(nullptr, last);
    } else {
      ASSERT_NE(nullptr, last);
      EXPECT_NE(0u, DsTestBufferFlags(Buffer(last)) & DSBCAPS_LOCSOFTWARE);
      EXPECT_EQ(data, ReadBack(last, 8));
      dev->Release(last);
    }
    // The copies must go before the next mode starts, or it would find no free voices.
    for (SndDeviceSound* c : copies) dev->Release(c);
    EXPECT_EQ(0, dev->GetHardwareSoundCount());
    dev->Release(s);
  }
  // Software 3-D never copies into hardware.
  g_snd.mode3d.store(SND_3D_SOFTWARE);
  SndDeviceSound* s = Create(SND_FLAG_3D, data);
  SndDeviceSound* d = dev->DuplicateSound(s);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(0u, DsTestBufferFlags(Buffer(d)) & DSBCAPS_LOCHARDWARE);
  dev->Release(d);
  dev->Release(s);
}

TEST_F(Ds, PlayAppliesVolumePanFrequencyAndThreeDDistances) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Create(SND_FLAG_PAN | SND_FLAG_FREQUENCY, std::vector<int16_t>(1000, 8000));
  SndPlayInfo info;
  info.flags = SND_FLAG_PAN | SND_FLAG_FREQUENCY | SND_FLAG_LOOPING;
  // Lies below DirectSound's minimum of -10000 and must be raised to it. Pan is scaled by 10000,
  // so -0.25 gives -2500, and frequency is a ratio of the sound's own rate, so 0.5 gives 22050 Hz.
  info.finalVolume = -12000;
  info.pan = -0.25f;
  info.frequency = 0.5f;
  SndWaveFormat f = Mono44();
  dev->Play(&info, &f, s);
  int32_t volume = 0, pan = 0;
  uint32_t hz = 0;
  Buffer(s)->GetVolume(&volume);
  Buffer(s)->GetPan(&pan);
  Buffer(s)->GetFrequency(&hz);
  EXPECT_EQ(-10000, volume);
  EXPECT_EQ(-2500, pan);
  EXPECT_EQ(22050u, hz);
  // Back to full volume, since at -10000 there would be nothing to measure.
  dev->SetVolume(s, 0);
  // Pan -2500: left full, right 10^(-2500/2000).
  std::vector<int16_t> out = Render(8);
  // Output is interleaved left and right, so 4 and 5 are the two sides of the third frame. The
  // right side is 25 dB down, about 450. The halved rate does not matter because all samples are
  // equal.
  EXPECT_EQ(8000, out[4]);
  EXPECT_NEAR(8000 * 0.0562341, out[5], 2);
  dev->SetPan(s, 0.5f);
  Buffer(s)->GetPan(&pan);
  EXPECT_EQ(5000, pan);
  dev->Release(s);

  SndDeviceSound* t = Create(SND_FLAG_3D, std::vector<int16_t>(1000, 8000));
  SndPlayInfo three;
  three.flags = SND_FLAG_3D | SND_FLAG_RANGE;
  three.range = 100.0f;
  three.position[0] = 4.0f;
  three.position[1] = 5.0f;
  three.position[2] = 6.0f;
  dev->Play(&three, &f, t);
  const float at[3] = {0, 0, 0}, fwd[3] = {0, 1, 0};
  dev->UpdateListener(at, fwd);  // commits the deferred settings
  Audio3d a;
  ASSERT_TRUE(DsTestBuffer3d(Buffer(t), &a));
  // The distances are 0.15 and 15 times the range, so 100 gives 15 and 1500. The default range of
  // 600 gives the 90 and 9000 expected further down.
  EXPECT_FLOAT_EQ(15.0f, a.minDistance);
  EXPECT_FLOAT_EQ(1500.0f, a.maxDistance);
  EXPECT_EQ(5.0f, a.position[1]);
  EXPECT_TRUE(a.muteBeyondMax);
  // Without a range, the default one.
  three.flags = SND_FLAG_3D;
  dev->Play(&three, &f, t);
  dev->UpdateListener(at, fwd);
  ASSERT_TRUE(DsTestBuffer3d(Buffer(t), &a));
  // The second Play must also replace the distances left by the first.
  EXPECT_FLOAT_EQ(90.0f, a.minDistance);
  EXPECT_FLOAT_EQ(9000.0f, a.maxDistance);
  dev->Release(t);
}

// Pan and frequency come from play records that downloaded scripts fill: a
// value far outside its range saturates instead of wrapping.
TEST_F(Ds, OutOfRangePanAndFrequencySaturate) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Create(SND_FLAG_PAN | SND_FLAG_FREQUENCY, std::vector<int16_t>(100, 1));
  SndWaveFormat f = Mono44();
  // 3.0e9 times 10000 does not fit an int32_t, nor 1.0e6 times 44100 a uint32_t, and converting
  // such a float is undefined in C++, so the limit has to apply before the conversion. NaN falls
  // back to centre pan and the sound's own rate.
  struct Case {
    float pan, frequency;
    int32_t expectPan;
    uint32_t expectHz;
  } cases[] = {
      {3.0e9f, 1.0e9f, 10000, 200000},
      {-3.0e9f, 1.0e6f, -10000, 200000},
      {std::nanf(""), std::nanf(""), 0, 44100},
      {0.5f, 0.5f, 5000, 22050},
  };
  for (const Case& c : cases) {
    SndPlayInfo info;
    info.flags = SND_FLAG_PAN | SND_FLAG_FREQUENCY;
    info.pan = c.pan;
    info.frequency = c.frequency;
    dev->Play(&info, &f, s);
    // Starts at 1, which no case expects, so a getter that writes nothing cannot pass for the 0 of
    // the NaN case.
    int32_t pan = 1;
    uint32_t hz = 1;
    Buffer(s)->GetPan(&pan);
    Buffer(s)->GetFrequency(&hz);
    EXPECT_EQ(c.expectPan, pan) << c.pan;
    EXPECT_EQ(c.expectHz, hz) << c.frequency;
    // SetPan gets the same raw value as Play and must end at the same pan.
    dev->SetPan(s, c.pan);
    Buffer(s)->GetPan(&pan);
    EXPECT_EQ(c.expectPan, pan) << c.pan;
  }
  dev->Release(s);
}

TEST_F(Ds, ALostBufferIsRestoredAndLockedAgain) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Create(0, std::vector<int16_t>(8, 0));
  // The next lock reports a lost buffer; the device must restore it and lock again within the one
  // call, so the caller just sees true.
  DsTestFailNext(DS_FAULT_LOCK_LOST);
  void *p1, *p2;
  uint32_t b1, b2;
  ASSERT_TRUE(dev->Lock(s, 0, 16, &p1, &b1, &p2, &b2));
  dev->Unlock(s, p1, b1, p2, b2);
  dev->Release(s);
}

TEST_F(Ds, NoDriverFromStatusOrPlaySetsTheErrorFlag) {
  ASSERT_TRUE(dev->Init());
  SndDeviceSound* s = Create(0, std::vector<int16_t>(100, 1));
  SndPlayInfo info;
  SndWaveFormat f = Mono44();
  dev->Play(&info, &f, s);
  EXPECT_EQ(0, dev->CheckError());
  DsTestFailNext(DS_FAULT_NO_DRIVER);
  EXPECT_FALSE(dev->IsPlaying(s));
  EXPECT_NE(0, dev->CheckError());
  // Cleared between the cases; otherwise the flag from one failure would satisfy the check for the
  // next.
  dev->ClearError();
  DsTestFailNext(DS_FAULT_NO_DRIVER);
  dev->Play(&info, &f, s);
  EXPECT_NE(0, dev->CheckError());
  dev->ClearError();
  DsTestFailNext(DS_FAULT_NO_DRIVER);
  // Creation reports the missing driver both ways, with a null sound and with the error flag.
  EXPECT_EQ(nullptr, Create(0, std::vector<int16_t>(100, 1)));
  EXPECT_NE(0, dev->CheckError());
  dev->Release(s);
}

TEST_F(Ds, OneFailedCommitIsToleratedTheSecondSetsTheError) {
  ASSERT_TRUE(dev->Init());
  LogReader log;
  const float at[3] = {0, 0, 0}, fwd[3] = {0, 1, 0};
  DsTestFailNext(DS_FAULT_COMMIT);
  dev->UpdateListener(at, fwd);
  EXPECT_EQ(0, dev->CheckError());
  std::vector<std::string> lines = log.Read();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("DirectSound initialization exception caught"));
  dev->UpdateListener(at, fwd);  // a good commit changes nothing
  EXPECT_EQ(0, dev->CheckError());
  // The good commit in between does not reset the tally: the second failure in all sets the error,
  // even though the two are not in a row.
  DsTestFailNext(DS_FAULT_COMMIT);
  dev->UpdateListener(at, fwd);
  EXPECT_NE(0, dev->CheckError());
  lines = log.Read();
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos,
            lines[1].find("DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings()."));
}

// Neighbouring fields hold different values, so writing two of them in the wrong order changes the
// record's bytes.
SndRoomEffect KnownRoom() {
  SndRoomEffect e;
  e.room = -100;
  e.roomHF = -200;
  e.roomLF = -300;
  e.roomRolloffFactor = 0.25f;
  e.decayTime = 1.5f;
  e.decayHFRatio = 0.75f;
  e.decayLFRatio = 0.5f;
  e.reflections = -400;
  e.reflectionsDelay = 0.01f;
  e.reflectionsPan[0] = 0.1f;
  e.reflectionsPan[1] = 0.2f;
  e.reflectionsPan[2] = 0.3f;
  e.echoTime = 0.125f;
  e.echoDepth = 0.375f;
  e.modulationTime = 0.625f;
  e.modulationDepth = 0.875f;
  e.reverb = -500;
  e.reverbDelay = 0.02f;
  e.reverbPan[0] = 0.4f;
  e.reverbPan[1] = 0.5f;
  e.reverbPan[2] = 0.6f;
  e.environmentDiffusion = 0.9f;
  e.airAbsorptionHF = -5.0f;
  return e;
}

// Filled by position, so it depends on the field order of SndSourceEffect. All twelve values
// differ, so any swap shows up in the bytes.
SndSourceEffect KnownSource() {
  return SndSourceEffect{-10, -20, -30, -40, 0.5f, -50, 0.6f, 0.7f, -60, 0.8f, -70, 0.9f};
}

// Builds the 28 fields, 112 bytes, in the order the property set expects. The values 0, 7.5, 5000,
// 250 and 0x20 are constants the device must supply, since the room effect has no part in them.
std::vector<uint8_t> Eax3ListenerWords(const SndRoomEffect& e) {
  Words w;
  w.I(0).F(7.5f).F(e.environmentDiffusion).I(e.room).I(e.roomHF).I(e.roomLF).F(e.decayTime)
      .F(e.decayHFRatio).F(e.decayLFRatio).I(e.reflections).F(e.reflectionsDelay)
      .F(e.reflectionsPan[0]).F(e.reflectionsPan[1]).F(e.reflectionsPan[2]).I(e.reverb)
      .F(e.reverbDelay).F(e.reverbPan[0]).F(e.reverbPan[1]).F(e.reverbPan[2]).F(e.echoTime)
      .F(e.echoDepth).F(e.modulationTime).F(e.modulationDepth).F(e.airAbsorptionHF).F(5000.0f)
      .F(250.0f).F(e.roomRolloffFactor).I(0x20);
  return w.bytes;
}

// 18 fields, 72 bytes. The 1.5 and 1.0 after the occlusion ratio and the last six values are
// constants. The source's roomRolloffFactor is not among the fields, although the version-two
// record carries it.
std::vector<uint8_t> Eax3BufferWords(const SndSourceEffect& e) {
  Words w;
  w.I(e.direct).I(e.directHF).I(e.room).I(e.roomHF).I(e.obstruction).F(e.obstructionLFRatio)
      .I(e.occlusion).F(e.occlusionLFRatio).F(1.5f).F(1.0f).I(e.exclusion).F(e.exclusionLFRatio)
      .I(0).F(0.0f).F(0.0f).F(0.0f).F(1.0f).I(7);
  return w.bytes;
}

// A hardware 3-D sound: a copy made in hardware 3-D mode.
SndDeviceSound* HardwareThreeD(SndDevice* dev, SndDeviceSound** original) {
  SndWaveFormat f = Mono44();
  std::vector<int16_t> data(16, 0);
  *original = dev->CreateSound(SND_FLAG_3D, &f, 32, data.data());
  // Switched only after the original is made, so the original stays in software and the copy goes
  // to a hardware voice. The mode stays this way until TearDown.
  g_snd.mode3d.store(SND_3D_HARDWARE);
  return dev->DuplicateSound(*original);
}

TEST_F(Ds, LevelThreeWritesTheVersionThreeRecords) {
  DsTestSetCaps(WithSets({DSPROPSETID_EAX30_ListenerProperties, DSPROPSETID_EAX30_BufferProperties,
                          DSPROPSETID_EAX20_ListenerProperties, DSPROPSETID_EAX20_BufferProperties}));
  ASSERT_TRUE(dev->Init());
  // Both versions are offered, and the higher one must be chosen.
  EXPECT_EQ(3, dev->GetEaxLevel());
  EXPECT_EQ(3, SndDsTestLevelInUse());
  const SndRoomEffect room = KnownRoom();
  dev->SetRoomEffect(&room);
  EXPECT_EQ(Eax3ListenerWords(room), DsTestProperty(DSPROPSETID_EAX30_ListenerProperties, 1));
  SndDeviceSound* original = nullptr;
  SndDeviceSound* hw = HardwareThreeD(dev, &original);
  ASSERT_NE(nullptr, hw);
  const SndSourceEffect source = KnownSource();
  dev->SetSourceEffect(hw, &source);
  EXPECT_EQ(Eax3BufferWords(source), DsTestProperty(DSPROPSETID_EAX30_BufferProperties, 1));
  // A software buffer gets nothing.
  DsTestSetCaps(WithSets({DSPROPSETID_EAX30_ListenerProperties, DSPROPSETID_EAX30_BufferProperties}));
  // Setting the capabilities again has also dropped the record written for the copy, so an empty
  // answer means this call wrote nothing.
  dev->SetSourceEffect(original, &source);
  EXPECT_TRUE(DsTestProperty(DSPROPSETID_EAX30_BufferProperties, 1).empty());
  dev->Release(hw);
  dev->Release(original);
}

TEST_F(Ds, LevelTwoWritesTheVersionTwoRecords) {
  DsTestSetCaps(WithSets({DSPROPSETID_EAX20_ListenerProperties, DSPROPSETID_EAX20_BufferProperties}));
  ASSERT_TRUE(dev->Init());
  EXPECT_EQ(2, dev->GetEaxLevel());
  const SndRoomEffect e = KnownRoom();
  dev->SetRoomEffect(&e);
  // The version-two record has 14 fields and puts the room rolloff third. The low-frequency, pan,
  // echo and modulation values have no place in it.
  Words listener;
  listener.I(e.room).I(e.roomHF).F(e.roomRolloffFactor).F(e.decayTime).F(e.decayHFRatio)
      .I(e.reflections).F(e.reflectionsDelay).I(e.reverb).F(e.reverbDelay).I(0).F(7.5f)
      .F(e.environmentDiffusion).F(e.airAbsorptionHF).I(0x20);
  EXPECT_EQ(listener.bytes, DsTestProperty(DSPROPSETID_EAX20_ListenerProperties, 1));
  SndDeviceSound* original = nullptr;
  SndDeviceSound* hw = HardwareThreeD(dev, &original);
  ASSERT_NE(nullptr, hw);
  const SndSourceEffect s = KnownSource();
  dev->SetSourceEffect(hw, &s);
  // 13 fields: the source's rolloff is included here, and its exclusion values are left out.
  Words buffer;
  buffer.I(s.direct).I(s.directHF).I(s.room).I(s.roomHF).F(s.roomRolloffFactor).I(s.obstruction)
      .F(s.obstructionLFRatio).I(s.occlusion).F(s.occlusionLFRatio).F(0.5f).I(0).F(0.0f).I(7);
  EXPECT_EQ(buffer.bytes, DsTestProperty(DSPROPSETID_EAX20_BufferProperties, 1));
  dev->Release(hw);
  dev->Release(original);
}

TEST_F(Ds, AFailedRoomEffectTurnsTheReverbOffForGood) {
  const std::vector<DsGuid> sets = {DSPROPSETID_EAX30_ListenerProperties,
                                    DSPROPSETID_EAX30_BufferProperties};
  DsTestSetCaps(WithSets(sets));
  ASSERT_TRUE(dev->Init());
  ASSERT_EQ(3, SndDsTestLevelInUse());
  DsTestSetCaps(WithSets({}));  // the card stops answering
  const SndRoomEffect room = KnownRoom();
  dev->SetRoomEffect(&room);
  // A single failed write is enough to drop the level in use to 0.
  EXPECT_EQ(0, SndDsTestLevelInUse());
  DsTestSetCaps(WithSets(sets));
  // The sets are offered again, yet nothing may be written, because the level in use does not
  // recover by itself.
  dev->SetRoomEffect(&room);
  EXPECT_TRUE(DsTestProperty(DSPROPSETID_EAX30_ListenerProperties, 1).empty());
  EXPECT_EQ(3, dev->GetEaxLevel());  // the detected level is still reported
}

TEST_F(Ds, ACardOfferingLevelFiveReportsFiveAndReceivesVersionThree) {
  std::vector<DsGuid> sets = {EAX50_CONTEXT, EAX50_SOURCE, DSPROPSETID_EAX30_ListenerProperties,
                              DSPROPSETID_EAX30_BufferProperties};
  // Level 5 is offered with the context, the source and every effect slot set present.
  for (const DsGuid& g : EAX50_FX_SLOT) sets.push_back(g);
  DsTestSetCaps(WithSets(sets));
  ASSERT_TRUE(dev->Init());
  EXPECT_EQ(5, dev->GetEaxLevel());
  EXPECT_EQ(3, SndDsTestLevelInUse());
  const SndRoomEffect room = KnownRoom();
  dev->SetRoomEffect(&room);
  EXPECT_EQ(Eax3ListenerWords(room), DsTestProperty(DSPROPSETID_EAX30_ListenerProperties, 1));
  // The level is detected during Init, so a new maximum is tried by shutting down, setting it and
  // starting again.
  dev->Shutdown();
  // With a maximum of 4 the level-5 sets are not asked; nothing else matches
  // above level 3.
  dev->SetMaxEaxLevel(4);
  ASSERT_TRUE(dev->Init());
  EXPECT_EQ(3, dev->GetEaxLevel());
  // TearDown does not touch the maximum, so the test puts it back for those that follow.
  dev->SetMaxEaxLevel(5);
}

TEST_F(Ds, TheEnumerationReportIsExact) {
  // The report is written only at the process's first enumeration, which an earlier test may
  // already have used up.
  SndDsTestResetEnumeration();
  ASSERT_TRUE(dev->Init());
  // The report carries the whole name, unlike GetName with its 48 characters.
  const std::string name = AudioStandInDeviceName();
  const std::string expect = "Description  = " + name +
                             "\r\nModule       = dummy\r\nVersion (MS) = 0x00000000\r\n"
                             "Version (LS) = 0x00000000\r\n3D channels  = 0\r\n2D channels  = 0\r\n"
                             "EAX support  = None\r\nDevice count = 1\r\n";
  EXPECT_EQ(expect, SndDsTestReport());
}

}  // namespace
