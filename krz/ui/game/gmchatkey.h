// The chat's key state the HUD windows read.
#pragma once

// Whether a key bound to key action 148 (show to others) is held; false while
// observing.
bool GmChatIsActionKeyHeld();
