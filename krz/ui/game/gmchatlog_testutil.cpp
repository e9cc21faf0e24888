/*
 * Supplies the chat log tests with what the client would otherwise load: string files, a template
 * code and small pieces of art. The texts are a fixed table that is written to a test directory on
 * first use, and each call then points the current text context at those files. The number of
 * files follows from the highest text id, so the table can grow without other changes. Art is
 * encoded as a DDS image and written straight into the default archive under the id that the
 * tested frame loads.
 */
#include "krz/ui/game/gmchatlog_testutil.h"

#include <vector>

#include "base/rtl/array.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/account/acctcli.h"
#include "krz/account/acctemplate.h"
#include "testing/testdir.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfmt.h"

namespace {

// Used both to work out the number of files and to tell the text system how ids map to files, so
// the files written must be split the same way.
constexpr uint32_t kStringsPerFile = 1024;

// The files are written once per process, by the static's initialiser; later calls only return the
// path.
const std::string& StringDir() {
  static const std::string dir = [] {
    const std::string root = TestMakeDir("gmchatlog_strings");
    WriteStringFiles(root, GmChatLogTestTexts());
    return root;
  }();
  return dir;
}

}  // namespace

const std::map<uint32_t, std::u16string>& GmChatLogTestTexts() {
  static const std::map<uint32_t, std::u16string> texts = {
      {1, u""},
      {8, kSlotTag[7]},
      {1632, u"am"},
      {1633, u"pm"},
      {1634, kSlotTag[7] + u":" + kSlotTag[8] + u" " + kSlotTag[9]},
      {1643, u"<a=1>" + kSlotTag[7] + u"</a>: <quote>" + kSlotTag[8]},
      {1644, u"Watching <a=1>" + kSlotTag[7] + u"</a>: <quote>" + kSlotTag[8]},
      {2067, kSlotTag[7] + u" " + kSlotTag[8]},
      {36304, u"<a=1>" + kSlotTag[7] + u"</a> says: <quote>" + kSlotTag[8]},
      {57736, u"[Notice] "},
      {75647, u"Gear: "},
      {75648, u"Build: "},
      {100275, kSlotTag[7] + u":" + kSlotTag[8]},
      {100270, u"<c=" + kSlotTag[7] + u">[" + kSlotTag[8] + u"]</c>"},
  };
  return texts;
}

void GmChatLogTestUseStrings() {
  const std::string& dir = StringDir();
  // The map is sorted, so its last key is the highest id: 100275 / 1024 is 97, which gives 98
  // files, 0 to 97. Files without texts of their own are still registered, because the position in
  // the list is the file's number.
  const uint32_t count = GmChatLogTestTexts().rbegin()->first / kStringsPerFile + 1;
  TextCacheDestroy(TextGetContext());
  TextSetDownloadFunc([](uint32_t) {}, kStringsPerFile);
  std::vector<std::u16string> paths;
  for (uint32_t i = 0; i < count; ++i)
    paths.push_back(TestWidePath(dir + "/" + std::to_string(i) + ".dat"));
  // Pointers are taken only after all the paths are in place, since a growing vector moves its
  // strings and would leave earlier pointers dangling.
  std::vector<const wchar*> pointers;
  for (const std::u16string& path : paths) pointers.push_back(path.c_str());
  TextSetLanguageFiles(0, count, pointers.data());
  // Strings of earlier tests leave the process-wide cache: a minute unused.
  TextUpdate(61000);
  TextUpdate(61000);
}

std::u16string GmChatLogTestSkillCode() { return u"OQAAAAAAAAAAAAAA"; }

void GmChatLogTestWriteArt(uint32_t fileId, uint32_t side, uint32_t argbTop, uint32_t argbBottom) {
  std::vector<uint32_t> pixels(size_t{side} * side, 0);
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      const bool edge = x < 2 || y < 2 || x >= side - 2 || y >= side - 2;
      pixels[size_t{y} * side + x] = edge ? 0xFFFFFFFFu : (y < side / 2 ? argbTop : argbBottom);
    }
  // The corner would be white as part of the edge; it gets the top colour so that a test can
  // recognise the art by its first texel.
  pixels[0] = argbTop;
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, {side, side}, 1, &bytes) == 1);
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT(file);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}
