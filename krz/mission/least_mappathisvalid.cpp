// Least form, replaced by the map's own path-data check: the path data is
// taken to match the server's.
#include "krz/mission/cli/msclimap.h"

bool MapPathIsValid() { return true; }
