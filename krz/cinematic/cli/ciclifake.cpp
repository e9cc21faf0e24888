// The recording fake of the cinematic client's neighbours (see ciclifake.h).
#include "krz/cinematic/cli/ciclifake.h"

#include <algorithm>
#include <cstdio>

#include "krz/cinematic/cinematiccli.h"
#include "testing/modcli/modclitest.h"

namespace {

// Replaces the engine calls of the cinematic client with small functions that write a text line
// for what they are asked to do and answer questions from one shared state object. A test sets
// that object's fields, lets the client run against the call table, then takes the lines and
// compares them. Plain lookups such as map, rectangle, validity, position and height leave no
// line, while the terrain altitude query does. The state lives as long as the process, so a field
// set by one test keeps its value until something sets it again.
CinematicFake g;

// %g keeps six significant digits and drops trailing zeros, so 0.8f widened to double still prints
// as 0.8 and 1.0f prints as 1.
std::string Num(double v) {
  char text[32];
  snprintf(text, sizeof(text), "%g", v);
  return text;
}
// With record off the list does not grow, but answers and the sound counter go on as before.
void Call(const std::string& line) {
  if (g.record) g.calls.push_back(line);
}

// The entries are matched to the table's members by position alone. Swapping two of the same
// signature would still compile and record calls under the wrong name.
const CinematicCalls kFake = {
    [] { return g.map; },
    [] { return int32_t(33); },
    [](float rect[4]) {
      std::copy_n(g.rect, 4, rect);
      return rect;
    },
    [](float x, float y) {
      Call("MapGetTerrainAltitude " + Num(x) + " " + Num(y));
      return 7.0f;
    },
    [] { Call("MapCinematicBegin"); },
    [] { Call("MapCinematicEnd"); },
    [](uint32_t a, uint32_t b, float s) {
      Call("MapEnvFade " + std::to_string(a) + " " + std::to_string(b) + " " + Num(s));
    },
    [](bool enable) {
      Call(std::string("MapEnableTerrainUpdates ") + (enable ? "1" : "0"));
      return 0u;
    },
    [] { Call("AvCinematicBegin"); },
    [] { Call("AvCinematicEnd"); },
    [](uint32_t agent) { return g.valid.count(agent) != 0; },
    [](float out[3], uint32_t agent) {
      // The count test comes first because operator[] would insert an entry for an unknown agent.
      // Such an agent stands at the origin; a position that is set needs at least three floats.
      std::vector<float> p = g.pos.count(agent) ? g.pos[agent] : std::vector<float>{0, 0, 0};
      std::copy_n(p.data(), 3, out);
    },
    [](uint32_t) { return g.height; },
    [](uint32_t agent, float opacity, uint32_t ms) {
      Call("AvSetAgentAlpha " + std::to_string(agent) + " " + Num(opacity) + " " +
           std::to_string(ms));
    },
    [](uint32_t agent, HSound) { Call("AvCharAttachSound " + std::to_string(agent)); },
    [](uint32_t agent) { Call("AvCharDetachSounds " + std::to_string(agent)); },
    [](uint32_t agent, bool clear) {
      Call("AvCharCinematicAction " + std::to_string(agent) + " " + std::to_string(clear));
    },
    [](uint32_t agent, uint32_t sequence, bool loop, uint32_t variant) {
      Call("AvCharAnimate " + std::to_string(agent) + " " + std::to_string(sequence) + " " +
           std::to_string(loop) + " " + std::to_string(variant));
    },
    [](uint32_t agent) { Call("AvCharStopAnimation " + std::to_string(agent)); },
    [](uint32_t agent, uint32_t sequence, bool once) {
      Call("AvModelPlaySequence " + std::to_string(agent) + " " + std::to_string(sequence) + " " +
           std::to_string(once));
    },
    [](uint32_t agent, uint32_t sequence) {
      Call("AvModelStopSequence " + std::to_string(agent) + " " + std::to_string(sequence));
    },
    [](uint32_t agent, uint32_t sequence, float value) {
      Call("AvModelSetSequenceParam " + std::to_string(agent) + " " + std::to_string(sequence) +
           " " + Num(value));
    },
    [](const wchar*, uint32_t flags) {
      Call("SndPlay 0x" + [&] {
        char t[16];
        snprintf(t, sizeof(t), "%x", flags);
        return std::string(t);
      }());
      // Counting up from 0x1000 gives distinct non-null handles; PlaySound takes a null handle as
      // a failed start and keeps nothing.
      return reinterpret_cast<HSound>(g.nextSound++);
    },
    [](const wchar*, uint32_t flags, const float* p, float) {
      char t[96];
      snprintf(t, sizeof(t), "SndPlay3d 0x%x %g %g %g", flags, double(p[0]), double(p[1]),
               double(p[2]));
      Call(t);
      return reinterpret_cast<HSound>(g.nextSound++);
    },
    [](HSound, uint32_t fade) { Call("SndStop " + std::to_string(fade)); },
    [](HSound) { Call("SndClose"); },
    [](HSound, float volume) { Call("SndSetSoundVolume " + Num(volume)); },
    [](unsigned type) { return g.volumes[type]; },
    [](unsigned type, float volume) {
      Call("SndSetVolume " + std::to_string(type) + " " + Num(volume));
    },
    [](uint32_t type, float scale, uint32_t ms) {
      Call("SndFadeType " + std::to_string(type) + " " + Num(scale) + " " + std::to_string(ms));
    },
    [](uint32_t param, int32_t value) {
      char t[48];
      snprintf(t, sizeof(t), "SndSetParam 0x%x %d", param, value);
      Call(t);
      return value;
    },
    [](SndCallback, uint32_t key, void*) {
      char t[48];
      snprintf(t, sizeof(t), "SndRegisterFile 0x%x", key);
      Call(t);
    },
    [](uint32_t key) {
      char t[48];
      snprintf(t, sizeof(t), "SndUnregisterFile 0x%x", key);
      Call(t);
    },
    [](float s) { Call("PostProcEffectsFadeIn " + Num(s)); },
    [](float s) { Call("PostProcEffectsFadeOut " + Num(s)); },
    [](float s) { Call("PostProcSetStrength " + Num(s)); },
    [](float s, float z) { Call("PostProcSetZoomBlend " + Num(s) + " " + Num(z)); },
    [](float s, uint32_t c, float a) {
      char t[64];
      snprintf(t, sizeof(t), "PostProcSetColorFilter %g 0x%x %g", double(s), c, double(a));
      Call(t);
    },
    [](bool suspend) { Call(std::string("DownloadSuspend ") + (suspend ? "1" : "0")); },
};

}  // namespace

CinematicFake& CinematicFakeState() { return g; }
const CinematicCalls* CinematicFakeCalls() { return &kFake; }

void CinematicFakeAnswerCamera(const void* param) {
  const auto* r = static_cast<const CinematicCameraRecord*>(param);
  // Leaving the record untouched keeps the caller's infinities, so the distance is not finite and
  // CinematicCliGetGameCamera takes its neutral start.
  if (!g.gameCamera) return;
  std::copy_n(g.camera, 3, r->position);
  std::copy_n(g.cameraLookAt, 3, r->lookAt);
  *r->fov = 1.0f;
}

std::vector<std::string> CinematicFakeTakeCalls() {
  std::vector<std::string> calls;
  // The swap hands over the lines and leaves the log empty, so the next take starts from here.
  calls.swap(g.calls);
  return calls;
}

ModCliSession& CinematicFakeFuzzSession(const char* archiveFolder) {
  ModCliSession& session = ModCliFuzzSession(archiveFolder);
  // The record points at locals of CinematicCliGetGameCamera, so it is filled during the
  // notification and must not be kept afterwards.
  session.Listen(CINEMATIC_NOTICE_GAME_CAMERA, [](const void* param) {
    CinematicFakeAnswerCamera(param);
    return std::string();
  });
  return session;
}
