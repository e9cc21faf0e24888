// The mission client's manifest side. Empty bodies until the manifests and the
// mission version cache are built: no manifest download to stop, no skill
// files to gather.
#include "krz/mission/cli/msclipriv.h"

void MissionCliManifestStop() {}
void MissionCliFillSkillFiles() {}
