// The chat filter over arbitrary UTF-16 text at levels 0..4, with the built-in
// table and a small table that holds every action. The filter may only turn
// units into "-", and only where the unit does not normalise to a space.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/const/constfilterchat.h"
#include "net/const/constfilterchat_norm.h"
#include "net/const/tool/chatfilterbuild.h"

namespace {

struct FuzzTable {
  std::vector<uint8_t> nodes;
  unsigned root = 0;
  FuzzTable() {
    std::string error;
    if (!ChatFilterBuildTrie({{u"ab", {1, 2, 3}, 0}, {u"abc", {4, 4, 4}, 0}, {u"ba", {2, 3, 1}, 0},
                              {u"\u3042\u3044", {1, 1, 1}, 0}, {u"\xD800\xDC00", {2, 2, 2}, 0}},
                             &nodes, &root, &error))
      abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzTable table;
  if (size < 1) return 0;
  unsigned level = data[0] % 5;
  bool builtIn = data[0] & 0x80;
  std::u16string text((size - 1) / 2, u'\0');
  memcpy(text.data(), data + 1, text.size() * 2);
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  std::u16string before = text;
  if (builtIn) ConstChatFilterApply(text.data(), level);
  else ChatFilterApplyTable(text.data(), level, table.nodes.data(),
                            unsigned(table.nodes.size() / CHAT_FILTER_NODE_BYTES), table.root);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == before[i]) continue;
    if (text[i] != u'-' || ChatFilterNormalize(before[i]) == u' ' || level == 0 || level >= 4)
      abort();
  }
  return 0;
}
