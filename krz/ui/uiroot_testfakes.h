// Recording forms of the root frame's own neighbours for ui_test and
// ui_pixel_test: the chat log and chat edit, the comm, character and mission
// clients' calls of the root, the frame pump's services, the web-page opener,
// window minimising, the statistics mode, and stand-ins of the "Game" frame
// (answers the UI state of g_root.state) and of the options window. Linked
// before the real libraries, whose definitions they replace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RootFakes {
  std::vector<std::string> calls;  // one line per call, in order
  // ChatLogAdd: channel and coded text.
  std::vector<std::pair<uint32_t, std::u16string>> chat;
  std::vector<std::string> opened;  // UrlOpenA
  uint32_t state = 10;              // what the stand-in "Game" answers
  uint32_t statsMode = 0;
  uint32_t pings = 0;               // GcApiGetPing calls
};
extern RootFakes g_root;
void RootFakesReset();
