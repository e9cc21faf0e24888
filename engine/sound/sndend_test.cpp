// End to end: the client's start as the game makes it, on the sound-kit
// device in the mixer's manual mode (the test renders what was mixed), with a
// script that starts two children and a music.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/sound/music.h"
#include "engine/sound/sndapi_testlib.h"
#include "engine/sound/snddecode.h"
#include "platform/audio/standin.h"

namespace {

class SndEndToEnd : public SndApiTest {
 protected:
  void SetUp() override {
    SndApiTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    AudioStandInSetManual(true);
    SndSetTestDevice(nullptr);
    SndSetDeviceType(SND_DEVICE_AUTO);
    SndSetWindow(reinterpret_cast<HWindow>(uintptr_t(0x1000)));
  }
  void TearDown() override {
    SndApiTest::TearDown();
    SndSetWindow(nullptr);
    AudioStandInSetManual(false);
  }
  static int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(int(s)));
    return peak;
  }
};

TEST_F(SndEndToEnd, AScriptWithTwoChildrenAndAMusicIsHeardUntilStopAllFadesIt) {
  Mp3GenOptions o;
  o.mode = 0;
  o.maxValue = 200;
  Write("a.mp3", Mp3(o, 600));
  Write("b.mp3", Mp3(o, 600));
  Write("m.mp3", Mp3(o, 600));
  Write("s.scr", SndAsmFile("push 0\nplay\npush 1\nplay\npush 0\npush 0\npush 0\npush 2\nmusic\n"
                            "push 100000\nwait",
                            {u"a.mp3", u"b.mp3", u"m.mp3"}));
  SndInit(0);
  ASSERT_EQ(SndCurrentDevice(), SndFmodDevice());
  HSound h = Play("s.scr");
  ASSERT_TRUE(UpdateUntil([] { return SndLiveCount() == 2 && MusicCurrentState() == MUSIC_PLAYING; }));
  EXPECT_TRUE(SndIsActive(h));
  EXPECT_GT(Peak(AudioStandInRender(4410)), 100);

  SndStopAll(500);
  EXPECT_EQ(SndSoundCount(), 0u);
  // The fades and the ends of the streams run on the decode thread by the
  // sound clock: past their end every voice is released.
  Now() += 600;
  ASSERT_TRUE(TestWaitUntil([] {
    Update(20);
    return SndDecodePendingCount() == 0;
  }));
  AudioStandInRender(4410);  // what was mixed while the fades ended
  EXPECT_EQ(Peak(AudioStandInRender(4410)), 0);

  SndShutdown();
  EXPECT_EQ(SndSoundCount(), 0u);
  EXPECT_EQ(MusicCount(), 0u);
  EXPECT_EQ(SndDecodePendingCount() + SndDecodeFinishedCount(), 0u);
  EXPECT_TRUE(SndDecodeThreadEnded(0));
}

}  // namespace
