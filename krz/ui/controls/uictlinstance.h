// The product control instance: the base of the state object that every
// product window keeps, its shared dispatcher and the frame-procedure template
// that creates, reaches and frees it.
//
// A window derives its state from UiCtlInstance, overrides the operations it
// needs and gets its frame procedure from the template:
//   FrameAddClass(frame, UiCtlInstanceFrameProc<MyWindow>, flags)
// The instance is made on frame message 9 and freed on message 11; in between
// every routed frame message reaches its operation first (the table below),
// then the lower class procedures (FrameDefProc), whose result is the reply.
//
// The window class may also hide this static hook of UiCtlInstance:
//   static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply,
//                          uintptr_t* result);
// It sees every message first (class information with a base, hit tests,
// focus, hover, text style and the class's own messages from FRAME_MSG_EX up)
// and consumes it by returning true with *result. A class message (id 70 and
// up) ends there whatever the hook answers: neither the instance nor the lower
// procedures see it. The hook finds the instance with UiCtlInstanceGet, when
// one is attached (not on messages 4, 5 and 6).
//
// The engine's CtlInstance (engine/controls/ctlinstance.h) is an unrelated
// base for windows with a layout; a frame class uses one kind or the other.
//
// Interactive thread only. An operation may destroy its own frame: the nested
// message 11 frees the instance, so the operation must return at once without
// touching its members.
#pragma once

#include <type_traits>

#include "base/rtl/assert.h"
#include "engine/frame/frame.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"

class UiCtlInstance {
 public:
  UiCtlInstance() = default;
  virtual ~UiCtlInstance() = default;
  UiCtlInstance(const UiCtlInstance&) = delete;
  UiCtlInstance& operator=(const UiCtlInstance&) = delete;

  // The operations in their fixed slot order, with the frame message that
  // feeds each. Every base operation does nothing; the one-argument ones all
  // run OnMsgDefault. Global messages (60, 61, 63, 64, 66, 67) arrive only
  // after the window subscribed with FrameRegisterMessage.
  virtual void OnRenderBegin(const FrameMsgRender* msg) { OnMsgDefault(msg); }  // 60
  virtual void OnTick(const FrameMsgTick* msg) { OnMsgDefault(msg); }           // 61
  virtual void OnDrawElement(const FrameDrawElementRecord* rec) { OnMsgDefault(rec); }  // 1
  virtual void OnKey(const FrameMsgChar* msg) { OnMsgDefault(msg); }            // 3
  // 7: writing a non-zero word refuses the close.
  virtual void OnQueryClose(uintptr_t* reply) { OnMsgDefault(reply); }
  virtual void OnPaint(const FrameMsgPaint* msg) { OnMsgDefault(msg); }         // 8
  // 9: the address of the word holding FrameCreate's create parameter. Runs
  // with the instance attached and m_frameId set.
  virtual void OnCreate(const uintptr_t* createParam) { OnMsgDefault(createParam); }
  virtual void OnSpareA() {}  // never called
  // 11: first on destruction, with every member still valid; the instance is
  // freed right after it returns.
  virtual void OnDestroy() {}
  virtual void OnEnable(uintptr_t enabled) { OnMsgDefault(reinterpret_cast<void*>(enabled)); }  // 12
  // 19: the four insets; lower classes run afterwards and may overwrite them.
  virtual void OnGetInsets(FrameMsgInsets* insets) { OnMsgDefault(insets); }
  virtual void OnSpareB(void* arg) { OnMsgDefault(arg); }  // never called
  virtual void OnSpareC(void* arg) { OnMsgDefault(arg); }  // never called
  virtual void OnKeyCommand(const FrameMsgKey* msg) { OnMsgDefault(msg); }     // 30
  virtual void OnKeyRemap() {}                                                  // 63
  virtual void OnLanguageChange(const FrameMsgLanguage* msg) { OnMsgDefault(msg); }  // 64
  virtual void OnMouseDown(const FrameMsgMouse* msg) { OnMsgDefault(msg); }    // 34
  virtual void OnMouseHover(uintptr_t over) { OnMsgDefault(reinterpret_cast<void*>(over)); }  // 35
  virtual void OnMouseMove(const FrameMsgMouse* msg) { OnMsgDefault(msg); }    // 42
  virtual void OnMouseUp(const FrameMsgMouse* msg) { OnMsgDefault(msg); }      // 44
  virtual void OnPostedData(const FrameMsgPostedData* msg) { OnMsgDefault(msg); }  // 66
  virtual void OnChildNotify(const FrameNotifyRecord* rec) { OnMsgDefault(rec); }  // 46
  // 47: the frame's own notification before the parent sees it; a non-zero
  // reply word keeps it from the parent.
  virtual void OnNotifySelf(const FrameNotifyRecord* rec, uintptr_t* reply) {
    (void)rec;
    (void)reply;
  }
  virtual void OnMoved(const FrameMsgGeometry* msg) { OnMsgDefault(msg); }       // 48
  virtual void OnRender(const FrameMsgLayoutDone* msg) { OnMsgDefault(msg); }    // 67
  virtual void OnCache(const FrameMsgDraw* msg) { OnMsgDefault(msg); }           // 49
  virtual void OnShow(uintptr_t shown) { OnMsgDefault(reinterpret_cast<void*>(shown)); }  // 50
  virtual void OnResized(const FrameMsgRemeasured* msg) { OnMsgDefault(msg); }   // 51
  virtual void OnMeasure(const FrameMsgMeasure* msg) { OnMsgDefault(msg); }      // 52
  virtual void OnDecodedText(const FrameMsgDecodedText* msg) { OnMsgDefault(msg); }  // 54
  virtual void OnTimer(const FrameMsgTimer* msg) { OnMsgDefault(msg); }          // 55

  // The shared empty operation of one argument.
  static void OnMsgDefault(const void* arg) { (void)arg; }

  // The window's hook (see the top of the file): not handled.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)hdr, (void)param, (void)reply, (void)result;
    return false;
  }

  // Calls the instance's operation for the header's message, when the message
  // is routed, then FrameDefProc, whose result it returns.
  static uintptr_t DispatchMsg(UiCtlInstance* instance, const FrameMsgHeader* hdr, void* param,
                               void* reply);

  FrameId m_frameId = 0;
};

// The instance in the word the header points at (asserts "hdr.param", then "ptr").
inline UiCtlInstance* UiCtlInstanceGet(const FrameMsgHeader* hdr) {
  ASSERTMSG(hdr->param, "hdr.param");
  auto* ptr = reinterpret_cast<UiCtlInstance*>(*hdr->param);
  ASSERTMSG(ptr, "ptr");
  return ptr;
}
template <class T>
T* UiCtlInstanceGet(const FrameMsgHeader* hdr) {
  return static_cast<T*>(UiCtlInstanceGet(hdr));
}

// The frame procedure of a window class whose state type is T.
template <class T>
uintptr_t UiCtlInstanceFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  static_assert(std::is_base_of_v<UiCtlInstance, T>, "the state derives from UiCtlInstance");
  // 1. The window's own hook; class messages end here.
  uintptr_t result = 0;
  if (T::OnFrameMsg(hdr, param, reply, &result)) return result;
  if (hdr->msgId >= FRAME_MSG_EX) return result;
  // 2. Create the instance.
  if (hdr->msgId == FRAME_MSG_CREATE) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    UiCtlInstance* made = new T();
    *hdr->param = reinterpret_cast<uintptr_t>(made);
    UiCtlInstanceGet(hdr)->m_frameId = hdr->frameId;
  }
  // Without an instance (class messages 4, 5, 6, anything after 11) the
  // message goes nowhere.
  if (!hdr->param || !*hdr->param) return 0;
  // 3. The operation, then the lower procedures.
  UiCtlInstance* instance = UiCtlInstanceGet(hdr);
  const FrameId frameId = hdr->frameId;
  result = UiCtlInstance::DispatchMsg(instance, hdr, param, reply);
  // 4. Free the instance. The frame system sends message 11 once per class,
  // so nothing else frees it; its word is gone when OnDestroy finished the
  // frame from within.
  if (hdr->msgId == FRAME_MSG_DESTROY) {
    if (FrameIsValid(frameId) && *hdr->param == reinterpret_cast<uintptr_t>(instance))
      *hdr->param = 0;
    delete instance;
  }
  return result;
}
