/*
 * Turns a UTF-8 word list into the flat node table that the chat filter walks. ChatFilterParseList
 * splits the text into words with three actions each; ChatFilterBuildTrie normalises them into a
 * tree of Node objects, then numbers that tree breadth first and writes it out as 10-byte records.
 * Both stop at the first bad entry and return false with a message. The node bytes are written
 * only once the whole list has been accepted.
 */
#include "net/const/tool/chatfilterbuild.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "net/const/constfilterchat_norm.h"

namespace {

std::string Where(unsigned line) {
  return line ? "line " + std::to_string(line) + ": " : std::string();
}

// Strict UTF-8 to UTF-16; false on a malformed sequence.
bool Utf8ToUtf16(const std::string& in, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < in.size();) {
    uint8_t b = uint8_t(in[i]);
    // A length of 0 marks a byte that cannot start a sequence: a continuation byte, 0xC0 or 0xC1,
    // which could only begin overlong forms, or anything above 0xF4.
    unsigned length = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                                                          : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (!length || i + length > in.size()) return false;
    uint32_t value = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
    for (unsigned k = 1; k < length; ++k) {
      uint8_t c = uint8_t(in[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      value = value << 6 | (c & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. Two-byte forms need no
    // check, as a lead byte of at least 0xC2 already gives 0x80 or more.
    if ((length == 3 && value < 0x800) || (length == 4 && value < 0x10000) || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    // Values past 16 bits become a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D and
    // 0xDE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out->push_back(char16_t(0xD800 + (value >> 10)));
      out->push_back(char16_t(0xDC00 + (value & 0x3FF)));
    } else {
      out->push_back(char16_t(value));
    }
    i += length;
  }
  return true;
}

// A node of the tree while it is being built. The listed flag tells the end of a word from a mere
// prefix; the actions cannot, because a listed word may have all three at 0.
struct Node {
  uint8_t action[3] = {};
  bool listed = false;
  unsigned listedLine = 0;
  std::map<char16_t, std::unique_ptr<Node>> children;  // sorted by code unit
};

void Put16(std::vector<uint8_t>* out, size_t at, unsigned value) {
  (*out)[at] = uint8_t(value);
  (*out)[at + 1] = uint8_t(value >> 8);
}

}  // namespace

bool ChatFilterParseList(const std::string& text, std::vector<ChatFilterWord>* words,
                         std::string* error) {
  words->clear();
  unsigned lineNumber = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Steps over the line feed; after a last line without one this passes the end of the text and
    // stops the loop.
    at = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    for (size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      if (i > start) fields.push_back(line.substr(start, i - start));
    }
    // Looks at the first field, so a # after leading blanks also starts a comment. A word
    // beginning with # cannot be listed.
    if (fields.empty() || fields[0][0] == '#') continue;
    if (fields.size() != 4) {
      *error = Where(lineNumber) + "expected a word and three actions";
      return false;
    }
    ChatFilterWord word;
    word.line = lineNumber;
    if (!Utf8ToUtf16(fields[0], &word.word)) {
      *error = Where(lineNumber) + "the word is not valid UTF-8";
      return false;
    }
    for (unsigned level = 0; level < 3; ++level) {
      const std::string& f = fields[1 + level];
      // Digits 5 to 9 pass here and are refused later by ChatFilterBuildTrie.
      if (f.size() != 1 || f[0] < '0' || f[0] > '9') {
        *error = Where(lineNumber) + "an action is one digit, 0..4";
        return false;
      }
      word.action[level] = uint8_t(f[0] - '0');
    }
    words->push_back(std::move(word));
  }
  return true;
}

bool ChatFilterBuildTrie(const std::vector<ChatFilterWord>& words, std::vector<uint8_t>* nodes,
                         unsigned* rootCount, std::string* error) {
  Node root;
  for (const ChatFilterWord& w : words) {
    if (w.word.empty()) {
      *error = Where(w.line) + "empty word";
      return false;
    }
    for (unsigned level = 0; level < 3; ++level)
      if (w.action[level] > 4) {
        *error = Where(w.line) + "action above 4";
        return false;
      }
    Node* node = &root;
    for (char16_t unit : w.word) {
      char16_t c = ChatFilterNormalize(unit);
      if (c == u' ' || c == 0) {
        *error = Where(w.line) + "the word holds a unit that normalises to a space or to 0";
        return false;
      }
      // The lookup inserts an empty pointer for a new unit, and the reference lets the next line
      // fill it in place. Words with a common prefix share its nodes.
      std::unique_ptr<Node>& child = node->children[c];
      if (!child) child = std::make_unique<Node>();
      node = child.get();
    }
    if (node->listed) {
      if (memcmp(node->action, w.action, 3) != 0) {
        *error = Where(w.line) + "the word is listed before (" + Where(node->listedLine) +
                 ") with other actions";
        return false;
      }
      // The same word with the same actions adds nothing and is skipped.
      continue;
    }
    node->listed = true;
    node->listedLine = w.line;
    memcpy(node->action, w.action, 3);
  }
  // Breadth first: the root's children take 0..R-1, each later node's children
  // the next free run.
  struct Placed {
    char16_t unit;
    const Node* node;
  };
  // Position in this list is the final node index. The entries point into the tree under root,
  // which must stay alive and unchanged until the records are written.
  std::vector<Placed> order;
  for (const auto& [unit, child] : root.children) order.push_back({unit, child.get()});
  *rootCount = unsigned(order.size());
  std::vector<std::pair<unsigned, unsigned>> runs;  // first and count of each placed node
  // The list grows inside the loop, so it is walked by index; iterators would not survive the
  // appends.
  for (size_t i = 0; i < order.size(); ++i) {
    const Node* node = order[i].node;
    // The children are appended right below, so the current size is the index of the first one.
    // For ab and ac, a is node 0, its run starts at 1 with count 2, and both leaves get 0 and 0.
    unsigned first = node->children.empty() ? 0 : unsigned(order.size());
    runs.push_back({first, unsigned(node->children.size())});
    for (const auto& [unit, child] : node->children) order.push_back({unit, child.get()});
    // Indexes and counts are stored in 16 bits, and a larger table would wrap them.
    if (order.size() > 65535) {
      *error = "more than 65535 nodes";
      return false;
    }
  }
  // Zero fill also supplies the last byte of each record, which nothing below writes. An empty
  // word list gives no bytes and a root count of 0.
  nodes->assign(order.size() * 10, 0);
  for (size_t i = 0; i < order.size(); ++i) {
    size_t at = i * 10;
    Put16(nodes, at, order[i].unit);
    Put16(nodes, at + 2, runs[i].first);
    Put16(nodes, at + 4, runs[i].second);
    memcpy(&(*nodes)[at + 6], order[i].node->action, 3);
  }
  return true;
}
