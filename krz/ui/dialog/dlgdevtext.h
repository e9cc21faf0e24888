// The developer text-style dialog "DevText", a game master's tool that the
// game view opens as its child 17: every text style of the interface shown
// in itself with a description of its font, effects, colour and line height,
// then every named markup colour shown in its colour.
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "engine/frame/frtext.h"

constexpr uint32_t DLG_DEV_TEXT_STYLES = 15;
constexpr uint32_t DLG_DEV_TEXT_TOKENS = 15;
constexpr uint32_t DLG_DEV_TEXT_DESCRIPTION_COLOR = 0xFFC7F0FE;

uintptr_t DlgDevTextProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The description of text style `index` with its record and line height,
// into buf (chars including the 0).
void DlgDevTextDescribe(int32_t index, const FrameTextStyle& style, float height, wchar* buf,
                        unsigned chars);
// The markup colour tokens in their order ("@CinName" .. "@Warning").
const wchar* DlgDevTextToken(uint32_t index);
