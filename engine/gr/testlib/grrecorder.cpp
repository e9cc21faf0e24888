// The recording execute entry and the record decoder.
#include "engine/gr/testlib/grrecorder.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "base/rtl/assert.h"

namespace {
// The execute entries are static and get no context argument, so they find their recorder here.
// That allows one live recorder at a time.
CGrRecorder* s_active = nullptr;
}  // namespace

void PrintTo(const GrRecord& record, std::ostream* os) {
  *os << "{" << record.type << ", {";
  // Words print in hex, and the stream goes back to decimal after each one so that the next
  // record's type is not printed in hex.
  for (size_t i = 0; i < record.words.size(); ++i) {
    if (i) *os << ", ";
    *os << "0x" << std::hex << record.words[i] << std::dec;
  }
  *os << "}}";
}

// Splits a command buffer into records of type and payload words. Malformed data ends the list
// with a DDI_CMD_TYPES marker: without words when the rest is shorter than a header, with the bad
// size as its one word otherwise.
std::vector<GrRecord> GrDecodeRecords(const void* bytes, size_t size) {
  std::vector<GrRecord> records;
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t offset = 0;
  while (offset < size) {
    if (size - offset < DDI_HEADER_BYTES) {
      records.push_back({DDI_CMD_TYPES, {}});
      break;
    }
    uint32_t recordSize = DdiGet32(data + offset, DDI_OFS_SIZE);
    // A size below the header could keep the offset from advancing, and one that is not a multiple
    // of 4 would make the word loop read past the record. Comparing with size - offset cannot
    // wrap, since offset < size here.
    if (recordSize < DDI_HEADER_BYTES || recordSize % 4 || recordSize > size - offset) {
      records.push_back({DDI_CMD_TYPES, {recordSize}});
      break;
    }
    GrRecord record{DdiGet32(data + offset, DDI_OFS_TYPE), {}};
    for (uint32_t at = DDI_HEADER_BYTES; at < recordSize; at += 4)
      record.words.push_back(DdiGet32(data + offset, at));
    records.push_back(std::move(record));
    offset += recordSize;
  }
  return records;
}

// Low half first, the order GrRecordPtr joins them in: 0x1122334455667788 becomes {0x55667788,
// 0x11223344}. A 32-bit pointer gets a zero high word.
std::vector<uint32_t> GrPtrWords(const void* pointer) {
  uint64_t value = reinterpret_cast<uintptr_t>(pointer);
  return {uint32_t(value), uint32_t(value >> 32)};
}

// wordIndex counts payload words, without the header. Both halves must be present, or the result
// is null.
const void* GrRecordPtr(const GrRecord& record, size_t wordIndex) {
  if (wordIndex + 1 >= record.words.size()) return nullptr;
  uint64_t value = record.words[wordIndex] | uint64_t(record.words[wordIndex + 1]) << 32;
  return reinterpret_cast<const void*>(uintptr_t(value));
}

std::vector<uint32_t> GrRecordTypes(const std::vector<GrRecord>& records) {
  std::vector<uint32_t> types;
  for (const GrRecord& record : records) types.push_back(record.type);
  return types;
}

CGrRecorder::CGrRecorder() {
  ASSERT(!s_active);
  // Set before the entries are installed, because they dereference it without a check.
  s_active = this;
  m_previous[0] = DdiSetExecute(GR_INTERFACE_DIRECT3D9, ExecuteDirect3D9);
  m_previous[1] = DdiSetExecute(GR_INTERFACE_NULL, ExecuteNull);
}

// Puts the saved entries back first and clears s_active last, so that no installed entry can meet
// a null recorder.
CGrRecorder::~CGrRecorder() {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, m_previous[0]);
  DdiSetExecute(GR_INTERFACE_NULL, m_previous[1]);
  s_active = nullptr;
}

// Scripts the answer to records of one type, replacing an earlier script and its count. With times
// 2 the second matching record uses the script up; with times 0 it is never counted down and
// stays.
void CGrRecorder::SetResult(uint32_t type, uint32_t result, uint32_t times) {
  m_results[type] = {result, times};
}

// A nonzero result overrides what the records answered in every well-formed call on this
// interface, until it is set back to 0.
void CGrRecorder::SetInterfaceResult(uint32_t interfaceId, uint32_t result) {
  ASSERT(interfaceId == GR_INTERFACE_DIRECT3D9 || interfaceId == GR_INTERFACE_NULL);
  m_interfaceResult[interfaceId] = result;
}

std::vector<GrRecord> CGrRecorder::Records() const {
  std::vector<GrRecord> all;
  for (const GrRecordedCall& call : calls)
    for (GrRecord& record : call.Records()) all.push_back(std::move(record));
  return all;
}

std::vector<GrRecord> CGrRecorder::Records(uint32_t deviceId) const {
  std::vector<GrRecord> all;
  for (const GrRecordedCall& call : calls) {
    if (call.deviceId != deviceId) continue;
    for (GrRecord& record : call.Records()) all.push_back(std::move(record));
  }
  return all;
}

// Drops only what was logged. Scripted results, device tables, adapters and modes stay in force.
void CGrRecorder::Clear() {
  calls.clear();
  graphFeeds.clear();
}

uint32_t CGrRecorder::ExecuteDirect3D9(uint32_t deviceId, uint32_t bytes, const void* buffer) {
  return s_active->Run(GR_INTERFACE_DIRECT3D9, deviceId, bytes, buffer);
}

uint32_t CGrRecorder::ExecuteNull(uint32_t deviceId, uint32_t bytes, const void* buffer) {
  return s_active->Run(GR_INTERFACE_NULL, deviceId, bytes, buffer);
}

// Logs a copy of the buffer, reports it to onCall, then runs each record. A bad record size
// returns at once, ahead of everything else; next comes the interface result, then the first
// record result that is not DDI_OK.
uint32_t CGrRecorder::Run(uint32_t interfaceId, uint32_t deviceId, uint32_t bytes,
                          const void* buffer) {
  const auto* data = static_cast<const uint8_t*>(buffer);
  calls.push_back({interfaceId, deviceId, std::vector<uint8_t>(data, data + bytes)});
  if (onCall) onCall(calls.back());
  uint32_t result = DDI_OK;
  // Walk the caller's buffer: pointers in it are valid during the call.
  for (uint32_t offset = 0; offset + DDI_HEADER_BYTES <= bytes;) {
    uint32_t size = DdiGet32(data + offset, DDI_OFS_SIZE);
    if (size < DDI_HEADER_BYTES || size > bytes - offset) return DDI_ERR_BAD_COMMAND;
    uint32_t recordResult = RunRecord(deviceId, data + offset);
    // Later records still run after a failure, but the first failure is kept: DDI_OK, 5, 7 answers
    // 5.
    if (result == DDI_OK) result = recordResult;
    offset += size;
  }
  if (m_interfaceResult[interfaceId]) return m_interfaceResult[interfaceId];
  return result;
}

// Calls onRecord, plays the driver's part for the types that have outputs, then looks for a
// scripted answer. Outputs and table changes therefore happen even when the script makes the
// record fail.
uint32_t CGrRecorder::RunRecord(uint32_t deviceId, const uint8_t* record) {
  if (onRecord) onRecord(deviceId, record);
  uint32_t type = DdiGet32(record, DDI_OFS_TYPE);
  uint32_t result = DDI_OK;
  switch (type) {
    case DDI_CMD_GET_WINDOW:
      *DdiGetPtr<WinHandleTag*>(record, DdiGetWindow::RESULT) = window;
      break;
    case DDI_CMD_CREATE:
      // Only the pointer is kept, so the table must outlive the device's later perf graph records.
      tables[deviceId] = DdiGetPtr<const IGrCallbackTable>(record, DdiCreate::TABLE);
      break;
    case DDI_CMD_DESTROY:
      tables.erase(deviceId);
      break;
    case DDI_CMD_READ_PIXELS:
      // The record supplies the destination and the copy routine, the recorder's source members
      // the pixels. With callCopy off the destination is left untouched.
      if (callCopy) {
        auto routine = reinterpret_cast<GrCopyPixelsProc>(
            DdiGetPtr<void>(record, DdiReadPixels::ROUTINE));
        routine(DdiGetPtr<void>(record, DdiReadPixels::BITS),
                DdiGet32(record, DdiReadPixels::FORMAT), DdiGet32(record, DdiReadPixels::WIDTH),
                DdiGet32(record, DdiReadPixels::HEIGHT), sourceBits, sourceFormat, sourceWidth,
                sourceHeight, sourcePitch);
      }
      break;
    case DDI_CMD_ADAPTER_INFO: {
      uint32_t index = DdiGet32(record, DdiAdapterInfo::ADAPTER);
      if (index >= adapters.size()) {
        result = DDI_ERR_NO_DEVICE;
        break;
      }
      const Adapter& adapter = adapters[index];
      uint32_t capacity = DdiGet32(record, DdiAdapterInfo::CAPACITY);
      if (auto* text = DdiGetPtr<char16_t>(record, DdiAdapterInfo::TEXT); text && capacity) {
        // Capacity counts the terminator: 4 leaves room for three characters and the zero. The
        // test for a nonzero capacity keeps capacity - 1 from wrapping.
        size_t n = std::min<size_t>(adapter.name.size(), capacity - 1);
        memcpy(text, adapter.name.data(), n * 2);
        text[n] = 0;
      }
      // Text, flags and value are each optional; a null pointer skips that output.
      if (auto* flags = DdiGetPtr<uint32_t>(record, DdiAdapterInfo::FLAGS)) *flags = adapter.flags;
      if (auto* value = DdiGetPtr<uint32_t>(record, DdiAdapterInfo::VALUE)) *value = adapter.value;
      break;
    }
    case DDI_CMD_DISPLAY_MODE: {
      uint32_t index = DdiGet32(record, DdiDisplayMode::MODE);
      if (index >= modes.size()) {
        result = DDI_ERR_NO_MODE;
        break;
      }
      *DdiGetPtr<uint32_t>(record, DdiDisplayMode::WIDTH) = modes[index].width;
      *DdiGetPtr<uint32_t>(record, DdiDisplayMode::HEIGHT) = modes[index].height;
      *DdiGetPtr<uint32_t>(record, DdiDisplayMode::COLOR_BITS) = modes[index].colorBits;
      *DdiGetPtr<uint32_t>(record, DdiDisplayMode::REFRESH) = modes[index].refreshRate;
      break;
    }
    case DDI_CMD_PERF_GRAPH: {
      auto table = tables.find(deviceId);
      // Without a table the number of values is unknown, so nothing is logged.
      if (table == tables.end()) break;
      uint32_t graphId = DdiGet32(record, DdiPerfGraph::GRAPH);
      uint32_t seriesCount = 0;
      // Asks for the series count alone, passing null for the other outputs; the record's values
      // are then read as that many floats.
      table->second->perfGraphGetData(graphId, nullptr, &seriesCount, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
      const auto* values = DdiGetPtr<const float>(record, DdiPerfGraph::VALUES);
      graphFeeds.push_back({graphId, std::vector<float>(values, values + seriesCount)});
      break;
    }
    default:
      break;
  }
  auto scripted = m_results.find(type);
  if (scripted != m_results.end()) {
    // Copied out before the count drops, because erasing the entry invalidates the iterator. A
    // zero answer still uses up a count but leaves the result from the switch standing.
    uint32_t answer = scripted->second.result;
    if (scripted->second.times && !--scripted->second.times) m_results.erase(scripted);
    if (answer) return answer;
  }
  return result;
}
