#include <gtest/gtest.h>

#include "engine/controls/ctllayout.h"
