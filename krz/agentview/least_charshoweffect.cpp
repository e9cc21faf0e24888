// Least form of the character model's effect display, kept until the
// character model module brings its own: shows nothing.
#include "krz/agentview/avcharview.h"

namespace IAgentView {

void AvCharShowEffect(CCharView*, uint32_t) {}

}  // namespace IAgentView
