// Recording fakes of the game view's windows for ui_game_test: object files
// that replace the windows' least forms (linked first, they leave the least
// forms' archive members unused). Each fake is an empty frame that records its
// creation with the create parameter, the class messages (70 and up) and the
// notices it gets, and its destruction; a test may answer the messages it gets
// through a hook. Interactive thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/frame.h"

struct GmWindowFakeEvent {
  std::string proc;  // the frame procedure's name
  FrameId frame;
  int32_t code;      // the child code
  uint32_t msg;      // FRAME_MSG_CREATE (param: the create parameter), FRAME_MSG_DESTROY, 70.. or a notice
  uintptr_t param;   // the create parameter, or the message's parameter as sent
};

// Every event since the last clear, in order.
std::vector<GmWindowFakeEvent>& GmWindowFakeLog();
void GmWindowFakeClear();

// Called for every recorded message but destruction; returns true with
// *result set to answer the message, false to leave the answer to the empty
// frame (0). At creation it gets the create parameter as param and its answer
// is ignored. Reset by GmWindowFakeClear.
using GmWindowFakeHook = std::function<bool(const GmWindowFakeEvent& event, void* param,
                                            void* reply, uintptr_t* result)>;
void GmWindowFakeSetHook(GmWindowFakeHook hook);

// The events of one procedure (all of them when proc is null) with the message.
std::vector<GmWindowFakeEvent> GmWindowFakeEvents(const char* proc, uint32_t msg);
