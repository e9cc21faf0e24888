// Recording post-processing for ui_pregame_test (the pixel test draws through
// the real one).
#include <string>

#include "krz/ui/uipregame_testfakes.h"

// Logs the post-processing calls into g_fakes.calls, in one sequence with the other recorded
// calls, so that a test can check their order.
struct HandleRec;

namespace {

void Call(const std::string& line) { g_fakes.calls.push_back(line); }

}  // namespace

// --- post-processing
void PostProcResetEffects() { Call("PostProcResetEffects"); }
void PostProcSetBloomBase(float amount, bool addSmooth) {
  Call("PostProcSetBloomBase " + std::to_string(amount) + " " + std::to_string(addSmooth));
}
void PostProcUpdate(float) { Call("PostProcUpdate"); }
void PostProcRender(uint32_t count, HandleRec* const*, uint32_t afterCount, HandleRec* const*,
                    bool clearColourToo, uint32_t clearColour) {
  Call("PostProcRender " + std::to_string(count) + " " + std::to_string(afterCount) + " " +
       std::to_string(clearColourToo) + " " + std::to_string(clearColour));
}
// Not logged. A null target leaves mirrorTexture null in UiPregameSceneDraw, which then does not
// render the mirror model.
HandleRec* PostProcGetTarget(uint32_t) { return nullptr; }

