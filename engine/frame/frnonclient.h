// The frame's non-client record. Least form: the non-client module replaces
// this file.
#pragma once

#include "base/rtl/types.h"

struct IFrame;

struct FrNonClientRef {
  void* record = nullptr;
};

inline void FrNonClientDestroy(IFrame*) {}
// Refreshes the titles after a language change. Least form: nothing to refresh.
inline void FrNonClientRefreshTitles() {}
