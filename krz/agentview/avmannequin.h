// Mannequins: player models standing in the world without being agents
// (statues, displays of players' gear), up to 64 numbered records built from
// player composites and drawn with the agent views at 2.5 times a character's
// size. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/math.h"

struct HandleRec;

constexpr uint32_t AV_MANNEQUINS = 64;
constexpr float AV_MANNEQUIN_SCALE = 2.5f;
constexpr uint32_t AV_MANNEQUIN_SEQUENCE = 0x8985FC38;

// Indices of 64 or more are ignored (logged once).
void AvMannequinSetPlacement(uint32_t index, const Vec3& position, const Vec2& facing);
// Builds the mannequin from the appearance word wearing count composite ids
// with their colours and materials.
void AvMannequinSet(uint32_t index, uint32_t appearance, unsigned count, const uint32_t* ids,
                    const uint32_t* colors, const uint32_t* materials);
// Closes the record's composite and model (the record stays).
void AvMannequinClear(uint32_t index);
// Appends the model of every mannequin within 5000 units of the eye.
void AvMannequinsRender(const Vec3& eye, TArray<HandleRec*>* models);
void AvMannequinsShutdown();

// For tests: the number of records, and a record's model (null: none).
unsigned AvMannequinCount();
// Whether the record is missing or holds neither composite nor model.
bool AvMannequinIsEmpty(uint32_t index);
HandleRec* AvMannequinGetModel(uint32_t index);
