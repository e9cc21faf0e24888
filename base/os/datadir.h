// The program's data folder: where "Zentharo.log", "Crash.dmp" and the local
// archive live. Default: $XDG_DATA_HOME/Zentharo (~/.local/share/Zentharo),
// created with its parents on first use. The first DataDirSet wins.
#pragma once

#include "base/rtl/types.h"

// Sets the folder (a wide path). Ignored once a folder was set or read.
void DataDirSet(const wchar* path);
// The folder as a wide path with the system's separator ('\\'), without a
// trailing one.
const wchar* DataDirGet();
// The same folder as a UTF-8 OS path. Safe to call from the crash path once the
// folder has been read or set (it does not allocate then).
const char* DataDirGetOs();
