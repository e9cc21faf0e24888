#include "engine/controls/ctltextml.h"

#include <gtest/gtest.h>

#include "engine/controls/controls_testutil.h"
