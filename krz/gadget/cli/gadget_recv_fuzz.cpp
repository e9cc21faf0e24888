// Fuzzes the gadget client's 15 receive rows: the input is a list of steps
// {selector, length, bytes}. A stream step composes channel-0 messages of the
// gadget rows from its bytes and feeds them through a keyed connection into
// the real parser and dispatch; other steps make a gadget agent (an id of 1..16
// and a kind of up to 24 bits, so kinds beyond the array come) or remove one.
// The map and the gadget views are a fake that checks every view is made once
// and removed once. After each input the records must keep their limits (at
// most GADGET_KIND_LIMIT kinds, GADGET_PENDING_TEXT_MAX pending units) and
// every agent goes; nothing may crash or assert.
#include <cstdlib>
#include <iterator>
#include <set>

#include "base/rtl/assert.h"
#include "engine/agent/agentpriv.h"
#include "krz/char/testlib/charagents.h"
#include "krz/gadget/cli/gdclicalls.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "net/msg/msgchannel.h"
#include "testing/modcli/modclitest.h"

namespace {

std::set<uint32_t> s_views;
bool s_map = false;

void Create(uint32_t agent, uint32_t) {
  ASSERT(!s_views.count(agent));
  s_views.insert(agent);
}
void Destroy(uint32_t agent) {
  ASSERT(s_views.count(agent));
  s_views.erase(agent);
}
void ViewCall(uint32_t agent) { ASSERT(s_views.count(agent)); }

const GadgetCalls kCalls = {
    [] { return s_map; },
    [](uint32_t, uint32_t, uint32_t) { ASSERT(s_map); },
    [](uint32_t, const float*) { ASSERT(s_map); },
    [](uint32_t, uint32_t blit) { ASSERT(s_map && (blit == 1 || blit == 2)); },
    [](uint32_t, MapPropsBlitCallback cb, uintptr_t token) {
      ASSERT(s_map && (cb != nullptr) == (token != 0));
      // The paint the map would run for the prop.
      if (cb) cb(nullptr, token, 1);
    },
    [](uint32_t, uint32_t layer, uint32_t) { ASSERT(s_map && layer < 32); },
    [](uint32_t, uint32_t state) { ASSERT(s_map && (state == 1 || state == 2)); },
    Create,
    Destroy,
    ViewCall,
    [](uint32_t agent, uint32_t) { ViewCall(agent); },
    [](uint32_t agent, uint32_t) { ViewCall(agent); },
    [](uint32_t agent, uint32_t) { ViewCall(agent); },
    [](uint32_t agent, uint32_t) { ViewCall(agent); },
    [](uint32_t agent, bool) { ViewCall(agent); },
};

const uint32_t kIds[] = {0x106, 0x107, 0x108, 0x109, 0x10a, 0x10b, 0x10c, 0x10d,
                         0x10e, 0x10f, 0x110, 0x111, 0x112, 0x113, 0x114};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ModCliSession* session = [] {
    auto* s = new ModCliSession("gadget_recv_fuzz", false);
    // Before the process's own exit handlers (registered earlier, so they run
    // later): the session's context goes with its idle procedure.
    atexit([] { delete session; });
    s->Run([] {
      GadgetCliSetCallsForTest(&kCalls);
      const float rect[4] = {-5000, -5000, 5000, 5000};
      AgentSetWorldRect(rect);
    });
    return s;
  }();
  if (!size) return 0;
  s_map = data[0] & 1;
  session->Run([&] {
    uint32_t maxBytes = 0;
    MsgChannel* channel = MsgChannelAcquire(0, nullptr, &maxBytes);
    ASSERT(channel);
    std::set<uint32_t> agents;
    {
      ModCliPlainConn conn(0x52);
      ModCliForEachStep(data + 1, size - 1, [&](uint8_t selector, std::vector<uint8_t>& bytes) {
        const uint32_t agent = (bytes.empty() ? 0 : bytes[0] % 16) + 1;
        switch (selector % 4) {
          case 0:
          case 1:
            conn.Feed(ModCliComposeStream(channel, kIds, unsigned(std::size(kIds)), bytes));
            break;
          case 2:
            if (agents.count(agent)) break;
            CharTestCreateAgent(agent, KRZ_AGENTDEF_GADGET, ModCliNumber(bytes, 1, 3), 0,
                                10.0f * float(agent), 0);
            agents.insert(agent);
            break;
          default:
            if (!agents.count(agent)) break;
            AgentRemove(agent);
            AgentNotifyDeliver();
            agents.erase(agent);
            break;
        }
        GadgetCliContext* context = GadgetCliGetContext();
        ASSERT(context->kinds.size() <= GADGET_KIND_LIMIT);
        ASSERT(context->kinds.capacity() <= GADGET_KIND_LIMIT + GADGET_KIND_GROWTH);
        ASSERT(GadgetCliPendingText().size() <= GADGET_PENDING_TEXT_MAX);
        for (uint32_t a : agents) {
          GadgetCliGetName(a);
          GadgetAgent* record = GadgetCliFindAgent(a);
          ASSERT(record);
          ASSERT(s_views.count(a) == !(record->kindFlags & GADGET_KIND_NO_VIEW));
        }
      });
    }
    MsgChannelRelease(channel);
    for (uint32_t agent : agents) AgentRemove(agent);
    AgentNotifyDeliver();
    ASSERT(s_views.empty());
    GadgetCliContext* context = GadgetCliGetContext();
    ASSERT(context->agents.Empty());
    std::vector<GadgetCliKind>().swap(context->kinds);
    context->loggedRefusals = 0;
  });
  return 0;
}
