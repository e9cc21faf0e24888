#include "krz/ui/controls/uictlshell_fuzzutil.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "base/services/profile.h"
#include "base/services/url.h"
#include "engine/event/event.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapi.h"

int32_t g_districtNumber = 0;
// No event context here: the handlers the controls and the counts cache
// register are never called.
void EventHandlerRegister(unsigned, EventHandler, int32_t) {}
void EventHandlerUnregister(unsigned, EventHandler) {}
int32_t MissionCliGetDistrictNumber() { return g_districtNumber; }

namespace {

unsigned s_launches = 0;
std::string s_folder;
std::string s_last;

uintptr_t LaunchListener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_MSG_LAUNCH_URL);
  if (hdr->msgId == UI_MSG_LAUNCH_URL) {
    ++s_launches;
    s_last = static_cast<const char*>(param);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

namespace shellfuzz {

void Start() {
  frfuzz::StartOnce();
  static const bool done = [] {
    const char* base = getenv("XDG_DATA_HOME");
    std::string name = std::string(base && *base ? base : "/tmp") + "/uictl_shell_fuzz_XXXXXX";
    if (!mkdtemp(name.data())) abort();
    s_folder = name;
    const std::string path = name + "/content.dat";
    unsigned error = 0;
    HArchive archive = FileArchiveOpen(std::u16string(path.begin(), path.end()).c_str(),
                                       FILE_OPEN_WRITE, &error);
    if (!archive) abort();
    FileArchiveSetDefault(archive);
    HProfile profile = ProfileCreate();
    const wchar text[] = u"\xFEFF[Web]\nWikiSite=http://wiki.fuzz.example\n";
    ProfileParseText(profile, text, sizeof(text) / sizeof(wchar) - 1);
    UrlApplySettings(profile);
    HandleClose(profile);
    return true;
  }();
  (void)done;
  static const bool prefs = [] {
    PrefInitialize();
    atexit(PrefShutdown);
    return true;
  }();
  (void)prefs;
  static const bool context = [] {
    // The texts the controls encode live in the thread's property context,
    // whose clock starts at a fixed time.
    static PropContext* s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(s_context);
    // Given up before the process's own shutdown, which wants no context left.
    atexit([] {
      PropContextSet(nullptr);
      PropContextDestroy(s_context);
    });
    TimeSetRealTime(0x01D0000000000000ull, 0);
    // One string file holding one empty string: every coded text decodes (to
    // it) within its input, so no decode outlives the frames that asked.
    const std::string file = s_folder + "/0.dat";
    FILE* out = fopen(file.c_str(), "wb");
    const uint8_t record[6] = {6, 0, 0, 0, 0, 0};  // its byte count, no text
    if (!out || fwrite(record, 1, sizeof record, out) != sizeof record) abort();
    fclose(out);
    static const std::u16string strings(file.begin(), file.end());
    TextSetDownloadFunc([](uint32_t) {}, 1);
    const wchar* path = strings.c_str();
    TextSetLanguageFiles(0, 1, &path);
    return true;
  }();
  (void)context;
}

FrameId BeginInput() {
  s_launches = 0;
  s_last.clear();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  FrameCreate(rootId, FRAME_STYLE_HIDDEN, 77, LaunchListener, 0, u"Launches");
  FrRectLayoutPass();
  return rootId;
}

void EndInput(FrameId root) {
  FrameDestroy(root);
  FrameReleaseIds();
  // The texts the input encoded are handed back, as a rendered frame does,
  // and the decodes it asked for are dropped with the strings cached for it
  // (two minutes pass): an input leaves no buffer behind, so its allocations
  // balance and libFuzzer need not run its costly leak check after it.
  TextRecycleBuffers();
  TextUpdate(61000);
  TextUpdate(61000);
}

unsigned LaunchCount() { return s_launches; }
const char* LastLaunch() { return s_last.c_str(); }

}  // namespace shellfuzz
