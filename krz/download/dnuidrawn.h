// The download layer's drawn UI: the IDownloadUi that the layer uses unless a
// test sets another. Every window is a CDownloadDialog (512 x 360, "Kestrune")
// whose pages are built from the download control kinds, bottom to top, over
// the page background; button and link commands and device arrivals queue up
// for Pump. The first paint of a window that reaches a display marks the
// single-instance holder's window as shown, so a second start ends at once.
#pragma once

#include "krz/download/dnui.h"

class CDrawnDialog;

// The drawn UI (one per process; its windows belong to their creating thread).
IDownloadUi* DownloadDrawnUi();
// The dialog behind a window of the drawn UI (tests look at its controls and
// pixels).
CDrawnDialog* DownloadDrawnDialog(DownloadWindow* window);
