// Test helpers of the chat window: string files of the texts it shows (the
// tab and filter captions, the hints and tips), each the word "t" and its id,
// and the caption a button draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame.h"

// Registers the string files of language 0 in the current text context; the
// chat window's texts decode as "t<id>" (728 "t728", ...), 715 as a longer tip.
void GmChatTestUseStrings();
// Registers the window's three forms (once per process): "GmChat" the tab
// strip, the log and the state button, "GmChat-MessageOnly" with the filters, tabs and the
// message edit, "GmChat-NameAndMessage" with the name edit beside it; 400 x 260.
void GmChatTestRegisterForms();
// The decoded caption a button draws now (empty while none is drawn): a class
// pushed for one repaint records the button's text-draw message.
std::u16string GmChatTestButtonCaption(FrameId button);

// The art the chat window loads whether or not it is drawn (the state
// button's images, the tab pages' border, the edits' backgrounds and
// language indicator, the name list's popup and the tabs): file id and size,
// for the pixel tests that make the game view's HUD.
struct GmChatTestArt {
  uint32_t fileId;
  uint32_t width, height;
};
const std::vector<GmChatTestArt>& GmChatTestArtFiles();
