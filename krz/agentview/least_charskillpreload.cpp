// Least form of the character model's skill effect preload, kept until the
// character model module brings its own: loads nothing ahead.
#include "krz/agentview/avcharview.h"

namespace IAgentView {

void AvCharSkillPreload(uint32_t) {}

}  // namespace IAgentView
