// Entries of the parameter module for its tests.
#pragma once

#include "base/rtl/types.h"

// Parses the given text as the command line (null: the process's own) and
// marks the store parsed. Does not touch the argument memory.
void ParamParseText(const wchar* commandLine);
// Back to the unparsed state: all zero, nothing parsed.
void ParamReset();
// Overwrites with '*' the password's characters in the arguments argv[1..argc-1]:
// in every option argument that names the password option (case ignored, also in
// its shortened form after a flag, "-perfassword"), the value's bytes after the
// name; where that argument holds none, the next argument's.
void ParamMaskPassword(int argc, char** argv, const char* passwordUtf8);
