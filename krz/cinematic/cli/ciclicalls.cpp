// The cinematic client's calls table: the real neighbours by default.
#include "krz/cinematic/cli/ciclicalls.h"

#include "base/rtl/handle.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "engine/map/mapupdate.h"
#include "engine/services/postproc/postprocmanager.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avcinematic.h"
#include "krz/download/dnapi.h"

namespace {

// The table passes plain x and y, so this builds the MapPoint that the map query takes, with its
// last two fields zero.
float TerrainAltitude(float x, float y) {
  MapPoint point = {x, y, 0, 0};
  return MapGetTerrainAltitude(point, 0.0f);
}
// Copies the Vec3 into the caller's array, which must have room for three floats.
void AgentPos(float out[3], uint32_t agent) {
  Vec3 pos;
  AvGetAgentPos(&pos, agent);
  out[0] = pos.x;
  out[1] = pos.y;
  out[2] = pos.z;
}
void Close(HSound sound) { HandleClose(sound); }
void Suspend(bool suspend) { DownloadSuspendCancelable(suspend); }
void AvAlpha(uint32_t agent, float opacity, uint32_t ms) { AvSetAgentAlpha(agent, opacity, ms); }

// Entries are matched by position, so they must follow the member order of CinematicCalls.
// Swapping two of the same signature, such as MapCinematicBegin and MapCinematicEnd, would still
// compile.
const CinematicCalls kReal = {
    MapIsCreated, MapGetId, MapGetRect, TerrainAltitude, MapCinematicBegin, MapCinematicEnd,
    MapEnvFade, MapEnableTerrainUpdates,
    AvCinematicBegin, AvCinematicEnd, AvValidate, AgentPos, AvGetAgentHeight, AvAlpha,
    AvCharAttachSound, AvCharDetachSounds, AvCharCinematicAction, AvCharAnimate,
    static_cast<void (*)(uint32_t)>(AvCharStopAnimation), AvModelPlaySequence,
    AvModelStopSequence, AvModelSetSequenceParam,
    SndPlay, SndPlay3d, SndStop, Close, SndSetSoundVolume, SndGetVolume, SndSetVolume,
    SndFadeType, SndSetParam, SndRegisterFile, SndUnregisterFile,
    PostProcEffectsFadeIn, PostProcEffectsFadeOut, PostProcSetStrength, PostProcSetZoomBlend,
    PostProcSetColorFilter,
    Suspend,
};
// Never null: it starts at kReal and the setter turns null into kReal, so CinematicCli
// dereferences it unchecked.
const CinematicCalls* s_calls = &kReal;

}  // namespace

const CinematicCalls& CinematicCli() { return *s_calls; }
// Keeps only the pointer, so a test's table must outlive its use here.
void CinematicCliSetCallsForTest(const CinematicCalls* calls) { s_calls = calls ? calls : &kReal; }
