// The frame's form link. Least form: the form module replaces this file.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrFormLink {
  uint32_t formHash = 0xFFFFFFFF;  // no form
  uint32_t specIndex = 0xFFFFFFFF;
};
