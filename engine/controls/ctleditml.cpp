// The multi-line edit: a first form that makes no multi-line state yet (the
// edit then falls back to the single-line state).
#include "engine/controls/ctledit_internal.h"

CtlEdit* CtlEditMultiLineCreate(FrameId) { return nullptr; }
