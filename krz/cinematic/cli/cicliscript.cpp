// The cinematic script object: decoding the statements, playing tracks, the
// camera's key lists, the timed commands, repeats and the sounds.
//
// Scripts come from the server: an undefined statement or a field past the end
// ends decoding (the statements decoded so far stay), values beyond their
// receivers' ranges are taken at the range's end or skipped with a log line,
// and repeats insert at most CINE_REPEAT_CAP commands.
#include "krz/cinematic/cli/cicliscript.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "engine/text/text.h"
#include "krz/cinematic/cicommand.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/cinematic/cli/ciclicalls.h"
#include "krz/mission/modcli.h"

namespace {

// Decodes a byte string of statements into events, tracks, positions and a string pool, then plays
// tracks against a clock. PlayTrack turns a track's events into time-sorted keys for angle, field
// of view and look-at point, and into timed commands. Advance moves the clock, works out the
// camera from the keys, then runs the commands that are due; these act through the CinematicCli
// call table and ModCliNotify. GetCamera reads the result. Characters must be bound before
// commands or keys that use them fall due, and Begin must save the volumes before RestoreVolumes
// can put them back.
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kFovMin = 0.5235988f;
constexpr uint32_t kTextSpeaker = 754;
constexpr uint32_t kSubtitleMs = 10000;
// Sound types of the script's sound categories 0..3.
constexpr uint32_t kCategoryTypes[4] = {0, 1, 3, 4};

struct ColourRow {
  uint8_t r, g, b, a, mode;
};
// Kind 12 picks a row by its b field and kind 86 by its c field. Row 0, opaque black, also serves
// kind 11 and an index past the end in kind 12. The mode goes out with the screen fade notice; the
// colour filter does not use it.
constexpr ColourRow kColours[10] = {
    {0, 0, 0, 255, 7},    {0, 24, 3, 140, 7},     {0, 0, 0, 85, 7},        {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},    {255, 85, 0, 20, 4},    {240, 0, 80, 90, 4},     {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
// The casts come before the shifts so that an alpha of 128 or more does not shift into the sign
// bit of an int. Row 1 gives 0x8C001803.
uint32_t Argb(const ColourRow& row) {
  return uint32_t(row.a) << 24 | uint32_t(row.r) << 16 | uint32_t(row.g) << 8 | row.b;
}

// The fields a to d of an event hold either an integer or the bits of a float, depending on the
// statement. These two reinterpret the bits and convert nothing: Bits(1.0f) is 0x3F800000, not 1.
float F(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
// A percentage 0..100 as 0..1 (larger values as 1: the receivers take 0..1).
float Percent(uint32_t value) { return float(std::min<uint32_t>(value, 100)) / 100.0f; }

// The fmod first brings an angle of many turns within one turn, so a single correction is enough:
// 3.5 pi becomes 1.5 pi, then -0.5 pi.
float Wrap(float angle) {
  angle = std::fmod(angle, 2 * kPi);
  if (angle > kPi) angle -= 2 * kPi;
  if (angle < -kPi) angle += 2 * kPi;
  return angle;
}

// Both curves keep 0 and 1 in place, so a move still starts and ends on its keys. Halfway, the
// cube gives 0.125 and the root about 0.79; the cube wins if both flags are set.
float Ease(float f, uint32_t flags) {
  if (flags & CINE_KEY_EASE_CUBE) return f * f * f;
  if (flags & CINE_KEY_EASE_ROOT) return std::pow(f, 0.333f);
  return f;
}

// Keys at the same time count as arrived, which also avoids dividing by zero. At time 3 between
// keys at 2 and 6 the result is 0.25.
float Fraction(float time, float t1, float t2) {
  if (t2 <= t1) return 1.0f;
  return std::clamp((time - t1) / (t2 - t1), 0.0f, 1.0f);
}

// Mode bytes as key flags.
uint32_t LookFlags(uint32_t mode) {
  // Mode 0 is a cut: without the interpolate flag the previous value holds until this key's time.
  // A non-zero mode moves towards the key, so 0x01 is linear, 0x09 cubed and 0x11 rooted.
  if (!mode) return 0;
  switch (mode & 0x18) {
    case 0: return CINE_KEY_INTERPOLATE;
    case 0x08: return CINE_KEY_INTERPOLATE | CINE_KEY_EASE_CUBE;
    default: return CINE_KEY_INTERPOLATE | CINE_KEY_EASE_ROOT;
  }
}
uint32_t AngleFlags(uint32_t mode) {
  if (!mode) return 0;
  uint32_t flags = CINE_KEY_INTERPOLATE;
  // Bit 2 without bit 4 turns yaw down; bit 4 turns it up whatever bit 2 says. With neither,
  // UpdateAngle picks the shorter way. Mode 0x0B therefore turns down with the cube curve.
  if ((mode & 6) == 2) flags |= CINE_KEY_YAW_DOWN;
  else if (mode & 4) flags |= CINE_KEY_YAW_UP;
  if ((mode & 0x18) == 0x08) flags |= CINE_KEY_EASE_CUBE;
  else if (mode & 0x18) flags |= CINE_KEY_EASE_ROOT;
  return flags;
}

// PlayTrack queues just these kinds and drops others that are not camera keys, so a new case in
// Run needs its kind here too.
bool IsCommand(uint32_t kind) {
  return kind == 1 || (kind >= 10 && kind <= 22) || kind == 27 || kind == 28 || kind == 34 ||
         kind == 37 || kind == 40 || kind == 41 || kind == 44 || (kind >= 50 && kind <= 58) ||
         kind == 76 || (kind >= 82 && kind <= 86) || kind == 89 || kind == 90;
}
// The kinds Repeat queues again. Camera keys and the sound kinds 14 to 19 are not among them, so a
// repeat does not replay those. Kind 90 is, which is how a repeat carries itself on.
bool IsRepeated(uint32_t kind) {
  return kind == 1 || kind == 10 || kind == 11 || kind == 12 || kind == 34 || kind == 40 ||
         kind == 41 || kind == 50 || kind == 51 || (kind >= 54 && kind <= 58) || kind == 76 ||
         kind == 89 || kind == 90;
}

// Extends the sign from the width that was read: 0xFF is -1 as one byte, but 255 if it came in
// four.
int32_t Signed(uint32_t value, uint8_t encoding) {
  if (encoding == CINE_ENC_U8) return int8_t(value);
  if (encoding == CINE_ENC_U16) return int16_t(value);
  return int32_t(value);
}

void Invalid() { LogMsgA(2, "Invalid cinematic script received"); }

template <class Key>
void InsertKey(std::vector<Key>& keys, const Key& key) {
  // A key goes after those of equal time, so the last one inserted wins when the update functions
  // drop passed keys. PlayTrack relies on this: its hold keys at the current time come before the
  // track's own keys at offset 0.
  auto at = std::upper_bound(keys.begin(), keys.end(), key.time,
                             [](float time, const Key& k) { return time < k.time; });
  keys.insert(at, key);
}

}  // namespace

int32_t CinematicCliLogMapId() {
  return CinematicCli().mapIsCreated() ? CinematicCli().mapGetId() : 0;
}

// ---------------------------------------------------------------- build

CineScript::CineScript(const uint8_t* bytes, unsigned count) {
  Decode(bytes, count);
  // The callback is given this object's address, so the script must not move while registered; the
  // destructor unregisters the same key.
  CinematicCli().sndRegisterFile(&CineScript::OnSubtitle, CINE_SUBTITLE_KEY, this);
  CinematicCli().sndSetParam(CINE_SOUND_PARAM, 1);
}

void CineScript::Decode(const uint8_t* bytes, unsigned count) {
  if (!count) {
    Invalid();
    return;
  }
  const bool sequenced = bytes[0] != 0;
  unsigned pos = 1;
  while (pos < count) {
    const CineField* def = CineGetStatement(bytes[pos]);
    if (!def) {
      Invalid();
      break;
    }
    CineEvent event = {};
    // Remembered so that a statement cut off after a string can take its units back out of the
    // pool.
    const size_t poolBefore = m_pool.size();
    bool fits = true;
    for (const CineField* field = def; fits && field->target != CINE_TARGET_END; ++field) {
      // When the script's first byte is 0 the sequence fields are absent from the data, so the
      // field is passed over without reading bytes and the sequence stays 0.
      if (field->target == CINE_TARGET_SEQUENCE && !sequenced) continue;
      uint32_t value = 0;
      if (field->encoding == CINE_ENC_STRING) {
        // A string is kept as its index in the pool, since a pointer would go stale when the pool
        // grows.
        value = uint32_t(m_pool.size());
        bool ended = false;
        while (count - pos >= 2) {
          char16_t unit = char16_t(bytes[pos] | bytes[pos + 1] << 8);
          pos += 2;
          m_pool.push_back(unit);
          if (!unit) {
            ended = true;
            break;
          }
        }
        fits = ended;
      } else {
        // The unsigned difference cannot wrap, because each read checks the bytes left before it
        // moves pos.
        if (count - pos < field->encoding) {
          fits = false;
          break;
        }
        // The low byte comes first: 0x34 0x12 reads as 0x1234.
        for (unsigned n = 0; n < field->encoding; ++n) value |= uint32_t(bytes[pos + n]) << (8 * n);
        pos += field->encoding;
      }
      const int32_t s = Signed(value, field->encoding);
      switch (field->target) {
        case CINE_TARGET_KIND: event.kind = value; break;
        case CINE_TARGET_SEQUENCE: event.sequence = value; break;
        case CINE_TARGET_TRACK: event.track = value; break;
        case CINE_TARGET_TIME: event.time = float(value) / 1000.0f; break;
        case CINE_TARGET_A: case CINE_TARGET_A_STRING: case CINE_TARGET_A2: event.a = value; break;
        case CINE_TARGET_B: case CINE_TARGET_B_STRING: case CINE_TARGET_B2: event.b = value; break;
        case CINE_TARGET_C: case CINE_TARGET_C_STRING: event.c = value; break;
        case CINE_TARGET_D: event.d = value; break;
        // The number in the script is a signed integer; it is converted to float and stored as
        // bits. The two bytes F6 FF become -10.0f.
        case CINE_TARGET_A_FLOAT: event.a = Bits(float(s)); break;
        case CINE_TARGET_B_FLOAT: event.b = Bits(float(s)); break;
        case CINE_TARGET_C_FLOAT: event.c = Bits(float(s)); break;
        case CINE_TARGET_D_FLOAT: event.d = Bits(float(s)); break;
        case CINE_TARGET_A_DEGREES: event.a = Bits(CineDegreesToRadians(s)); break;
        case CINE_TARGET_B_DEGREES: event.b = Bits(CineDegreesToRadians(s)); break;
        case CINE_TARGET_C_DEGREES: event.c = Bits(CineDegreesToRadians(s)); break;
        default: break;
      }
    }
    if (!fits) {
      m_pool.resize(poolBefore);
      Invalid();
      break;
    }
    // Kinds 8 and 9 define positions instead of events, so they join no track and have no time. A
    // later definition of the same token replaces the earlier one.
    if (event.kind == 8 || event.kind == 9) {
      float z = F(event.d);
      if (event.kind == 9) {
        const float x = F(event.b), y = F(event.c);
        float rect[4];
        // The terrain altitude is asked only where there is terrain: inside
        // the map rectangle, edges included.
        if (CinematicCli().mapIsCreated() && CinematicCli().mapGetRect(rect) && x >= rect[0] &&
            y >= rect[1] && x <= rect[2] && y <= rect[3]) {
          z = CinematicCli().mapGetTerrainAltitude(x, y);
        } else {
          z = 0;
          LogMsgA(2, "Cinematic: position token %u at (%g, %g) is off map #%d, z = 0", event.a,
                  double(x), double(y), CinematicCliLogMapId());
        }
      }
      m_positions[event.a] = {F(event.b), F(event.c), z};
      continue;
    }
    m_events.push_back(event);
    // Track numbers that no event uses stay in the table with a count of 0, and PlayTrack finds no
    // events in them.
    if (event.track >= m_tracks.size()) m_tracks.resize(event.track + 1, Track{0, 0});
  }
  // Each track is the first run of consecutive events with its number.
  for (unsigned n = 0; n < m_events.size(); ++n) {
    Track& track = m_tracks[m_events[n].track];
    // An event that does not directly follow its track's run is left out. With track numbers 1, 1,
    // 2, 1, track 1 has first 0 and count 2, so the event at index 3 belongs to no run.
    if (track.count && track.first + track.count != n) continue;
    if (!track.count) track.first = n;
    if (track.first + track.count == n) ++track.count;
  }
}

// The name is copied into the pool with its terminator, so the caller's string may go away
// afterwards. Binding a token again replaces agent and name but does not list the token twice for
// the destructor.
void CineScript::Bind(uint32_t token, uint32_t agent, const wchar* name) {
  uint32_t at = uint32_t(m_pool.size());
  for (const wchar* p = name; *p; ++p) m_pool.push_back(*p);
  m_pool.push_back(0);
  if (!m_characters.count(token)) m_bound.push_back(token);
  m_characters[token] = {agent, at};
}

void CineScript::Begin() {
  m_flags |= CINE_FLAG_PLAYING;
  for (unsigned type = 0; type < CINE_SOUND_TYPES; ++type) {
    // Read before a kind 13 command can fade anything, so RestoreVolumes has the values to write
    // back.
    m_savedVolumes[type] = CinematicCli().sndGetVolume(type);
    CinematicCli().sndFadeType(type, 1.0f, 0);
  }
  CinematicCliGetGameCamera(&m_startAngle, m_startLookAt);
  m_angle = m_startAngle;
  m_fov = CINE_DEFAULT_FOV;
  std::copy_n(m_startLookAt, 3, m_lookAt);
}

// ---------------------------------------------------------------- tracks and keys

void CineScript::PlayTrack(unsigned index) {
  if (index >= m_tracks.size()) return;
  if (index == 1) {
    // Track 1 restarts the clock and takes the game view afresh, so keys that return to the start
    // (kinds 24 and 32) mean the view at this moment and not the one seen by Begin.
    m_time = 0;
    CinematicCliGetGameCamera(&m_startAngle, m_startLookAt);
    m_angle = m_startAngle;
    m_fov = CINE_DEFAULT_FOV;
    std::copy_n(m_startLookAt, 3, m_lookAt);
    m_flags |= CINE_FLAG_CAMERA_TAKEN;
  }
  if (index != 0) {
    // Pins the present camera at the current time. Without these keys a move in the new track
    // would run from the older key still in the list: started at 10 s with a key at offset 2, it
    // now runs from 10 to 12.
    InsertKey(m_angleKeys, AngleKey{m_time, 23, 0, m_angle});
    InsertKey(m_fovKeys, FovKey{m_time, 25, 0, m_fov});
    LookKey here = {m_time, 30, CINE_KEY_RESOLVED, 0, 0, 0, {}, false};
    std::copy_n(m_lookAt, 3, here.point);
    InsertKey(m_lookKeys, here);
  }
  const Track track = m_tracks[index];
  for (unsigned n = track.first; n < track.first + track.count; ++n) {
    const CineEvent& e = m_events[n];
    const float time = m_time + e.time;
    switch (e.kind) {
      case 23:
        // The distance comes as a plain integer, while yaw and pitch come as float bits.
        InsertKey(m_angleKeys,
                  AngleKey{time, 23, AngleFlags(e.d), {float(e.a), F(e.b), F(e.c), e.d}});
        break;
      case 24:
        InsertKey(m_angleKeys, AngleKey{time, 24, AngleFlags(e.d), {0, 0, 0, e.d}});
        break;
      case 25: InsertKey(m_fovKeys, FovKey{time, 25, LookFlags(e.b), F(e.a)}); break;
      case 26: InsertKey(m_fovKeys, FovKey{time, 26, LookFlags(e.b), CINE_DEFAULT_FOV}); break;
      case 29: case 30: case 31: case 32: case 33: {
        // Kind 33 gets both look bits, which makes UpdateLookAt resolve it again on each update,
        // so the view follows the character. Kind 29 gets one of them and keeps the point it was
        // resolved to until it becomes the front key.
        uint32_t flags = e.kind == 33 ? CINE_KEY_LOOK_40 | CINE_KEY_LOOK_10 : LookFlags(e.b);
        if (e.kind == 29) flags |= CINE_KEY_LOOK_40;
        InsertKey(m_lookKeys, LookKey{time, e.kind, flags, e.a, e.b, e.c, {}, false});
        break;
      }
      default:
        if (IsCommand(e.kind)) Insert(Command{time, e.kind, e.sequence, e.a, e.b, e.c});
        break;
    }
  }
}

void CineScript::Insert(const Command& command) { m_commands.emplace(command.time, command); }

void CineScript::Advance(float seconds) {
  m_time += seconds;
  // The update functions read the front key, so the list must not be empty. Before the first key's
  // time the value stays as it was.
  if (!m_angleKeys.empty() && m_time >= m_angleKeys.front().time) UpdateAngle();
  if (!m_fovKeys.empty() && m_time >= m_fovKeys.front().time) UpdateFov();
  if (!m_lookKeys.empty() && m_time >= m_lookKeys.front().time) UpdateLookAt();
  // Commands run in time order; a repeat may insert more that are due now.
  while (!m_commands.empty() && m_commands.begin()->first <= m_time) {
    // Copied and erased before it runs, because Repeat inserts into the same container.
    const Command command = m_commands.begin()->second;
    m_commands.erase(m_commands.begin());
    Run(command);
  }
}

void CineScript::UpdateAngle() {
  // Drops passed keys until the front is the latest one reached; the last key stays and holds its
  // value. With keys at 0, 2 and 5 and the time at 3, the front is 2 and the target is 5.
  while (m_angleKeys.size() > 1 && m_angleKeys[1].time <= m_time)
    m_angleKeys.erase(m_angleKeys.begin());
  auto resolve = [this](AngleKey& key) {
    if (key.kind == 24) {
      // Kind 24 goes back to the start view but keeps its own word. It is filled in on use, so it
      // takes the start angle valid then.
      key.angle = {m_startAngle.distance, m_startAngle.yaw, m_startAngle.pitch, key.angle.word};
      key.kind = 23;
    }
    key.flags |= CINE_KEY_RESOLVED;
  };
  AngleKey& current = m_angleKeys.front();
  if (!(current.flags & CINE_KEY_RESOLVED)) resolve(current);
  if (m_angleKeys.size() < 2 || !(m_angleKeys[1].flags & CINE_KEY_INTERPOLATE)) {
    m_angle = current.angle;
    return;
  }
  // Works on copies, so the wrapping and full-turn shifts below do not build up in the stored
  // keys.
  AngleKey a = current, b = m_angleKeys[1];
  resolve(b);
  a.angle.yaw = Wrap(a.angle.yaw);
  b.angle.yaw = Wrap(b.angle.yaw);
  uint32_t direction = b.flags & (CINE_KEY_YAW_UP | CINE_KEY_YAW_DOWN);
  if (!direction) {
    // The shorter way round.
    const float turn = b.angle.yaw - a.angle.yaw;
    // From 170 to -170 degrees the turn is -340, so the direction is up; the target then becomes
    // 190 and the camera turns 20 degrees.
    direction = turn > kPi    ? CINE_KEY_YAW_DOWN
                : turn < -kPi ? CINE_KEY_YAW_UP
                : turn >= 0   ? CINE_KEY_YAW_UP
                              : CINE_KEY_YAW_DOWN;
  }
  // Puts the target on the chosen side of the start, so the straight blend below turns that way.
  // Forced down from 10 to 20 degrees, the target becomes -340.
  if ((direction & CINE_KEY_YAW_UP) && b.angle.yaw < a.angle.yaw) b.angle.yaw += 2 * kPi;
  if (!(direction & CINE_KEY_YAW_UP) && b.angle.yaw > a.angle.yaw) b.angle.yaw -= 2 * kPi;
  const float f = Ease(Fraction(m_time, a.time, b.time), b.flags);
  m_angle.distance = a.angle.distance + f * (b.angle.distance - a.angle.distance);
  m_angle.yaw = a.angle.yaw + f * (b.angle.yaw - a.angle.yaw);
  m_angle.pitch = a.angle.pitch + f * (b.angle.pitch - a.angle.pitch);
  // The word is not blended; it switches to the target's as soon as the move is under way.
  m_angle.word = b.angle.word;
}

void CineScript::UpdateFov() {
  while (m_fovKeys.size() > 1 && m_fovKeys[1].time <= m_time) m_fovKeys.erase(m_fovKeys.begin());
  auto resolve = [](FovKey& key) {
    if (key.kind == 26) {
      key.value = CINE_DEFAULT_FOV;
      key.kind = 25;
    }
    key.flags |= CINE_KEY_RESOLVED;
  };
  FovKey& current = m_fovKeys.front();
  if (!(current.flags & CINE_KEY_RESOLVED)) resolve(current);
  float fov = current.value;
  if (m_fovKeys.size() > 1 && (m_fovKeys[1].flags & CINE_KEY_INTERPOLATE)) {
    FovKey next = m_fovKeys[1];
    resolve(next);
    const float f = Ease(Fraction(m_time, current.time, next.time), next.flags);
    fov = current.value + f * (next.value - current.value);
  }
  // A value out of range is replaced by the default and not clamped. The isfinite test catches
  // NaN, which passes both comparisons. GetCamera applies a lower upper limit of its own.
  m_fov = fov < kFovMin || fov > kPi || !std::isfinite(fov) ? CINE_DEFAULT_FOV : fov;
}

// Returns false when the token is bound but its agent is none or no longer valid; an unresolved
// key then stays so and is tried again on the next update. An unknown token is logged once per key
// and counts as resolved.
bool CineScript::Resolve(LookKey& key) {
  // Starting from the current look-at point means that a failed lookup leaves the view where it
  // is.
  std::copy_n(m_lookAt, 3, key.point);
  auto unavailable = [&key](const char* format, uint32_t token) {
    if (!key.logged) LogMsgA(2, format, int(token));
    key.logged = true;
  };
  switch (key.kind) {
    case 29:
    case 33: {
      auto it = m_characters.find(key.a);
      if (it == m_characters.end()) {
        unavailable("Character token %d unavailable for resolution", key.a);
        break;
      }
      const uint32_t agent = it->second.agent;
      if (!agent || !CinematicCli().avValidate(agent)) return false;
      CinematicCli().avGetAgentPos(key.point, agent);
      // Aims three quarters of the height away from the agent's position: z 0 and height 100 give
      // z -75.
      key.point[2] -= 0.75f * CinematicCli().avGetAgentHeight(agent);
      break;
    }
    case 30:
    case 31: {
      auto it = m_positions.find(key.a);
      if (it == m_positions.end()) {
        unavailable("Position token %d unavailable for resolution", key.a);
        break;
      }
      std::copy_n(it->second.data(), 3, key.point);
      if (key.kind == 31) {
        // Kind 31 shifts the position by the full height of a second character. Without a valid
        // agent for it, the plain position is used.
        auto character = m_characters.find(key.c);
        if (character == m_characters.end()) {
          unavailable("Relative token %d unavailable for resolution", key.c);
        } else if (uint32_t agent = Agent(key.c)) {
          key.point[2] -= CinematicCli().avGetAgentHeight(agent);
        }
      }
      break;
    }
    case 32: std::copy_n(m_startLookAt, 3, key.point); break;
    default: break;
  }
  key.flags |= CINE_KEY_RESOLVED;
  return true;
}

void CineScript::UpdateLookAt() {
  auto stale = [](const LookKey& key) {
    return !(key.flags & CINE_KEY_RESOLVED) ||
           (key.flags & (CINE_KEY_LOOK_40 | CINE_KEY_LOOK_10)) ==
               (CINE_KEY_LOOK_40 | CINE_KEY_LOOK_10);
  };
  while (m_lookKeys.size() > 1 && m_lookKeys[1].time <= m_time) {
    m_lookKeys.erase(m_lookKeys.begin());
    // Resolved again even if it was already resolved as the target, so a character that has moved
    // since is looked up afresh.
    Resolve(m_lookKeys.front());
  }
  LookKey& current = m_lookKeys.front();
  if (stale(current)) Resolve(current);
  const bool moving = m_lookKeys.size() > 1 && (m_lookKeys[1].flags & CINE_KEY_INTERPOLATE);
  if (moving)
    m_flags |= CINE_FLAG_LOOKAT_MOVING;
  else
    m_flags &= ~CINE_FLAG_LOOKAT_MOVING;
  // A kind 33 key does not blend into the next one: the view stays on the character until the next
  // key's time.
  if (!moving || (current.flags & CINE_KEY_LOOK_10)) {
    std::copy_n(current.point, 3, m_lookAt);
    return;
  }
  LookKey& next = m_lookKeys[1];
  if (stale(next)) Resolve(next);
  const float f = Ease(Fraction(m_time, current.time, next.time), next.flags);
  float point[3];
  for (int n = 0; n < 3; ++n) point[n] = current.point[n] + f * (next.point[n] - current.point[n]);
  std::copy_n(point, 3, m_lookAt);
}

// ---------------------------------------------------------------- commands

uint32_t CineScript::Agent(uint32_t token) const {
  // The agent is validated on each call, since it may have gone since Bind. Callers take 0 as a
  // reason to skip the command.
  auto it = m_characters.find(token);
  if (it == m_characters.end() || !it->second.agent) return 0;
  return CinematicCli().avValidate(it->second.agent) ? it->second.agent : 0;
}

// The pointer leads into the pool and goes stale when a later Bind makes the pool grow, so use it
// at once.
const wchar* CineScript::Name(uint32_t token) const {
  auto it = m_characters.find(token);
  return it == m_characters.end() ? u"" : m_pool.data() + it->second.name;
}

const char16_t* CineScript::String(uint32_t position) const {
  return position < m_pool.size() ? m_pool.data() + position : u"";
}

bool CineScript::PositionToken(uint32_t token, float out[3]) const {
  auto it = m_positions.find(token);
  if (it == m_positions.end()) return false;
  std::copy_n(it->second.data(), 3, out);
  return true;
}

void CineScript::PlaySound(const Command& c) {
  // Statements 14, 16, 18: {file, volume}; 15, 17, 19: {character or
  // position, file, volume}.
  const bool placed = c.kind == 15 || c.kind == 17 || c.kind == 19;
  const uint32_t file = placed ? c.b : c.a;
  const uint32_t volume = placed ? c.c : c.b;
  uint32_t flags = c.kind == 16 ? 3u : (c.kind == 18 || c.kind == 19) ? 4u : 1u;
  if (!file) return;
  float position[3];
  uint32_t agent = 0;
  if (c.kind == 15 || c.kind == 19) {
    agent = Agent(c.a);
    // Without an agent there is no position to play at, so the sound is dropped.
    if (!agent) return;
    CinematicCli().avGetAgentPos(position, agent);
  } else if (c.kind == 17 && !PositionToken(c.a, position)) {
    LogMsgA(2, "Position token %d unavailable for resolution", int(c.a));
    return;
  }
  flags |= 0x2000;
  // Applies to kind 19 alone, as kind 15 has bit 0 set: kind 19 ends with 0x12004, kind 15 with
  // 0x2001 and kind 16 with 0x2003.
  if (agent && !(flags & 3)) flags |= 0x10000;
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(file, path);
  HSound sound = placed ? CinematicCli().sndPlay3d(path, flags, position, 0.0f)
                        : CinematicCli().sndPlay(path, flags);
  if (!sound) return;
  // At 100 or more the sound keeps the volume it started with; 40 sets 0.4.
  if (volume < 100) CinematicCli().sndSetSoundVolume(sound, float(volume) / 100.0f);
  // Kept so that the destructor can stop and close it.
  m_sounds.push_back(sound);
  if (c.kind == 19) {
    CinematicCli().avCharAttachSound(agent, sound);
    if (std::find(m_lipSyncAgents.begin(), m_lipSyncAgents.end(), agent) == m_lipSyncAgents.end())
      m_lipSyncAgents.push_back(agent);
  }
}

// The a field counts the passes left. A repeat at offset 4 with a = 2, in a track begun at 0,
// queues the sequence from 4 and itself at 8 with 1, then at 12 with 0, where it ends.
void CineScript::Repeat(const Command& command) {
  if (!command.a) return;
  for (const CineEvent& e : m_events) {
    if (e.sequence != command.sequence || !IsRepeated(e.kind)) continue;
    // The count runs over the life of the script. Two kind 90 statements in one sequence each
    // queue both again, so the commands can double with each pass until this stops them.
    if (m_repeated >= CINE_REPEAT_CAP) {
      if (!m_repeatLogged)
        LogMsgA(2, "Cinematic: repeats past %u commands ignored (map #%d)", CINE_REPEAT_CAP,
                CinematicCliLogMapId());
      m_repeatLogged = true;
      return;
    }
    ++m_repeated;
    Insert(Command{command.time + e.time, e.kind, e.sequence, e.kind == 90 ? command.a - 1 : e.a,
                   e.b, e.c});
  }
}

void CineScript::Run(const Command& c) {
  const CinematicCalls& calls = CinematicCli();
  switch (c.kind) {
    case 10: {
      CinematicNoticeSeconds notice = {float(c.a) / 1000.0f};
      ModCliNotify(CINEMATIC_NOTICE_LETTERBOX, &notice);
      break;
    }
    case 11:
    case 12: {
      const ColourRow& row = c.kind == 12 && c.b < 10 ? kColours[c.b] : kColours[0];
      CinematicNoticeScreenFade notice = {float(c.a) * 0.001f, Argb(row), row.mode};
      ModCliNotify(CINEMATIC_NOTICE_SCREEN_FADE, &notice);
      break;
    }
    case 13:
      // The category must be checked before it indexes kCategoryTypes.
      if (c.a >= 4 || c.b > 100) {
        LogMsgA(2, "Cinematic: sound category %u at volume %u skipped", c.a, c.b);
        break;
      }
      calls.sndFadeType(kCategoryTypes[c.a], float(c.b) / 100.0f, c.c);
      // Tells RestoreVolumes that the script has touched the volumes.
      m_flags |= CINE_FLAG_VOLUMES;
      break;
    case 14: case 15: case 16: case 17: case 18: case 19: PlaySound(c); break;
    case 20:
      if (calls.mapIsCreated()) calls.mapEnvFade(c.a, c.b, float(c.c) / 1000.0f);
      break;
    case 21: {
      CinematicNoticeFade notice = {float(c.a) * 0.32f, float(c.b) / 1000.0f};
      ModCliNotify(CINEMATIC_NOTICE_FADE, &notice);
      break;
    }
    case 22: {
      CinematicNoticeEffect notice = {c.a, float(c.b) * 0.01f, float(c.c) / 1000.0f};
      ModCliNotify(CINEMATIC_NOTICE_EFFECT, &notice);
      break;
    }
    case 27:
      // The offset is the height beyond 80, so a height of 100 gives 20, which
      // CinematicCliCameraPosition subtracts from the camera's z. It holds until another kind 27
      // or a kind 28.
      if (uint32_t agent = Agent(c.a))
        m_heightOffset = calls.avGetAgentHeight(agent) - 80.0f;
      else
        LogMsgA(2, "Character token %d invalid agent", int(c.a));
      break;
    case 28: m_heightOffset = 0; break;
    case 34: {
      CinematicNoticeText notice = {String(c.a), c.b * 1000};
      ModCliNotify(CINEMATIC_NOTICE_TEXT, &notice);
      break;
    }
    case 37:
      if (uint32_t agent = Agent(c.a)) calls.avSetAgentAlpha(agent, Percent(c.b), c.c);
      break;
    case 40:
    case 41: {
      if (!Agent(c.a)) break;
      CinematicNoticeText notice = {
          TextEncodeParams(kTextSpeaker, TEXT_PARAM_LITERAL_1, Name(c.a),
                           TEXT_PARAM_LITERAL_1 + 1, String(c.b), 0),
          kSubtitleMs};
      ModCliNotify(CINEMATIC_NOTICE_TEXT, &notice);
      if (c.kind == 41) {
        const wchar* subtitle = TextEncodeParams(kTextSpeaker, TEXT_PARAM_LITERAL_1, Name(c.a),
                                                 TEXT_PARAM_LITERAL_1 + 1, String(c.c), 0);
        // The copy includes the terminator, because OnSubtitle hands out the bare data pointer.
        // Kind 40 leaves an earlier subtitle in place.
        m_subtitle.assign(subtitle, subtitle + std::char_traits<char16_t>::length(subtitle) + 1);
      }
      break;
    }
    case 44:
      if (uint32_t agent = Agent(c.a)) calls.avCharCinematicAction(agent, c.b != 0);
      break;
    case 50: case 51: case 52: case 53: {
      const uint32_t agent = Agent(c.a);
      if (!agent) break;
      const bool loop = c.kind == 51 || c.kind == 53;
      // Kinds 50 and 51 have no offset and pass 0 silently; 52 and 53 log a 0 but still start the
      // animation.
      const uint32_t offset = c.kind >= 52 ? c.c : 0;
      if (c.kind == 52 && !offset)
        LogMsgA(2, "CharacterAnimateOffset will choose a random animation if offset is 0!");
      if (c.kind == 53 && !offset)
        LogMsgA(2, "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
      calls.avCharAnimate(agent, c.b, loop, offset);
      break;
    }
    case 54:
      if (uint32_t agent = Agent(c.a)) calls.avCharStopAnimation(agent);
      break;
    case 55: case 58:
      if (uint32_t agent = Agent(c.a)) calls.avModelPlaySequence(agent, c.b, c.kind == 58);
      break;
    case 56:
      if (uint32_t agent = Agent(c.a)) calls.avModelStopSequence(agent, c.b);
      break;
    case 57:
      if (uint32_t agent = Agent(c.a)) calls.avModelSetSequenceParam(agent, c.b, Percent(c.c));
      break;
    case 76: {
      CinematicNoticeTitle notice = {String(c.a), String(c.b), c.c};
      ModCliNotify(CINEMATIC_NOTICE_TITLE, &notice);
      break;
    }
    case 82: calls.postProcEffectsFadeIn(float(c.a) / 1000.0f); break;
    case 83: calls.postProcSetStrength(Percent(c.a)); break;
    // The second value is not capped at 1: 150 gives 1.5.
    case 84: calls.postProcSetZoomBlend(Percent(c.a), float(c.b) / 100.0f); break;
    case 85: calls.postProcEffectsFadeOut(float(c.a) / 1000.0f); break;
    case 86:
      calls.postProcSetColorFilter(Percent(c.a), c.c < 10 ? Argb(kColours[c.c]) : 0xff000000u,
                                   Percent(c.b));
      break;
    case 89:
      // The field is a switch for turning updates off, so 0 enables them.
      if (calls.mapIsCreated()) calls.mapEnableTerrainUpdates(c.a == 0);
      break;
    case 90: Repeat(c); break;
    default: break;
  }
}

// ---------------------------------------------------------------- the end

void CineScript::Stop() {
  // With the lists empty, a later Advance moves the clock but leaves the camera at the start view
  // set here. Sounds go on until the destructor.
  m_flags |= CINE_FLAG_ENDING;
  m_angleKeys.clear();
  m_fovKeys.clear();
  m_lookKeys.clear();
  m_commands.clear();
  m_angle = m_startAngle;
  m_fov = CINE_DEFAULT_FOV;
  std::copy_n(m_startLookAt, 3, m_lookAt);
}

void CineScript::RestoreVolumes() {
  // If no kind 13 command ran, writing the saved volumes could undo a change made elsewhere in the
  // meantime.
  if (!(m_flags & CINE_FLAG_VOLUMES)) return;
  for (unsigned type = 0; type < CINE_SOUND_TYPES; ++type) {
    CinematicCli().sndSetVolume(type, m_savedVolumes[type]);
    CinematicCli().sndFadeType(type, 1.0f, 0);
  }
  m_flags &= ~CINE_FLAG_VOLUMES;
}

CineScript::~CineScript() {
  const CinematicCalls& calls = CinematicCli();
  // Sounds are detached from the agents before the handles are closed below.
  for (uint32_t agent : m_lipSyncAgents)
    if (calls.avValidate(agent)) calls.avCharDetachSounds(agent);
  for (HSound sound : m_sounds) {
    calls.sndStop(sound, 500);
    calls.sndClose(sound);
  }
  calls.sndSetParam(CINE_SOUND_PARAM, 0);
  calls.sndUnregisterFile(CINE_SUBTITLE_KEY);
  // Gives full opacity back to bound characters whose agent is still valid, as kind 37 may have
  // faded them.
  for (uint32_t token : m_bound)
    if (uint32_t agent = Agent(token)) calls.avSetAgentAlpha(agent, 1.0f, 0);
  calls.postProcEffectsFadeOut(0.0f);
  // Resets the fades but not the volumes themselves; those come back through RestoreVolumes, which
  // has to be called separately.
  for (unsigned type = 0; type < CINE_SOUND_TYPES; ++type) calls.sndFadeType(type, 1.0f, 250);
}

void CineScript::OnSubtitle(void* argument) {
  auto* script = static_cast<CineScript*>(argument);
  // Empty until a kind 41 command has run for a valid agent. The text is not cleared after
  // sending, so a further callback sends it again.
  if (script->m_subtitle.empty()) return;
  CinematicNoticeText notice = {script->m_subtitle.data(), kSubtitleMs};
  ModCliNotify(CINEMATIC_NOTICE_TEXT, &notice);
}

bool CineScript::GetCamera(float position[3], float lookAt[3], float* fov) const {
  // On false the outputs are not written, so the caller must have a camera of its own to fall back
  // on.
  if (m_angle.distance == 0 || !std::isfinite(m_angle.distance)) {
    LogMsgA(2,
            "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) "
            "lookAtStart=(%g,%g,%g), flags=%x",
            CinematicCliLogMapId(), double(m_time), double(m_lookAt[0]), double(m_lookAt[1]),
            double(m_lookAt[2]), double(m_angle.yaw), double(m_angle.pitch), int(m_angle.word),
            double(m_startLookAt[0]), double(m_startLookAt[1]), double(m_startLookAt[2]),
            m_flags);
    return false;
  }
  // The height offset moves the camera position but not the reported look-at point.
  CinematicCliCameraPosition(m_angle, m_lookAt, m_heightOffset, position);
  std::copy_n(m_lookAt, 3, lookAt);
  *fov = m_fov < kFovMin || m_fov > 2.3561945f ? CINE_DEFAULT_FOV : m_fov;
  return true;
}
