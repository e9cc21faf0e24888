// What a model drives besides its bones: lights, particle clouds, cloths,
// lightnings and streaks made by the build, sounds fired by sequence events
// (and the ambient sounds of the build), and models that sequence events
// attach to action points. The per-pass operations feed the graphics and sound
// services from the model's animation: times, posed action points and emitter
// states, enabled states and the wind. Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/model/mdlbuild.h"
#include "engine/model/mdlobject.h"

class CModel;
struct MdlSequence;

// Model flags of the effects.
constexpr uint32_t MODEL_FLAG_PARTICLES_STOPPED = 0x100000;  // geosets hidden by ModelStopParticles
// Sounds play and follow the model (the build sets it for its ambient sounds).
constexpr uint32_t MODEL_FLAG_SOUNDS = MODEL_FLAG_AMBIENT_SOUNDS;
constexpr uint32_t MODEL_FLAG_CLOUDS_ALIVE = 0x10000000;

// Detail state bits of the cloth's reduced mode and the level of detail.
constexpr uint32_t MODEL_DETAIL_LEVEL_MASK = 0x7;
constexpr uint32_t MODEL_DETAIL_CLOTH_REDUCED = 0x8;

// Render flag: keep the level of detail (the cloth's reduced mode stays).
constexpr uint32_t MODEL_RENDER_KEEP_DETAIL = 0x2;

// Sound flags of sequence-event sounds (model creation flag 0x8 picks the
// second).
constexpr uint32_t MODEL_EVENT_SOUND_FLAGS = 0x801;
constexpr uint32_t MODEL_EVENT_SOUND_FLAGS_ALT = 0x2801;

// Particle clouds are updated once this much model time has gathered (5 ms).
constexpr int32_t MODEL_PARTICLE_STEP = 500;

// --- the interface

// The wind of every cloth and particle cloud (module state, initially 0).
void ModelSetClothWind(const float wind[3]);
void ModelGetClothWind(float wind[3]);

// Stops the emitters of the model's clouds and of every model linked below it
// (the particles live on) and returns the longest remaining particle life in
// seconds (0 when none is left). hide != 0 also hides the model's own geosets
// (model flag 0x100000) at every level.
float ModelStopParticles(HModel model, int hide);
float ModelStopParticlesObject(CModel* model, int hide);

// Sets a script parameter of the model's sounds: kept sorted by key (inserted
// or replaced) and handed to every live sound of the model when the value
// changed; the sounds the model starts later get every parameter.
void ModelSetSoundParam(HModel model, uint32_t key, int32_t value);

// --- one animation pass, in this order: the sounds first (while model flag
// 0x400000 is set, before the advance), then after the pose the clouds, the
// cloths, the lightnings, the streaks and the lights. dt is the pass's elapsed
// model time in units (10 microseconds). Nothing happens for a model that is
// not built, except the sounds.

// Moves the model's sounds with its placement; a sound that ended is closed
// and leaves its list. Flag 0x400000 stays while any sound remains.
void ModelMoveSounds(CModel* model);
// The clouds, at most once per 5 ms of gathered time. Whether any particle is
// alive or any emitter is active (also while the time gathers).
bool ModelUpdateClouds(CModel* model, int32_t dt);
// The cloths: the reduced mode follows the level of detail (2 or 4) unless
// renderFlags holds 0x2; then one step of each cloth with the wind.
void ModelUpdateCloths(CModel* model, int32_t dt, uint32_t renderFlags);
// The lightnings' sources and targets at their action points (or at the
// model's lightning positions), then one step each.
void ModelUpdateLightnings(CModel* model, int32_t dt);
// The streak emitters between their two action points, their colours, then
// each streak's bounds.
void ModelUpdateStreaks(CModel* model, int32_t dt);
// The light animations at the main sequence time.
void ModelUpdateLights(CModel* model);
// The five after the pose, in order; model flag 0x10000000 follows whether any
// cloud is alive.
void ModelUpdateEffects(CModel* model, int32_t dt, uint32_t renderFlags);

// The cloth's acceleration: wind / mass with gravity 980 * mass added to z.
void ModelClothAcceleration(const float wind[3], float mass, float out[3]);

constexpr uint8_t MODEL_MAX_ATTACHMENT_DEPTH = 4;
constexpr uint32_t MODEL_MAX_ATTACHED_MODELS = 256;
// The models made by attachment events that are alive now.
uint32_t MdlEffectsAttachedModels();
// Called by a model made by an attachment event as it goes.
void MdlEffectsAttachedModelGone();

// --- events of the sequence advance: MdlEffectsSoundEvents and
// MdlEffectsAttachmentEvents (declared in mdlseq.h) are defined here.
// - Sound events of the record (of the model's own skeleton) whose times
//   relative to its start lie in [from, to) each start a sound at their
//   offset, placed with the model; nothing with model creation flag 0x4.
// - Attachment events of the skeleton that holds the record's key frames whose
//   times lie in [from, to) and whose skip word is 0 each create the named
//   model and link it one-shot at the action point of its link id.
//   A file whose attachments name itself (or each other) would make models
//   without end, every level making several: a model made by an event makes
//   none when it lies MODEL_MAX_ATTACHMENT_DEPTH events below a model made
//   otherwise, and no event makes one while MODEL_MAX_ATTACHED_MODELS models
//   made by events are alive. Each refusal is logged, once in 10 s.
