// Recording forms of the shell frames' neighbours for ui_test: the mission
// client, the connection API's queries and the URL launches. Linked before the
// real libraries, whose definitions they replace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct ShellFakes {
  // One line per call, in order.
  std::vector<std::string> calls;
  uint8_t reconnectTarget[24] = {};
  int32_t accountTerritory = 0;
  bool gameMaster = false;
  bool observer = false;
  // The addresses broadcast with notice 0x1000017B.
  std::vector<std::string> urls;
  // CommCliPrintMessage: channel and coded text.
  std::vector<std::pair<uint32_t, std::u16string>> printed;
};
extern ShellFakes g_shell;

// Resets the record; the URL listener starts on the current frame system's
// root (call after the frames exist).
void ShellFakesReset();
void ShellFakesListenUrls();

// Preferences of the map and the agent view, by id.
struct ShellPrefs {
  int32_t map[8] = {};
  uint32_t av[8] = {};
};
extern ShellPrefs g_prefs;
