// The program's main function. The main thread does nothing but wait: all work
// runs on the worker, timer, socket and lookup threads.
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/exe/exe.h"
#include "base/rtl/log.h"
#include "krz/main/client.h"
#include "krz/param/param.h"
#include "platform/window/sdl/windowsdl.h"

// The start already asks the graphics driver for adapter 0 (the preference
// defaults), which brings up SDL's video and OpenGL.
#include "platform/d3d9/d3d9leakcheck.h"

int main(int argc, char** argv) {
  // Every logged line reaches the terminal (or whatever standard error is).
  LogToStandardError(true);
  // Windows and input go through SDL (the crash reporter's message box too).
  WinSdlInstall();
  // Started by the crash path after a failure: the report dialog and mail, and
  // nothing else of the program (no lock file, no archive, no client).
  int reporterExit = 0;
  if (ErrReporterRun(argc, argv, &reporterExit)) return reporterExit;
  // The start routine parses the options; the parameter module also hides the
  // password in this argument memory once it has read it.
  ParamSetProcessArgs(argc, argv);
  // Raising the system timer resolution has nothing to do on Linux: the clocks
  // and sleeps are already precise to the millisecond.
  ClientStart();
  ExeWaitForQuit();
  ClientShutdown();
  // A start that ended early says why as its last line; a failure ends with a
  // non-zero code.
  char why[512];
  const int code = ExeGetExitStatus(why, sizeof(why));
  if (why[0]) LogMsgA(code ? 2 : 1, "%s: %s", code ? "The start failed" : "The program ends", why);
  return code;
}
