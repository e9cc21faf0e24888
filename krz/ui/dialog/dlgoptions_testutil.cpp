#include "krz/ui/dialog/dlgoptions_testutil.h"

#include <cstdio>
#include <map>
#include <set>

#include "engine/frame/frscale.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/lang/langapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/testdir.h"

DlgOptTestWorld g_optWorld;

namespace {

constexpr uint32_t kStringsPerFile = 1024;
constexpr uint32_t kLanguages = 11;

std::u16string Slot(unsigned slot) { return kSlotTag[slot]; }

// Language 0's texts of the window, the page and the language names.
const std::map<uint32_t, std::u16string>& English() {
  static const std::map<uint32_t, std::u16string> texts = {
      {1345, u"Options"},
      {1346, u"Build " + Slot(1) + u" of " + Slot(7)},
      {38697, u"General"},
      {38698, u"Customize"},
      {38699, u"Keys"},
      {38700, u"Graphics"},
      {38701, u"Audio"},
      {38702, u"General options"},
      {1377, u"Text language"},
      {56290, u"Spoken language"},
      {56291, u"Same as text"},
      {1378, u"Chat filter"},
      {1379, u"None"},
      {1380, u"Mild"},
      {1381, u"Strict"},
      {78873, u"Clock"},
      {78874, u"Off"},
      {78875, u"12 hours"},
      {78876, u"24 hours"},
      {31686, u"Floating text size"},
      {100272, u"Camera field of view"},
      {100273, u"Camera turn speed"},
      {73953, u"Show age ratings"},
      {1393, u"Walk with the mouse"},
      {1394, u"Invert the mouse"},
      {1415, u"Double-tap to run"},
      {78871, u"Lock the compass"},
      {1392, u"Act with the mouse"},
      {73529, u"Target in combat"},
      {73530, u"Target out of combat"},
      {1405, u"Highlight the target"},
      {55111, u"Keep windows on Escape"},
      {55110, u"No hot key tips"},
      {76863, u"Concise skill texts"},
      {100269, u"Only friends whisper"},
      {100271, u"Chat time stamps"},
      {100286, u"Collapse bags"},
      {100287, u"Show rarity"},
      {1476, u"Names of others"},
      {1478, u"Names of targets"},
      {78225, u"Fade far target tags"},
      {55297, u"No effect tips"},
      {56289, u"Skill floaters"},
      {2573, Slot(7) + u" (restricted)"},
      {71289, Slot(7) + u" - " + Slot(8)},
      {1382, Slot(7) + u" is restricted"},
      {40930, Slot(7) + u" is not in the store"},
      {2563, u"English"},
      {2564, u"Korean"},
      {2565, u"French"},
      {2566, u"German"},
      {2567, u"Italian"},
      {2568, u"Spanish"},
      {2569, u"Chinese T"},
      {2570, u"Chinese S"},
      {57795, u"Japanese"},
      {44179, u"Polish"},
      {58781, u"Russian"},
      {2572, u"Language 17"},
  };
  return texts;
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The file indices that hold any text of the tests.
std::set<uint32_t> FileIndices() {
  std::set<uint32_t> indices;
  for (const auto& [id, text] : English()) indices.insert(id / kStringsPerFile);
  return indices;
}

std::string LanguageDir(const std::string& root, uint32_t language) {
  return root + "/" + std::to_string(language);
}

// Written once per process; every test registers them in its own context.
const std::string& StringRoot() {
  static const std::string root = [] {
    const std::string dir = TestMakeDir("dlgopt_strings");
    for (uint32_t language = 0; language < kLanguages; ++language) {
      const std::string langDir = LanguageDir(dir, language);
      TestMakeDir("dlgopt_strings/" + std::to_string(language));
      for (uint32_t index : FileIndices()) {
        std::string records;
        for (uint32_t i = 0; i < kStringsPerFile; ++i)
          records += RecordUtf16(DlgOptTestText(language, index * kStringsPerFile + i));
        TestWriteFile(langDir + "/" + std::to_string(index) + ".dat", records);
      }
    }
    TestMakeDir("dlgopt_strings/missing");
    return dir;
  }();
  return root;
}

// --- the UI-language module's neighbours

const UiLanguageCalls kCalls{
    [] { return g_optWorld.uiState; },
    [] { return g_optWorld.installTerritory; },
    [] { return g_optWorld.gameMaster; },
    [] { return g_shell.accountTerritory; },
    [] { return uint32_t(0); },
    [](unsigned pref, uint32_t value) { PrefSetValue(pref, value); },
    [](uint32_t language) { TextSetLanguage(language); },
    [](uint32_t) {},
    [](int) {},
    [](uint32_t) {},
    [](uint32_t) {},
    [](int32_t language, uint32_t flags) { FrameSetLanguage(language, flags); },
    [](TextDownloadFunc, uint32_t) {},
    [](uint32_t, uint32_t, const wchar* const*) {},
    [](unsigned, const uint32_t*, uint32_t) { return int32_t(0); },
};

}  // namespace

const UiLanguageCalls& UiLanguageGetCalls() { return kCalls; }

// The camera of the game UI API, recorded.
void GmApiSetCameraFov(float degrees) {
  char line[48];
  std::snprintf(line, sizeof(line), "fov %g", double(degrees));
  g_optWorld.camera.push_back(line);
}
void GmApiSetCameraRotationSpeed(float speed) {
  char line[48];
  std::snprintf(line, sizeof(line), "rotate %g", double(speed));
  g_optWorld.camera.push_back(line);
}

// The music plug-in's status, as the test sets it (the sound system asks it).
uint32_t MusicPluginGetStatus() { return g_optWorld.musicPluginStatus; }

void DlgOptTestReset() {
  g_optWorld = DlgOptTestWorld{};
  UiLanguageResetForTest();
  UiLanguageSet(0, UI_LANGUAGE_TEXT);
  UiLanguageSet(0, UI_LANGUAGE_AUDIO);
}

void DlgOptTestUseStrings(int32_t missingLanguage) {
  const std::string& root = StringRoot();
  const std::set<uint32_t> indices = FileIndices();
  const uint32_t count = *indices.rbegin() + 1;
  // In place of the fixture's own files (a language registers its files once).
  TextCacheDestroy(TextGetContext());
  TextSetDownloadFunc([](uint32_t) {}, kStringsPerFile);
  for (uint32_t language = 0; language < kLanguages; ++language) {
    const std::string dir =
        int32_t(language) == missingLanguage ? root + "/missing" : LanguageDir(root, language);
    std::vector<std::u16string> paths;
    for (uint32_t i = 0; i < count; ++i)
      paths.push_back(TestWidePath(dir + "/" + std::to_string(i) + ".dat"));
    std::vector<const wchar*> pointers;
    for (const std::u16string& path : paths) pointers.push_back(path.c_str());
    TextSetLanguageFiles(language, count, pointers.data());
  }
  // Strings of earlier tests leave the process-wide cache: a minute unused.
  TextUpdate(61000);
  TextUpdate(61000);
}

std::u16string DlgOptTestNativeName(uint32_t language) {
  static const char* const kNames[kLanguages] = {
      "English",  "Hangugeo", "Francais", "Deutsch", "Italiano", "Espanol",
      "Zhongwen", "Jianti",   "Nihongo",  "Polski",  "Russkiy",
  };
  return language < kLanguages ? Ascii(kNames[language]) : u"";
}

std::u16string DlgOptTestText(uint32_t language, uint32_t id) {
  if (language < kLanguages && id == LangGetNameId(language)) return DlgOptTestNativeName(language);
  if (language == 0) {
    const auto it = English().find(id);
    return it != English().end() ? it->second : u"T" + Ascii(std::to_string(id));
  }
  return u"L" + Ascii(std::to_string(language)) + u":" + Ascii(std::to_string(id));
}
