/*
 * Shared support for control tests: a fixture brings up a Direct3D 9 device, a property context,
 * frame input and a fixed-width text style before each test, and undoes them afterwards. Tests put
 * frames under a parent whose procedure logs notifications into a global list, and can answer
 * chosen messages through a global table of functions; SetUp empties both globals. Time moves only
 * when a test calls the stepping helpers, which run layout before content. Colours are checked by
 * reading back the textures of the models that the frames built.
 */
#include "engine/controls/controls_testutil.h"

#include <algorithm>

#include "base/rtl/prop.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

// Each unit is cut down to a char, so only ASCII text survives intact; null gives an empty string.
std::string Narrow(const wchar* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}

namespace {

// The texels of a text line model's glyph sheet within its texture coordinates.
std::vector<uint32_t> TextTexels(HGrModel model) {
  std::vector<uint32_t> out;
  std::vector<uint32_t> ids = FrModelTextureIds(model);
  if (ids.empty()) return out;
  constexpr uint32_t side = 256;
  std::vector<uint32_t> texels = FrReadTexture(ids[0], {side, side});
  // The bounds start inverted so that the first vertex sets both ends; a model without vertices
  // leaves them so and yields no texels. The end is exclusive: u from 0 to 0.25 reads columns 0 to
  // 63.
  float u0 = 1, v0 = 1, u1 = 0, v1 = 0;
  for (const FrVertex& v : FrModelVertices(model)) {
    u0 = std::min(u0, v.u), u1 = std::max(u1, v.u);
    v0 = std::min(v0, v.v), v1 = std::max(v1, v.v);
  }
  for (uint32_t y = uint32_t(v0 * side); y < uint32_t(v1 * side); ++y)
    for (uint32_t x = uint32_t(u0 * side); x < uint32_t(u1 * side); ++x)
      out.push_back(texels[y * side + x]);
  return out;
}

}  // namespace

// Takes the first fully opaque texel, passing over transparent and blended ones; 0 means there was
// none.
uint32_t CtlTextColor(HGrModel model) {
  for (uint32_t texel : TextTexels(model))
    if (texel >> 24 == 0xFF) return texel;
  return 0;
}

// Ignores alpha, unlike CtlTextColor, so it also works for text with no opaque texel: 0x80FF0000
// gives 0xFF0000.
uint32_t CtlTextRgb(HGrModel model) {
  std::vector<uint32_t> texels = TextTexels(model);
  return texels.empty() ? 0 : texels[0] & 0xFFFFFF;
}

std::vector<std::string> g_notifications;
std::map<uint32_t, CtlSkinAnswer> g_skin;

uintptr_t CtlParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    g_notifications.push_back(std::to_string(n->code) + " " + std::to_string(n->childCode) + " " +
                              std::to_string(n->value1));
  }
  return FrameDefProc(hdr, param, reply);
}

// std::stoi stops at the first space and so reads just the code: "7 1 50" is kept for a minCode of
// 7 or less. Entries below minCode are dropped for good, since the whole list is cleared.
std::vector<std::string> TakeNotifications(int minCode) {
  std::vector<std::string> out;
  for (const std::string& n : g_notifications)
    if (std::stoi(n) >= minCode) out.push_back(n);
  g_notifications.clear();
  return out;
}

// Every character uses the same key, 21; the text itself travels in the character record between
// key down and key up.
std::vector<FrameEventRecord> TypingScript(const std::u16string& text) {
  std::vector<FrameEventRecord> script;
  for (char16_t c : text) {
    script.push_back(KeyDownRec(21));
    script.push_back(CharRec(c));
    script.push_back(KeyUpRec(21));
  }
  return script;
}

uintptr_t CtlSkinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  auto answer = g_skin.find(hdr->msgId);
  if (answer != g_skin.end() && answer->second) return answer->second(hdr, param, reply);
  return FrameDefProc(hdr, param, reply);
}

void CtlFixture::SetUp() {
  g_notifications.clear();
  g_skin.clear();
  GrDeviceResetInterfaceForTest();
  GrTransformResetForTest();
  m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_TRUE(m_device);
  // An adopted context must already be current here, and TearDown neither clears nor destroys it.
  if (m_adoptPropContext) {
    m_context = PropContextGet();
    ASSERT_TRUE(m_context);
  } else {
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
  }
  FrameInputFixture::SetUp();
  // Text style 0 in a fixed-width font: every character is 4 wide (a range
  // that is never loaded lays every character out as a space), lines 16 high.
  FrFontTestReset();
  FrTextTestReset();
  const wchar* names[] = {u"/nonexistent/unused.fnt"};
  const FrameFontRange range{1, 2};
  FrameFontRegister(0, 0, 0, 0, {8, 16}, 1, names, &range);
  const uint32_t white = 0xFFFFFFFF;
  FrameTextStyleSet(0, 0, 0, &white, u"Body");
  FrContentUpdate(0);
  // The counter outlives each fixture, so successive tests in a process get string folders of
  // their own.
  static int s_folder = 0;
  m_dir = TestMakeDir("controls" + std::to_string(++s_folder));
}

void CtlFixture::TearDown() {
  FrameSetFocus(0);
  g_skin.clear();
  FrTextTestReset();
  FrFontTestReset();
  FrameInputFixture::TearDown();
  FrameReleaseArt();
  if (!m_adoptPropContext) {
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
  }
  m_context = nullptr;
  GrDeviceRelease(m_device);
  GrDeviceResetInterfaceForTest();
}

// Writes exactly four records, padding with empty strings and ignoring extra texts. The second
// path is registered without its file being written, and the download callback does nothing.
void CtlFixture::UseStrings(const std::vector<std::u16string>& texts) {
  std::string first;
  for (size_t i = 0; i < 4; ++i) first += RecordUtf16(i < texts.size() ? texts[i] : u"");
  TestWriteFile(m_dir + "/0.dat", first);
  m_late = m_dir + "/1.dat";
  TextSetDownloadFunc([](uint32_t) {}, 4);
  std::u16string paths[2] = {TestWidePath(m_dir + "/0.dat"), TestWidePath(m_late)};
  const wchar* pointers[2] = {paths[0].c_str(), paths[1].c_str()};
  TextSetLanguageFiles(0, 2, pointers);
  // Strings of earlier tests leave the process-wide cache: a minute unused.
  TextUpdate(61000);
  TextUpdate(61000);
}

// Needs UseStrings first, which sets m_late.
void CtlFixture::WriteLateStrings(const std::vector<std::u16string>& texts) {
  std::string data;
  for (size_t i = 0; i < 4; ++i) data += RecordUtf16(i < texts.size() ? texts[i] : u"");
  TestWriteFile(m_late, data);
}

std::u16string CtlFixture::Id(uint32_t id) {
  Words words = ValueWords(id, false);
  words.push_back(0);
  return Coded(words);
}

bool CtlFixture::PumpUntil(const std::function<bool()>& done) { return TextPumpUntil(done); }

void CtlFixture::Update() {
  FrRectLayoutPass();
  FrContentUpdate(0);
}

// Does no bounds check, unlike LayerCount, and returns a reference to the frame's own array, not a
// copy.
const TArray<HGrModel>& CtlFixture::Layer(FrameId frameId, uint32_t layer) {
  return FrameLookup(frameId)->content.layers[layer];
}

uint32_t CtlFixture::LayerCount(FrameId frameId, uint32_t layer) {
  IFrame* frame = FrameLookup(frameId);
  return layer < frame->content.layerCount ? frame->content.layers[layer].Count() : 0;
}

uint32_t CtlFixture::ModelColor(HGrModel model) {
  std::vector<uint32_t> ids = FrModelTextureIds(model);
  if (ids.empty()) return 0;
  return FrReadTexture(ids[0], {4, 4}).at(0);
}

// Timers and text advance first so that layout and content see their effects in the same step.
// Text time is in whole milliseconds: 0.5 becomes 500, and anything under 0.001 becomes 0.
void CtlFixture::Step(float seconds) {
  FrTimerAdvance(seconds);
  TextUpdate(uint32_t(seconds * 1000));
  TextRecycleBuffers();
  FrRectLayoutPass();
  FrContentUpdate(seconds);
}

FrameId CtlFixture::Parent(const std::string& label, float x, float y, float w, float h) {
  return Placed(label, x, y, w, h, 0, 0, CtlParentProc);
}
