// No script machine yet: no script compiles. In an object file of its own so a
// test may link a fake instead.
#include "engine/sound/sndscript.h"

HSndScriptCode SndScriptCodeLoad(const wchar*, HRiff) { return nullptr; }
