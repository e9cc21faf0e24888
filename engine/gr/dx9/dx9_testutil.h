// Test helpers of the Direct3D 9 back end, shared by its tests and by the
// frame pixel tests:
//   - command records and the execute entry of engine device 0;
//   - the device side of a fake engine callback table, and the back-end
//     context made on such a table (the stand-in behind, headless);
//   - a real graphics device over the back end on an offscreen SDL window,
//     for tests that draw whole frames and read them back.
// Each set-up starts from a fresh stand-in and each tear-down checks that no
// object of it is left and that GL reported no error.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"

namespace dx9test {

// --- records

// A record of the given type and size, zero-filled.
std::vector<uint8_t> Record(uint32_t type, uint32_t size);
// Runs records through the back end's execute entry for engine device 0.
uint32_t Exec(const std::vector<uint8_t>& records);

// --- the stand-in and the back end's hooks

// The stand-in's environment, no injected faults, and the back end's hook
// table emptied: each test installs the hooks of the parts it drives.
void ResetStandIn();
// Every part's own hooks; `setVertexShader` replaces the vertex shader set-up
// of draws (null: the real one).
void InstallAllHooks(DxSetVertexShaderProc setVertexShader = nullptr);
// Frees the stand-in when nothing uses it and checks that no object of it is
// live and that GL reported no error.
void ExpectStandInClean();

// --- a fake engine's device side

// What the device entries of FakeDeviceTable answer.
struct FakeDevice {
  const char* title = "Back end test";
  uint32_t mode = GR_MODE_WINDOWED;
  uint32_t metric[GR_METRICS] = {};
  uint32_t valid = 0;  // bit per metric that has a value
  void Set(uint32_t id, uint32_t value) {
    metric[id] = value;
    valid |= 1u << id;
  }
};
FakeDevice& Fake();
// Fake() afresh with a title and a windowed back buffer of width x height.
void ResetFake(const char* title, uint32_t width = 64, uint32_t height = 64);
// A callback table whose device entries answer from Fake() (metrics, mode,
// title, no parent window); metric and mode writes, reset notices, counters
// and used ids are dropped. Tests set the entries they need on top.
IGrCallbackTable FakeDeviceTable();

// Starts engine device 0 on `table` after a soft reset of the window and
// input layers: its context and a windowed device (settings 0x2080), stored
// in *context. Fails the test fatally where any step fails.
void StartFakeDevice(const IGrCallbackTable* table, IDx9::DxContext** context);
// Ends what StartFakeDevice began: the call log off and drained, injected
// faults cleared, device 0 destroyed, the stand-in checked clean and the input
// layer reset.
void FinishFakeDevice();

// --- a real graphics device

struct RealDeviceOptions {
  uint32_t width = 64, height = 64;  // the back buffer
  uint32_t mode = GR_MODE_WINDOWED;
  // When set, takes the place of the back end's execute entry until Close;
  // the entry it replaces is stored in *replaced first, so that `execute` can
  // pass records on while the device is made.
  DdiExecuteProc execute = nullptr;
  DdiExecuteProc* replaced = nullptr;
};

// A graphics device over the back end with all its own hooks, on an
// offscreen SDL window, the transform stacks and light slots reset.
class RealDevice {
 public:
  // Makes and validates the device. Fails the test fatally where it cannot.
  void Open(const RealDeviceOptions& options);
  // Releases the device (if any), puts back a replaced execute entry, resets
  // the graphics globals, checks the stand-in clean, and takes the SDL window
  // back end and the input layer down.
  void Close();

  HGrDevice device = nullptr;

 private:
  DdiExecuteProc m_replaced = nullptr;
};

// --- waiting for loads
// Runs `step` (when given) until `done` holds, pausing 5 ms between steps, for
// at most 30 s: a loaded machine reads files late, so a wait counted in steps
// ends before the load on one. Returns whether `done` held.
bool WaitUntil(const std::function<bool()>& done, const std::function<void()>& step = {});
// WaitUntil no texture file load is pending; `step` draws a frame or steps the
// texture files.
bool WaitForTextureFiles(const std::function<void()>& step);

}  // namespace dx9test
