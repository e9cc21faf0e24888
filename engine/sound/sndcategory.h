// Sound categories: every sound belongs to one, named by a 32-bit key. A
// category adds a volume offset, a room-effect send level, a sound type for
// sounds that give none and a 3-D mode for script children, and limits how many
// of its sounds sound at once: between MinSounds and MaxSounds, scaled by the
// sound system's voice headroom. Categories come from the category profile
// (SndLoadCategories) or are made on demand. All on the interactive thread.
#pragma once

#include <cstdint>

#include "base/rtl/hash.h"
#include "base/rtl/types.h"

// The category of every sound without one, and of every key without a category.
constexpr uint32_t SND_CATEGORY_DEFAULT = 0xD2FA8D3F;
// The music system's category.
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300A2B5B;
// A name key packs at most this many characters.
constexpr unsigned SND_CATEGORY_NAME_CHARS = 7;
// Profile limits are clamped to this (the limit arithmetic stays exact).
constexpr int32_t SND_CATEGORY_MAX_SOUNDS = 65535;

class SndCategory {
 public:
  uint32_t GetKey() const { return m_key; }
  int32_t GetVolume() const { return m_volume; }
  int32_t GetEffects() const { return m_effects; }
  int32_t GetLimit() const { return m_limit; }
  uint32_t GetNumPlaying() const { return m_playing; }
  void AddPlaying() { ++m_playing; }
  void RemovePlaying();
  // 0..4.
  uint32_t GetSoundType() const { return uint32_t(m_soundType); }
  // 0 none, 1 3-D, 2 3-D and moving.
  uint32_t Get3dMode() const { return uint32_t(m_mode3d); }
  bool IsSolo() const { return m_solo != 0; }
  bool IsMuted() const { return m_mute != 0; }
  const char* GetName() const { return m_name; }
  // True while a counted start may go on (the playing count below the limit).
  bool HasRoom() const { return m_limit > 0 && m_playing < uint32_t(m_limit); }
  // Recomputes the current limit from the headroom 0..1.
  void UpdateLimit(float headroom);

  THashLink<SndCategory> m_hashLink;
  uint32_t m_key = 0;
  int32_t m_volume = 0;
  int32_t m_effects = 0;
  uint32_t m_playing = 0;
  int32_t m_maxSounds = 0;
  int32_t m_limit = 0;
  int32_t m_minSounds = 0;
  int32_t m_soundType = 0;
  int32_t m_mode3d = 0;
  int32_t m_solo = 0;
  int32_t m_mute = 0;
  char m_name[SND_CATEGORY_NAME_CHARS + 1] = {};
};

// The key of a name of at most seven characters (more are ignored): each
// character narrowed to 8 bits, 'a'..'z' a digit of radix 23 (values a..j 0..9,
// k 9, l..u 10..19, v 15, w 20, x 21, y 22, z 21), every other character adds
// nothing; the first character is the least significant; 0x30000000 added, in
// 32-bit unsigned arithmetic.
uint32_t SndCategoryKey(const wchar* name);
uint32_t SndCategoryKeyA(const char* name);

// The category of the key, else the default category (made on demand).
SndCategory* SndCategoryLookup(uint32_t key);
// The category of the key, made when missing.
SndCategory* SndCategoryGetOrCreate(uint32_t key);
// The category of the key, or null.
SndCategory* SndCategoryFind(uint32_t key);
// Recomputes every category's current limit from the voice headroom
// (the sound update's last step).
void SndUpdateCategoryLimits();
// Destroys every category; the next use starts as if no profile was given.
void SndCategoryDestroyAll();
// Whether any loaded category is solo.
bool SndCategorySoloActive();
