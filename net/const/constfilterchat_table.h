// The built-in chat filter's word table, generated at build time by
// chatfiltergen from data/chatwords.txt: 10-byte nodes (see
// tool/chatfilterbuild.h), the root's children first.
#pragma once

#include <cstdint>

extern const uint8_t kConstChatFilterTrie[];
extern const unsigned kConstChatFilterNodeCount;
extern const unsigned kConstChatFilterRootCount;  // R: nodes 0..R-1 are the root's children
