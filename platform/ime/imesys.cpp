// The "none" input-method system and the installed one.
#include "platform/ime/imesys.h"

#include "platform/ime/tsfsys.h"

// Defaults for an input-method system that offers nothing: queries report failure or a null
// context and leave their output parameters as they were, so callers must check the result first.
bool IImeSystem::GetKeyboardLayout(uint32_t*) { return false; }
bool IImeSystem::GetImeFileName(uint32_t, wchar*, unsigned) { return false; }
bool IImeSystem::GetImeFileVersion(uint32_t, uint32_t*, uint32_t*) { return false; }
bool IImeSystem::HasReadingString() { return false; }
bool IImeSystem::GetReadingString(ImeContext, ImeReading*) { return false; }
bool IImeSystem::ShowReadingWindow(ImeContext, bool) { return false; }
bool IImeSystem::GetPrivateReading(ImeContext, uint32_t, ImeReading*) { return false; }
ImeContext IImeSystem::GetContext(HWindow) { return 0; }
void IImeSystem::ReleaseContext(HWindow, ImeContext) {}
ImeContext IImeSystem::CreateContext() { return 0; }
void IImeSystem::DestroyContext(ImeContext) {}
ImeContext IImeSystem::AssociateContext(HWindow, ImeContext) { return 0; }
bool IImeSystem::GetOpenStatus(ImeContext, bool*) { return false; }
bool IImeSystem::GetConversionStatus(ImeContext, uint32_t*, uint32_t*) { return false; }
// Negative rather than 0, which would read as a composition string of length zero.
int32_t IImeSystem::GetCompositionString(ImeContext, uint32_t, void*, uint32_t) { return -1; }
bool IImeSystem::GetCandidateList(ImeContext, uint32_t, ImeCandidates*) { return false; }
bool IImeSystem::NotifyIme(ImeContext, uint32_t, uint32_t, uint32_t) { return false; }
uint32_t IImeSystem::GetVirtualKey(HWindow) { return 0; }
// The one default with a real answer, since keys have a state without any input method.
int16_t IImeSystem::GetKeyState(uint32_t vk) { return WinGetKeyState(vk); }
bool IImeSystem::DisableTextFrameService() { return false; }
bool IImeSystem::HideToolbar(uint32_t*) { return false; }
bool IImeSystem::RestoreToolbar(uint32_t) { return false; }
bool IImeSystem::SendKey(uint32_t) { return false; }
bool IImeSystem::SetTextRect(HWindow, const WinRect&) { return false; }
void IImeSystem::OnMessageTaken(const WinMsg&) {}

namespace {
// Overrides nothing, so it answers with the defaults above.
class ImeSystemNone final : public IImeSystem {};
ImeSystemNone s_none;
// Starts at s_none and is never null, so callers of ImeSystemGet need no null check.
IImeSystem* s_system = &s_none;
// Unlike s_system this may be null, meaning no framework is set.
ITsfFramework* s_framework = nullptr;
}  // namespace

// Null goes back to the none system. Only the pointer is kept, so the object must live until it is
// replaced.
void ImeSystemSet(IImeSystem* system) { s_system = system ? system : &s_none; }
IImeSystem* ImeSystemGet() { return s_system; }

void TsfFrameworkSet(ITsfFramework* framework) { s_framework = framework; }
ITsfFramework* TsfFrameworkGet() { return s_framework; }
