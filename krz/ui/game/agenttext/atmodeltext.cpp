/*
 * Turns a floating-text record into a text model that the float can carry. Creation stores the
 * coded text and requests its decoding; the answer comes back through the frame proc as a message,
 * and handling it builds the model and starts the float. Both texts share one buffer with mark as
 * the boundary, so a repeated answer replaces the decoded text and leaves the coded one alone.
 */
#include "krz/ui/game/agenttext/atmodeltext.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/frame/frtext.h"
#include "krz/agentview/avnotice.h"

namespace {

constexpr uint32_t kSpline = 2;

}  // namespace

AtModelText::AtModelText(FrameId frameId) : AtModelFloat(frameId) {}

const wchar* AtModelText::Decoded() const {
  return mark >= 0 ? &buffer[uint32_t(mark)] : nullptr;
}

void AtModelText::Create(const AvNoticeFloat& record) {
  agent = record.agent;
  color = record.color;
  textStyle = int32_t(record.kind);
  kind = record.param;
  source = record.source;
  spline = kSpline;
  // Cleared before the request below, because an answer that arrives inside it sets mark.
  mark = -1;
  if (!record.text) {
    Start();
    return;
  }
  const uint32_t length = StrLen(record.text);
  buffer.SetCount(length + 1);
  for (uint32_t i = 0; i <= length; ++i) buffer[i] = record.text[i];
  // The answer may arrive inside the request.
  FrameDecodeText(frame, &buffer[0], 0);
}

void AtModelText::OnDecoded(const wchar* text) {
  if (mark >= 0) {
    // Cuts back to the coded text and its 0: with 3 coded characters mark is 4, so indices 0 to 3
    // stay.
    buffer.SetCount(uint32_t(mark));
    mark = -1;
  }
  if (!text) return;
  const uint32_t length = StrLen(text);
  mark = int32_t(buffer.Count());
  for (uint32_t i = 0; i <= length; ++i) buffer.Add(text[i]);
  // Taken only after the last Add, since growing the buffer may move it.
  const wchar* decoded = Decoded();
  HandleCloseSafe(model);
  model = nullptr;
  width = height = 0;
  if (length) {
    const FrameRect box{0, 0, AT_MODEL_TEXT_CELL * float(length), AT_MODEL_TEXT_CELL};
    const Vec2 size = FrameMeasureText(frame, decoded, length, box, 0, textStyle, 0, nullptr);
    TArray<HGrModel> models;
    FrameCreateTextModels(frame, decoded, length, {0, 0, size.x, size.y}, 0, textStyle, 0, color,
                          nullptr, &models);
    if (models.Count()) {
      // Only the first model is kept, for this object to close later; the others are closed here.
      model = models[0];
      for (uint32_t i = 1; i < models.Count(); ++i) HandleCloseSafe(models[i]);
    }
    width = size.x;
    height = size.y;
  }
  // A text decoded again (a language change) keeps its place and time.
  if (!m_floatLink.IsLinked()) Start();
}

uintptr_t AtModelTextFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* record = reinterpret_cast<const AvNoticeFloat*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(record, "msg.createParam");
      auto* text = new AtModelText(hdr->frameId);
      *hdr->param = reinterpret_cast<uintptr_t>(text);
      // The object is already in the frame's slot, so a decoding answered inside Create finds it.
      text->Create(*record);
      return 0;
    }
    case FRAME_MSG_DESTROY: {
      AtBase* text = AtBaseFromHeader(hdr);
      *hdr->param = 0;
      delete text;
      return 0;
    }
    case FRAME_MSG_DECODED_TEXT: {
      auto* text = static_cast<AtModelText*>(AtBaseFromHeader(hdr));
      if (text) text->OnDecoded(static_cast<const FrameMsgDecodedText*>(param)->text);
      return 0;
    }
    default:
      return AtModelFloatFrameProc(hdr, param, reply);
  }
}
