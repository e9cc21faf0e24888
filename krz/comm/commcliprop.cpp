// Registers the comm channel's rows on channel 0 before main.
#include "krz/comm/commcli.h"

namespace {

[[maybe_unused]] const bool s_registered = [] {
  CommCliRegisterChannel();
  return true;
}();

}  // namespace
