// The process frame: the platform operations table through which the rest of the
// system reaches threads, files and sockets, the main thread's wait for the quit
// request, the I/O counters, and the mapping of system errors to file results.
#pragma once

#include "base/os/file.h"
#include "base/rtl/types.h"

// File results shared by every file operation.
enum : unsigned {
  FILE_RESULT_OK = 0,
  FILE_RESULT_NOT_FOUND = 2,
  FILE_RESULT_BAD_PATH = 3,  // also network errors and every unmapped system error
  FILE_RESULT_ACCESS = 4,    // access denied or already exists
  FILE_RESULT_SHARING = 5,
  FILE_RESULT_ARCHIVE = 6,
};

struct ExeSocket;
struct NetAddress;
// A socket notification: (socket or null, code, record, address of the socket's
// user word) -> 0 to shut the connection down (codes 1, 4, 5), else keep it.
using ExeSocketNotifyProc = uint32_t (*)(ExeSocket* socket, unsigned code, void* record,
                                         uintptr_t* userWord);

// The platform operations table. Every slot is filled once, at start-up, and
// never changes afterwards; public operations call through it. The order is the
// table's slot order; the file operations' slots join with the file layer.
struct ExeOps {
  void (*requestQuit)();              // 0: sets the quit request
  void (*waitForQuit)();              // 1: the main thread's wait for it
  void (*initialize)();               // 2: starts the two workers
  void (*destroy)(unsigned waitMs);   // 3: runs every posted item, stops workers and sockets
  void (*sleep)(unsigned ms);         // 4
  void (*unsupported)();              // 5: fails "Not implemented"
  void* (*allocBuffer)(size_t bytes);  // 6
  void (*freeBuffer)(void* buffer);   // 7
  ExeIoFile* (*fileOpen)(const wchar* fullPath, ExeIoFileNotifyProc notify, unsigned* error,
                        unsigned flags, uintptr_t user, uint64_t* size, uint64_t* time);  // 8
  void (*fileOpenEx)();                                   // 9: the system's own parameters: fails
  void (*fileClose)(ExeIoFile* file, uint64_t size);      // 10
  uint32_t (*fileRead)(ExeIoFile* file, uint64_t offset, void* buffer, unsigned bytes,
                       unsigned flags, uintptr_t user);   // 11
  uint32_t (*fileWrite)(ExeIoFile* file, uint64_t offset, const void* buffer, unsigned bytes,
                        unsigned flags, uintptr_t user);  // 12
  uint32_t (*fileFlush)(ExeIoFile* file, uint64_t size, unsigned notify, uintptr_t user);  // 13
  unsigned (*isAsync)();                            // 14: 1
  unsigned (*workWait)(uint32_t key, unsigned ms);  // 15
  uint32_t (*fileNotify)(ExeIoFile* file, unsigned notify, uintptr_t user);  // 16
  void (*fileSetTime)(ExeIoFile* file, uint64_t time);                      // 17
  unsigned (*socketConnect)(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                            uintptr_t reserved1, uintptr_t userValue, const void* data,
                            unsigned bytes, uintptr_t reserved2, uintptr_t reserved3,
                            unsigned sendBufferSize, unsigned receiveBufferSize);  // 18
  void (*socketAbortConnect)(ExeSocketNotifyProc notify, uint32_t key);           // 19
  unsigned (*socketSend)(ExeSocket* socket, const void* data, unsigned bytes);    // 20
  unsigned (*socketSendNotify)(ExeSocket* socket, const void* data, unsigned bytes,
                               uintptr_t userValue);                              // 21
  void (*socketDisconnect)(ExeSocket* socket, unsigned postClose);                // 22
  void (*socketDelete)(ExeSocket* socket);                                        // 23
  void (*socketSetNotifyProc)();                                                  // 24: fails
  void (*none25)();
  void (*socketSetDelay)(ExeSocket* socket, unsigned on);  // 26
  unsigned (*none27)();
  void (*none28)();
  void (*none29)();
};
const ExeOps& ExeGetOps();
// The slots the platform modules contribute (work, socket and file modules). The
// table is constant-initialised from them, so it is complete before any static
// initialiser runs.
void ExeOpRequestQuit();
void ExeOpWaitForQuit();
void ExeOpInitialize();
void ExeOpDestroy(unsigned waitMs);
void ExeOpSleep(unsigned ms);
unsigned ExeOpWorkWait(uint32_t key, unsigned ms);
ExeIoFile* ExeOpFileOpen(const wchar* fullPath, ExeIoFileNotifyProc notify, unsigned* error,
                         unsigned flags, uintptr_t user, uint64_t* size, uint64_t* time);
void ExeOpFileClose(ExeIoFile* file, uint64_t size);
uint32_t ExeOpFileRead(ExeIoFile* file, uint64_t offset, void* buffer, unsigned bytes,
                       unsigned flags, uintptr_t user);
uint32_t ExeOpFileWrite(ExeIoFile* file, uint64_t offset, const void* buffer, unsigned bytes,
                        unsigned flags, uintptr_t user);
uint32_t ExeOpFileFlush(ExeIoFile* file, uint64_t size, unsigned notify, uintptr_t user);
uint32_t ExeOpFileNotify(ExeIoFile* file, unsigned notify, uintptr_t user);
void ExeOpFileSetTime(ExeIoFile* file, uint64_t time);
unsigned ExeOpSocketConnect(uint32_t* key, const NetAddress* address, ExeSocketNotifyProc notify,
                            uintptr_t reserved1, uintptr_t userValue, const void* data,
                            unsigned bytes, uintptr_t reserved2, uintptr_t reserved3,
                            unsigned sendBufferSize, unsigned receiveBufferSize);
void ExeOpSocketAbortConnect(ExeSocketNotifyProc notify, uint32_t key);
unsigned ExeOpSocketSend(ExeSocket* socket, const void* data, unsigned bytes);
unsigned ExeOpSocketSendNotify(ExeSocket* socket, const void* data, unsigned bytes,
                               uintptr_t userValue);
void ExeOpSocketDisconnect(ExeSocket* socket, unsigned postClose);
void ExeOpSocketDelete(ExeSocket* socket);
void ExeOpSocketSetDelay(ExeSocket* socket, unsigned on);

// Asks the main thread to return from ExeWaitForQuit; any thread, any number of times.
void ExeRequestQuit();
// The main thread's wait. A quit requested before the wait returns at once.
void ExeWaitForQuit();

// How the program ends, told by the code that ends a start early: the code the
// program's main returns and one line of why. The first call wins (the first
// cause is the one to tell; what follows from it adds nothing); a code of 0
// tells why a start ended without a failure (a second copy, a handover). Any
// thread.
void ExeSetExitStatus(int code, const char* why);
// The code (0 when none was set) and the reason (empty when none).
int ExeGetExitStatus(char* why, unsigned bytes);
// Tests: back to nothing set.
void ExeResetExitStatusForTest();

// Starts the worker machinery on first use and registers ExeIoShutdown at exit.
void ExeIoInitialize();
// The exit handler: runs every posted work item and stops the workers and the
// socket thread, then the timer thread, the host lookup and the named threads.
void ExeIoShutdown();

void ThreadSleep(unsigned ms);

// I/O performance counters.
constexpr unsigned NUM_IOPERF_COUNTERS = 17;
enum : unsigned {
  IOPERF_THREADS_ALIVE = 1,
  IOPERF_THREADS_STARTED = 2,
  IOPERF_LOOKUPS_ACTIVE = 14,
  IOPERF_LOOKUPS_STARTED = 15,
};
int32_t ExeIoPerfGet(unsigned id);
void ExeIoPerfAdd(unsigned id, int32_t delta);

// Maps a system error to a file result. With the OS path of the failed call, a
// missing file whose parent folder is missing too is a bad path (3), not 2.
unsigned ExeIoErrorFromErrno(int error, const char* osPath = nullptr);
// The calling thread's last error (errno), mapped as above.
unsigned ExeIoErrorFromWin32();

// The process's command line, as one wide string rebuilt from the arguments
// with OsJoinArguments.
const wchar* OsGetCommandLine();
// The same arguments as they came (UTF-8, argv[0] first, null-terminated), to
// hand to another copy of the program unchanged; never split the joined line.
const char* const* OsGetArguments(int* count);
// Joins argBytes bytes of NUL-terminated arguments with blanks into out (at most
// outBytes bytes with the terminator; returns the length): an argument that is
// empty or holds a character the command-line parser splits on (blank, tab, CR,
// LF, U+001A) is wrapped in double quotes, so it comes back as one argument.
size_t OsJoinArguments(const char* args, size_t argBytes, char* out, size_t outBytes);
