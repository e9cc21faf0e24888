// The program's main function. The main thread does nothing but wait: all work
// runs on the worker, timer, socket and lookup threads.
#include "base/os/exe/exe.h"
#include "krz/main/client.h"
#include "platform/window/sdl/windowsdl.h"

int main() {
  // Raising the system timer resolution has nothing to do on Linux: the clocks
  // and sleeps are already precise to the millisecond.
  // Windows and input go through SDL.
  WinSdlInstall();
  ClientStart();
  ExeWaitForQuit();
  ClientShutdown();
  return 0;
}
