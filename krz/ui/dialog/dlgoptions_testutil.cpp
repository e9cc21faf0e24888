#include "krz/ui/dialog/dlgoptions_testutil.h"

#include <cstdio>
#include <map>
#include <set>

#include "engine/frame/frscale.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/lang/langapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uilanguage.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/testdir.h"

DlgOptTestWorld g_optWorld;

namespace {

// File n holds ids n * 1024 to n * 1024 + 1023: id 1345 is record 321 of file 1. Writing,
// registration and FileIndices all have to use this one size.
constexpr uint32_t kStringsPerFile = 1024;
constexpr uint32_t kLanguages = 11;

// The raw tag is spliced into the texts below; slot indexes kSlotTag without a range check.
std::u16string Slot(unsigned slot) { return kSlotTag[slot]; }

// Language 0's texts of the window, the page and the language names.
const std::map<uint32_t, std::u16string>& English() {
  // An id may appear only once, as the map silently keeps a single entry per key. Ids inside the
  // key name and key info ranges would have no effect here, because DlgOptTestText tests those
  // ranges first. An id in a new file needs no further change: FileIndices picks it up.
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
      // The Graphics page and its Advanced panel.
      {1349, u"Graphics options"},
      {1350, u"Resolution"},
      {1351, u"Windowed"},
      {78864, u"Borderless window"},
      {100267, u"Full window"},
      {1352, Slot(7)},
      {1353, u"Refresh rate"},
      {1354, Slot(1) + u" Hz"},
      {1355, u"Default"},
      {1356, u"The display cannot use these settings."},
      {1373, u"Keep these display settings?"},
      {1374, u"Keep"},
      {30, u"Undo"},
      {23, u"OK"},
      {1364, u"Multisampling"},
      {1360, u"None"},
      {1361, u"2x"},
      {1362, u"4x"},
      {1363, u"8x"},
      {100268, u"16x"},
      {1395, u"Interface size"},
      {1397, u"Automatic"},
      {1396, u"Small"},
      {1398, u"Large"},
      {1399, u"Larger"},
      {1357, u"Quality"},
      {1358, u"Faster"},
      {1359, u"Nicer"},
      {1366, u"Advanced"},
      {1388, u"Terrain"},
      {1389, u"Low"},
      {1390, u"Medium"},
      {1391, u"High"},
      {1383, u"Reflections"},
      {1384, u"Off"},
      {1385, u"Low"},
      {1386, u"Medium"},
      {1387, u"High"},
      {1406, u"Textures"},
      {1407, u"Low"},
      {1408, u"Medium"},
      {1409, u"High"},
      {1400, u"Shadows"},
      {1401, u"Off"},
      {1402, u"Low"},
      {1403, u"Medium"},
      {1404, u"High"},
      {100274, u"Highest"},
      {44168, u"Shaders"},
      {44169, u"Low"},
      {44170, u"Medium"},
      {44171, u"High"},
      {78865, u"Frame rate limit"},
      {78866, u"30"},
      {78867, u"60"},
      {78868, u"90"},
      {1368, u"Gamma"},
      {73189, u"Force texture filtering"},
      {1365, u"Post-processing"},
      {1369, u"Vertical sync"},
      {94122, u"Player resolution"},
      {78869, u"No level of detail"},
      {1367, u"Detect"},
      {1370, u"Renderer: " + Slot(7)},
      {1372, u"Hardware"},
      // The Audio page.
      {1410, u"Audio options"},
      {78870, u"Master volume"},
      {1413, u"Music"},
      {1411, u"Background"},
      {1412, u"Effects"},
      {38705, u"Dialogue"},
      {38706, u"Interface"},
      {50543, u"Silent in the background"},
      {1414, u"Quality changes apply after a restart."},
      {50541, u"Higher quality costs processor time."},
      {50542, u"Sound quality"},
      {38707, u"Hardware 3-D sound"},
      {38708, u"Reverb"},
      {83476, u"Optimise for stereo"},
      {83470, u"Speakers: " + Slot(7)},
      {83471, u"Unknown"},
      {83472, u"Headphones"},
      {83473, u"Stereo"},
      {83474, u"Quad"},
      {83475, u"Surround"},
      {22, u"Restore defaults"},
      // The Keys and Customize pages and the developer dialogs.
      {1, u"Nothing"},
      {8, Slot(7)},
      {20, u"Bind"},
      {21, u"Remove"},
      {41, u"The quick brown fox"},
      {164, u"Now: " + Slot(7)},
      {165, u"free"},
      {167, u"Commands"},
      {168, u"Press a key"},
      {169, u"Bound keys"},
      {38703, u"Key bindings"},
      {38704, u"Interface windows"},
      {758, u"Drag a window to move it, its edges to size it."},
      {760, u"Untick a window to hide it."},
      {41930, u"Restore defaults"},
      {41982, u"Undo changes"},
      {481, u"The music plug-in did not load."},
      {482, u"The music plug-in is loaded."},
      {483, u"The music plug-in is playing."},
  };
  return texts;
}

// Widens byte by byte without decoding, so it is right for 7-bit characters only.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The key names and the commands' texts of DlgOptTestUseKeyNames.
constexpr uint32_t kKeyNameFirst = DLG_OPT_TEST_KEY_NAME_FIRST;
constexpr uint32_t kKeyInfoFirst = DLG_OPT_TEST_KEY_INFO_FIRST;
// Names take ids 200000 to 200116 and command texts 201000 to 201339, two per command. More than
// 1000 keys would run into the command texts.
constexpr uint32_t kKeys = 117, kCommands = 170;

bool IsKeyName(uint32_t id) { return id >= kKeyNameFirst && id < kKeyNameFirst + kKeys; }
bool IsKeyInfo(uint32_t id) { return id >= kKeyInfoFirst && id < kKeyInfoFirst + 2 * kCommands; }

// The file indices that hold any text of the tests.
std::set<uint32_t> FileIndices() {
  // Dividing an id by the file size gives its file. The key names all fall in file 195 and the
  // command texts in file 196, but walking every id keeps this right if a range grows across a
  // file boundary.
  std::set<uint32_t> indices;
  for (const auto& [id, text] : English()) indices.insert(id / kStringsPerFile);
  for (uint32_t id = kKeyNameFirst; id < kKeyNameFirst + kKeys; ++id)
    indices.insert(id / kStringsPerFile);
  for (uint32_t id = kKeyInfoFirst; id < kKeyInfoFirst + 2 * kCommands; ++id)
    indices.insert(id / kStringsPerFile);
  return indices;
}

// Little-endian records of the two key tables.
struct KeyTables {
  // One 4-byte string id per key, and two per command: the name's, then the description's.
  uint8_t names[kKeys * 4];
  uint8_t info[kCommands * 8];
  KeyTables() {
    // Storing byte by byte gives the same layout on any host: 200000 (0x30D40) becomes 40 0D 03
    // 00.
    const auto put = [](uint8_t* at, uint32_t v) {
      for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
    };
    for (uint32_t k = 0; k < kKeys; ++k) put(names + 4 * k, kKeyNameFirst + k);
    // Here c counts from 0 while commands count from 128. Command 140 is c = 12: its record starts
    // at byte 96 and holds ids 201024 and 201025.
    for (uint32_t c = 0; c < kCommands; ++c) {
      put(info + 8 * c, kKeyInfoFirst + 2 * c);
      put(info + 8 * c + 4, kKeyInfoFirst + 2 * c + 1);
    }
  }
};

std::string LanguageDir(const std::string& root, uint32_t language) {
  return root + "/" + std::to_string(language);
}

// Written once per process; every test registers them in its own context.
const std::string& StringRoot() {
  // The initialiser of a local static runs once, so later calls only return the path.
  static const std::string root = [] {
    const std::string dir = TestMakeDir("dlgopt_strings");
    for (uint32_t language = 0; language < kLanguages; ++language) {
      const std::string langDir = LanguageDir(dir, language);
      TestMakeDir("dlgopt_strings/" + std::to_string(language));
      for (uint32_t index : FileIndices()) {
        // All 1024 records are written, including ids without a text of their own, since a
        // record's position stands for its id; leaving one out would shift those after it.
        std::string records;
        for (uint32_t i = 0; i < kStringsPerFile; ++i)
          records += RecordUtf16(DlgOptTestText(language, index * kStringsPerFile + i));
        TestWriteFile(langDir + "/" + std::to_string(index) + ".dat", records);
      }
    }
    // Created but left empty: paths into it are valid names of files that do not exist.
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

// The entries read g_optWorld and g_shell when called, so a test may change a value after setup.
// Preferences, text language and frame language go to the real services; the remaining entries do
// nothing or return 0.
const UiLanguageCalls& UiLanguageGetCalls() { return kCalls; }

// The camera of the game UI API, recorded.
void GmApiSetCameraFov(float degrees) {
  char line[48];
  // %g drops trailing zeros and keeps six significant digits, so 75.0f is recorded as "fov 75".
  std::snprintf(line, sizeof(line), "fov %g", double(degrees));
  g_optWorld.camera.push_back(line);
}
void GmApiSetCameraRotationSpeed(float speed) {
  char line[48];
  std::snprintf(line, sizeof(line), "rotate %g", double(speed));
  // Shares one list with the field of view calls, which preserves the order between the two kinds.
  g_optWorld.camera.push_back(line);
}

// The music plug-in's status, as the test sets it (the sound system asks it).
uint32_t MusicPluginGetStatus() { return g_optWorld.musicPluginStatus; }

void DlgOptTestUseKeyNames(bool use) {
  // Static, so the pointers handed over stay valid after this returns. The override outlasts the
  // call too: a test that turns it on has to turn it off again.
  static const KeyTables tables;
  ConstDataOverrideForTest(CONST_TABLE_KEY_NAME, use ? tables.names : nullptr);
  ConstDataOverrideForTest(CONST_TABLE_KEY_INFO, use ? tables.info : nullptr);
}

void DlgOptTestReset() {
  // Comes first because the language calls below can read the world through kCalls. This also
  // empties the camera record. g_shell and the key table override are not touched.
  g_optWorld = DlgOptTestWorld{};
  UiLanguageResetForTest();
  UiLanguageSet(0, UI_LANGUAGE_TEXT);
  UiLanguageSet(0, UI_LANGUAGE_AUDIO);
}

void DlgOptTestUseStrings(int32_t missingLanguage) {
  const std::string& root = StringRoot();
  const std::set<uint32_t> indices = FileIndices();
  // The set is sorted, so its last element is the highest index: 196, giving 197 files. Gaps are
  // registered as well, so file 4, which has no test text, gets a path although it was never
  // written.
  const uint32_t count = *indices.rbegin() + 1;
  // In place of the fixture's own files (a language registers its files once).
  TextCacheDestroy(TextGetContext());
  // The callback ignores requests, so an absent file is not supplied by this route.
  TextSetDownloadFunc([](uint32_t) {}, kStringsPerFile);
  for (uint32_t language = 0; language < kLanguages; ++language) {
    // The default of -1 equals no language, so all eleven get their written files.
    const std::string dir =
        int32_t(language) == missingLanguage ? root + "/missing" : LanguageDir(root, language);
    std::vector<std::u16string> paths;
    for (uint32_t i = 0; i < count; ++i)
      paths.push_back(TestWidePath(dir + "/" + std::to_string(i) + ".dat"));
    // Pointers are taken only once paths is complete, as growing the vector can move its strings
    // and leave earlier pointers dangling.
    std::vector<const wchar*> pointers;
    for (const std::u16string& path : paths) pointers.push_back(path.c_str());
    TextSetLanguageFiles(language, count, pointers.data());
  }
  // Strings of earlier tests leave the process-wide cache: a minute unused.
  TextUpdate(61000);
  TextUpdate(61000);
}

std::u16string DlgOptTestNativeName(uint32_t language) {
  // Each language needs an entry: a missing one would be a null pointer, which Ascii cannot take.
  // A language past the end yields an empty string.
  static const char* const kNames[kLanguages] = {
      "English",  "Hangugeo", "Francais", "Deutsch", "Italiano", "Espanol",
      "Zhongwen", "Jianti",   "Nihongo",  "Polski",  "Russkiy",
  };
  return language < kLanguages ? Ascii(kNames[language]) : u"";
}

std::u16string DlgOptTestText(uint32_t language, uint32_t id) {
  // Checked first, so a language's own name wins over any entry in English() and over the "L"
  // form.
  if (language < kLanguages && id == LangGetNameId(language)) return DlgOptTestNativeName(language);
  if (language == 0) {
    if (IsKeyName(id)) return u"Key " + Ascii(std::to_string(id - kKeyNameFirst));
    if (IsKeyInfo(id)) {
      // Reverses the numbering in KeyTables: id 201025 gives 25 / 2 = 12, hence command 140, and
      // the odd offset selects "What command 140 does".
      const std::u16string command = Ascii(std::to_string(128 + (id - kKeyInfoFirst) / 2));
      return (id - kKeyInfoFirst) % 2 ? u"What command " + command + u" does" : u"Command " + command;
    }
    const auto it = English().find(id);
    return it != English().end() ? it->second : u"T" + Ascii(std::to_string(id));
  }
  // Carries both numbers, so a text in the wrong language is recognisable: id 1345 in language 3
  // reads "L3:1345".
  return u"L" + Ascii(std::to_string(language)) + u":" + Ascii(std::to_string(id));
}
