#include <gtest/gtest.h>

#include "engine/controls/ctldef.h"
