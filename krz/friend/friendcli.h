// The friend list (the parts other subsystems call). Until it is built its least
// form (krz_friend_least) stands in: nobody is ignored.
#pragma once

#include "base/rtl/types.h"

// Whether a friend with this character name is in the ignored category.
bool FriendIsIgnored(const wchar* characterName);
