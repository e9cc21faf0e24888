// The General page of the Options window: text and spoken language, chat
// filter, clock, mouse and targeting behaviour, window, tool-tip, chat,
// inventory and name-plate switches, and three sliders (floating text scale,
// camera field of view, camera rotation speed). Every change is applied and
// stored at once; the page has no OK or Cancel.
//
// The language lists name each language also in its own language: at
// creation the page decodes each language's name text in languages 10 down
// to 0, so the UI-language module must have registered the string files of
// languages 0..10. Both lists stay disabled until all eleven names arrived.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"

// Children by child code.
enum : int32_t {
  DLG_OPT_GENERAL_LANGUAGES_TEXT = 0,
  DLG_OPT_GENERAL_LANGUAGES_AUDIO_TEXT = 1,
  DLG_OPT_GENERAL_FILTER_TEXT = 2,
  DLG_OPT_GENERAL_CLOCK_TEXT = 3,
  DLG_OPT_GENERAL_CLOCK_LIST = 4,
  DLG_OPT_GENERAL_CHECK_COMPASS_LOCK = 5,
  DLG_OPT_GENERAL_CHECK_MOUSE_DISABLE_ACTION = 6,
  DLG_OPT_GENERAL_CHECK_MOUSE_DISABLE_WALK = 7,
  DLG_OPT_GENERAL_CHECK_MOUSE_INVERT_VERTICAL = 8,
  DLG_OPT_GENERAL_CHECK_SHOW_RATINGS = 9,  // only for accounts of territory 1
  DLG_OPT_GENERAL_FLOATER_SCALE_TEXT = 26,
  DLG_OPT_GENERAL_CAMERA_FOV_TEXT = 27,
  DLG_OPT_GENERAL_CAMERA_ROTATE_TEXT = 28,
  DLG_OPT_GENERAL_HEADER = 29,
  DLG_OPT_GENERAL_LANGUAGES_LIST = 30,
  DLG_OPT_GENERAL_LANGUAGES_AUDIO_LIST = 31,
  DLG_OPT_GENERAL_FILTER_LIST = 32,
  DLG_OPT_GENERAL_FLOATER_SCALE_SLIDER = 33,
  DLG_OPT_GENERAL_CAMERA_FOV_SLIDER = 34,
  DLG_OPT_GENERAL_CAMERA_ROTATE_SLIDER = 35,
};

// The spoken-language list's first item: the spoken language follows the
// text language (preference flag 19).
constexpr uint32_t DLG_OPT_GENERAL_AUDIO_SAME = 0xFFFF;
constexpr unsigned DLG_OPT_GENERAL_PREF_AUDIO_MATCH_TEXT = 19;  // "LanguageAudioMatchText"

// Broadcast after the chat filter level changed; the parameter value is the
// new level (0..2).
constexpr uint32_t DLG_OPT_GENERAL_MSG_CHAT_FILTER = 0x1000013D;

// The page: an item of the Options window's General tab.
uintptr_t DlgOptGeneralProc(const FrameMsgHeader* hdr, void* param, void* reply);

// The coded text of a language's list item: its name (language 7's wrapped
// in text 2573), and for a language other than the current text language
// whose native name is known (two characters or more) text 71289 with that
// name and the native name. nativeName may be null.
const wchar* DlgOptGeneralLanguageItemText(uint32_t language, int32_t currentText,
                                           const wchar* nativeName);
