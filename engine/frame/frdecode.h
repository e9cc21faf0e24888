// The frame's decoded-text requests (FrameDecodeText, frame.h): each request
// {frame id, key} waits for its decode and delivers message 54.
#pragma once

struct IFrame;

// Cancels and forgets every pending request of the frame (destruction).
void FrDecodeCancel(IFrame* frame);
