// The weapon bar "WeaponBar".
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

uintptr_t GmWeaponBarProc(const FrameMsgHeader* hdr, void* param, void* reply);
