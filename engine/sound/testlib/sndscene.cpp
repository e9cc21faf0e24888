// The scene shared by the sound update's benchmark and its pin test.
#include "engine/sound/testlib/sndscene.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/sound/mp3/testlib/mp3writer.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndimp.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/testlib/sndtestlib.h"

namespace {

// Builds a repeatable sound load out of generated files. Each sound passes through Start, which
// lets its file finish loading before the next one begins and stores the handle in the caller's
// scene. Device, ranges, quality and map calls are set process-wide, so the device must be chosen
// before sounds are added.
int s_sightQueries = 0;
bool SceneMapIsCreated() { return true; }
bool SceneQuerySight(const float*, const float*, uint32_t, float* hit, float) {
  *hit = 0.5f;
  // The count rises before the test, so from 0 the first query is blocked, the second clear; *hit
  // is 0.5 either way.
  return (++s_sightQueries & 1) != 0;
}

// Settles even after a null handle, the one result that counts as failure and is not stored.
bool Start(const std::u16string& path, SndPlayRecord* info, SndScene* scene) {
  HSound h = SndStartSound(path.c_str(), info);
  SndSceneSettle();
  if (!h) return false;
  scene->sounds.push_back(h);
  return true;
}

}  // namespace

void SndSceneSettle() {
  // After the deadline the function returns without an error, even with files still pending.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (SndCachePendingCount() && std::chrono::steady_clock::now() < deadline) {
    // The tasks are the decode thread's once it runs: a second runner would
    // share its pass over the pending list.
    if (SndDecodeThreadEnded(0)) SndDecodeRunTasks();
    SndCacheUpdatePending();
    if (SndCachePendingCount()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

void SndSceneUseMuteDevice() {
  SndSetCurrentDevice(SndMuteDevice());
  // Both fields hold squares: a scale of 100 is stored as 10000, a range of 108000 as about
  // 1.17e10.
  g_snd.maxDistanceScaleSq = 100.0f * 100.0f;
  g_snd.rangeSq = (100.0f * 1080.0f) * (100.0f * 1080.0f);
}

bool SndSceneAddSounds(unsigned live, const SndSceneWriteFn& write, SndScene* scene) {
  Mp3GenOptions o;
  o.mode = 3;
  const std::vector<uint8_t> mp3 = Mp3GenStream(3, o, 40);
  const std::u16string sample = write("s.mp3", std::string(mp3.begin(), mp3.end()));
  const std::u16string profile =
      write("c.ini", "[default]\nMinSounds = 1000\nMaxSounds = 1000\n[amb]\nMinSounds = 40\nMaxSounds = 40\n");
  SndLoadCategories(profile.c_str());
  const uint32_t amb = SndCategoryKey(u"amb");
  bool ok = true;
  for (unsigned i = 0; i < SND_SCENE_LOOPS_3D; ++i) {
    SndPlayRecord info;
    // Only odd i gets the category flag: 32 of the 64 loops, which stays under the 40 of "amb".
    info.flags = SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_MOVING | SND_FLAG_RANGE |
                 (i % 2 ? SND_FLAG_CATEGORY : 0);
    info.category = amb;
    // Fixed arithmetic spreads the sounds identically on every run: i = 6 lands at 22, 66.
    info.position[0] = float(i * 37 % 200);
    info.position[1] = float(i * 11 % 90);
    info.range = 12.0f;
    if (Start(sample, &info, scene))
      scene->loops.push_back(scene->sounds.back());
    else
      ok = false;
  }
  // With live = 200 this adds 64 flat loops and 72 one-shots, 36 of them with an envelope. With
  // live at 64 or less it adds none, yet the 3-D loops above still all start.
  for (unsigned i = SND_SCENE_LOOPS_3D; i < live; ++i) {
    SndPlayRecord info;
    if (i < 2 * SND_SCENE_LOOPS_3D) {
      info.flags = SND_FLAG_LOOPING | 1;
    } else {
      info.flags = SND_FLAG_DURATION | 1;
      info.duration = 1 << 30;
      if (i % 2) {
        info.flags |= SND_FLAG_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
        info.volumeEnvelope.AddKey(-2000.0f, 0);
        info.volumeEnvelope.AddKey(0.0f, 1u << 30);
      }
    }
    // Start stands before ok so that one failure does not keep the remaining sounds from starting.
    ok = Start(sample, &info, scene) && ok;
  }
  SndVoicePass();
  return ok;
}

bool SndSceneAddRoomScripts(const SndSceneWriteFn& write, SndScene* scene) {
  const std::u16string rooms = write("r.ini", "[a]\nRoomEffect = -500\n[b]\nRoomEffect = -900\n");
  bool ok = SndLoadRoomEffects(rooms.c_str()) == 1u;
  const std::string script[2] = {"push 0\nroom\nloop:\npush 50\nwait\njmp loop",
                                 "push 1\nroom\nloop:\npush 70\nwait\njmp loop"};
  // Even scripts push 0 and wait 50, odd ones push 1 and wait 70; the endless jump keeps them
  // scheduled.
  for (unsigned i = 0; i < 8; ++i) {
    char name[16];
    snprintf(name, sizeof(name), "s%u.scr", i);
    const std::u16string path = write(name, SndAsmFile(script[i % 2]));
    SndPlayRecord info;
    ok = Start(path, &info, scene) && ok;
  }
  return ok;
}

void SndSceneUseSightAndQuality() {
  SndSetMapCalls(SceneMapIsCreated, SceneQuerySight);
  g_snd.eax = 1;
  SndApplyQuality(4);
}

// Returns a reference to the counter itself; resetting it to 0 also makes the next query a blocked
// one.
int& SndSceneSightQueries() { return s_sightQueries; }
