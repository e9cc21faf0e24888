#include <gtest/gtest.h>

#include "engine/controls/ctlshared.h"
