// The UI's form file (ConstFormFileGetId): the designed layouts of the
// character creation wizard, one form per state and one for its camera help
// panel, written by the profile module's own writer. A control's line reads
// x, y, width, height, anchor letters (L, R, T, B: the parent's edges it
// keeps its distance to; none on an axis: centred on it), in a design of the
// form's DefSize, y downward from the top. The controls are the wizard's
// panes by name.
#include <string>

#include "base/os/exe/mem.h"
#include "base/rtl/handle.h"
#include "base/services/profile.h"
#include "krz/const/constprogram.h"
#include "testing/realm/content/contentparts.h"

namespace {

// The wizard's panes, placed on a 1024 x 768 screen: the title at the top,
// the card lists in the middle (the doll, the character on the stage, in the
// states after the sex), the step bar above the buttons, Cancel or Back at
// the bottom left, Next or Create at the bottom right.
constexpr const char16_t* kTitle = u"312, 16, 400, 32, T";
constexpr const char16_t* kStateBar = u"0, 632, 1024, 64, LRB";
constexpr const char16_t* kCards = u"112, 96, 800, 512, T";
constexpr const char16_t* kDoll = u"0, 64, 1024, 560, LRT";
constexpr const char16_t* kLeftButton = u"40, 704, 160, 36, LB";
constexpr const char16_t* kRightButton = u"824, 704, 160, 36, RB";

const ContentForm kForms[] = {
    {u"CharCreate-StateChapterSelection",
     1024,
     768,
     {{u"StateTitle", kTitle},
      {u"Chapter", kCards},
      {u"State", kStateBar},
      {u"StateCancel", kLeftButton},
      {u"StateNext", kRightButton}}},
    {u"CharCreate-StateProfession",
     1024,
     768,
     {{u"StateTitle", kTitle},
      {u"Profession", kCards},
      {u"State", kStateBar},
      {u"StatePrev", kLeftButton},
      {u"StateNext", kRightButton}}},
    {u"CharCreate-StateSex",
     1024,
     768,
     {{u"StateTitle", kTitle},
      {u"Sex", kCards},
      {u"State", kStateBar},
      {u"StatePrev", kLeftButton},
      {u"StateNext", kRightButton}}},
    {u"CharCreate-StateAppearance",
     1024,
     768,
     {{u"StateTitle", kTitle},
      {u"Doll", kDoll},
      {u"Appearance", u"704, 96, 300, 520, RT"},
      {u"State", kStateBar},
      {u"StatePrev", kLeftButton},
      {u"StateNext", kRightButton}}},
    {u"CharCreate-StateBody",
     1024,
     768,
     {{u"StateTitle", kTitle},
      {u"Doll", kDoll},
      {u"ItemColor", u"40, 96, 280, 520, LT"},
      {u"BodyScale", u"824, 96, 160, 520, RT"},
      {u"State", kStateBar},
      {u"StatePrev", kLeftButton},
      {u"StateNext", kRightButton}}},
    {u"CharCreate-StateName",
     1024,
     768,
     {{u"StateTitle", kTitle},
      {u"Doll", kDoll},
      {u"CameraHelp", u"744, 96, 240, 232, RT"},
      {u"Name", u"312, 536, 400, 80, B"},
      {u"State", kStateBar},
      {u"StatePrev", kLeftButton},
      {u"StateCreate", kRightButton}}},
    // The camera help panel: its text above its picture.
    {u"CharCreate-CameraHelp",
     240,
     232,
     {{u"TxtHelp", u"16, 16, 208, 48, LT"}, {u"ImgHelp", u"88, 64, 64, 128, T"}}},
};

}  // namespace

const std::vector<ContentForm>& ContentForms() {
  static const std::vector<ContentForm> forms(std::begin(kForms), std::end(kForms));
  return forms;
}

namespace {

// Sets a key's values from a line of comma-separated values, one slot each.
void SetLine(HProfile profile, const char16_t* section, const char16_t* key, const std::u16string& line) {
  unsigned index = 0;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(u',', start);
    if (end == std::u16string::npos) end = line.size();
    std::u16string value = line.substr(start, end - start);
    while (!value.empty() && value.front() == u' ') value.erase(value.begin());
    ProfileSetString(profile, section, key, value.c_str(), index++);
    start = end + 1;
  }
}

}  // namespace

void ContentAddForms(ContentFiles* files) {
  HProfile profile = ProfileCreate();
  for (const ContentForm& form : ContentForms()) {
    std::u16string defSize;
    for (char c : std::to_string(form.width) + ", " + std::to_string(form.height)) defSize += char16_t(c);
    SetLine(profile, form.name, u"DefSize", defSize);
    for (const ContentFormControl& control : form.controls) SetLine(profile, form.name, control.name, control.line);
  }
  uint8_t* bytes = nullptr;
  unsigned size = 0;
  ProfileSaveToBytes(profile, &bytes, &size);
  std::vector<uint8_t> out(bytes, bytes + size);
  MemFree(bytes);
  HandleClose(profile);
  ContentAdd(files, ConstFormFileGetId(), "forms", "the UI's form file", std::move(out));
}
