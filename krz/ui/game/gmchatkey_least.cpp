// LEAST FORM of the chat window's held-key test, replaced by its own issue:
// no key is held.
#include "krz/ui/game/gmchatkey.h"

bool GmChatIsActionKeyHeld() { return false; }
