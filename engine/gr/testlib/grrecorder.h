// Test support for the graphics tests: a recording execute entry that stands in
// for the device driver, and a decoder that turns recorded bytes into records, so
// expectations are tables of records.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"

// One decoded record: its type and its payload as 32-bit words (a pointer field
// is two words, low first). A record whose size word is broken decodes as type
// DDI_CMD_TYPES and ends the decoding.
struct GrRecord {
  uint32_t type;
  std::vector<uint32_t> words;
  bool operator==(const GrRecord&) const = default;
};
void PrintTo(const GrRecord& record, std::ostream* os);

std::vector<GrRecord> GrDecodeRecords(const void* bytes, size_t size);
// The two words of a pointer field, for building expectations.
std::vector<uint32_t> GrPtrWords(const void* pointer);
// A record's pointer field at a payload word index.
const void* GrRecordPtr(const GrRecord& record, size_t wordIndex);
// The types of a record list, in order.
std::vector<uint32_t> GrRecordTypes(const std::vector<GrRecord>& records);

struct GrRecordedCall {
  uint32_t interfaceId;
  uint32_t deviceId;
  std::vector<uint8_t> bytes;
  std::vector<GrRecord> Records() const { return GrDecodeRecords(bytes.data(), bytes.size()); }
};

// Installs itself as the execute entry of both interfaces for its lifetime (one
// at a time) and restores the previous entries at the end. Each call's bytes are
// copied during the call; then every record is run as the driver side a test
// needs: 8 writes `window`, 12 keeps the callback table of the device, 16 calls
// the copy routine with the scripted source, 26 and 27 answer from `adapters`
// and `modes`, 30 reads the graph's values through the table (slot 21 for the
// series count). A call answers the first non-zero scripted result of its
// records, or the interface's scripted result.
class CGrRecorder {
 public:
  CGrRecorder();
  ~CGrRecorder();
  CGrRecorder(const CGrRecorder&) = delete;
  CGrRecorder& operator=(const CGrRecorder&) = delete;

  // Records of the type answer `result`, the next `times` times (0: always).
  void SetResult(uint32_t type, uint32_t result, uint32_t times = 0);
  // Every call of the interface answers `result` (0: back to the records' results).
  void SetInterfaceResult(uint32_t interfaceId, uint32_t result);

  // All records of all calls (of one device id), in order.
  std::vector<GrRecord> Records() const;
  std::vector<GrRecord> Records(uint32_t deviceId) const;
  void Clear();

  // Runs during the call for each record, before the recorder's own handling.
  std::function<void(uint32_t deviceId, const uint8_t* record)> onRecord;
  // Runs for each call after it is copied.
  std::function<void(const GrRecordedCall& call)> onCall;

  struct Adapter {
    std::u16string name;
    uint32_t flags;
    uint32_t value;
  };
  struct Mode {
    uint32_t width, height, colorBits, refreshRate;
  };
  struct GraphFeed {
    uint32_t graphId;
    std::vector<float> values;
  };

  WinHandleTag* window = nullptr;
  std::vector<Adapter> adapters = {{u"Test adapter", 0, 0}};
  std::vector<Mode> modes;
  // Command 16: call the copy routine at all, and with what source.
  bool callCopy = true;
  const void* sourceBits = nullptr;
  uint32_t sourceFormat = 0, sourceWidth = 0, sourceHeight = 0, sourcePitch = 0;

  std::vector<GrRecordedCall> calls;
  std::map<uint32_t, const IGrCallbackTable*> tables;
  std::vector<GraphFeed> graphFeeds;

 private:
  static uint32_t ExecuteDirect3D9(uint32_t deviceId, uint32_t bytes, const void* buffer);
  static uint32_t ExecuteNull(uint32_t deviceId, uint32_t bytes, const void* buffer);
  uint32_t Run(uint32_t interfaceId, uint32_t deviceId, uint32_t bytes, const void* buffer);
  uint32_t RunRecord(uint32_t deviceId, const uint8_t* record);

  struct Scripted {
    uint32_t result;
    uint32_t times;
  };
  std::map<uint32_t, Scripted> m_results;
  uint32_t m_interfaceResult[3] = {};
  DdiExecuteProc m_previous[2] = {};
};
