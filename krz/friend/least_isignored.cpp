// Least form, replaced when the friend list is built.
#include "krz/friend/friendcli.h"

bool FriendIsIgnored(const wchar*) { return false; }
