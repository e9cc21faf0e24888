// The account-name order of list items (see vnacctname.h).
#include "krz/ui/game/vendor/vnacctname.h"

#include "engine/frame/frapi.h"

namespace {
void GetName(FrameId item, wchar (&name)[VN_ACCT_NAME_CHARS]) {
  // An item that leaves the query unanswered then reads as an empty name, which VnAcctNameOrder
  // rates equal to any other name.
  name[0] = 0;
  VnAcctNameQuery query{name, VN_ACCT_NAME_CHARS};
  FrameSendMessage(item, VN_ACCT_NAME_MSG_GET, &query, nullptr);
  // Keeps the compare loop inside the array even if an item fills all 65 characters.
  name[VN_ACCT_NAME_CHARS - 1] = 0;
}
}  // namespace

int VnAcctNameOrder(const wchar* a, const wchar* b) {
  for (; *a && *b; ++a, ++b)
    if (*a != *b) return *a < *b ? -1 : 1;
  return 0;
}

bool VnAcctNameCompare(FrameId a, FrameId b) {
  wchar nameA[VN_ACCT_NAME_CHARS], nameB[VN_ACCT_NAME_CHARS];
  GetName(a, nameA);
  GetName(b, nameB);
  return VnAcctNameOrder(nameA, nameB) > 0;
}
