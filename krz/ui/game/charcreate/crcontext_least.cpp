// Least forms of the creation context and the wizard's panes until Character
// creation I and II build them: the context keeps its state and the PvP flag
// and is never ready; the panes are plain frames and the Name pane answers an
// empty name. Replace this file with the real ones.
#include "krz/ui/game/charcreate/crcontext.h"

void CrContext::Init(FrameId pregame) {
  *this = CrContext();
  m_pregame = pregame;
}
void CrContext::SetPvp(bool on) {
  m_flags = on ? (m_flags | 0x2) : (m_flags & ~0x2u);
  if (m_state != 0) {
    m_state = 0;
    FrameBroadcast(CR_MSG_STATE_CHANGED, nullptr, nullptr);
  }
}
void CrContext::SetState(uint32_t state) {
  if (state >= 6 || state == m_state) return;
  m_state = state;
  FrameBroadcast(CR_MSG_STATE_CHANGED, nullptr, nullptr);
}
uint32_t CrContext::GetState() const { return m_state; }
bool CrContext::IsReady() const { return m_ready && !m_created; }
uint32_t CrContext::GetWord() const { return m_word; }
void CrContext::SetCreated() { m_created = true; }
void CrContext::OnProfessionChanged(uint32_t profession) { m_profession = profession; }
void CrContext::OnItemEquipped(uint32_t) {}
void CrContext::OnItemUnequipped(uint32_t) {}
void CrContext::Tick() {}

namespace {
uintptr_t Plain(const FrameMsgHeader* hdr, void* param, void* reply) { return FrameDefProc(hdr, param, reply); }
}  // namespace

uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrChapterFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrDollFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrItemColorFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrProfessionFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrSexFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrStateFrameProc(const FrameMsgHeader* h, void* p, void* r) { return Plain(h, p, r); }
uintptr_t CrNameFrameProc(const FrameMsgHeader* h, void* p, void* r) {
  if (h->frameId && h->msgId == CR_NAME_MSG_GET_NAME) {
    if (r && p) static_cast<wchar*>(r)[0] = 0;
    return 0;
  }
  return Plain(h, p, r);
}
