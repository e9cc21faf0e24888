#include "engine/controls/ctltextml_engine.h"
