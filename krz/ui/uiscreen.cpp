// Screenshots.
#include "krz/ui/uiscreen.h"

#include <algorithm>
#include <vector>

#include "base/os/install/install.h"
#include "base/os/ospath.h"
#include "base/rtl/assert.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcursor.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grimage.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapupdate.h"
#include "engine/model/model.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/comm/commcli.h"
#include "krz/param/param.h"

namespace {

// Takes a screenshot in two steps around a rendered frame. UiScreenshotBegin saves the quality
// settings in the statics below, raises them and sets s_waitComplete; after a frame has been
// rendered with them, UiScreenshotCapture picks a name, writes the file and puts the saved
// settings back. The statics hold the state of one shot, so Begin does nothing while a shot waits,
// and Capture asserts that one does. UiScreenshotMakeName and UiScreenshotWrite use none of that
// state and can be called alone.
constexpr int32_t kBest = 3;
constexpr unsigned kNumbers = 1000;  // names krz001..krz999

bool s_waitComplete = false;
// Set only when Begin hid the interface, so that Capture does not show it after a shot that kept
// it.
bool s_interfaceHidden = false;
int32_t s_reflections = 0;
int32_t s_terrain = 0;
uint32_t s_shadows = 0;
uint32_t s_textureReduce[2] = {};  // full screen, windowed

// In the same order as s_textureReduce, since one index runs through both.
constexpr uint32_t kModes[2] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

bool IsDigit(wchar c) { return c >= u'0' && c <= u'9'; }

// The number of a "krzNNN.ext" name, or -1 for a name that is not a shot's.
int NameNumber(const wchar* path) {
  const wchar* name = path;
  for (const wchar* p = path; *p; ++p)
    if (*p == u'/' || *p == u'\\') name = p + 1;
  const wchar* dot = nullptr;
  for (const wchar* p = name; *p; ++p)
    if (*p == u'.') dot = p;
  // The length test keeps the step back of three characters inside the name.
  if (!dot || dot - name < 3) return -1;
  const wchar* digits = dot - 3;
  if (!IsDigit(digits[0]) || !IsDigit(digits[1]) || !IsDigit(digits[2])) return -1;
  // A terminated copy ends the number before the extension: "krz012.bmp" gives "012", and base 10
  // makes that 12 despite the leading zero.
  wchar three[4] = {digits[0], digits[1], digits[2], 0};
  return int(StrToUnsigned(three, nullptr, 10));
}

void SetTextureReduce(const uint32_t values[2]) {
  for (int i = 0; i < 2; ++i)
    GrDeviceSetModeMetric(nullptr, kModes[i], GR_METRIC_TEXTURE_REDUCE, values[i]);
}

}  // namespace

bool UiScreenshotIsWaiting() { return s_waitComplete; }

void UiScreenshotBegin(bool keepInterface) {
  // A second pass would save the raised values as if they were the player's, and Capture would
  // then restore those.
  if (s_waitComplete) return;
  if (!keepInterface) {
    s_interfaceHidden = true;
    FrameShowInterface(0);
    AvHideOverlays();
  }
  FrameShowCursor(false);
  ModelSetImpostorsSuppressed(1);
  s_reflections = MapGetPref(UI_SCREEN_MAP_PREF_REFLECTIONS);
  s_terrain = MapGetPref(UI_SCREEN_MAP_PREF_TERRAIN);
  s_shadows = AvPrefGet(UI_SCREEN_AV_PREF_SHADOWS);
  // Without a device the texture metric is neither read nor changed here.
  const bool device = GrDeviceExists();
  for (int i = 0; i < 2; ++i)
    s_textureReduce[i] =
        device ? GrDeviceGetModeMetric(nullptr, kModes[i], GR_METRIC_TEXTURE_REDUCE) : 0;
  MapSetPref(UI_SCREEN_MAP_PREF_TERRAIN, kBest);
  MapSetPref(UI_SCREEN_MAP_PREF_REFLECTIONS, kBest);
  // Shadows are only ever raised: a saved 4 stays 4, a saved 1 becomes 3. The two map preferences
  // above are set to 3 whatever they held.
  AvPrefSet(UI_SCREEN_AV_PREF_SHADOWS, std::max<uint32_t>(s_shadows, kBest));
  if (device) {
    const uint32_t zero[2] = {0, 0};
    SetTextureReduce(zero);
  }
  MapApplyTerrainPrefs();
  s_waitComplete = true;
}

void UiScreenshotCapture() {
  ASSERTMSG(s_waitComplete, "s_waitComplete");
  wchar path[MAX_PATH];
  // A failed name skips the write, but the restoring further down runs in either case.
  if (!UiScreenshotMakeName(MAX_PATH, path)) {
    CommCliPrintMessage(UI_SCREEN_CHANNEL, TextEncode(UI_SCREEN_TEXT_FAILED));
  } else if (UiScreenshotWrite(MAX_PATH, path)) {
    // The path is read after the write, which may have changed its extension to ".bmp".
    CommCliPrintMessage(UI_SCREEN_CHANNEL, TextEncodeParams(UI_SCREEN_TEXT_SAVED,
                                                            TEXT_PARAM_LITERAL_1, path, 0));
  }
  if (s_interfaceHidden) {
    s_interfaceHidden = false;
    FrameShowInterface(1);
    AvShowOverlays();
  }
  FrameShowCursor(true);
  ModelSetImpostorsSuppressed(0);
  MapSetPref(UI_SCREEN_MAP_PREF_TERRAIN, s_terrain);
  MapSetPref(UI_SCREEN_MAP_PREF_REFLECTIONS, s_reflections);
  AvPrefSet(UI_SCREEN_AV_PREF_SHADOWS, s_shadows);
  if (GrDeviceExists()) SetTextureReduce(s_textureReduce);
  MapApplyTerrainPrefs();
  // Cleared last, so that Begin stays blocked until the saved values are back in place.
  s_waitComplete = false;
}

bool UiScreenshotMakeName(unsigned chars, wchar* path) {
  wchar data[MAX_PATH], folder[MAX_PATH];
  InstallGetUserDataPath(data, MAX_PATH);
  PathCombine(folder, data, u"Screens", MAX_PATH);
  const unsigned made = PathCreateDirectory(folder, PATH_CREATE_PARENTS);
  if (made != PATH_CREATE_OK && made != PATH_CREATE_EXISTS) return false;

  wchar pattern[MAX_PATH];
  // The open extension lets BMP shots take up numbers too, so a JPEG never gets the number of an
  // existing BMP.
  PathCombine(pattern, folder, u"krz???.???", MAX_PATH);
  TArray<PathFindRecord> found;
  PathFindFiles(&found, pattern, PATH_FIND_FILES);
  // Only names whose three characters before the extension are digits count:
  // "krzabc.jpg" or "krz-01.jpg" are not shots and must not steer the count.
  std::vector<bool> used(kNumbers, false);
  int largest = 0;
  for (unsigned i = 0; i < found.Count(); ++i) {
    const int number = NameNumber(found[i].path);
    if (number < 0) continue;
    // Three digits give 0 to 999, so the number always fits the table.
    used[size_t(number)] = true;
    largest = std::max(largest, number);
  }
  // Counting goes on from the largest number and leaves gaps alone: with 5 and 12 present the next
  // is 13.
  unsigned next = unsigned(largest) + 1;
  // Once 999 is taken, the lowest unused number from 1 up is chosen: with 1, 2 and 999 present
  // that is 3. Here 0 means that none is free.
  if (next >= kNumbers) {
    next = 0;
    for (unsigned n = 1; n < kNumbers; ++n)
      if (!used[n]) {
        next = n;
        break;
      }
    if (!next) return false;
  }
  wchar name[16];
  StrPrintf(name, 16, u"krz%03u.jpg", next);
  PathCombine(path, folder, name, chars);
  return true;
}

bool UiScreenshotWrite(unsigned chars, wchar* path) {
  if (!GrDeviceExists()) return false;
  const uint32_t mode = GrDeviceGetMode(nullptr);
  if (mode >= GR_MODES) return false;  // no display mode set yet: nothing was rendered
  const uint32_t width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX);
  const uint32_t height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY);
  if (!width || !height) return false;
  std::vector<uint32_t> argb(size_t(width) * height);
  ASSERTMSG(argb.data(), "srcBits[0]");
  const uint32_t dims[2] = {width, height};
  if (!GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, argb.data())) return false;
  const ImgDims imgDims{width, height};
  const void* src[] = {argb.data()};
  // The pixels were read as ARGB8888 and are passed as XRGB8888, the same layout with the top byte
  // unused, so the frame's alpha does not reach the file.
  if (!ParamGetFlag(PARAM_FLAG_BMP) &&
      GrImageSaveFile(path, src, nullptr, GR_FORMAT_XRGB8888, imgDims, 1))
    return true;
  wchar bmp[MAX_PATH];
  PathSetExt(bmp, path, u".bmp", MAX_PATH);
  // The new name goes back into the caller's buffer, so the caller learns which file was really
  // written.
  StrCopy(path, bmp, chars);
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  ASSERTMSG(rgb.data(), "dstBits[0]");
  void* dst[] = {rgb.data()};
  // Packs four bytes per pixel into three, which is why the buffer holds width * height * 3 bytes.
  GrImageBlt(dst, nullptr, GR_FORMAT_RGB888, src, nullptr, GR_FORMAT_ARGB8888, imgDims, 1, 0);
  const void* out[] = {rgb.data()};
  return GrImageSaveFile(path, out, nullptr, GR_FORMAT_RGB888, imgDims, 1);
}
