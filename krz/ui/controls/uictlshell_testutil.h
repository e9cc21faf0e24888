// The fixture of the product controls that reach the UI shell (links, the
// hide-interface button, the district chooser): the controls fixture with the
// shell's recording neighbours reset, a recording of the UI's URL launches
// (notice UI_MSG_LAUNCH_URL) and the wiki address of the test profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "krz/ui/controls/uictl_testutil.h"

// The district number the mission client answers (the shell's recording
// neighbours answer the rest of the player's district from g_game).
extern int32_t g_districtNumber;

// The wiki address the fixture configures.
constexpr const char* UI_CTL_TEST_WIKI = "http://wiki.test.example";

class UiCtlShellFixture : public UiCtlFixture {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The addresses launched since the last call.
  std::vector<std::string> Launched();
};
