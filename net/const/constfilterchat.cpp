#include "net/const/constfilterchat.h"

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "net/const/constfilterchat_norm.h"
#include "net/const/constfilterchat_table.h"

namespace {

// Normalised copies up to this many units (terminator included) stay on the
// stack; longer texts, which other players can send, go to the heap.
constexpr unsigned STACK_UNITS = 512;

struct Cursor {
  unsigned start;     // position of the first unit
  unsigned matchEnd;  // position after the longest match so far; 0: none
  unsigned next;      // the position a step without a space in between has
  uint16_t first, count;
  bool wordStart;  // the span began at a word start
  bool spaced;     // a space lies inside the span
  bool active;
};

}  // namespace

ChatFilterNode ChatFilterNodeRead(const uint8_t* nodes, unsigned index) {
  const uint8_t* p = nodes + size_t(index) * CHAT_FILTER_NODE_BYTES;
  ChatFilterNode node;
  node.unit = wchar(p[0] | p[1] << 8);
  node.first = uint16_t(p[2] | p[3] << 8);
  node.count = uint16_t(p[4] | p[5] << 8);
  node.action[0] = p[6];
  node.action[1] = p[7];
  node.action[2] = p[8];
  return node;
}

void ChatFilterApplyTable(wchar* text, unsigned level, const uint8_t* nodes, unsigned nodeCount,
                          unsigned rootCount) {
  ASSERT(text);
  if (level == 0 || level >= 4 || rootCount == 0) return;
  unsigned levelIndex = level - 1;
  ASSERTMSG(levelIndex < 3, "filterLevelIndex < marrsize(FilterRec, level)");
  ASSERT(rootCount <= nodeCount);

  unsigned length = 0;
  while (text[length]) ++length;
  wchar stackCopy[STACK_UNITS];
  wchar* norm = stackCopy;
  if (length + 1 > STACK_UNITS) norm = static_cast<wchar*>(ALLOC((size_t(length) + 1) * sizeof(wchar)));
  for (unsigned i = 0; i < length; ++i) norm[i] = ChatFilterNormalize(text[i]);
  norm[length] = 0;

  Cursor ring[CHAT_FILTER_RING] = {};
  unsigned slot = 0;
  bool wordStart = true;
  for (unsigned pos = 0; pos <= length; ++pos) {
    wchar c = norm[pos];
    if (c == u' ') {
      wordStart = true;
      continue;
    }
    // A new cursor at every other position; it replaces the oldest, pending
    // match and all.
    Cursor& fresh = ring[slot];
    slot = (slot + 1) % CHAT_FILTER_RING;
    fresh = {pos, 0, pos, 0, uint16_t(rootCount), wordStart, false, true};
    wordStart = false;

    for (Cursor& cur : ring) {
      if (!cur.active) continue;
      if (pos != cur.next) cur.spaced = true;
      cur.next = pos + 1;
      // Binary search of the unit in the cursor's child run.
      unsigned lo = cur.first, hi = unsigned(cur.first) + cur.count;
      if (hi > nodeCount) hi = nodeCount;
      bool found = false;
      ChatFilterNode node = {};
      while (lo < hi) {
        unsigned mid = lo + (hi - lo) / 2;
        node = ChatFilterNodeRead(nodes, mid);
        if (node.unit == c) {
          found = true;
          break;
        }
        if (node.unit < c) lo = mid + 1;
        else hi = mid;
      }
      if (found) {
        cur.first = node.first;
        cur.count = node.count;
        bool satisfied = false;
        switch (node.action[levelIndex]) {
          case 1:
            satisfied = !cur.spaced;
            break;
          case 2:
            satisfied = true;
            break;
          case 3:
            satisfied = !cur.spaced && cur.wordStart;
            break;
          case 4:
            satisfied = !cur.spaced && cur.wordStart && (norm[pos + 1] == u' ' || norm[pos + 1] == 0);
            break;
          default:
            break;
        }
        if (satisfied) cur.matchEnd = pos + 1;
        continue;
      }
      if (cur.matchEnd) {
        for (unsigned i = cur.start; i < cur.matchEnd; ++i)
          if (norm[i] != u' ') text[i] = u'-';
      }
      cur.active = false;
    }
  }
  if (norm != stackCopy) FREE(norm);
}

void ConstChatFilterApply(wchar* text, unsigned level) {
  ChatFilterApplyTable(text, level, kConstChatFilterTrie, kConstChatFilterNodeCount,
                       kConstChatFilterRootCount);
}
