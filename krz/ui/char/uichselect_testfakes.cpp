// Recording forms of the connection API's requests for ui_char_test: the
// character selection screen's play, banner, cancel, rename and delete requests are recorded
// instead of queued. Linked before the real library, whose definitions they
// replace.
#include <string>
#include <vector>

#include "base/rtl/str.h"
#include "krz/net/cli/gcapi.h"

std::vector<std::string> g_chsRequests;

namespace {
std::string Narrow(const wchar* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}
}  // namespace

void GcApiPlayCharacter(const wchar* name) { g_chsRequests.push_back("play " + Narrow(name)); }
void GcApiStoreGetCount() { g_chsRequests.push_back("banner"); }
void GcApiCancelRequests(uint32_t kind) {
  g_chsRequests.push_back("cancel " + std::to_string(kind));
}
void GcApiRenameCharacter(const wchar* oldName, const wchar* newName) {
  g_chsRequests.push_back("rename " + Narrow(oldName) + " " + Narrow(newName));
}
void GcApiRenameCharacterPaid(const wchar* oldName, const wchar* newName) {
  g_chsRequests.push_back("paid rename " + Narrow(oldName) + " " + Narrow(newName));
}
void GcApiDeleteCharacter(const wchar* name) { g_chsRequests.push_back("delete " + Narrow(name)); }
