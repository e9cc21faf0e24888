// What the input-method fuzz targets share: arbitrary bytes turned into
// character, key and input-method event records that pass the event system's
// record checks, fed to the frame system's handlers, and a focused edit of a
// given class with the input method open, a composition and both of its
// windows up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/controls/ctledit.h"
#include "engine/controls/ctlime.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frscale.h"

namespace imefuzz {

constexpr uint32_t kIds[] = {3, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 26};
constexpr size_t kMaxRecords = 256;

// Brings the byte counts of a record close to what live input makes, so that
// most records pass the checks (which still decide); every other word stays
// as the fuzzer made it.
inline void Shape(uint32_t id, std::vector<uint8_t>* data) {
  using frfuzz::SetWord;
  using frfuzz::Word;
  uint32_t size = uint32_t(data->size());
  switch (id) {
    case EVENT_KEY_DOWN:
    case EVENT_KEY_UP:
      frfuzz::ShapeKey(data);
      break;
    case EVENT_IME_CANDIDATES:
    case EVENT_IME_CANDIDATES_UPDATE:
      if (size >= 32 && !(Word(*data, 7) & 0x80000000u)) SetWord(data, 7, size - 32);
      break;
    case EVENT_IME_READING:
      if (size >= 16 && !(Word(*data, 3) & 0x80000000u)) SetWord(data, 3, size - 16);
      break;
    case EVENT_IME_COMPOSITION:
      frfuzz::ShapeComposition(data);
      break;
    default:
      break;
  }
}

// Every record goes to the handler FrameInitialize registers for its id.
inline void Feed(uint32_t id, const void* data, uint32_t bytes) {
  EventHandler handler = FrameGetEventHandler(id);
  if (!handler) return;
  uint32_t stop = 0;
  EventInfo info{EVENT_MODE_STREAM, id, bytes, &stop, nullptr};
  handler(&info, data);
}

// A focused input-method edit of the class proc with an input language, a
// composition, and both windows up.
inline FrameId BuildEdit(FrameProc proc) {
  FrameId edit = FrameCreate(0, CTL_EDIT_STYLE_ENABLE_IME, 1, proc, 0, nullptr);
  FrameSetRect(edit, {100, 100}, {300, 24});
  FrRectLayoutPass();
  FrameSetFocus(edit);
  IFrame* frame = FrameLookup(edit);
  FrameMsgImeMode mode{1, 3};
  frame->msg.Send(FRAME_MSG_IME_MODE, &mode, nullptr);
  const wchar text[] = u"abc";
  FrameMsgImeComposition comp{{3, 1, 0, 1, 1}, text, 4, nullptr, 0};
  frame->msg.Send(FRAME_MSG_IME_COMPOSITION, &comp, nullptr);
  const wchar strings[] = u"x\0y";
  FrameMsgImeCandidates cand{{1, 12, 1, 0, 0, 2, 2, sizeof(strings)}, strings};
  frame->msg.Send(FRAME_MSG_IME_CANDIDATES_OPENED, &cand, nullptr);
  FrameMsgImeReading reading{{0, 2, 0, sizeof(strings)}, strings};
  frame->msg.Send(FRAME_MSG_IME_READING, &reading, nullptr);
  FrRectLayoutPass();
  return edit;
}

// Reads records from the bytes and feeds each one that a replay accepts,
// calling afterEach after every record.
template <class AfterEach>
void FeedRecords(const uint8_t* bytes, size_t size, AfterEach afterEach) {
  frfuzz::Reader in{bytes, bytes + size};
  uint8_t selector;
  for (size_t n = 0; n < kMaxRecords && in.Byte(&selector); ++n) {
    uint32_t id = kIds[selector % (sizeof(kIds) / sizeof(kIds[0]))];
    uint32_t dataSize = EventRecordSizeOf(id);
    if (dataSize == EVENT_RECORD_VARIABLE) {
      uint8_t length[2] = {};
      if (!in.Byte(&length[0]) || !in.Byte(&length[1])) break;
      dataSize = length[0] | (uint32_t(length[1] & 0x3) << 8);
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
    // An exact-size copy (ASan sees a read past the record), as the event
    // queue hands its records over.
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(recordData),
                              static_cast<const uint8_t*>(recordData) + recordBytes);
    Feed(recordId, copy.data(), recordBytes);
    afterEach();
  }
}

// Each input starts clean: no held key, no focus, no frame.
inline void EndInput(FrameId rootId) {
  for (uint32_t key = 0; key < KEYS; ++key) FrKeyUp(key, 0, 0);
  FrameSetFocus(0);
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrStartupTestReset();
}

}  // namespace imefuzz
