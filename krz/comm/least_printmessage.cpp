// Least form, replaced when the comm client is built.
#include "krz/comm/commcli.h"

void CommCliPrintMessage(uint32_t, const wchar*) {}
