// Arbitrary UTF-16 as a chat line through the line preparation and then the
// markup engine, on every channel, with a template-type answer, a disclaimer
// and a filter of the target's own.
//
// The first byte picks the channel (low four bits, modulo 15) and the form:
// with bit 0x80 clear the input is a player's message after a speaker prefix,
// and the text the engine lays out must be exactly the message's characters
// in order (a '~' masked as '-', the code of each made link and the paragraph
// tags that split a channel 11 message left out), with
// link runs only where links were made; with it set the input is the whole
// decoded line, which must only pass without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltextml_engine.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "krz/ui/game/gmchatlog.h"

namespace {

uint32_t NullExecute(uint32_t, uint32_t, const void*) { return DDI_OK; }

void SetUpOnce() {
  DdiSetExecute(GR_INTERFACE_DIRECT3D9, &NullExecute);
  GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  FrameSetScreenSize(1024, 768);
  FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const wchar* names[] = {u"/nonexistent/unused.fnt"};
  const FrameFontRange range{1, 2};
  FrameFontRegister(0, 0, 0, 0, {8, 16}, 1, names, &range);
  const uint32_t white = 0xFFFFFFFF;
  FrameTextStyleSet(0, 0, 0, &white, u"Body");
}

// Codes of one character are no template; others by their length.
uint32_t FakeType(const wchar* code, void*) {
  size_t n = 0;
  while (code[n]) ++n;
  return n < 2 ? 2 : uint32_t(n % 3);
}
const wchar* FakeDisclaimer(uint32_t, void*) { return u""; }
// '~' is censored; a text holding U+2620 is suppressed.
void FakeFilter(wchar* text, unsigned) {
  for (wchar* c = text; *c; ++c)
    if (*c == 0x2620) {
      text[0] = 0;
      return;
    }
  for (wchar* c = text; *c; ++c)
    if (*c == u'~') *c = u'-';
}

struct Run {
  bool inLink;
  int32_t linkId;
  std::u16string text;
};
struct Collect {
  std::vector<Run> runs;
};
void CollectRun(const CtlTextMlStyle* style, const FrameRect*, Vec2* pen, FrameRect* bounds,
                unsigned* count, const wchar* text, void* user) {
  auto* c = static_cast<Collect*>(user);
  c->runs.push_back({style->inLink != 0, style->linkId, std::u16string(text, *count)});
  pen->x += float(*count);
  *bounds = {0, 0, 0, 0};
}

std::u16string Masked(std::u16string s) {
  for (wchar& c : s)
    if (c == u'~') c = u'-';
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    SetUpOnce();
    ready = true;
  }
  if (size < 1) return 0;
  const uint32_t channel = (data[0] & 0x0F) % GM_CHAT_CHANNELS;
  const bool wholeLine = (data[0] & 0x80) != 0;
  std::u16string input;
  for (size_t i = 1; i + 1 < size; i += 2) {
    const auto unit = char16_t(data[i] | data[i + 1] << 8);
    if (!unit) break;
    input += unit;
  }
  const std::u16string prefix = u"<a=1>Ann</a>: ";
  const std::u16string decoded = wholeLine ? input : prefix + u"<quote>" + input;
  const GmChatLogPrepareEnv env{FakeType, FakeDisclaimer, FakeFilter, nullptr, 0, 0xFFE0E0E0};
  std::u16string out;
  std::vector<GmChatLogLink> links;
  const bool kept = GmChatLogPrepareLine(decoded.c_str(), channel, env, &out, &links);
  ASSERT(kept == !out.empty());

  CtlTextMlStyle base{};
  base.linkId = -1;
  base.textStyle = -1;
  const FrameRect rect{0, 0, 1e9f, 1e9f};
  Collect collect;
  FrameRect bounds;
  CtlTextMl::Markup(&base, 16, &rect, &bounds, out.c_str(), nullptr, 0, nullptr, CollectRun,
                    &collect);
  if (wholeLine) return 0;

  // Only a suppressing character empties the line (a link's code is never
  // shown, so one there suppresses nothing).
  if (!kept) {
    ASSERT(input.find(char16_t(0x2620)) != std::u16string::npos);
    return 0;
  }

  // The expected text: the message masked, on channel 11 without the
  // paragraph tags that split it, each link's ";code" left out.
  // Links are looked for only after the last split.
  std::u16string expected = Masked(input);
  size_t from = 0;
  if (channel == 11) {
    size_t at = 0;
    for (;;) {
      at = expected.find(u'<', at);
      if (at == std::u16string::npos || expected.compare(at, 3, u"<p>") != 0) break;
      expected.erase(at, 3);
      from = at;
    }
  }
  for (const GmChatLogLink& link : links) {
    const std::u16string whole = u"[" + link.name + u";" + Masked(link.code) + u"]";
    const size_t at = expected.find(whole, from);
    ASSERT(at != std::u16string::npos);
    expected.replace(at, whole.size(), u"[" + link.name + u"]");
    from = at + link.name.size() + 2;
  }
  std::u16string laidOut;
  for (const Run& run : collect.runs) {
    laidOut += run.text;
    // Only the speaker and the made links are links.
    if (run.inLink) ASSERT(run.linkId == 1 || (run.linkId >= 2 && run.linkId < int32_t(links.size()) + 2));
  }
  if (getenv("CHATLOG_FUZZ_DEBUG") && laidOut != u"Ann: " + expected) {
    auto dump = [](const char* what, const std::u16string& t) {
      fprintf(stderr, "%s:", what);
      for (wchar c : t) fprintf(stderr, " %x", unsigned(c));
      fprintf(stderr, "\n");
    };
    dump("out", out);
    dump("laid", laidOut);
    dump("want", u"Ann: " + expected);
  }
  ASSERT(laidOut == u"Ann: " + expected);
  ASSERT(laidOut.find(char16_t(0x2620)) == std::u16string::npos);
  return 0;
}
