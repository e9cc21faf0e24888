// Character sounds and combat music: footsteps, armour rustle, impacts,
// clashes, pain and swings from the model's sound lists, projectile flights,
// voices with lip sync (avsound), and the combat music with the dancer
// registry (avmusic). Every sound plays through the sound system as a 3-D
// sound at a world position. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/sound/sound.h"

struct HandleRec;

namespace IAgentView {
class CCharView;
}

// Play flags: most sounds 0x41, scripted sounds 0x01; sounds of the focus
// character (and player voices) add 0x2000.
enum : uint32_t {
  AV_SOUND_FLAGS = 0x41,
  AV_SOUND_SCRIPTED = 0x01,
  AV_SOUND_FOCUS = 0x2000,
  AV_SOUND_NO_HANDLE = 0x40,
  AV_SOUND_LIP_SYNC = 0x10000,
};

// The character sound keys: 0 a projectile's landing, 1, 2..4 light, medium
// and heavy pain, 5 the weapon swing.
enum : unsigned {
  AV_CHAR_SOUND_LANDING = 0,
  AV_CHAR_SOUND_PAIN_LIGHT = 2,
  AV_CHAR_SOUND_PAIN_MEDIUM = 3,
  AV_CHAR_SOUND_PAIN_HEAVY = 4,
  AV_CHAR_SOUND_SWING = 5,
  AV_CHAR_SOUNDS = 6,
};
// The mouth sequence the lip sync blends by the voice's level.
constexpr uint32_t AV_LIP_SYNC_SEQUENCE = 0x339EC012;

// --- tables
// The footstep key index (tile 1..12, profession 0..10 with 0 as 2, foot 0 or
// 1), or -1 outside the 240 keys.
int AvSoundFootstepIndex(uint32_t tile, uint32_t profession, uint32_t foot);
uint32_t AvSoundFootstepKey(unsigned index);
// The rustle file of the first material group present (0x20, 0x2, 0x200,
// 0x40), 0 for none.
uint32_t AvSoundRustleFile(uint32_t materialFlags);
// Geometry or item class flags as material bits (0x8 when no flag maps).
uint32_t AvSoundMaterialBits(uint32_t geometryFlags);
// The impact file of (weapon sound class, material bit), else the class's
// fallback; 0 for none (classes of 15 and more have none).
uint32_t AvSoundImpactFile(uint32_t soundClass, uint32_t bit);
// The crowd file of a weapon sound class, 0 for none.
uint32_t AvSoundCrowdFile(uint32_t soundClass);

// --- sounds at a position
void AvSoundFootstep(HandleRec* model, uint32_t foot, uint32_t profession, uint32_t tile,
                     const Vec3& position, bool focus);
void AvSoundRustle(uint32_t materialFlags, const Vec3& position, bool focus);
// weaponSound: the weapon sound class (or a projectile's); distance: the
// sound's range parameter (0 none); deadly: the target's health is now 0.
void AvSoundImpact(HandleRec* attackerModel, uint32_t weaponSound, uint32_t materialFlags,
                   const Vec3& position, float distance, bool critical, bool deadly, bool focus);
void AvSoundClash(uint32_t weaponSoundClass, uint32_t materialFlags, uint32_t result,
                  const Vec3& position, bool focus);
// The sound of the character sound key index (0..5) from the model's list; the
// handle (the caller closes it), or null without a model or such a sound.
HSound AvPlayModelSound(HandleRec* model, unsigned index, const Vec3& position, bool focus);
// The character sound: the model's sound of the index, played and let go.
void AvSoundCharacter(HandleRec* model, unsigned index, const Vec3& position, bool focus);
void AvSoundFlight(float flightTime, const Vec3& start, const Vec3& end, bool focus);
// The interface sound effect (0 only).
constexpr unsigned SOUND_EFFECTS = 1;
void AvSoundEffect(unsigned effect, const Vec3& position, bool focus);
void AvSoundPlayFile(uint32_t file, const Vec3& position, bool focus);

// --- the character view's sounds
// The footfall trigger's step (foot 0 or 1).
void AvCharFootfall(IAgentView::CCharView* view, uint32_t foot);
// The material flags of an equipment slot of the character.
uint32_t AvCharMaterialFlags(IAgentView::CCharView* view, unsigned slot);
// A voice at the character (AvCharPlaySound); flag 0x10000 makes it the
// lip-sync sound too.
void AvCharVoice(IAgentView::CCharView* view, const wchar* path, uint32_t flags);
// The lip sync on the sound (duplicated; a running one stops first) and off.
void AvCharLipSyncStart(IAgentView::CCharView* view, HSound sound);
void AvCharLipSyncStop(IAgentView::CCharView* view);
// The per-frame step: the voice follows the character, a finished one is
// released; the lip sync weight follows the lip-sync sound's level.
void AvCharSoundsUpdate(IAgentView::CCharView* view);
// The view's destruction: its voice and lip-sync sounds are closed.
void AvCharSoundsRelease(IAgentView::CCharView* view);
// An extra sound following the character (the view keeps its own handle).
void AvCharSoundAttachExtra(IAgentView::CCharView* view, HandleRec* sound);
// Whether a sound between the two characters (either may be null) belongs to
// the focus character.
bool AvCharSoundFocus(const IAgentView::CCharView* a, const IAgentView::CCharView* b);
// The weapon swing: on the main-hand weapon's model, else the character's,
// once the view has been drawn.
void AvCharSwing(IAgentView::CCharView* view);
// The armour flags of a random armour slot (2, 2, 2, 3, 3, 4, 5, 6).
uint32_t AvCharArmourFlags(IAgentView::CCharView* view);
// The pain sound of a health change (amount below 0) with probability
// -2 x amount.
void AvCharPain(IAgentView::CCharView* view, float amount);
// The impact sound of the attacker's hit on the victim (hit flags: 0x1
// critical, 0x80000 soundValue is a projectile's sound class).
void AvCharImpact(IAgentView::CCharView* attacker, IAgentView::CCharView* victim, uint32_t flags,
                  uint32_t soundValue);

// Impacts counted in the rate window (tests read it).
uint32_t AvSoundWindowTotal();
// Test hooks for sounds a recording fake stands in for: the level of a
// playing sound and the stop (null: SndGetLevel and SndStop).
struct AvSoundTestCalls {
  float (*level)(HSound sound);
  void (*stop)(HSound sound, uint32_t fadeMs);
};
void AvSoundSetTestCalls(const AvSoundTestCalls* calls);

// --- music (avmusic)
// The calm clock back to 0 (an ally fought a non-ally).
void AvMusicResetCalm();
// The music state of a music id 0..22 (larger ids are ignored).
void AvMusicSetById(uint32_t id);
// A player's dance starts (sequence id) or stops.
void AvMusicDancerAdd(uint32_t agent, const Vec3& position, uint32_t sequence);
void AvMusicDancerRemove(uint32_t agent);
// The music hook's step (registered with the sound system under
// AV_MUSIC_HOOK_KEY).
constexpr uint32_t AV_MUSIC_HOOK_KEY = 0x4F262824;
void AvMusicHook(void* argument);

// What tests read of the music.
struct AvMusicState {
  float dangerClock;
  float danger;
  uint32_t combat;
  float calm;
  uint32_t boss;
};
AvMusicState AvMusicGetState();
// The dancers of a group, oldest first (at most four).
unsigned AvMusicGetDancers(unsigned group, uint32_t agents[4]);
// Test hook: the calm clock.
void AvMusicSetCalm(float calm);
