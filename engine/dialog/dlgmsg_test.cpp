#include "engine/dialog/dlgmsg.h"

#include <gtest/gtest.h>

#include "engine/controls/controls_testutil.h"
