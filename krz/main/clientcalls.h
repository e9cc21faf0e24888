// The calls of the start routine, the create handler and the shutdown sequence
// into the modules they drive, as one table. The program uses the real
// functions; tests put recorders in their place to see the order and the
// arguments, and to steer results (a refused archive, a failed download start).
// The in-game windows not built yet are replaced at link time instead.
#pragma once

#include "base/os/datadir.h"
#include "base/os/exe/errdump/errdialog.h"
#include "base/os/install/install.h"
#include "base/os/osinput.h"
#include "base/os/ospath.h"
#include "base/os/ossysinfo.h"
#include "base/os/thread.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "base/rtl/time.h"
#include "base/services/url.h"
#include "engine/agent/agent.h"
#include "engine/event/event.h"
#include "engine/text/text.h"
#include "krz/download/dnapi.h"
#include "krz/main/client.h"
#include "krz/main/settings.h"
#include "krz/net/cli/gcapi.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "net/diaglib/diaglib.h"
#include "net/filecli/filecli.h"

#define CLIENT_CALLS(X)                                                                        \
  /* the start routine */                                                                      \
  X(PathSetCurrentToProgramDir) X(UrlSetLanguage) X(ErrSetDialogText) X(LogQueueCreate)       \
  X(ThreadWatchdogStart) X(ClientLoadProgramSettings) X(ParamParse) X(InstallInit)             \
  X(InstallGetUserDataPath) X(DataDirSet) X(DiagRun) X(ClientCheckInstall)                     \
  X(GcApiSetAuthServer) X(DownloadInitialize) X(DownloadOpenArchive) X(PrefInitialize)         \
  X(EventContextCreate) X(EventQuit)                                                           \
  /* the create handler */                                                                     \
  X(EventHandlerRegister) X(EventSetFrameRate) X(TimeGetFileTime) X(RandomSeed)                \
  X(TextSetSecureStrings) X(InstallGetTerritory) X(InstallSetTerritory) X(DownloadStart)       \
  X(FcGetServerPort) X(GcApiInitialize) X(GcApiIsInitialized) X(DownloadCloseSplash)           \
  /* the shutdown sequence */                                                                  \
  X(PrefShutdown) X(AgentRemoveAll) X(GcApiShutdown) X(DownloadShutdown) X(LogQueueDestroy)    \
  X(OsRelaunchMediaCenter) X(InstallRunPending)

struct ClientCalls {
#define CLIENT_CALL_MEMBER(name) decltype(&::name) name;
  CLIENT_CALLS(CLIENT_CALL_MEMBER)
#undef CLIENT_CALL_MEMBER
};

// The real functions.
const ClientCalls& ClientRealCalls();
// Replaces the table (copied); null restores the real one. Main thread, while
// no interactive context runs.
void ClientSetCalls(const ClientCalls* calls);
