// The bundle button "Bundle" (game view child 11) and the server notice blurb the "Blurb" queue shows.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmBundleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmServerNoticeBlurbProc(const FrameMsgHeader* hdr, void* param, void* reply);
