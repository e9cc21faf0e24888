// The chat window's view of the keys: whether a key bound to the call-target
// key action (148) is held down. Its own issue replaces the least form
// (gmchatkey_least.cpp).
#pragma once

// False in observer mode.
bool GmChatIsActionKeyHeld();
