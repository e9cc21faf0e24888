// Until the client application exists, the start routine finds nothing to run
// and asks the main thread to end; the program then exits with 0.
#include "krz/main/client.h"

#include "base/os/exe/exe.h"
#include "krz/param/param.h"

void ClientStart() {
  ParamParse();
  ExeRequestQuit();
}

void ClientShutdown() {}
