// Test support of the Options window (ui_dialog_test and ui_dialog_pixel_test):
// string files of languages 0..10 as the client registers them (1024 strings
// a file), the UI-language module's neighbours on the real text service and
// frame system, a recording camera in place of the game UI API and the music
// plug-in's status as the test sets it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DlgOptTestWorld {
  uint32_t uiState = 8;  // in a game
  int32_t installTerritory = 0;
  bool gameMaster = false;
  // The camera calls, "fov <degrees>" and "rotate <factor>".
  std::vector<std::string> camera;
  // The music plug-in's status the sound system reports (0..3).
  uint32_t musicPluginStatus = 0;
};
extern DlgOptTestWorld g_optWorld;

// Resets the world and the UI languages (primary text and audio language 0).
void DlgOptTestReset();

// Registers the string files of languages 0..10 with the current context's
// text service in place of any it had (the fixture's own). The files of
// missingLanguage are registered but never written, so its texts never
// arrive.
void DlgOptTestUseStrings(int32_t missingLanguage = -1);

// The text of a string id in a language: language 0 reads as the window's
// English texts ("T<id>" for ids without one); every language names itself
// by its native name (DlgOptTestNativeName); other texts of other languages
// read "L<language>:<id>".
std::u16string DlgOptTestText(uint32_t language, uint32_t id);

// The key names and the commands' two texts: with use, key k is named by
// string id DLG_OPT_TEST_KEY_NAME_FIRST + k ("Key <k>"), command c by
// DLG_OPT_TEST_KEY_INFO_FIRST + 2 (c - 128) ("Command <c>") and the next id
// ("What command <c> does"); without, the built-in tables again.
constexpr uint32_t DLG_OPT_TEST_KEY_NAME_FIRST = 200000;
constexpr uint32_t DLG_OPT_TEST_KEY_INFO_FIRST = 201000;
void DlgOptTestUseKeyNames(bool use);
std::u16string DlgOptTestNativeName(uint32_t language);
