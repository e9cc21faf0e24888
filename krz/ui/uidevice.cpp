// The device start's steps: the graphics device and its modes, the adapter
// check, the languages, the settings of the login record, the fonts and text
// styles, and the markup's bullet and images with the form file.
#include "krz/ui/uidevice.h"

#include <new>

#include "base/os/exe/mem.h"
#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/frame/frfont.h"
#include "engine/gr/grdevice.h"
#include "krz/const/consttxtemb.h"
#include "krz/const/constfont.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uilanguage.h"

namespace {

const UiApiCalls& Calls() { return UiApiGetCalls(); }

// --- the display-mode table

struct ModeKey {
  uint32_t width, height, bits;
  bool operator==(const ModeKey& other) const {
    return width == other.width && height == other.height && bits == other.bits;
  }
};

// A hash entry that is its own key, so a bare THashKeyVal is enough to look it up. The link is
// embedded, and the table only chains entries that ModeTable allocates and frees.
struct ModeEntry : THashKeyVal<ModeKey> {
  THashLink<ModeEntry> link;
  TArray<uint32_t> rates;  // sorted, each once
};

// The adapter's modes by {width, height, bits}, each with its refresh rates.
// Built once per device creation and freed with it.
class ModeTable {
 public:
  // Takes the head entry until none is left. Each entry is unlinked before it is destroyed, and
  // the destructor is called by hand because the entry was built with placement new in ALLOC
  // memory; without that call its rates array would not be released.
  ~ModeTable() {
    while (ModeEntry* entry = m_table.Head()) {
      m_table.Remove(entry);
      entry->~ModeEntry();
      MemFree(entry);
    }
  }
  // Merges modes that differ only in refresh rate into one entry, creating the entry on the first
  // rate seen.
  void Add(const ModeKey& key, uint32_t rate) {
    ModeEntry* entry = m_table.Find(THashKeyVal<ModeKey>(key));
    if (!entry) {
      entry = new (ALLOC(sizeof(ModeEntry))) ModeEntry;
      entry->m_value = key;
      m_table.Add(entry);
    }
    // Finds the first rate that is not below the new one. With 60 and 85 stored, 75 stops at
    // position 1 and gives 60, 75, 85; a second 60 stops at position 0 and is dropped.
    unsigned at = 0;
    while (at < entry->rates.Count() && entry->rates[at] < rate) ++at;
    if (at < entry->rates.Count() && entry->rates[at] == rate) return;
    entry->rates.InsertAt(at, rate);
  }
  // Returns null for a mode that is not listed. The entry belongs to the table and is valid only
  // while the table lives.
  const ModeEntry* Find(const ModeKey& key) const {
    return m_table.Find(THashKeyVal<ModeKey>(key));
  }

 private:
  HASHTABLE_DECLARE(ModeEntry, THashKeyVal<ModeKey>, link) m_table;
};

void EnumerateModes(HandleRec* device, ModeTable* table) {
  const uint32_t iface = Calls().grDeviceGetInterface(device);
  // An adapter lists a bounded number of modes; the cap keeps a driver that
  // never ends its list from hanging the start.
  constexpr uint32_t kMaxModes = 4096;
  for (uint32_t i = 0; i < kMaxModes; ++i) {
    uint32_t w = 0, h = 0, bits = 0, rate = 0;
    // The first index the driver refuses ends the list.
    if (!Calls().grDeviceEnumDisplayMode(iface, 0, i, &w, &h, &bits, &rate)) break;
    table->Add({w, h, bits}, rate);
  }
}

// Full-screen and windowed mode keep separate metrics, so a shared setting has to be written to
// each.
void SetBoth(HandleRec* device, uint32_t metric, uint32_t value) {
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, metric, value);
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, value);
}

// The mode is requested before it is validated, and a false result does not take the request back.
// The caller has to go on to another mode or give up.
bool TrySelect(HandleRec* device, uint32_t mode) {
  Calls().grDeviceSetMode(device, mode);
  return Calls().grDeviceValidate(device);
}

// The modes tried when neither the saved full-screen nor the windowed mode
// validates: {width, height, bits}.
constexpr ModeKey kFallbackModes[] = {
    {1024, 768, 32}, {1024, 768, 16}, {800, 600, 32}, {800, 600, 16}, {640, 480, 16},
};

// --- the adapter tables

constexpr UiAdapterRange kTableA[] = {
    {0x10DE, 0x20, 0x20},     {0x10DE, 0x28, 0x2D},     {0x10DE, 0x2E, 0x2F},
    {0x10DE, 0xA0, 0xA0},     {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
constexpr UiAdapterRange kTableB[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57},
    {0x1002, 0x5159, 0x515A}, {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157},
    {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A}, {0x8086, 0x1132, 0x1132},
    {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x100, 0x10F},   {0x10DE, 0x110, 0x11F},   {0x10DE, 0x150, 0x15F},
};
// The vendors table B is tested for.
constexpr uint32_t kTableBVendors[] = {0x1002, 0x10DE, 0x8086};

// Both ends of a range are included. Vendor 0x10DE with device 0x2A matches table A through 0x28
// to 0x2D, while device 0x21 lies between two ranges and matches nothing there.
template <size_t N>
bool Matches(const UiAdapterRange (&table)[N], uint32_t vendor, uint32_t device) {
  for (const UiAdapterRange& r : table)
    if (r.vendor == vendor && device >= r.first && device <= r.last) return true;
  return false;
}

// --- fonts

// The glyph files of one definition as the frame system takes them.
struct FontFiles {
  char16_t paths[CONST_FONT_FILES][3];
  // Each name points into paths of the same object, so a copied FontFiles would still refer to the
  // original's buffers.
  const wchar* names[CONST_FONT_FILES];
  FrameFontRange ranges[CONST_FONT_FILES];
};

}  // namespace

// --- the graphics device

bool UiCreateGraphicsDevice(HandleRec** outDevice, bool safeStart) {
  ASSERT(outDevice);
  HandleRec* device = Calls().grDeviceCreate(0, 0, nullptr);
  *outDevice = device;
  // The output is already set at this point. A false return here leaves null in it, but the false
  // at the end of the function leaves a created device that the caller still holds.
  if (!device) return false;

  // Lives on the stack, so every return below frees the mode list.
  ModeTable modes;
  EnumerateModes(device, &modes);

  // The full-screen mode: the saved size at 24 bits when the adapter lists it.
  uint32_t width = PrefGetValue(UI_PREF_SCREEN_SIZE_X);
  uint32_t height = PrefGetValue(UI_PREF_SCREEN_SIZE_Y);
  uint32_t refresh = PrefGetValue(UI_PREF_REFRESH);
  const ModeEntry* entry = modes.Find({width, height, 24});
  // An unlisted size or a safe start falls back to 800 by 600 with refresh 0. The null test also
  // protects the other branch, which reads the entry.
  if (!entry || safeStart) {
    width = 800;
    height = 600;
    refresh = 0;
  } else {
    // A saved rate is kept only if this size lists it: with 60 and 85 listed, 85 stays and 75
    // becomes 0.
    bool listed = false;
    for (uint32_t rate : entry->rates) listed |= rate == refresh;
    if (!listed) refresh = 0;
  }

  // All metrics of both modes are written before the first mode is selected, because selecting
  // validates the device with what has been set so far.
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X,
                                PrefGetValue(UI_PREF_WINDOW_POS_X));
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y,
                                PrefGetValue(UI_PREF_WINDOW_POS_Y));
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX,
                                PrefGetValue(UI_PREF_WINDOW_SIZE_X));
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CY,
                                PrefGetValue(UI_PREF_WINDOW_SIZE_Y));
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CX, width);
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CY, height);
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, refresh);
  // Has to agree with the 24 bits used in the lookup above, since the listed rates belong to that
  // depth.
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 24);
  SetBoth(device, GR_METRIC_GAMMA, PrefGetValue(UI_PREF_FULLSCREEN_GAMMA));
  SetBoth(device, GR_METRIC_VSYNC, PrefGetFlag(UI_PREF_VERTICAL_SYNC));
  SetBoth(device, GR_METRIC_MULTISAMPLE, uint32_t(PrefGetEnum(UI_PREF_MULTI_SAMPLE)));
  SetBoth(device, GR_METRIC_SHADER_LEVEL, uint32_t(PrefGetEnum(UI_PREF_SHADER_QUALITY)));
  SetBoth(device, GR_METRIC_ANISOTROPY, PrefGetValue(UI_PREF_TEX_FILTER_MODE));
  Calls().grDeviceSetTitle(device, ProductGetName());

  const bool windowed = PrefGetFlag(UI_PREF_WINDOWED) || ParamGetFlag(PARAM_FLAG_WINDOWED);
  // The MCE flag tries full screen even when a windowed start is asked for. If validation fails,
  // control falls through to the windowed attempt instead of returning.
  if (ParamGetFlag(PARAM_FLAG_MCE) || !windowed) {
    if (TrySelect(device, GR_MODE_FULLSCREEN)) return true;
  }

  // The borderless window replaced the old windowed full screen: moved over once.
  if (PrefGetFlag(UI_PREF_WINDOWED_FULLSCREEN)) {
    PrefSetValue(UI_PREF_SCREEN_BORDERLESS, 2);
    PrefSetFlag(UI_PREF_WINDOWED_FULLSCREEN, 0);
  }
  // Read after the move above, so the start that converts the old flag already uses the new value
  // 2. A start that succeeds in full screen returns earlier and leaves the old flag for later.
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS,
                                PrefGetValue(UI_PREF_SCREEN_BORDERLESS));
  if (TrySelect(device, GR_MODE_WINDOWED)) return true;

  // Drops multisampling and the refresh rate first, so that neither saved value can make the plain
  // sizes below fail.
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 0);
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
  // Goes from the largest size and depth down and stops at the first that validates. Each round
  // overwrites the size and the 24 bits set earlier; the other metrics, such as vertical sync,
  // keep their values.
  for (const ModeKey& m : kFallbackModes) {
    Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CX, m.width);
    Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CY, m.height);
    Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, m.bits);
    if (TrySelect(device, GR_MODE_FULLSCREEN)) return true;
  }
  return false;
}

// --- the adapter

const UiAdapterRange* UiAdapterTableA(unsigned* count) {
  *count = arrsize(kTableA);
  return kTableA;
}

const UiAdapterRange* UiAdapterTableB(unsigned* count) {
  *count = arrsize(kTableB);
  return kTableB;
}

bool UiCheckAdapter(HandleRec* device) {
  const uint32_t deviceId = Calls().grDeviceGetMetric(device, GR_METRIC_PCI_DEVICE);
  const uint32_t vendor = Calls().grDeviceGetMetric(device, GR_METRIC_PCI_VENDOR);
  // A match in table A warns at every start, because this test does not look at the remembered
  // device.
  bool warn = Matches(kTableA, vendor, deviceId);
  // Table B is consulted only when the device id differs from the stored one. The id is stored
  // before the question is asked, so whatever the answer, the next start with the same adapter
  // skips this test.
  if (!warn && deviceId != PrefGetValue(UI_PREF_LAST_DEVICE)) {
    PrefSetValue(UI_PREF_LAST_DEVICE, deviceId);
    bool vendorTested = false;
    for (uint32_t v : kTableBVendors) vendorTested |= v == vendor;
    warn = vendorTested && Matches(kTableB, vendor, deviceId);
  }
  if (!warn) return true;

  WinHandleTag* window = Calls().grDeviceGetWindow(device);
  // The window is minimised while the question is up. It is restored only after a yes; a no
  // returns false and leaves it minimised.
  if (window) Calls().winMinimize(window);
  if (!Calls().alertAskYesNo(ConstTxtEmbGet(UI_TEXT_UNSUPPORTED_ADAPTER),
                             ConstTxtEmbGet(UI_TEXT_CONTINUE), UI_URL_UNSUPPORTED_ADAPTER))
    return false;
  if (window) Calls().winRestore(window);
  // A yes is not enough by itself: the device must still validate after the window has been
  // minimised and restored.
  return Calls().grDeviceValidate(device);
}

// --- the languages

namespace {

// The preferred language when the use accepts it, else the first of 0..10 it
// accepts; none leaves the use's primary at -1.
void ChooseLanguage(int32_t preferred, int use) {
  // The preference may be any saved number, since a refused value just leads to the search from 0
  // upwards.
  if (UiLanguageTrySet(preferred, use)) return;
  for (int32_t l = 0; l <= 10; ++l)
    if (UiLanguageTrySet(l, use)) return;
}

}  // namespace

void UiChooseLanguages() {
  const int32_t text = int32_t(PrefGetValue(UI_PREF_LANGUAGE));
  ChooseLanguage(text, UI_LANGUAGE_TEXT);
  // Matching uses the saved text preference, not the language that was finally accepted. If text 5
  // is refused and 0 is taken instead, audio still tries 5 first.
  const int32_t audio = PrefGetFlag(UI_PREF_LANGUAGE_AUDIO_MATCH_TEXT)
                            ? text
                            : int32_t(PrefGetValue(UI_PREF_LANGUAGE_AUDIO));
  ChooseLanguage(audio, UI_LANGUAGE_AUDIO);
  // Runs after both choices, when the text and audio languages are settled.
  UiLanguageInitialize();
}

// --- the settings

void UiApplySettings(HandleRec* device, const UiLoginRecord& record) {
  // Only ever switches post-processing on; a false value leaves its state as it is.
  if (record.postProcess) Calls().postProcEnable();
  Calls().mapSetPref(1, record.reflections);
  Calls().mapSetPref(2, record.terrainQuality);
  Calls().mapSetPref(3, record.noLod ? 1 : 0);
  // Comes after the three map preferences, so one call applies them together.
  Calls().mapApplyTerrainPrefs();
  // The two camera values are read from the preferences, unlike the settings around them, which
  // come from the login record. The rotation speed is a percentage: 150 becomes 1.5.
  Calls().gmApiSetCameraFov(float(PrefGetValue(UI_PREF_CAMERA_FOV)));
  Calls().gmApiSetCameraRotationSpeed(float(PrefGetValue(UI_PREF_CAMERA_ROTATION_SPEED)) / 100.0f);
  Calls().avPrefSet(0, uint32_t(record.shadowQuality));
  // Volumes are stored as percentages and passed as fractions, so 50 becomes 0.5. The sound types
  // below are scaled the same way.
  Calls().sndSetMasterVolume(float(record.volMaster) / 100.0f);
  // Sound types: 3 music, 0 background, 1 effects, 4 dialogue, 2 interface.
  const struct {
    unsigned type;
    uint32_t volume;
  } volumes[] = {{3, record.volMusic}, {0, record.volBackground}, {1, record.volEffect},
                 {4, record.volDialog}, {2, record.volUi}};
  for (const auto& v : volumes) Calls().sndSetVolume(v.type, float(v.volume) / 100.0f);
  Calls().sndSetQuality(int32_t(record.soundQuality));
  Calls().sndSetOptimizeStereo(record.soundOptimizeStereo);
  Calls().sndSetHardware3d(record.soundHardware3d);
  Calls().sndSetEax(record.soundEax);
  Calls().sndSetGlobalFocus(record.soundGlobalFocus);
  // Both modes get the same reduction, so the texture detail does not depend on which one is
  // selected.
  Calls().grDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_REDUCE,
                                record.textureLod);
  Calls().grDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCE,
                                record.textureLod);
}

// --- fonts and text styles

unsigned UiRegisterFonts() {
  // Counts the definitions passed on and the empty ones separately; only the first number is
  // returned.
  unsigned registered = 0, empty = 0;
  for (unsigned i = 0; i < CONST_FONTS; ++i) {
    ConstFontDef def;
    // An unreadable definition is logged and skipped, so one bad entry does not stop the others.
    if (!ConstFontRead(i, &def)) {
      LogMsgA(2, "Ui: font definition %u names %u glyph files; skipped", i, def.fileCount);
      continue;
    }
    // The frame system needs a cell height; the program's table is all zero
    // until the game data is supplied.
    if (!def.cellHeight) {
      // Empty definitions are only counted here and reported in one line after the loop, not one
      // line each.
      ++empty;
      continue;
    }
    // Zeroed anew for each definition, so no path or range carries over from the previous one.
    FontFiles files{};
    // The arrays hold CONST_FONT_FILES entries, so a definition that gets this far must not have a
    // larger fileCount.
    for (unsigned f = 0; f < def.fileCount; ++f) {
      ConstFontFilePath(def.files[f], files.paths[f]);
      files.names[f] = files.paths[f];
      files.ranges[f] = {def.files[f].first, def.files[f].termChar};
    }
    Calls().frameFontRegister(def.family, def.step, def.sizeIndex, def.flags,
                              FrameFontExtents{def.cellWidth, def.cellHeight}, def.fileCount,
                              files.names, files.ranges);
    ++registered;
  }
  if (empty) LogMsgA(1, "Ui: %u font definitions are empty; the built-in font serves", empty);

  // The styles are set even if no font was registered, and they do not count towards the result.
  for (unsigned i = 0; i < CONST_TEXT_STYLES; ++i) {
    ConstTxtStyleDef style;
    ConstTxtStyleRead(i, &style);
    const uint32_t color = ConstTxtStyleColor(style);
    // The record holds no markup name.
    Calls().frameTextStyleSet(int32_t(style.style), style.font, style.flags, &color, nullptr);
  }
  return registered;
}

// --- the markup and the forms

void UiSetMarkupAndForms() {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(UI_ART_FILE_BULLET, path);
  // The view covers the whole 16 by 16 image, starting at its origin. The offset moves the bullet
  // by 3 on the second axis only.
  const Vec2 artSize{16, 16}, viewPos{0, 0}, viewSize{16, 16}, offset{0, 3};
  Calls().ctlTextMlSetBullet(path, &artSize, &viewPos, &viewSize, &offset);
  Calls().ctlTextMlSetImageArchive(Calls().downloadGetArchive());
  // An id of 0 means that no form file is configured. The bullet and the image archive are already
  // set by then, so the early return skips only the forms.
  const uint32_t forms = ConstFormFileGetId();
  if (!forms) {
    LogMsgA(1, "Ui: no form file is configured; the screens use their built-in layouts");
    return;
  }
  FileIdToPath(forms, path);
  Calls().frameLoadForms(path);
}

// Withdraws the bullet and the archive by passing null for each. Forms that were loaded are not
// touched here.
void UiClearMarkup() {
  Calls().ctlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
  Calls().ctlTextMlSetImageArchive(nullptr);
}
