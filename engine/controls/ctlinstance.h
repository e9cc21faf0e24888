// The engine control instance: the base of the state object of a window that
// lays its children out with a Ui::CLayout, and the window procedure that
// creates, reaches and frees it.
//
// A window derives its state from CtlInstance and gets its frame procedure
// from the template: CtlInstanceProc<MyWindow>. The state type may hide these
// members of CtlInstance with its own:
//   static FrameProc Base();  the base procedure named in class info (none by default)
//   static uint32_t ClassStyles();  frame styles class info adds to the new frame (none)
//   void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam);
//       the window's own creation: children, layout nodes, subscriptions, timers
//   bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);
//       any message of the created window first; true consumes it with *result
//   void OnDestroy(const FrameMsgHeader* hdr);  before the state object is freed
#pragma once

#include <type_traits>

#include "base/rtl/assert.h"
#include "engine/controls/ctllayout.h"
#include "engine/frame/frame.h"
#include "engine/frame/frrect.h"

class CtlInstance {
 public:
  CtlInstance() = default;
  virtual ~CtlInstance() = default;
  CtlInstance(const CtlInstance&) = delete;
  CtlInstance& operator=(const CtlInstance&) = delete;

  // Called once at the end of creation with the instance's layout.
  virtual void OnLayout(Ui::CLayout& layout) { (void)layout; }

  // Defaults of the window hooks (see above).
  static FrameProc Base() { return nullptr; }
  static uint32_t ClassStyles() { return 0; }
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)hdr;
    (void)createParam;
  }
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)hdr, (void)param, (void)reply, (void)result;
    return false;
  }
  void OnDestroy(const FrameMsgHeader* hdr) { (void)hdr; }

  FrameId m_frameId = 0;
  Ui::CLayout m_layout;
};

// The state object kept in the per-frame word the header points at.
inline CtlInstance* CtlInstanceGet(const FrameMsgHeader* hdr) {
  ASSERTMSG(hdr->param, "hdr.param");
  ASSERTMSG(*hdr->param, "*hdr.param");
  return reinterpret_cast<CtlInstance*>(*hdr->param);
}
template <class T>
T* CtlInstanceGet(const FrameMsgHeader* hdr) {
  return static_cast<T*>(CtlInstanceGet(hdr));
}

// The window procedure of a CtlInstance window with state type T.
template <class T>
uintptr_t CtlInstanceProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  static_assert(std::is_base_of_v<CtlInstance, T>, "the state derives from CtlInstance");
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO: {
      auto* info = static_cast<FrameClassInfo*>(param);
      *info->baseProc = T::Base();
      if (info->styles) *info->styles |= T::ClassStyles();
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_CLASS_REGISTER:
    case FRAME_MSG_CLASS_UNREGISTER:
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE: {
      ASSERTMSG(!*hdr->param, "!*hdr.param");
      T* ptr = new T();
      *hdr->param = reinterpret_cast<uintptr_t>(ptr);
      ASSERTMSG(CtlInstanceGet<T>(hdr) == ptr, "Ptr(hdr) == ptr");
      ptr->m_frameId = hdr->frameId;
      ptr->m_layout.SetFrame(hdr->frameId);
      ptr->OnCreate(hdr, param ? *static_cast<const uintptr_t*>(param) : 0);
      ptr->OnLayout(ptr->m_layout);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY: {
      if (hdr->param && *hdr->param) {
        T* ptr = CtlInstanceGet<T>(hdr);
        ptr->OnDestroy(hdr);
        delete ptr;
        *hdr->param = 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    default:
      break;
  }
  ASSERTMSG(hdr->param == nullptr || *hdr->param != 0, "hdr.param == NULL || *hdr.param != NULL");
  if (!hdr->param) return FrameDefProc(hdr, param, reply);
  T* ptr = CtlInstanceGet<T>(hdr);
  uintptr_t result = 0;
  if (ptr->OnMessage(hdr, param, reply, &result)) return result;
  if (hdr->msgId == FRAME_MSG_REMEASURED) {
    // Children are placed in the client area, whose origin is their origin.
    const auto* msg = static_cast<const FrameMsgRemeasured*>(param);
    ptr->m_layout.Arrange({0, 0, msg->clientWidth, msg->clientHeight});
  } else if (hdr->msgId == FRAME_MSG_MEASURE) {
    result = FrameDefProc(hdr, param, reply);
    // The window's own creation or the base may have destroyed it.
    if (!FrameIsValid(hdr->frameId) || !*hdr->param) return result;
    const auto* msg = static_cast<const FrameMsgMeasure*>(param);
    Vec2 size = ptr->m_layout.CalcSize({msg->width, msg->height});
    if ((size.x != 0 || size.y != 0) && msg->result) *msg->result = size;
    return result;
  }
  return FrameDefProc(hdr, param, reply);
}
