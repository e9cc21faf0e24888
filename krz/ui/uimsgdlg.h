// The message dialog's body under its older header name: see uimsgdlgbody.h.
#pragma once

#include "krz/ui/uimsgdlgbody.h"
