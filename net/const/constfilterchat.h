// The built-in chat filter: masks listed words in a chat text in place, at one
// of three strictness levels. Runs on every chat line a player sees, before the
// chat module's own lists.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"

constexpr unsigned CHAT_FILTER_NODE_BYTES = 10;
constexpr unsigned CHAT_FILTER_RING = 17;  // match cursors alive at once

// Masks the words of the built-in table in the zero-terminated text: each
// character of a match becomes "-", except those that normalise to a space
// (punctuation between spelled-out letters stays). Level 0 and levels of 4 or
// more leave the text unchanged; level L uses the nodes' action of level L.
void ConstChatFilterApply(wchar* text, unsigned level);

// One node of a table, read from its 10 little-endian bytes.
struct ChatFilterNode {
  wchar unit;
  uint16_t first;
  uint16_t count;
  uint8_t action[3];
};
ChatFilterNode ChatFilterNodeRead(const uint8_t* nodes, unsigned index);

// ConstChatFilterApply over another table (tests): nodeCount nodes, the root's
// children being nodes 0..rootCount-1.
void ChatFilterApplyTable(wchar* text, unsigned level, const uint8_t* nodes, unsigned nodeCount,
                          unsigned rootCount);
