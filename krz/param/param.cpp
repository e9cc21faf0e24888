#include "krz/param/param.h"

#include "base/rtl/assert.h"

namespace {

uint32_t s_flags[PARAM_NUM_FLAGS];
wchar s_strings[PARAM_NUM_STRINGS][PARAM_STRING_CHARS];
uint32_t s_values[PARAM_NUM_VALUES];

}  // namespace

uint32_t ParamGetFlag(unsigned flag) {
  ASSERTMSG(flag - PARAM_FLAG_FIRST < arrsize(s_flags),
            "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
  return s_flags[flag - PARAM_FLAG_FIRST];
}

bool ParamSetFlag(unsigned flag, uint32_t value) {
  ASSERTMSG(flag - PARAM_FLAG_FIRST < arrsize(s_flags),
            "flag - PARAM_FLAG_FIRST < (sizeof(s_flags) / sizeof((s_flags)[0]))");
  s_flags[flag - PARAM_FLAG_FIRST] = value;
  return true;
}

const wchar* ParamGetString(unsigned string) {
  ASSERTMSG(string - PARAM_STRING_FIRST < arrsize(s_strings),
            "string - PARAM_STRING_FIRST < (sizeof(s_strings) / sizeof((s_strings)[0]))");
  return s_strings[string - PARAM_STRING_FIRST];
}

uint32_t ParamGetValue(unsigned value) {
  ASSERTMSG(value - PARAM_VALUE_FIRST < arrsize(s_values),
            "value - PARAM_VALUE_FIRST < (sizeof(s_values) / sizeof((s_values)[0]))");
  return s_values[value - PARAM_VALUE_FIRST];
}
