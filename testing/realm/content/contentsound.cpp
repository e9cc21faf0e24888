// The sound profiles the start loads: the sound categories (content file
// 175192) and the room-effect presets (175191), written by the profile
// module's own writer.
#include <string>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "testing/realm/content/contentparts.h"

namespace {

constexpr uint32_t kFileSoundCategories = 175192;
constexpr uint32_t kFileRoomEffects = 175191;

struct Key {
  const char16_t* key;
  const char16_t* value;
};
struct Section {
  const char16_t* name;
  std::vector<Key> keys;
};

std::vector<uint8_t> Profile(const std::vector<Section>& sections) {
  HProfile profile = ProfileCreate();
  for (const Section& s : sections)
    for (const Key& k : s.keys) ProfileSetString(profile, s.name, k.key, k.value);
  uint8_t* bytes = nullptr;
  unsigned size = 0;
  ProfileSaveToBytes(profile, &bytes, &size);
  std::vector<uint8_t> out(bytes, bytes + size);
  MemFree(bytes);
  HandleClose(profile);
  return out;
}

}  // namespace

void ContentAddSoundProfiles(ContentFiles* files) {
  // Category names hold at most seven characters; the sound type picks the
  // volume slider (0 effects, 1 interface, 2 music, 3 dialogue, 4 ambient).
  ContentAdd(files, kFileSoundCategories, "profile", "sound categories",
             Profile({{u"Effect", {{u"Volume", u"0"}, {u"MinSounds", u"4"}, {u"MaxSounds", u"16"},
                                   {u"SoundType", u"0"}, {u"3DMode", u"1"}}},
                      {u"UI", {{u"Volume", u"0"}, {u"MinSounds", u"2"}, {u"MaxSounds", u"8"},
                               {u"SoundType", u"1"}}},
                      {u"Music", {{u"Volume", u"0"}, {u"MinSounds", u"1"}, {u"MaxSounds", u"2"},
                                  {u"SoundType", u"2"}}},
                      {u"Ambient", {{u"Volume", u"-300"}, {u"MinSounds", u"2"},
                                    {u"MaxSounds", u"6"}, {u"SoundType", u"4"}}}}));
  // Two presets: open air and a small stone room.
  ContentAdd(files, kFileRoomEffects, "profile", "room effects",
             Profile({{u"Outdoors", {{u"RoomEffect", u"-1000"}, {u"RoomEffectHF", u"-2500"},
                                     {u"DecayTime", u"1.49"}, {u"Reflections", u"-2000"},
                                     {u"Reverb", u"-3000"}}},
                      {u"StoneRoom", {{u"RoomEffect", u"-1000"}, {u"RoomEffectHF", u"-300"},
                                      {u"DecayTime", u"2.31"}, {u"Reflections", u"-711"},
                                      {u"ReflectionsDelay", u"0.012"}, {u"Reverb", u"83"},
                                      {u"ReverbDelay", u"0.017"}}}}));
}
