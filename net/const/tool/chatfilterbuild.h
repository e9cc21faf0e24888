// Building the chat filter's word table: the list format and the trie of
// 10-byte nodes. Standard library only, so the generator builds without the
// rest of the system; tests build their own small tables with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChatFilterWord {
  std::u16string word;  // as listed (normalised by the builder)
  uint8_t action[3];    // levels 1, 2 and 3
  unsigned line;        // of the list, for messages (0 when not from a list)
};

// The list is UTF-8 text, one word a line: "<word> <action 1> <action 2>
// <action 3>", separated by blanks or tabs. Empty lines and lines starting with
// "#" are skipped. False with a message naming the line on a malformed line.
bool ChatFilterParseList(const std::string& text, std::vector<ChatFilterWord>* words,
                         std::string* error);

// Normalises every word as the filter does and lays the trie out: the root's
// children are nodes 0..rootCount-1, every node's children one run sorted by
// code unit (first index and count; 0 and 0 for a leaf). A node is 10 bytes,
// little-endian: u16 code unit, u16 first child, u16 child count, u8 action of
// levels 1..3, u8 zero. Refused (false, with a message): an empty word, a unit
// that normalises to a space or to 0, an action above 4, a word listed twice
// with different actions, more than 65535 nodes.
bool ChatFilterBuildTrie(const std::vector<ChatFilterWord>& words, std::vector<uint8_t>* nodes,
                         unsigned* rootCount, std::string* error);
