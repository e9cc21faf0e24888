// The gadget client's own records (inside the client and its tests).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/rtl/list.h"
#include "krz/gadget/cli/gdcliapi.h"

// One gadget agent, made by the agent definition callback and freed with the
// agent (or with the context, for agents still alive).
struct GadgetAgent {
  uint32_t agent = 0;
  uint32_t kindFlags = 0;  // the kind's flags when the agent was made
  uint32_t kindIndex = 0;
  uint32_t state = 0;  // the last state of message 0x114
  bool hasName = false;
  std::u16string name;  // the individual name of message 0x112
  TLink<GadgetAgent> link;
};

// The refusals logged once per context: one bit per receive row.
struct GadgetCliContext {
  std::vector<GadgetCliKind> kinds;  // grown in chunks of 16 records
  LIST_DECLARE(GadgetAgent, link) agents;
  uint32_t loggedRefusals = 0;
  bool loggedKind = false;
  bool loggedName = false;
  bool loggedPaint = false;
};

// Kind records grow by this many at a time.
constexpr uint32_t GADGET_KIND_GROWTH = 16;
// The receive rows' message ids.
constexpr uint32_t GADGET_MSG_FIRST = 0x106;
constexpr uint32_t GADGET_MSG_LAST = 0x114;
// The gadget animation table of message 0x10d.
constexpr uint32_t GADGET_SEQUENCES = 16;
extern const uint32_t s_gadgetSequence[GADGET_SEQUENCES];

GadgetCliContext* GadgetCliCreate();
void GadgetCliDestroy(GadgetCliContext* context);
// The context of module slot 14 (null without one).
GadgetCliContext* GadgetCliGetContext();
// The record of a gadget agent; null for an agent that is missing or not a
// gadget.
GadgetAgent* GadgetCliFindAgent(uint32_t agent);
// Grows the kind array so that the index exists (new records zero); false
// for an index of GADGET_KIND_LIMIT or more.
bool GadgetCliGrowKinds(GadgetCliContext* context, uint32_t index);
// The pending interaction text (0x10a), process-wide.
const std::u16string& GadgetCliPendingText();
void GadgetCliRegisterMessages();
void GadgetCliAgentRegister();
