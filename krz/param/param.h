// The client's command-line parameter store: flags (ids 0..38), strings (39..50)
// and numbers (51..54), filled from the command line by the client start routine.
#pragma once

#include "base/rtl/types.h"

enum : unsigned {
  PARAM_FLAG_FIRST = 0,
  PARAM_FLAG_NOFQDN = 8,
  PARAM_FLAG_FQDN = 9,
  PARAM_NUM_FLAGS = 39,
  PARAM_STRING_FIRST = 39,
  PARAM_STRING_PORTAL = 49,
  PARAM_NUM_STRINGS = 12,
  PARAM_VALUE_FIRST = 51,
  PARAM_NUM_VALUES = 4,
};

constexpr size_t PARAM_STRING_CHARS = 260;

uint32_t ParamGetFlag(unsigned flag);
bool ParamSetFlag(unsigned flag, uint32_t value);
// The option's text; empty when the option was not given.
const wchar* ParamGetString(unsigned string);
// The option's number; 0 when not given.
uint32_t ParamGetValue(unsigned value);
