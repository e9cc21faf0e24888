#include "engine/controls/ctlshared.h"

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/gr/grbuild.h"

namespace {
// Colour materials of flat rectangles: blended by the colour's alpha, no depth.
constexpr uint32_t COLOR_RECT_MATERIAL_FLAGS = 992;
const wchar EMPTY_TEXT[1] = {0};
}  // namespace

void CtlCodedText::Store(const wchar* text) {
  unsigned length = text ? StrLen(text) : 0;
  m_chars.SetCount(length + 1);
  for (unsigned i = 0; i < length; ++i) m_chars[i] = text[i];
  m_chars[length] = 0;
}

void CtlCodedText::Ask(FrameId frameId, uint32_t key) {
  m_start = -1;
  m_key = key;
  // The answer may arrive inside the request and grow the array: the request
  // reads a copy of the coded string, never the array itself.
  unsigned count = StrLen(m_chars.Data()) + 1;
  TArray<wchar> coded;
  coded.SetCount(count);
  for (unsigned i = 0; i < count; ++i) coded[i] = m_chars[i];
  FrameDecodeText(frameId, coded.Data(), key);
}

void CtlCodedText::SetCoded(FrameId frameId, const wchar* coded, uint32_t key) {
  Store(coded);
  Ask(frameId, key);
}

void CtlCodedText::SetLiteral(const wchar* text) {
  Store(text);
  m_start = 0;
}

void CtlCodedText::Clear() {
  m_chars.SetCount(0);
  m_start = 0;
}

const wchar* CtlCodedText::Coded() const {
  return m_chars.Count() ? m_chars.Data() : EMPTY_TEXT;
}

const wchar* CtlCodedText::Decoded() const {
  if (m_start < 0 || !m_chars.Count()) return EMPTY_TEXT;
  return m_chars.Data() + m_start;
}

bool CtlCodedText::OnDecoded(const FrameMsgDecodedText* msg) {
  if (!msg || m_start >= 0 || msg->key != m_key) return false;
  const wchar* text = msg->text ? msg->text : EMPTY_TEXT;
  unsigned codedCount = StrLen(m_chars.Data()) + 1;
  unsigned length = StrLen(text);
  m_chars.SetCount(codedCount + length + 1);
  for (unsigned i = 0; i < length; ++i) m_chars[codedCount + i] = text[i];
  m_chars[codedCount + length] = 0;
  m_start = int32_t(codedCount);
  return true;
}

bool CtlCodedText::OnLanguage(FrameId frameId, uint32_t key) {
  if (m_start == 0 || IsEmpty()) return false;
  // Back to the coded string alone; its answer in the new language follows.
  m_chars.SetCount(StrLen(m_chars.Data()) + 1);
  Ask(frameId, key);
  return true;
}

HGrModel CtlAddColorRect(FrameId frameId, const FrameRect& rect, uint32_t argb, uint32_t layer,
                         HGrModel* outModel) {
  HGrMaterial material = GrBuildColorMaterial(&argb, COLOR_RECT_MATERIAL_FLAGS, 0);
  HGrModel model =
      FrameContentAddMaterial(frameId, rect, material, {0, 0}, {1, 1}, layer, outModel);
  HandleClose(material);
  return model;
}
