#include "base/rtl/prop.h"

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"

namespace {

// The default context is constant-initialised, so static registrations in other
// files never see it uninitialised whatever the order of initialisers.
constinit PropContext s_defaultContext{};
constinit PropCreateProc s_createProcs[PROP_NUM_SLOTS]{};
constinit PropDestroyProc s_destroyProcs[PROP_NUM_SLOTS]{};

PropContext* Current() {
  PropContext* context = PropContextGet();
  return context ? context : &s_defaultContext;
}

// At process exit the default context's slot objects are destroyed, from the
// highest slot down, and their destroy procedures unregistered. They are
// destroyed with the default context current: a process may end (exit from a
// handler, a program that never released its own context) while the exiting
// thread still has another context current, and that is no fault to report at
// exit; the other context is left as it is.
struct DefaultContextFinisher {
  ~DefaultContextFinisher() {
    if (PropContextGet()) PropContextSet(nullptr);
    for (unsigned slot = PROP_NUM_SLOTS; slot-- > 0;) {
      if (s_destroyProcs[slot] && s_defaultContext.slots[slot]) {
        s_destroyProcs[slot](s_defaultContext.slots[slot]);
        s_destroyProcs[slot] = nullptr;
      }
    }
  }
} s_finisher;

}  // namespace

void PropSetCreateProc(unsigned slot, PropCreateProc proc) { s_createProcs[slot] = proc; }

void PropSetDestroyProc(unsigned slot, PropDestroyProc proc) { s_destroyProcs[slot] = proc; }

bool PropHasCreateProc(unsigned slot) { return slot < PROP_NUM_SLOTS && s_createProcs[slot]; }

PropContext* PropContextCreate(uint32_t flags) {
  auto* context = static_cast<PropContext*>(ALLOCZERO(sizeof(PropContext)));
  context->notInteractive = (flags & PROP_CONTEXT_INTERACTIVE) ? 0 : 1;
  PropContext* saved = PropContextGet();
  PropContextSet(context);
  if (!(flags & PROP_CONTEXT_NO_SLOTS)) {
    // In slot order, so a create procedure may use the slots below its own.
    for (unsigned slot = 0; slot < PROP_NUM_SLOTS; ++slot) {
      if (s_createProcs[slot]) context->slots[slot] = s_createProcs[slot]();
    }
  }
  PropContextSet(saved);
  return context;
}

void PropContextDestroy(PropContext* context) {
  ASSERT(context);
  PropContext* saved = PropContextGet();
  PropContextSet(context);
  for (unsigned slot = PROP_NUM_SLOTS; slot-- > 0;) {
    if (s_destroyProcs[slot] && context->slots[slot]) s_destroyProcs[slot](context->slots[slot]);
  }
  PropContextSet(saved == context ? nullptr : saved);
  ASSERT(context != GetContextSafe());
  FREE(context);
}

void* PropGet(unsigned slot) {
  ASSERT(slot < PROP_NUM_SLOTS);
  return Current()->slots[slot];
}

void PropSet(unsigned slot, void* object) {
  ASSERT(slot < PROP_NUM_SLOTS);
  Current()->slots[slot] = object;
}

bool PropIsInteractive() { return Current()->notInteractive == 0; }

bool PropIsDefault() { return PropContextGet() == nullptr; }

PropContext* GetContextSafe() { return Current(); }

const wchar* ProductGetCode() { return u"krz1"; }
const wchar* ProductGetShortName() { return u"Krz"; }
const wchar* ProductGetName() { return u"Kestrune"; }
unsigned StubReturnOne() { return 1; }
unsigned BuildGetNumber() { return 37116; }
