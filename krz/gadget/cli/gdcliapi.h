// The gadget client (module slot 14): the gadget kinds the server defines, one
// record per gadget agent, the gadget views made and removed with the agents,
// the server's gadget messages forwarded to those views and to the current
// map's props, and the gadget interaction texts turned into UI notices.
// Interactive thread only (message handlers and UI calls).
#pragma once

#include <cstdint>
#include <string>

#include "base/rtl/types.h"

struct HandleRec;

// Agent definition kinds: gadgets, and a second kind for which nothing is kept.
constexpr uint32_t KRZ_AGENTDEF_GADGET = 2;
constexpr uint32_t KRZ_AGENTDEF_GADGET_OTHER = 3;

// Kind flags.
enum : uint32_t {
  GADGET_KIND_NO_VIEW = 0x1,     // gadgets of this kind get no view
  GADGET_KIND_SEARCHABLE = 0x6,  // either bit: the view answers agent searches
};

// Kind indices from this on are refused (the array would grow without bound).
constexpr uint32_t GADGET_KIND_LIMIT = 65536;
// The pending interaction text keeps at most this many UTF-16 units.
constexpr uint32_t GADGET_PENDING_TEXT_MAX = 8192;

struct GadgetCliKind {
  uint32_t modelFileId = 0;
  uint32_t flags = 0;
  uint32_t scale = 0;  // percent (8 bits used; 100 unscaled)
  bool hasName = false;
  std::u16string name;  // the default display name when hasName
};

// The kind record. An index beyond the array (a gadget agent the server made
// of a kind it never defined) answers a record of flags GADGET_KIND_NO_VIEW,
// model 0, scale 100 and no name, logged once.
const GadgetCliKind* GadgetCliGetKind(uint32_t kindIndex);
// The number of kind records.
uint32_t GadgetCliGetKindCount();

// The gadget's individual name, else its kind's name; null when neither
// exists, or for an agent that is missing or not a gadget (logged once).
const wchar* GadgetCliGetName(uint32_t agent);

// The props' team texture treatment (MapPropsBlitCallback): the user value is
// the team token. With the cape asked for (second != 0) and the party's guild
// cape present the team texture is composed; otherwise the texture is tinted
// with the party's team colour. An invalid token leaves the texture as it is.
void GadgetCliPaintTeamTexture(HandleRec* texture, uintptr_t teamToken, uint32_t second);
