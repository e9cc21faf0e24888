// The item id an item view shows (0 without one).
#include "krz/agentview/avitem.h"
#include "krz/agentview/avitemview.h"

uint32_t AvItemGetItemId(uint32_t agent) {
  IAgentView::CItemView* view = AvItemViewFind(agent);
  return view ? view->ItemId() : 0;
}
