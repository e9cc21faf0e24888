// The one loader of the deployment settings, "Krz.ini" beside the program. It
// reads the file with the profile module and hands each module its values
// through the module's own setter; modules below krz/ never read the file.
//
// Numbers are hex words ("3C", "0x3C"), byte blocks hex text (two digits a
// byte, little-endian where the setter takes numbers). A missing file or key
// keeps the compiled-in default; a malformed value, or one its setter refuses,
// keeps the default with a log line. The README lists every key.
#pragma once

#include "base/rtl/types.h"

// Loads the settings file at path (tests give their own); returns the number of
// values that were malformed or refused (0 also when the file is missing; 1 when
// it exists but cannot be read, which keeps every default).
unsigned ClientLoadSettings(const wchar* path);
// Loads "<program folder>/Krz.ini".
unsigned ClientLoadProgramSettings();
