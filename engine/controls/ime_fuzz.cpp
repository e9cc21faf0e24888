// Turns arbitrary bytes into character, key and input-method event records
// that pass the event system's record checks and feeds them to the frame
// system's handlers, with a focused edit that has the input method open and
// its candidate and reading windows up. Input-method records come from the
// platform and from replayed record files: nothing here may crash, assert or
// read out of bounds.
#include <cstddef>
#include <cstdint>

#include "engine/controls/ctlime_fuzzutil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  frfuzz::StartOnce();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  FrameId rootId = root->msg.m_id;
  FrRectLayoutPass();
  imefuzz::BuildEdit(CtlEditProc);
  imefuzz::FeedRecords(bytes, size, [] { FrRectLayoutPass(); });
  imefuzz::EndInput(rootId);
  return 0;
}
