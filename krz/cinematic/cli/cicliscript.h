// A cinematic script object: the decoded statements grouped by track, the
// camera's three key lists, the timed commands, the tokens and the sounds.
// Private to the cinematic client.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/rtl/types.h"
#include "engine/sound/sound.h"

// A camera angle: distance, yaw, pitch (radians) and the flag word of its key.
struct CineAngle {
  float distance, yaw, pitch;
  uint32_t word;
};

// A decoded statement; A..D hold integers or float bits by the field's target.
struct CineEvent {
  uint32_t kind, sequence, track;
  float time;
  uint32_t a, b, c, d;
};

// Script flags.
enum : uint32_t {
  CINE_FLAG_CAMERA_TAKEN = 0x1,
  CINE_FLAG_LOOKAT_MOVING = 0x2,
  CINE_FLAG_VOLUMES = 0x4,
  CINE_FLAG_PLAYING = 0x8,
  CINE_FLAG_ENDING = 0x10,
};
// Key flags.
enum : uint32_t {
  CINE_KEY_EASE_CUBE = 0x01,
  CINE_KEY_YAW_DOWN = 0x02,
  CINE_KEY_YAW_UP = 0x04,
  CINE_KEY_EASE_ROOT = 0x08,
  CINE_KEY_LOOK_10 = 0x10,
  CINE_KEY_INTERPOLATE = 0x20,
  CINE_KEY_LOOK_40 = 0x40,
  CINE_KEY_RESOLVED = 0x80,
};

constexpr float CINE_DEFAULT_FOV = 1.308997f;
// Commands one script may insert through repeats.
constexpr unsigned CINE_REPEAT_CAP = 65536;
constexpr unsigned CINE_SOUND_TYPES = 5;
constexpr uint32_t CINE_SUBTITLE_KEY = 0x9f04894d;
constexpr uint32_t CINE_SOUND_PARAM = 0x302fd00d;

class CineScript {
 public:
  // Decodes the bytes (see cicommand.h), registers the subtitle callback and
  // sets the sound parameter.
  explicit CineScript(const uint8_t* bytes, unsigned count);
  // Stops the sounds, gives the characters back and frees everything.
  ~CineScript();
  CineScript(const CineScript&) = delete;
  CineScript& operator=(const CineScript&) = delete;

  void Bind(uint32_t token, uint32_t agent, const wchar* name);
  void Begin();
  void PlayTrack(unsigned index);
  void Advance(float seconds);
  void Stop();
  void RestoreVolumes();
  // The camera: position from the angle and look-at point; false when the
  // angle's distance is 0 (logged; the outputs are left as they are).
  bool GetCamera(float position[3], float lookAt[3], float* fov) const;

  uint32_t Flags() const { return m_flags; }
  void AskToEnd() { m_flags |= CINE_FLAG_ENDING; }
  bool CommandsPending() const { return !m_commands.empty(); }

  // What tests look at.
  const std::vector<CineEvent>& Events() const { return m_events; }
  unsigned TrackCount() const { return unsigned(m_tracks.size()); }
  const CineAngle& Angle() const { return m_angle; }
  float Fov() const { return m_fov; }
  const float* LookAt() const { return m_lookAt; }
  float Time() const { return m_time; }
  float HeightOffset() const { return m_heightOffset; }
  bool PositionToken(uint32_t token, float out[3]) const;
  const char16_t* String(uint32_t position) const;

 private:
  struct Track {
    unsigned first, count;
  };
  struct AngleKey {
    float time;
    uint32_t kind, flags;
    CineAngle angle;
  };
  struct FovKey {
    float time;
    uint32_t kind, flags;
    float value;
  };
  struct LookKey {
    float time;
    uint32_t kind, flags;
    uint32_t a, b, c;
    float point[3];
    bool logged;
  };
  struct Command {
    float time;
    uint32_t kind, sequence, a, b, c;
  };
  struct Character {
    uint32_t agent;
    uint32_t name;  // position in the pool
  };

  void Decode(const uint8_t* bytes, unsigned count);
  void Insert(const Command& command);
  void UpdateAngle();
  void UpdateFov();
  void UpdateLookAt();
  bool Resolve(LookKey& key);
  void Run(const Command& command);
  void PlaySound(const Command& command);
  void Repeat(const Command& command);
  // The bound agent of a character token when it is valid, else 0.
  uint32_t Agent(uint32_t token) const;
  const wchar* Name(uint32_t token) const;
  static void OnSubtitle(void* argument);

  uint32_t m_flags = 0;
  float m_time = 0;
  float m_heightOffset = 0;
  CineAngle m_angle = {}, m_startAngle = {};
  float m_fov = CINE_DEFAULT_FOV;
  float m_lookAt[3] = {}, m_startLookAt[3] = {};
  std::vector<Track> m_tracks;
  std::vector<CineEvent> m_events;
  std::vector<char16_t> m_pool;
  std::vector<uint32_t> m_bound;  // tokens in binding order
  std::map<uint32_t, Character> m_characters;
  std::map<uint32_t, std::vector<float>> m_positions;
  std::vector<AngleKey> m_angleKeys;  // the first is the current key
  std::vector<FovKey> m_fovKeys;
  std::vector<LookKey> m_lookKeys;
  // By time; commands of equal time in the order they came (a multimap inserts
  // at the end of an equal range), each insertion logarithmic.
  std::multimap<float, Command> m_commands;
  std::vector<uint32_t> m_lipSyncAgents;
  std::vector<HSound> m_sounds;
  float m_savedVolumes[CINE_SOUND_TYPES] = {};
  std::vector<char16_t> m_subtitle;
  unsigned m_repeated = 0;
  bool m_repeatLogged = false;
};

// --- ciclicamera
// Reads the game camera (notice 0x1000006e) as an angle and a look-at point; a
// camera the game did not give (as during loading) reads as distance 1, yaw 0,
// pitch 0 at (0, 0, 0), logged.
void CinematicCliGetGameCamera(CineAngle* angle, float lookAt[3]);
// The camera position of an angle around a look-at point lowered by the
// height offset.
void CinematicCliCameraPosition(const CineAngle& angle, const float lookAt[3], float heightOffset,
                                float position[3]);
// The map id for log lines: 0 without a map.
int32_t CinematicCliLogMapId();
