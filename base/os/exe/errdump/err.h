// The assertion handler and crash report. Every failed assertion and unhandled
// fault ends here: a plain-text report is appended to "Zentharo.log" in the data
// folder and a minidump "Crash.dmp" is written beside it.
#pragma once

#include "base/rtl/assert.h"
#include "base/rtl/types.h"

// Appends a section ("*--> title <--*" and the text) that every later report
// includes. Used by exception hooks just before they report.
void ErrAddSection(const char* title, const char* text);

// Environment variable that turns the program's own fault handler off (for
// debuggers and sanitizers): any non-empty value other than "0".
constexpr const char* ERR_ENV_NO_FAULT_HANDLER = "KRZ_NO_FAULT_HANDLER";
