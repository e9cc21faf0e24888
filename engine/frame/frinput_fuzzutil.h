// Pieces the input fuzz targets share: a byte reader over the fuzzer's input,
// 32-bit words of a record's data, the shaping of key and composition records
// towards what live input makes, and the replay check of a record's stream form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/event/eventinput.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/testlib/grrecorder.h"

namespace frfuzz {

// Once per process: the graphics device on a recording device that keeps
// nothing, and a 1024 x 768 screen.
inline void StartOnce() {
  static bool started = false;
  if (started) return;
  static CGrRecorder* recorder = new CGrRecorder;
  recorder->onCall = [](const GrRecordedCall&) { recorder->calls.clear(); };
  HGrDevice device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  if (!device || !GrDeviceValidate(device)) __builtin_trap();
  FrameSetScreenSize(1024, 768);
  started = true;
}

struct Reader {
  const uint8_t* pos;
  const uint8_t* end;
  bool Byte(uint8_t* value) {
    if (pos >= end) return false;
    *value = *pos++;
    return true;
  }
};

inline uint32_t Word(const std::vector<uint8_t>& data, size_t index) {
  uint32_t value = 0;
  if (index * 4 + 4 <= data.size()) std::memcpy(&value, data.data() + index * 4, 4);
  return value;
}
inline void SetWord(std::vector<uint8_t>* data, size_t index, uint32_t value) {
  if (index * 4 + 4 <= data->size()) std::memcpy(data->data() + index * 4, &value, 4);
}

// A key record: a key in range, a repeat flag and modifier bits.
inline void ShapeKey(std::vector<uint8_t>* data) {
  SetWord(data, 0, Word(*data, 0) % KEYS);
  SetWord(data, 1, Word(*data, 1) & 1);
  SetWord(data, 2, Word(*data, 2) & 7);
}

// A composition record: clause and text byte counts that add up to its size.
inline void ShapeComposition(std::vector<uint8_t>* data) {
  uint32_t size = uint32_t(data->size());
  if (size < 36) return;
  uint32_t rest = size - 36;
  uint32_t clauses = std::min<uint32_t>(Word(*data, 7) % 4, rest / 12) * 12;
  uint32_t text = rest - clauses;
  SetWord(data, 5, clauses / 12);
  SetWord(data, 6, text);
  SetWord(data, 7, clauses);
  SetWord(data, 8, rest);
}

// Checks the stream form of a record as a replay checks it (written into
// *stream, which the record's data then points into); false when the check
// turns it down.
inline bool ParseAsReplay(uint32_t id, const std::vector<uint8_t>& data, std::vector<uint8_t>* stream,
                          const void** recordData, unsigned* recordId, uint32_t* recordBytes) {
  uint32_t dataSize = uint32_t(data.size());
  stream->assign(1, uint8_t(id));
  if (EventRecordSizeOf(id) == EVENT_RECORD_VARIABLE) {
    stream->push_back(uint8_t(dataSize));
    stream->push_back(uint8_t(dataSize >> 8));
  }
  stream->insert(stream->end(), data.begin(), data.end());
  const uint8_t* pos = stream->data();
  bool live = false;
  return EventRecordParse(&pos, stream->data() + stream->size(), recordData, recordId, recordBytes,
                          &live) == EventParse::Record;
}

}  // namespace frfuzz
