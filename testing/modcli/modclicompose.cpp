// The message composer of the module clients' fuzz targets (see modclitest.h).
#include "base/rtl/assert.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

// Turns arbitrary fuzz bytes into a stream of well-formed messages for the given channel. Each
// round picks an id, looks up its receive row and walks the row's fields, drawing lengths and
// contents from the input. Input bytes thus steer the values while the layout follows the row.
// idCount must not be zero.
std::vector<uint8_t> ModCliComposeStream(MsgChannel* channel, const uint32_t* ids, unsigned idCount,
                                         const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> wire;
  size_t at = 0;
  // Past the end the input reads as zeros, so the last message is still completed.
  auto next = [&] { return at < bytes.size() ? bytes[at++] : uint8_t(0); };
  // Low byte first: 0x1234 is written as 34 12.
  auto put16 = [&](uint32_t v) {
    wire.push_back(uint8_t(v));
    wire.push_back(uint8_t(v >> 8));
  };
  while (at < bytes.size()) {
    const uint32_t id = ids[next() % idCount];
    const MsgRecvRow* row = MsgChannelGetRecvRow(channel, id);
    ASSERT(row);
    put16(id);
    uint32_t structFirst = 0, itemsLeft = 0;
    for (uint32_t n = 1;; ++n) {
      // At the row's end the walk jumps back to the first struct field while items remain, so 3
      // items make 3 passes.
      if (n >= row->count) {
        if (!itemsLeft) break;
        --itemsLeft;
        n = structFirst;
      }
      const uint32_t field = row->def[n], count = MSG_FIELD_COUNT_GET(field);
      switch (MSG_FIELD_TYPE_GET(field)) {
        case MSG_FIELD_STRING: {
          // The remainder stays below count, so the longest string has count - 1 units.
          const uint32_t len = next() % count;
          put16(len);
          for (uint32_t u = 0; u < 2 * len; ++u) wire.push_back(next());
          break;
        }
        case MSG_FIELD_VARCOUNT: {
          const uint32_t elements = (next() | uint32_t(next()) << 8) % (count + 1);
          put16(elements);
          // The index is a shift: 5 elements with index 2 take 20 bytes.
          for (uint32_t u = 0; u < elements << MSG_FIELD_INDEX_GET(field); ++u)
            wire.push_back(next());
          ++n;  // the data field
          break;
        }
        case MSG_FIELD_STRUCT: {
          const uint32_t items = next() % (count + 1);
          wire.push_back(uint8_t(items));
          structFirst = n + 1;
          if (!items) {
            // With no items, the walk skips the struct's fields and ends the message.
            n = row->count;
            continue;
          }
          itemsLeft = items - 1;
          break;
        }
        case MSG_FIELD_DWORD:
        case MSG_FIELD_VEC1:
        case MSG_FIELD_VEC2:
        case MSG_FIELD_VEC3: {
          // Fixed sizes whatever the count: 4 bytes for a word, 4 per vector
          // component.
          const uint32_t type = MSG_FIELD_TYPE_GET(field);
          const uint32_t size = type == MSG_FIELD_DWORD ? 4 : 4 * type;
          for (uint32_t u = 0; u < size; ++u) wire.push_back(next());
          break;
        }
        default:
          for (uint32_t u = 0; u < count; ++u) wire.push_back(next());
          break;
      }
    }
  }
  return wire;
}
