// The client application's start routine and shutdown sequence, called by the
// program's main function.
#pragma once

// Runs on the main thread before its wait; returns while the client runs on the
// worker threads. When the program must end early it requests quit.
void ClientStart();
// Runs on the main thread after the quit request was honoured.
void ClientShutdown();
