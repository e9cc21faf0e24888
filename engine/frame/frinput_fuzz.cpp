// Turns arbitrary bytes into input event records that pass the event system's
// record checks and feeds them to the frame system's handlers (keys, mouse,
// cursor show, input-method mode, posted data, screen size, ticks and
// renders on a recording device) over a small tree with a modal frame, an
// ephemeral frame, key registrations, drags and a drop target. Record files
// are outside data: nothing here may crash or assert.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/event/eventinput.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frscale.h"

namespace {

constexpr uint32_t kIds[] = {1,  2,  3,  5,  15, 16, 17, 18, 19, 20, 21, 22,
                             23, 25, 26, 28, 29, 30, 31, 32, 33, 35, 37};
constexpr size_t kMaxRecords = 256;
constexpr uint32_t kDropTargetCode = 7;

using frfuzz::Reader;
using frfuzz::SetWord;
using frfuzz::Word;

// Brings the record close to what live input makes, so that most records pass
// the checks (which still decide).
void Shape(uint32_t id, std::vector<uint8_t>* data) {
  uint32_t size = uint32_t(data->size());
  switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP:
      frfuzz::ShapeKey(data);
      break;
    case EVENT_MOUSE_DELTA:
    case EVENT_BUTTON_DOWN:
    case EVENT_MOUSE_MOVE:
    case EVENT_BUTTON_UP:
    case EVENT_WHEEL: {
      if (id == EVENT_BUTTON_DOWN || id == EVENT_BUTTON_UP) SetWord(data, 0, Word(*data, 0) % BUTTONS);
      SetWord(data, 1, Word(*data, 1) & 1);
      // Mostly positions over the window (a little outside too); a few raw.
      for (size_t i = 2; i < 4; ++i) {
        uint32_t raw = Word(*data, i);
        if (raw & 0x80000000u) continue;
        float v = float(raw & 0xFFFF) / 65535.0f * 1.2f - 0.1f;
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        SetWord(data, i, bits);
      }
      SetWord(data, 4, Word(*data, 4) & 0x1F);
      SetWord(data, 5, Word(*data, 5) & 7);
      break;
    }
    case EVENT_IME_CANDIDATES:
    case EVENT_IME_CANDIDATES_UPDATE:
      if (size >= 32) SetWord(data, 7, size - 32);
      break;
    case EVENT_TICK:
      // Mostly frame times; now and then a long or a raw one.
      if (!(Word(*data, 0) & 0x80000000u)) SetWord(data, 0, Word(*data, 0) % 400);
      break;
    case EVENT_POSTED:
      if (size >= 12) SetWord(data, 2, size - 12);
      break;
    case EVENT_RESIZED:
      // Mostly display sizes; now and then 0 or a raw side.
      for (size_t i = 0; i < 2; ++i)
        if (!(Word(*data, i) & 0x80000000u)) SetWord(data, i, Word(*data, i) % 2100);
      break;
    case EVENT_IME_READING:
      if (size >= 16) SetWord(data, 3, size - 16);
      break;
    case EVENT_IME_COMPOSITION:
      frfuzz::ShapeComposition(data);
      break;
  }
}

// The frames' procedure: drags, drops, focus changes, destruction and new
// ephemeral frames on some messages.
uintptr_t FuzzProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_MOUSE_DOWN: {
      auto* m = static_cast<FrameMsgMouse*>(param);
      if (m->button == FRAME_MOUSE_BUTTON_MIDDLE) {
        FrameDragStart(self, m->button, 0, 3, nullptr, 0);
        FrameDestroyDragFrame();
        FrameCreateDragFrame(0, FuzzProc, 0, Vec2{16, 16}, Vec2{2, 2});
      } else if (m->button == FRAME_MOUSE_BUTTON_RIGHT) {
        uint32_t payload = 0x12345678;
        FrameDragStart(self, m->button, FRAME_DRAG_END_ON_DOWN, 4, &payload, sizeof(payload));
      }
      break;
    }
    case FRAME_MSG_DRAG_OVER:
      if (FrameGetChildCode(self) == kDropTargetCode)
        *static_cast<FrameMsgDrag*>(param)->resultPtr = 1;
      break;
    case FRAME_MSG_CHAR:
      FrameSetFocus(self);
      break;
    case FRAME_MSG_KEY_DOWN: {
      uint32_t key = static_cast<FrameMsgKey*>(param)->key;
      if (key == 66) FrameDestroy(self);
      else if (key == 67) FrameCreate(self, FRAME_STYLE_EPHEMERAL, 0, FuzzProc, 0, nullptr);
      else if (key == 68) FrameStateChange(FrameLookup(self), FRAME_STATE_DISABLED, 0, 0);
      else if (key == 69) FrameCreate(0, FRAME_STYLE_MODAL, 0, FuzzProc, 0, nullptr);
      break;
    }
    case FRAME_MSG_MOUSE_OVER:
      if (param && FrameGetChildCode(self) == 5) FrameStateChange(FrameLookup(self), 0, 0, FRAME_STATE_HIDDEN);
      break;
  }
  (void)reply;
  return FrameDefProc(hdr, param, reply);
}

FrameId Make(FrameId parent, uint32_t styles, int32_t code, float x, float y, float w, float h) {
  FrameId id = FrameCreate(parent, styles, code, FuzzProc, 0, nullptr);
  if (FrameIsValid(id)) FrameSetRect(id, {x, y}, {w, h});
  return id;
}

void BuildTree() {
  FrameId a = Make(0, 0, 1, 0, 0, 300, 300);
  FrameRegisterKey(a, 65, 0);
  FrameRegisterKey(a, 36, FRAME_KEY_FLAG_ANY_MODIFIERS);
  FrameRegisterKey(a, 70, FRAME_KEY_FLAG_CTRL | FRAME_KEY_FLAG_REPEAT);
  FrameRegisterAnyKey(a, 0);
  FrameId b = Make(a, 0, 2, 10, 10, 100, 100);
  FrameSetMouseFlags(b, 0x3F, 0);
  FrameRegisterKey(b, 66, 0);
  FrameRegisterKey(b, 67, 0);
  FrameSetFocus(b);
  Make(a, FRAME_STYLE_EPHEMERAL, 3, 50, 50, 80, 80);
  Make(0, 0, 5, 700, 300, 100, 100);  // toggles its own visibility
  FrameId target = Make(0, 0, kDropTargetCode, 600, 0, 100, 100);
  FrameSetMouseFlags(target, FRAME_MOUSE_FLAG_DROP | FRAME_MOUSE_FLAG_WHEEL, 0);
  FrameId modal = Make(0, FRAME_STYLE_MODAL, 4, 400, 100, 200, 200);
  FrameId inside = Make(modal, 0, 6, 20, 20, 50, 50);
  FrameRegisterKey(inside, 20, FRAME_KEY_FLAG_PRIORITY);
  FrameRegisterKey(inside, 68, 0);
  FrameRegisterKey(inside, 69, 0);
  FrameSetMouseFlags(inside, 0x3F, 0);
  FrRectLayoutPass();
}

// Every record goes to the handler FrameInitialize registers for its id.
void Feed(uint32_t id, const void* data, uint32_t bytes) {
  EventHandler handler = FrameGetEventHandler(id);
  if (!handler) return;
  uint32_t stop = 0;
  EventRenderOut out{};
  EventInfo info{EVENT_MODE_STREAM, id, bytes, &stop, id == EVENT_RENDER ? &out : nullptr};
  handler(&info, data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  frfuzz::StartOnce();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  FrameId rootId = root->msg.m_id;
  FrRectLayoutPass();
  BuildTree();

  Reader in{bytes, bytes + size};
  uint8_t selector;
  for (size_t n = 0; n < kMaxRecords && in.Byte(&selector); ++n) {
    uint32_t id = kIds[selector % (sizeof(kIds) / sizeof(kIds[0]))];
    uint32_t dataSize = EventRecordSizeOf(id);
    if (dataSize == EVENT_RECORD_VARIABLE) {
      uint8_t length = 0;
      if (!in.Byte(&length)) break;
      dataSize = length;
    }
    if (size_t(in.end - in.pos) < dataSize) break;
    std::vector<uint8_t> data(in.pos, in.pos + dataSize);
    in.pos += dataSize;
    Shape(id, &data);
    std::vector<uint8_t> stream;
    const void* recordData = nullptr;
    unsigned recordId = 0;
    uint32_t recordBytes = 0;
    if (!frfuzz::ParseAsReplay(id, data, &stream, &recordData, &recordId, &recordBytes)) continue;
    // An aligned copy, as the event queue hands its records over.
    std::vector<uint32_t> aligned((recordBytes + 3) / 4 + 1, 0);
    std::memcpy(aligned.data(), recordData, recordBytes);
    Feed(recordId, aligned.data(), recordBytes);
    FrRectLayoutPass();
    if (n % 8 == 7) FrMouseUpdateDeferred();
  }

  // Each input starts clean: no drag, no held key, no frame.
  FrameDragCancel();
  for (uint32_t key = 0; key < KEYS; ++key) FrKeyUp(key, 0, 0);
  FrameSetFocus(0);
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrStartupTestReset();
  return 0;
}
