// Sound categories (sndcategory.h) and the category profile.
#include "engine/sound/sndcategory.h"

#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"

namespace {

// The one table of categories, shared by the functions below and linked through each category's
// m_hashLink. SndLoadCategories fills it from a profile, lookups add to it on demand, and
// SndCategoryDestroyAll empties it and puts both flags back.
struct CategoryState {
  CategoryState() : hash(MemberOffsetIn<SndCategory>(&SndCategory::m_hashLink)) {}
  THash<SndCategory> hash;
  // Set while no profile was given or it could not be read: categories made
  // on demand then take 4..12 voices.
  bool profileMissing = true;
  // Set when any loaded category is solo; never cleared.
  bool solo = false;
};

// Built on first use and never deleted, so it outlives every static object that might still ask
// for a category at exit.
CategoryState& State() {
  static CategoryState* state = new CategoryState;
  return *state;
}

// Radix 23 digits of the lowercase letters (k, v and z share values).
uint32_t LetterValue(unsigned c) {
  // The corrections add up: 'w' is 22 less 1 and 1, so 20; 'v' is 21 less 1, 1 and 4, so 15.
  uint32_t v = c - 'a';
  if (c >= 'k') v -= 1;
  if (c >= 'v') v -= 1;
  if (c == 'v') v -= 4;
  if (c >= 'z') v -= 1;
  if (c == 'z') v -= 1;
  return v;
}

template <typename Char>
uint32_t KeyOf(const Char* name) {
  unsigned chars[SND_CATEGORY_NAME_CHARS] = {};
  for (unsigned i = 0; name && i < SND_CATEGORY_NAME_CHARS && name[i]; ++i) {
    const unsigned c = unsigned(name[i]);
    chars[i] = c > 0xFF ? unsigned('?') : c;  // no 8-bit form: not a letter
  }
  uint32_t key = 0;
  // Runs from the last character to the first, so the first ends as the lowest digit: "ab" gives
  // 1, then 0 + 23 * 1 = 23. A skipped character takes up no digit, so "a_b" has the same key.
  // Keys are therefore not unique to a name.
  for (unsigned i = SND_CATEGORY_NAME_CHARS; i-- > 0;) {
    const unsigned c = chars[i];
    if (c >= 'a' && c <= 'z') key = LetterValue(c) + 23u * key;
  }
  // Seven digits reach at most 23^7 - 1 = 3404825446, so the sum with 805306368 still fits in 32
  // bits.
  return 0x30000000u + key;
}

// A value out of range moves to the nearer bound: -5 becomes 0 and 100000000 becomes 65535.
int32_t ClampSounds(const wchar* section, const wchar* key, int32_t value) {
  if (value >= 0 && value <= SND_CATEGORY_MAX_SOUNDS) return value;
  LogMsg(2, u"Sound: Category '%s' %s %d is outside 0..%d", section, key, value,
         SND_CATEGORY_MAX_SOUNDS);
  return value < 0 ? 0 : SND_CATEGORY_MAX_SOUNDS;
}

// Unlike ClampSounds, a value too large falls back to 0 and not to the maximum: 3DMode 7 becomes
// 0, not 2.
int32_t CheckRange(const wchar* section, const wchar* key, int32_t value, int32_t max) {
  if (value >= 0 && value <= max) return value;
  LogMsg(2, u"Sound: Category '%s' %s %d is outside 0..%d; 0 is used", section, key, value, max);
  return 0;
}

// The caller has checked that the key is absent. Once a profile has been read the limits stay 0,
// so a category that no section describes has no room for a counted start.
SndCategory* Create(uint32_t key) {
  CategoryState& state = State();
  auto* category = new (ALLOC(sizeof(SndCategory))) SndCategory;
  category->m_key = key;
  if (state.profileMissing) {
    category->m_minSounds = 4;
    category->m_limit = 8;
    category->m_maxSounds = 12;
  }
  state.hash.Add(category, key);
  return category;
}

// The object was constructed in place in ALLOC memory, so destructor and release are separate
// steps. It leaves the hash first, which would otherwise keep a link into freed memory.
void Destroy(SndCategory* category) {
  category->m_hashLink.Unlink();
  category->~SndCategory();
  MemFree(category);
}

void LoadSection(HProfile profile, const wchar* section) {
  // This bound is what lets the copy into m_name below fit: seven characters and the terminating
  // zero.
  if (StrLen(section) > SND_CATEGORY_NAME_CHARS) {
    LogMsg(2, u"Sound: Category name '%s' is longer than seven characters", section);
    return;
  }
  const int32_t volume = ProfileGetInt(profile, section, u"Volume", 0);
  const int32_t effects = ProfileGetInt(profile, section, u"Effects", -10000);
  const int32_t minSounds =
      ClampSounds(section, u"MinSounds", ProfileGetInt(profile, section, u"MinSounds", 4));
  const int32_t maxSounds =
      ClampSounds(section, u"MaxSounds", ProfileGetInt(profile, section, u"MaxSounds", 8));
  const int32_t soundType = CheckRange(section, u"SoundType",
                                       ProfileGetInt(profile, section, u"SoundType", 0),
                                       int32_t(SND_NUM_TYPES) - 1);
  const int32_t mode3d =
      CheckRange(section, u"3DMode", ProfileGetInt(profile, section, u"3DMode", 0), 2);
  const int32_t solo = ProfileGetInt(profile, section, u"Solo", 0);
  const int32_t mute = ProfileGetInt(profile, section, u"Mute", 0);

  // Sections whose names give the same key share one category, and the one read last wins. A
  // category that existed before keeps its playing count.
  SndCategory* category = SndCategoryGetOrCreate(SndCategoryKey(section));
  category->m_volume = volume;
  category->m_effects = effects;
  category->m_minSounds = minSounds;
  category->m_maxSounds = maxSounds;
  // UpdateLimit only moves away from the limit in force, so it needs a start value. With 4..8 and
  // a headroom of 0.75 it computes 7, one away from 8, and 8 stays.
  category->m_limit = maxSounds;
  category->m_soundType = soundType;
  category->m_mode3d = mode3d;
  category->m_solo = solo;
  category->m_mute = mute;
  // Set before UpdateLimit runs below. Categories loaded earlier drop to 0 only at the next
  // SndUpdateCategoryLimits.
  if (solo) State().solo = true;
  for (unsigned i = 0; i <= SND_CATEGORY_NAME_CHARS; ++i) {
    const unsigned c = unsigned(section[i]);
    category->m_name[i] = char(c > 0xFF ? '?' : c);
    if (!c) break;
  }
  category->UpdateLimit(g_snd.voiceHeadroom);
}

}  // namespace

void SndCategory::RemovePlaying() {
  // The count is unsigned: one removal too many would wrap it to 4294967295, and HasRoom would
  // stay false.
  ASSERTMSG(m_playing, "m_category->GetNumPlaying()");
  --m_playing;
}

void SndCategory::UpdateLimit(float headroom) {
  // Solo and mute cut the limit at once, without the tolerance of one voice used below.
  if ((State().solo && !m_solo) || m_mute) {
    m_limit = 0;
    return;
  }
  // Both bounds lie in 0..65535 and the headroom in 0..1.
  if (!(headroom >= 0.0f)) headroom = 0.0f;
  if (headroom > 1.0f) headroom = 1.0f;
  const float n = float(m_minSounds) + float(m_maxSounds - m_minSounds) * headroom;
  const int32_t limit = int32_t(MathRoundFloat(n));
  // The tolerance keeps the limit from flickering when the headroom wavers. With 4..8 and a limit
  // of 8, a headroom of 0.65 gives 7 and changes nothing, while 0.6 gives 6 and is taken.
  const int32_t diff = limit - m_limit;
  if (diff > 1 || diff < -1) m_limit = limit;
}

uint32_t SndCategoryKey(const wchar* name) { return KeyOf(name); }
uint32_t SndCategoryKeyA(const char* name) { return KeyOf(reinterpret_cast<const unsigned char*>(name)); }

SndCategory* SndCategoryFind(uint32_t key) {
  CategoryState& state = State();
  // The key itself is compared, so an entry that the hash returns for another key is passed over.
  for (SndCategory* c = state.hash.FindFirst(key); c; c = state.hash.FindNext(c))
    if (c->m_key == key) return c;
  return nullptr;
}

SndCategory* SndCategoryGetOrCreate(uint32_t key) {
  if (SndCategory* category = SndCategoryFind(key)) return category;
  return Create(key);
}

// An unknown key adds no entry of its own. The result is never null, because the default category
// is made if it is missing.
SndCategory* SndCategoryLookup(uint32_t key) {
  if (SndCategory* category = SndCategoryFind(key)) return category;
  return SndCategoryGetOrCreate(SND_CATEGORY_DEFAULT);
}

void SndUpdateCategoryLimits() {
  CategoryState& state = State();
  for (SndCategory* c = state.hash.Head(); c; c = state.hash.Next(c))
    c->UpdateLimit(g_snd.voiceHeadroom);
}

// Pointers handed out before are invalid afterwards. Each Destroy unlinks the head, which is what
// ends the loop.
void SndCategoryDestroyAll() {
  CategoryState& state = State();
  while (SndCategory* category = state.hash.Head()) Destroy(category);
  state.profileMissing = true;
  state.solo = false;
}

bool SndCategorySoloActive() { return State().solo; }

void SndLoadCategories(const wchar* path) {
  CategoryState& state = State();
  // Cleared before the sections are read and left so on success: a key made on demand later then
  // gets limits of 0 instead of 4..12.
  state.profileMissing = false;
  if (!path || !path[0]) {
    state.profileMissing = true;
    return;
  }
  HProfile profile = ProfileCreate();
  if (!ProfileAddFile(profile, path)) {
    HandleClose(profile);
    CFileDisplayName display(path);
    LogMsg(2, u"Sound: Failed to load category init file %s", display.Get());
    state.profileMissing = true;
    return;
  }
  HProfSectionEnum sections = ProfileEnumSections(profile);
  while (const wchar* section = ProfileSectionEnumNext(sections)) LoadSection(profile, section);
  HandleClose(sections);
  HandleClose(profile);
}
