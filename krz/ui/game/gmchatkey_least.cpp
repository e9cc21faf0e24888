// LEAST FORM, replaced by the chat's key handling: the key is never held.
#include "krz/ui/game/gmchatkey.h"

bool GmChatIsActionKeyHeld() { return false; }
