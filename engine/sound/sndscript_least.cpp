// No script machine yet: no script compiles.
#include "engine/sound/sndscript.h"

HSndScriptCode SndScriptCodeLoad(const wchar*, HRiff) { return nullptr; }
