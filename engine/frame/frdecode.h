// The frame's pending decoded-text requests. Least form: the text service's
// frame binding replaces this file.
#pragma once

struct IFrame;

// Cancels the frame's pending requests (destruction).
inline void FrDecodeCancel(IFrame*) {}
