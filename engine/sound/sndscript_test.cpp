#include "engine/sound/sndscript.h"
