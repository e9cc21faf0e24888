// Least form of the character model's one-shot model on a character, kept
// until the character model module brings its own: shows nothing.
#include "krz/agentview/avcharview.h"

namespace IAgentView {

void AvCharShowModelFile(CCharView*, uint32_t) {}

}  // namespace IAgentView
