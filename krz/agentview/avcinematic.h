// The agent view's operations a cinematic script drives on a character's view
// (each does nothing for an agent without a character view).
#pragma once

#include <cstdint>

#include "engine/sound/sound.h"

// Plays the animation of the sequence id as the caller's animation (loop or
// once) from the variant given (0 lets the view choose).
void AvCharAnimate(uint32_t agent, uint32_t sequence, bool loop, uint32_t variant);
// Leaves the caller's animation for the idle one.
void AvCharStopAnimation(uint32_t agent);
// clear: the character puts away the items of both hands; otherwise takes up
// the character client's items again.
void AvCharCinematicAction(uint32_t agent, bool clear);
// The sound becomes the lip-sync sound of the character's view.
void AvCharAttachSound(uint32_t agent, HSound sound);
// The lip-sync sound is stopped and dropped.
void AvCharDetachSounds(uint32_t agent);
// Model sequences of the view's model.
void AvModelPlaySequence(uint32_t agent, uint32_t sequence, bool once);
void AvModelStopSequence(uint32_t agent, uint32_t sequence);
void AvModelSetSequenceParam(uint32_t agent, uint32_t sequence, float value);
// Fades the view's opacity to 0..1 over ms (the character view's, avchar.cpp).
void AvSetAgentAlpha(uint32_t agent, float opacity, uint32_t ms);
