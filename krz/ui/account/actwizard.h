// The account wizards the "Game" frame opens: account creation (child 1,
// create parameter: the pregame's data word) and account editing (child 2),
// and the offer of concise skill texts after a login (child 7). Each tells its
// parent 6 when it closes (the editor also 7: open the account web page).
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t ActCreateProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t ActEditProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t ActDlgConciseSkillTextOfferProc(const FrameMsgHeader* hdr, void* param, void* reply);
