// The program's data folder: where "Zentharo.log", "Crash.dmp" and the local
// archive live. Default: $XDG_DATA_HOME/Zentharo (~/.local/share/Zentharo),
// created with its parents on first use. The first DataDirSet wins.
#pragma once

#include "base/rtl/types.h"

// Sets the folder (a wide path). Ignored once a folder was set or read.
void DataDirSet(const wchar* path);
// Copies the folder, a wide path with the system's separator ('\\') and without
// a trailing one, into out (chars characters with the terminator). A folder that
// does not fit gives an empty out and a log line, never a cut path that would
// name another folder.
void DataDirGet(unsigned chars, wchar* out);
// 0 when the folder exists; else the errno of creating it (logged once, with
// the folder, by the first DataDirSet or DataDirGet that met it).
int DataDirGetCreateError();
// Tests: forget the folder, so that the next DataDirSet takes effect.
void DataDirResetForTest();
// The same folder as a UTF-8 OS path. Safe to call from the crash path once the
// folder has been read or set (it does not allocate then).
const char* DataDirGetOs();
