// The frame procedures of the windows the game view makes on notices outside
// its floating window table: the credits (child 2, and child 3 in a dialog),
// the book (child 10), the quest completion (child 8), the score summary
// (child 100) and the party redirect dialog (child 90). Each window's own
// issue replaces its least form (gmnoticewindows_least.cpp).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t CreditsProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t Book(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t GmQuestCompleteProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t ScoreSummaryProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t PtRedirectProc(const FrameMsgHeader* hdr, void* param, void* reply);
