/*
 * Keeps a record of the addresses the UI is asked to launch. SetUp empties the record and then
 * creates a hidden frame whose procedure appends each address sent with the launch notice;
 * Launched hands the record to the test. TearDown resets the URL settings before the base
 * fixture's own teardown.
 */
#include "krz/ui/controls/uictlshell_testutil.h"

#include "base/services/url.h"
#include "engine/frame/frame.h"
#include "krz/ui/uiapi.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/uigame_testfakes.h"

int32_t g_districtNumber = 0;
int32_t MissionCliGetDistrictNumber() { return g_districtNumber; }

namespace {

std::vector<std::string> s_launched;

uintptr_t LaunchListener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_MSG_LAUNCH_URL);
  if (hdr->msgId == UI_MSG_LAUNCH_URL) {
    s_launched.emplace_back(static_cast<const char*>(param));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

void UiCtlShellFixture::SetUp() {
  UiCtlFixture::SetUp();
  GameFakesReset();
  g_districtNumber = 0;
  s_launched.clear();
  // The "Krz.ini" test profile's web section.
  UiCtlApplyWebSettings(u"WikiSite=http://wiki.test.example\n");
  FrameCreate(0, FRAME_STYLE_HIDDEN, 78, LaunchListener, 0, u"Launches");
}

void UiCtlShellFixture::TearDown() {
  UrlResetSettings();
  UiCtlFixture::TearDown();
}

std::vector<std::string> UiCtlShellFixture::Launched() {
  std::vector<std::string> out;
  // The swap leaves s_launched empty, so a second call with no launch in between returns nothing.
  out.swap(s_launched);
  return out;
}
