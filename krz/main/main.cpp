// The program's main function. The main thread does nothing but wait: all work
// runs on the worker, timer, socket and lookup threads.
#include "base/os/exe/exe.h"
#include "krz/main/client.h"
#include "krz/param/param.h"
#include "platform/window/sdl/windowsdl.h"

int main(int argc, char** argv) {
  // The start routine parses the options; the parameter module also hides the
  // password in this argument memory once it has read it.
  ParamSetProcessArgs(argc, argv);
  // Raising the system timer resolution has nothing to do on Linux: the clocks
  // and sleeps are already precise to the millisecond.
  // Windows and input go through SDL.
  WinSdlInstall();
  ClientStart();
  ExeWaitForQuit();
  ClientShutdown();
  return 0;
}
