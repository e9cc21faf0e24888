// The map sound chunk (kind 18): a header, the map's two sounds (tag 0) and
// the emitters (tag 1) in one-byte-tagged sections, then the end tag.
#include <cmath>

#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/map/services/msbytes.h"
#include "engine/map/services/mschunk.h"
#include "engine/map/services/msintern.h"
#include "engine/map/sound/soundapi.h"

namespace {

constexpr uint32_t kSignature = 0x6D736E64u;
constexpr uint32_t kVersion = 2;
constexpr unsigned kEmitterBytes = 24;

// The cursor starts past nothing, and each section reader moves it on, checking Left before it
// loads or skips bytes, so it stays at or before end and the difference in Left cannot go
// negative.
struct Reader {
  const uint8_t* cursor;
  const uint8_t* end;
  TArray<const wchar*> names;

  size_t Left() const { return size_t(end - cursor); }
  bool Tag(unsigned tag) { return MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, tag, nullptr); }
  bool Name(const uint8_t* p, const wchar** name) const {
    return MsNameListLookup(names, LoadU16(p), name);
  }
};

// Returns false in every case, so a caller can log the reason and fail in one expression.
bool Fail(const char* why) {
  LogMsgA(2, "Map sounds: corrupt sound chunk (%s)", why);
  return false;
}

bool ReadMapSounds(Reader* r, MapSounds* sounds) {
  // Tag takes the cursor by address, so Left has to be asked after it.
  if (!r->Tag(0) || r->Left() < 4) return Fail("map sounds");
  const wchar *ambient, *nearSound;
  // Both indices are looked up before either name is acquired, so a bad second index leaves
  // nothing acquired.
  if (!r->Name(r->cursor, &ambient) || !r->Name(r->cursor + 2, &nearSound))
    return Fail("name index");
  r->cursor += 4;
  sounds->map.ambientSound = MapSoundStrings().Acquire(ambient);
  sounds->map.nearSound = MapSoundStrings().Acquire(nearSound);
  return true;
}

bool ReadEmitters(Reader* r, MapSounds* sounds) {
  if (!r->Tag(1) || r->Left() < 2) return Fail("emitters");
  const unsigned count = LoadU16(r->cursor);
  r->cursor += 2;
  // This one check covers the fixed offsets read in the loop: 3 emitters need 72 bytes left.
  if (uint64_t(count) * kEmitterBytes > r->Left()) return Fail("short emitters");
  sounds->emitters.ReserveExtra(count);
  // The cursor moves in the loop header so that a skipped emitter is stepped over too.
  for (unsigned i = 0; i < count; ++i, r->cursor += kEmitterBytes) {
    const uint8_t* p = r->cursor;
    // The outer radius is stored before the middle one.
    const uint32_t inner = LoadU32(p + 12), outer = LoadU32(p + 16), middle = LoadU32(p + 20);
    MapSoundEmitter e{};
    e.x = MsLoadF32(p + 4);
    e.y = MsLoadF32(p + 8);
    // Emitters without an inner circle, with radii out of order, or at no
    // finite place (a NaN distance passes the range test) are left out.
    if (!inner || inner > middle || middle > outer) continue;
    if (!std::isfinite(e.x) || !std::isfinite(e.y)) continue;
    // Squared as floats, because a 32-bit product would wrap: 65536 * 65536 gives 0.
    e.inner2 = float(inner) * float(inner);
    e.middle2 = float(middle) * float(middle);
    e.outer2 = float(outer) * float(outer);
    // The fields hold the looked-up names only until Acquire replaces them. A skipped emitter
    // never gets here, so its name indices are not checked.
    if (!r->Name(p, &e.ambientSound) || !r->Name(p + 2, &e.nearSound)) return Fail("name index");
    e.ambientSound = MapSoundStrings().Acquire(e.ambientSound);
    e.nearSound = MapSoundStrings().Acquire(e.nearSound);
    sounds->emitters.Add(e);
  }
  return true;
}

}  // namespace

MapSounds* MapSoundsCreate(const MapParams&, Environment*) { return new MapSounds; }

MapSounds* MapSoundsLoad(const MapParams&, unsigned bytes, const void* data,
                         const wchar* fileNames) {
  auto* sounds = new MapSounds;
  Reader r;
  r.cursor = static_cast<const uint8_t*>(data);
  // Null data gives an empty range whatever bytes says, and the load then fails as a short header.
  r.end = r.cursor ? r.cursor + bytes : r.cursor;
  MsNameListCollect(fileNames, &r.names);
  bool ok = r.cursor && bytes >= 8;
  if (!ok)
    Fail("short header");
  else if (LoadU32(r.cursor) != kSignature || LoadU32(r.cursor + 4) != kVersion)
    ok = Fail("signature or version");
  if (ok) {
    r.cursor += 8;
    // Stops at the first section that fails, so a failed load logs one reason.
    ok = ReadMapSounds(&r, sounds) && ReadEmitters(&r, sounds) && (r.Tag(255) || Fail("end tag"));
  }
  if (!ok) {
    // Names may already be acquired by now, so the partly filled record goes through the normal
    // destroy.
    MapSoundsDestroy(sounds);
    return nullptr;
  }
  return sounds;
}
