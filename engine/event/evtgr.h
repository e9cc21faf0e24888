// The graphics device binding of the event system: from the frame system's
// start-up until the interactive event context is destroyed, the event system
// holds its own handle of the graphics device. A separate small target, so the
// event library itself stays free of graphics. Interactive thread only.
#pragma once

struct HandleRec;
using HGrDevice = HandleRec*;

// Duplicates the handle, registers the release for the interactive context's
// destruction and sends the device's pending settings. A null device, a second
// binding and a device that fails validation are fatal.
void EvtGrBindDevice(HGrDevice device);
// Closes the held handle; run by the event system at shutdown.
void EvtGrReleaseDevice();
