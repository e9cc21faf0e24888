// Music streams over the recording device and a fake clock (the decode tasks
// run by hand): a newer music fades the current one out and follows it, the
// queue keeps only what can still play, files that cannot be opened end, and
// the music plug-in is loaded only from a folder nobody else can change.
#include "engine/sound/music.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/os/osreg.h"
#include "base/rtl/handle.h"
#include "engine/sound/artistry/testplugin/testplugin.h"
#include "engine/sound/musicplugin.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/sndimp_testlib.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Music moves only when a test pumps: the fake clock, the decode tasks, the reaping and the music
// update are all stepped by hand, so fades and hand-overs can be checked at exact times. Only the
// file reads run in real time, which is why tests wait with PumpUntil and not with a fixed number
// of steps.
class MusicTest : public SndTest {
 protected:
  void SetUp() override {
    SndTest::SetUp();
    dev.lockable = true;
    SndDecodeSetManualRunning(true);
    Write("a.mp3", Mp3(Mp3GenOptions{}, 8));
    Write("b.mp3", Mp3(Mp3GenOptions{}, 8));
    Write("c.mp3", Mp3(Mp3GenOptions{}, 8));
  }
  // The handles are closed first, then MusicDestroyAll takes the streams still in the list, queued
  // or fading, so that none is left when the base fixture shuts down.
  void TearDown() override {
    for (HMusic m : musics) HandleClose(m);
    musics.clear();
    MusicDestroyAll();
    SndTest::TearDown();
  }
  // The handle is kept in musics for TearDown to close. The default flag makes the file itself
  // play even when a plug-in is loaded; a test that wants the plug-in's music passes 0.
  HMusic Create(const std::string& name, uint32_t flags = SND_FLAG_MUSIC) {
    SndPlayRecord info;
    info.flags = flags | 3;
    HMusic m = MusicCreate(Path(name).c_str(), &info);
    musics.push_back(m);
    return m;
  }
  // The clock moves by ms; decode tasks run, finished ones are reaped and the
  // music advances.
  void Pump(uint32_t ms = 200) {
    // The order matters: the tasks see the new time, a task that ends is reaped in the same step,
    // and MusicUpdate comes last so that it can already replace the music that task belonged to.
    s_clock += ms;
    SndDecodeRunTasks();
    SndDecodeReap();
    MusicUpdate();
  }
  // Files are read asynchronously: pumps until done or 5 s of real time.
  void PumpUntil(const std::function<bool()>& done) {
    // The condition is tested before the first pump, so one that already holds leaves the clock
    // alone. A pass adds 20 ms of fake time, while the 5000 ms limit is real time. A timeout is
    // not reported, so callers check the condition again afterwards.
    TestWaitUntil([&] {
      if (done()) return true;
      Pump(20);
      return done();
    }, 5000);
  }
  SndTestSound* LastPlayed() {
    std::vector<SndTestSound*> played = dev.Played();
    return played.empty() ? nullptr : played.back();
  }

  // Handles TearDown will close. A test that closes one itself has to take it out, or it would be
  // closed twice.
  std::vector<HMusic> musics;
};

// Looks at the current music, whichever that is; after a hand-over it is paired with
// MusicIsCurrent to tell the new music from the old one.
bool Playing() { return MusicCurrentState() == MUSIC_PLAYING; }

TEST_F(MusicTest, ANewerMusicFadesTheCurrentOneAndStartsAfterItsTaskEnded) {
  HMusic a = Create("a.mp3");
  PumpUntil(Playing);
  ASSERT_TRUE(Playing());
  SndTestSound* soundA = LastPlayed();
  ASSERT_TRUE(soundA);
  EXPECT_EQ(MusicGetFadeMs(a), MUSIC_FADE_MS);
  // The count is remembered so that the later check proves the fade set a new volume, and does not
  // just read the one from the start.
  const size_t volumesBefore = soundA->volumes.size();

  HMusic b = Create("b.mp3");
  // Creating B is enough to put A into the stopping state; no update has run in between.
  EXPECT_EQ(MusicCurrentState(), MUSIC_STOPPING);
  EXPECT_TRUE(MusicIsCurrent(a));
  // The fade runs on the decode tasks: halfway it is between full and silent.
  s_clock += 500;
  // MusicUpdate is left out here on purpose: the tasks alone must bring the volume down, 500 ms
  // into a 1000 ms fade.
  SndDecodeRunTasks();
  ASSERT_GT(soundA->volumes.size(), volumesBefore);
  EXPECT_GT(soundA->volumes.back(), SND_VOLUME_SILENT);
  EXPECT_LT(soundA->volumes.back(), soundA->info.finalVolume);
  EXPECT_EQ(dev.Played().size(), 1u);  // B waits
  // Once A's task has ended and is reaped, B becomes current and plays.
  PumpUntil([&] { return MusicIsCurrent(b) && Playing(); });
  // The test still holds A's handle open, so this shows that the stream was destroyed by the music
  // update and not by a close.
  EXPECT_FALSE(MusicIsActive(a));
  EXPECT_TRUE(MusicIsCurrent(b));
  EXPECT_EQ(dev.Played().size(), 2u);
  // The fade goes on beside B and ends silent at 1000 ms.
  Pump(1000);
  SndDecodeRunTasks();
  EXPECT_LE(soundA->volumes.back(), SND_VOLUME_SILENT);
}

TEST_F(MusicTest, AThirdMusicDropsTheQueuedOneAndFollowsTheCurrent) {
  HMusic a = Create("a.mp3");
  PumpUntil(Playing);
  HMusic b = Create("b.mp3");
  HMusic c = Create("c.mp3");
  // Creation destroys nothing while the queue is short: A is fading, and B and C both wait behind
  // it.
  EXPECT_EQ(MusicCount(), 3u);
  PumpUntil([&] { return !MusicIsActive(a); });
  EXPECT_FALSE(MusicIsActive(b));
  EXPECT_TRUE(MusicIsCurrent(c));
  EXPECT_EQ(MusicCount(), 1u);
  PumpUntil(Playing);
  // The two sounds are A and C. B was dropped when C became current and never reached the device.
  EXPECT_EQ(dev.Played().size(), 2u);
}

TEST_F(MusicTest, ANoInterruptMusicPlaysToItsEndFirst) {
  HMusic a = Create("a.mp3", SND_FLAG_MUSIC | SND_FLAG_NO_INTERRUPT);
  PumpUntil(Playing);
  HMusic b = Create("b.mp3");
  // Two steps move the clock 400 ms. B's creation must not have begun a fade, so A is still
  // playing after them.
  Pump();
  Pump();
  EXPECT_TRUE(MusicIsCurrent(a));
  EXPECT_TRUE(Playing());
  dev.EndAll();  // A reaches its end
  PumpUntil([&] { return MusicIsCurrent(b) && Playing(); });
  EXPECT_TRUE(MusicIsCurrent(b));
}

TEST_F(MusicTest, StartsBehindACurrentMusicKeepSixteenQueuedAndTheNewestPlaysNext) {
  // The no-interrupt flag holds A in place while the hundred starts arrive, so they all queue up
  // behind one current music.
  HMusic a = Create("a.mp3", SND_FLAG_MUSIC | SND_FLAG_NO_INTERRUPT);
  PumpUntil(Playing);
  std::vector<HMusic> queued;
  for (int i = 0; i < 100; ++i) queued.push_back(Create(i == 99 ? "c.mp3" : "b.mp3"));
  // The current music is not part of the limit: 1 + 16 = 17 streams. Of the hundred, numbers 0 to
  // 83 are gone and 84 to 99 remain.
  EXPECT_EQ(MusicCount(), 1u + MUSIC_MAX_QUEUED);
  for (int i = 0; i < 100 - int(MUSIC_MAX_QUEUED); ++i) EXPECT_FALSE(MusicIsActive(queued[i])) << i;
  for (int i = 100 - int(MUSIC_MAX_QUEUED); i < 100; ++i) EXPECT_TRUE(MusicIsActive(queued[i])) << i;
  dev.EndAll();
  PumpUntil([&] { return MusicIsCurrent(queued[99]) && Playing(); });
  EXPECT_TRUE(MusicIsCurrent(queued[99]));
  // Taking the newest one also drops the 15 older ones still queued, so the count falls from 17 to
  // 1.
  EXPECT_EQ(MusicCount(), 1u);
  EXPECT_FALSE(MusicIsActive(a));
}

TEST_F(MusicTest, StopAllCapsTheFadeAndFadeAllKeepsIt) {
  HMusic a = Create("a.mp3");
  PumpUntil(Playing);
  Create("b.mp3");
  MusicStopAll(5000);
  // A was already stopping with its 1000 ms fade because of B; the later stop still replaces that
  // time, with 5000 cut to 3500.
  EXPECT_EQ(MusicGetFadeMs(a), MUSIC_MAX_FADE_MS);
  // The queued B goes at once, while A stays in the list until its stop has completed.
  EXPECT_EQ(MusicCount(), 1u);
  PumpUntil([&] { return MusicCount() == 0; });
  EXPECT_EQ(MusicCount(), 0u);
  // MusicFadeAll keeps the music's own fade.
  HMusic c = Create("c.mp3");
  PumpUntil(Playing);
  MusicFadeAll();
  EXPECT_EQ(MusicGetFadeMs(c), MUSIC_FADE_MS);
}

TEST_F(MusicTest, ANameThatCannotBeOpenedLogsOnceAndEnds) {
  TestLogCapture log;
  HMusic m = Create("missing.mp3");
  // Several updates follow the failure, so a message repeated at each update would be counted more
  // than once.
  for (int i = 0; i < 5; ++i) Pump();
  EXPECT_FALSE(MusicIsActive(m));
  EXPECT_EQ(MusicCount(), 0u);
  int lines = 0;
  for (const std::u16string& line : log.Messages())
    lines += line.find(u"' failed to open (") != std::u16string::npos && line.find(u"Music '") == 0;
  EXPECT_EQ(lines, 1);
  EXPECT_TRUE(dev.Played().empty());
}

TEST_F(MusicTest, AScriptOrAChunkFileIsNoMusic) {
  // This is a well-formed script file, so it opens; the music must end because of what the file
  // holds, without a sound reaching the device.
  Write("s.scr", SndAsmFile("push 1\nwait"));
  HMusic m = Create("s.scr");
  PumpUntil([&] { return !MusicIsActive(m); });
  EXPECT_FALSE(MusicIsActive(m));
  EXPECT_TRUE(dev.Played().empty());
}

TEST_F(MusicTest, VolumesFollowTheTypeAndTheOwnVolume) {
  HMusic m = Create("a.mp3");
  PumpUntil(Playing);
  SndTestSound* sound = LastPlayed();
  ASSERT_TRUE(sound);
  MusicSetVolume(m, 0.5f);
  // The type's volume and the music's own volume, converted to decibels, add up.
  EXPECT_EQ(sound->volumes.back(), SND_VOLUME_DEFAULT + SndVolumeToDb(0.5f));
  // Writing the table tells nobody; the sound keeps its old volume until MusicOnTypeVolume(3)
  // applies the new one together with the 0.5 set before.
  g_snd.volume[3] = -1000;
  MusicOnTypeVolume(1);  // another type: nothing
  EXPECT_EQ(sound->volumes.back(), SND_VOLUME_DEFAULT + SndVolumeToDb(0.5f));
  MusicOnTypeVolume(3);
  EXPECT_EQ(sound->volumes.back(), -1000 + SndVolumeToDb(0.5f));
}

TEST_F(MusicTest, TheRequestHoldsStateMapAndTheScriptsValues) {
  SndSetParam(SND_PARAM_MUSIC_STATE, 7);
  SndSetParam(SND_PARAM_MAP_ID, 42);
  SndSetParam(SND_PARAM_MUSIC_MAP, 9);
  MusicSetScriptRequest(3, 4, 5);
  uint32_t request[6];
  MusicGetRequest(request);
  // The 9 set as SND_PARAM_MUSIC_MAP does not appear in the request; it is read back through
  // MusicGetStateParam alone.
  EXPECT_EQ(std::vector<uint32_t>(request, request + 6), (std::vector<uint32_t>{1, 7, 42, 3, 4, 5}));
  EXPECT_EQ(MusicGetStateParam(), 9u);
}

// --- the plug-in

class MusicPluginTest : public MusicTest {
 protected:
  void SetUp() override {
    MusicTest::SetUp();
    root = dir + "/root";
    std::filesystem::create_directories(root);
    RegSetInstallRoot(root.c_str());
    folder = dir + "/plugin";
    // The folder is made for its owner alone, because the loader refuses one that the group or
    // others may write to.
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    library = folder + "/ds_Kestrune.so";
  }
  // The streams are destroyed before the plug-in is unloaded, since a plug-in music may still be
  // drawing data from it. The registry value is cleared so that the next test starts without a
  // configured folder.
  void TearDown() override {
    MusicTest::TearDown();
    MusicPluginUnload();
    SetPath(u"");
    RegSetInstallRoot("/");
  }
  static void SetPath(const std::u16string& path) {
    RegKey key = RegKeyCreate(REG_HKEY_CURRENT_USER, u"Software\\ArtistryMusic", REG_ACCESS_ALL);
    ASSERT_TRUE(key);
    EXPECT_TRUE(RegWriteString(key, u"MusicPath", path.c_str()));
    RegKeyClose(key);
  }
  // Puts the library in place and names its folder, but loads nothing. The mode is set explicitly
  // so that it does not depend on that of the copied file.
  void Install() {
    std::filesystem::copy_file(KRZ_ARTISTRY_TEST_PLUGIN, library,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(library.c_str(), 0700);
    SetPath(TestWidePath(folder));
  }
  // The loaded plug-in's controls.
  ArtistryTestControl* Control() {
    // RTLD_NOLOAD finds the module only if it is already loaded, so null means no plug-in. The
    // extra reference is given back at once; the returned pointer therefore holds only until the
    // plug-in is unloaded.
    void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!module) return nullptr;
    auto get = reinterpret_cast<ArtistryTestGetControlFn>(dlsym(module, "ArtistryTestGetControl"));
    dlclose(module);
    return get ? get() : nullptr;
  }
  static ArtistryFormat Format(uint16_t channels, uint32_t rate) {
    // 16-bit PCM: 2 channels at 22050 Hz give 4 bytes per frame and 88200 bytes per second.
    return ArtistryFormat{1, channels, rate, rate * channels * 2u, uint16_t(channels * 2), 16, 0};
  }

  std::string root, folder, library;
};

TEST_F(MusicPluginTest, StatusFollowsTheRegistryAndTheFolder) {
  SetPath(u"");
  EXPECT_FALSE(MusicPluginLoad());
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_NONE);

  SetPath(TestWidePath(folder));  // nothing there
  EXPECT_FALSE(MusicPluginLoad());
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_FAILED);
  MusicPluginUnload();
  // Unloading after a failed load keeps the failed status, whereas unloading a loaded plug-in,
  // further down, returns it to none.
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_FAILED);

  SetPath(u"plugin");  // relative
  EXPECT_FALSE(MusicPluginLoad());
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_FAILED);

  Install();
  struct Case {
    const char* what;
    mode_t folderMode, fileMode;
    bool loads;
  } cases[] = {
      {"group-writable folder", 0770, 0700, false},
      {"others-writable folder", 0707, 0700, false},
      {"group-writable file", 0700, 0720, false},
      {"held folder and file", 0700, 0700, true},
  };
  for (const Case& c : cases) {
    // Both modes are set in each case, so none inherits the refused mode of the one before.
    chmod(folder.c_str(), c.folderMode);
    chmod(library.c_str(), c.fileMode);
    EXPECT_EQ(MusicPluginLoad(), c.loads) << c.what;
    EXPECT_EQ(MusicPluginGetStatus(), c.loads ? MUSIC_PLUGIN_LOADED : MUSIC_PLUGIN_FAILED) << c.what;
    if (c.loads) {
      ArtistryTestControl* control = Control();
      ASSERT_TRUE(control);
      EXPECT_EQ(control->calls[0], 1);  // initialised once
      MusicPluginUnload();
      EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_NONE);
    }
  }
  // The value may use either separator.
  std::string backslashed = folder;
  for (char& ch : backslashed) ch = ch == '/' ? '\\' : ch;
  SetPath(TestWidePath(backslashed));
  EXPECT_TRUE(MusicPluginLoad());
}

TEST_F(MusicPluginTest, APluginThatRefusesToInitialiseIsUnloaded) {
  Install();
  // A handle of the test's own keeps the module (and its controls) loaded.
  void* keep = dlopen(library.c_str(), RTLD_NOW);
  ASSERT_TRUE(keep);
  ArtistryTestControl* control =
      reinterpret_cast<ArtistryTestGetControlFn>(dlsym(keep, "ArtistryTestGetControl"))();
  // The loader opens the same module that the test already holds, so it sees this setting when it
  // initialises the plug-in.
  control->refuseInit = 1;
  EXPECT_FALSE(MusicPluginLoad());
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_FAILED);
  EXPECT_EQ(control->calls[0], 1);
  uint32_t request[6] = {};
  EXPECT_FALSE(MusicPluginStart(request));
  dlclose(keep);
}

TEST_F(MusicPluginTest, MusicComesFromThePluginUnlessItIsAFileMusic) {
  Install();
  ASSERT_TRUE(MusicPluginLoad());
  ArtistryTestControl* control = Control();
  ASSERT_TRUE(control);
  control->accept = 1;
  control->format = Format(2, 22050);
  control->volume = -300;
  SndSetParam(SND_PARAM_MUSIC_STATE, 5);
  SndSetParam(SND_PARAM_MAP_ID, 0);
  MusicSetScriptRequest(7, 8, 9);

  // With SND_FLAG_MUSIC the file plays; the plug-in is not asked.
  Create("a.mp3", SND_FLAG_MUSIC);
  PumpUntil(Playing);
  EXPECT_EQ(control->calls[3], 0);
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_LOADED);
  // Without this the file music would stay current and the next one would have to wait for its
  // fade.
  MusicDestroyAll();

  HMusic m = Create("a.mp3", 0);
  PumpUntil(Playing);
  ASSERT_TRUE(Playing());
  EXPECT_EQ(control->calls[3], 1);
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_STARTED);
  // The record is 1, the state 5, the map id 0 and the script's three values, in that order.
  EXPECT_EQ(std::vector<uint32_t>(control->lastRequest, control->lastRequest + 6),
            (std::vector<uint32_t>{1, 5, 0, 7, 8, 9}));
  EXPECT_GT(control->calls[6], 0);  // data asked for
  SndTestSound* sound = LastPlayed();
  ASSERT_TRUE(sound);
  EXPECT_EQ(sound->info.volume, -300);
  EXPECT_EQ(sound->channels, 2);
  // Closing the handle ends the plug-in music. The list is then emptied so that TearDown does not
  // close it again.
  HandleClose(m);
  musics.clear();
  PumpUntil([] { return MusicCount() == 0; });
  EXPECT_EQ(control->calls[4], 1);  // stopped once
  EXPECT_EQ(MusicPluginGetStatus(), MUSIC_PLUGIN_LOADED);
}

TEST_F(MusicPluginTest, ByteCountsAreNeverMoreThanAsked) {
  Install();
  ASSERT_TRUE(MusicPluginLoad());
  ArtistryTestControl* control = Control();
  control->accept = 1;
  control->format = Format(1, 8000);
  uint32_t request[6] = {1, 0, 0, 0, 0, 0};
  MusicPluginContext* context = MusicPluginStart(request);
  ASSERT_TRUE(context);
  struct Case {
    // maxChunk limits what the plug-in delivers per call and overAnswer makes it claim more than
    // it was asked for; 0 turns either off. At 128 bytes a call, 1000 bytes need eight calls:
    // seven full ones and 104 bytes.
    int32_t maxChunk, overAnswer;
    int odd;
    uint32_t asked, expected;
  } cases[] = {
      {0, 0, 0, 1000, 1000},     // all at once
      {128, 0, 0, 1000, 1000},   // short answers add up
      {128, 0, 1, 1000, 1000},   // odd ones too
      {0, 5000, 0, 1000, 1000},  // more than asked for counts as what was asked
      {64, 100000, 0, 999, 999},
  };
  for (const Case& c : cases) {
    control->maxChunk = c.maxChunk;
    control->overAnswer = c.overAnswer;
    control->oddBytes = c.odd;
    std::vector<uint8_t> dest(c.asked);  // ASan sees any write past it
    EXPECT_EQ(MusicPluginGetData(context, dest.data(), c.asked), c.expected);
  }
  // A stale context gets nothing.
  MusicPluginStop(context);
  std::vector<uint8_t> dest(16);
  EXPECT_EQ(MusicPluginGetData(context, dest.data(), 16), 0u);
  SndWaveFormat format;
  EXPECT_FALSE(MusicPluginGetFormat(context, &format));
  EXPECT_EQ(MusicPluginGetVolume(context), 0);
  EXPECT_EQ(control->calls[4], 1);
  MusicPluginStop(context);  // stopping twice calls the plug-in once
  EXPECT_EQ(control->calls[4], 1);
}

}  // namespace
