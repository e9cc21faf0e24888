// Sequence fallbacks and sequence helpers of the agent views: for the
// sequences a character may ask for, up to two other ids to try when the model
// lacks one; at program start the variant ids ("...b", "...h", ...) of most of
// them are handed to the model module, which then plays the generic fallback
// itself. Interactive thread only (the tables are built by a static initialiser
// and read-only afterwards).
#pragma once

#include <cstdint>

#include "base/rtl/handle.h"

constexpr uint32_t SEQ_FALLBACKS = 2;
constexpr uint32_t SEQ_NONE = 0xFFFFFFFFu;
// Rows of the fallback table, and pairs handed to the model module.
constexpr unsigned AV_SEQ_ROWS = 57;
constexpr unsigned AV_SEQ_VARIANT_LETTERS = 8;

// Attempt 0 is the id itself; 1 and 2 its first and second fallback, SEQ_NONE
// when the id has no row or the fallback is none.
uint32_t AvSeqGetFallback(uint32_t sequenceId, uint32_t attempt);
// 1 for index SEQ_NONE, else the sequence's length (seconds).
float AvSeqGetDuration(HandleRec* model, uint32_t seqIndex);
// The index of one of the model's sequences with the id: variant v >= 1 picks
// (v - 1) mod count, 0 a random one; SEQ_NONE when the model has none.
uint32_t AvSeqFindVariant(HandleRec* model, uint32_t sequenceId, uint32_t variant);
// The time of the sequence's first event with the key, from the sequence's
// own start (as the file holds it, wherever the sequence lies on the
// skeleton's time line); +infinity for index SEQ_NONE, when there is none, or
// when it lies beyond the sequence's length (bad file data: logged once per
// model file).
float AvSeqGetEventTime(HandleRec* model, uint32_t seqIndex, uint32_t key);

// The variant pairs {variant id, fallback} handed to the model module at start.
const uint32_t (*AvSeqGetVariantPairs(unsigned* count))[2];
