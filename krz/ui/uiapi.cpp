// The UI's start and end: the device start that the client's create handler
// runs once, the start of the frame tree, the shutdown, and the UI's copy of
// the login record. This file defines these four and nothing else, so that a
// test of the client's flow links its own recording forms of them.
#include <cstring>

#include "base/crypt/crypt.h"
#include "engine/frame/frform.h"
#include "engine/gr/grdevice.h"
#include "krz/const/constdata.h"
#include "krz/const/consttxtemb.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uicontext.h"
#include "krz/ui/uidevice.h"
#include "krz/ui/uishell.h"

namespace {

// The UI's copy of the login record. The password stays for the automatic
// login until UiShutdown wipes it.
UiLoginRecord s_record;
// The device start ran to its end (UiShutdown undoes only what it made).
bool s_started = false;

// The device capabilities the "noshaders" option turns off.
constexpr uint32_t kShaderCaps = 0xC08000;

const UiApiCalls& Calls() { return UiApiGetCalls(); }

bool Fail(HandleRec* device) {
  if (device) Calls().grDeviceRelease(device);
  Calls().eventContextShutdown();
  return false;
}

}  // namespace

bool UiCreateDevice(const UiLoginRecord* record) {
  UiContextCreate();
  std::memcpy(&s_record, record, sizeof(s_record));

  HandleRec* device = nullptr;
  if (!UiCreateGraphicsDevice(&device, s_record.safeVideoMode != 0)) {
    Calls().alertShow(ConstTxtEmbGet(UI_TEXT_NO_3D), UI_URL_NO_3D);
    return Fail(device);
  }
  if (!UiCheckAdapter(device)) return Fail(device);

  // The driver-failure alert is not registered: event 8 is the presented
  // frame here, and the back end turns driver errors into device resets.

  Calls().grDeviceSetCurrent(device);
  if (ParamGetFlag(PARAM_FLAG_NOSHADERS)) Calls().grDeviceDisableCaps(device, kShaderCaps);
  Calls().frameInitialize(device);

  UiChooseLanguages();

  const uint32_t width = Calls().grDeviceGetMetric(device, GR_METRIC_BACKBUFFER_CX);
  const uint32_t height = Calls().grDeviceGetMetric(device, GR_METRIC_BACKBUFFER_CY);
  Calls().frameSetUiSize(UiChooseUiSizeStep(PrefGetEnum(UI_PREF_UI_SCALE), width, height));
  Calls().sndSetWindow(Calls().grDeviceGetWindow(device));
  // The device stays current; the event layer holds its own handle.
  Calls().grDeviceRelease(device);

  if (ParamGetFlag(PARAM_FLAG_NOUI)) {
    Calls().frameShowInterface(0);
    Calls().avHideOverlays();
  }
  Calls().frameSetKeyRemapTable(CONST_KEY_DEFAULTS, ConstKeyGetDefaults());

  UiApplySettings(nullptr, s_record);

  Calls().modelImpostorsStart();
  Calls().modelEffectsSetup(UI_MODEL_EFFECTS_FILE, nullptr);

  UiRegisterFonts();
  UiSetMarkupAndForms();
  s_started = true;
  return true;
}

const UiLoginRecord* UiGetLoginRecord() { return &s_record; }

void UiStart() {
  // "Root" fills the screen: without a form file (the program constants name
  // none yet) nothing else gives it a size, and every screen inside it would
  // have none.
  FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 0, UiRootFrameProc, 0, u"Root");
  FrameSetForm(0, u"SCREEN");
}

void UiShutdown() {
  if (s_started) {
    s_started = false;
    UiClearMarkup();
    Calls().sndSetWindow(nullptr);
    Calls().postProcDisable();
    Calls().modelImpostorsStop();
    UiArtRelease();
    Calls().frameShutdown();
  }
  if (UiContextExists()) UiContextDestroy();
  CryptWipe(s_record.password, sizeof(s_record.password));
}
