// The performance overlay: pages of sweeping traces over the frame.
#include "engine/gr/dx9/dx9perfhud.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/os/oswindow.h"
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grid.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/window.h"

using IDx9::DxContext;

namespace {

// Shows engine graphs as line traces on top of the frame. Each context that has shown the overlay
// owns an Overlay, with one Page for each graph id. IDxPerfHudFeed makes pages on demand and
// writes one sample at a time into the traces; IDxPerfHudDraw lays out the current page when its
// size or toggles changed and draws it. Traces get their points from the first layout, so samples
// fed before a page is first drawn are dropped. A static initialiser puts these functions into the
// hook table through which the back end calls them.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFF7F7F7Fu, kToggleOff = 0xFFC0C0C0u;
constexpr uint32_t kTextWidth = 128, kLineHeight = 16, kFontEm = 16;
// XYZRHW vertices are already in screen pixels, so Direct3D applies no transform or lighting to
// them.
constexpr uint32_t kColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
constexpr uint32_t kTextFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1u << D3DFVF_TEXCOUNT_SHIFT);

struct Point {
  float x, y, z, rhw;
  uint32_t color;
};
struct TexPoint {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
// The struct size is passed to Direct3D as the vertex stride, so it must match the FVF: 16 bytes
// of position and 4 of colour make 20, and two texture coordinates make 28.
static_assert(sizeof(Point) == 20 && sizeof(TexPoint) == 28);

// A text texture: 128 wide, 16 pixels a line, white with coverage as alpha.
struct Text {
  // A reference that copies of Text share without counting. There is no destructor for this
  // reason: the one owner, Page, calls Release.
  IDirect3DTexture9* texture = nullptr;
  uint32_t lines = 0, height = 0;
  void Release() {
    if (texture) texture->Release();
    texture = nullptr;
  }
};

struct Page {
  uint32_t width = 0, height = 0;  // the size the layout was made for
  int left = 0, bottom = 0, right = 0, top = 0;
  Text headers, labels, names, toggleNames;
  bool labelsMade = false;
  uint32_t graphId = 0;
  std::u16string title;
  uint32_t lineCount = 0;
  std::vector<uint32_t> colors;
  float minimum = 0, maximum = 0;
  uint32_t toggleCount = 0, toggleMask = 0;
  // Asks for a new layout at the next draw without a change of size; the traces keep their
  // samples.
  bool dirty = true;
  // Index of the point the next sample overwrites, the same in every trace of the page.
  uint32_t sample = 0;
  std::vector<std::vector<Point>> traces;
  std::vector<Point> frame, boxes;
  std::vector<TexPoint> labelQuads, headerQuads, legendQuads, toggleQuads;
  ~Page() {
    headers.Release();
    labels.Release();
    names.Release();
    toggleNames.Release();
  }
};

// Pages are indexed by graph id, with null for a graph that has none. The list starts with one
// slot and never shrinks, so current is a valid index even before the first page exists.
struct Overlay {
  uint32_t current = 0;
  std::vector<Page*> pages = std::vector<Page*>(1, nullptr);
  bool shown = true;
  ~Overlay() {
    for (Page* p : pages) delete p;
  }
};

std::unordered_map<const DxContext*, Overlay*>& Overlays() {
  static std::unordered_map<const DxContext*, Overlay*> overlays;
  return overlays;
}
// Null means the overlay was never shown on this context. Only IDxPerfHudShow makes one, so
// feeding and typing cost nothing until then.
Overlay* Find(const DxContext* c) {
  auto it = Overlays().find(c);
  return it == Overlays().end() ? nullptr : it->second;
}

uint32_t PowerOfTwo(uint32_t v) {
  uint32_t p = 1;
  while (p < v) p <<= 1;
  return p;
}

// On failure the line count and height are still filled in but the texture is null; DrawText skips
// such a text, so the graph still appears without it.
Text MakeText(DxContext* c, const std::vector<std::u16string>& lines) {
  Text t;
  t.lines = uint32_t(lines.size());
  // Ten lines need 160 rows and get 256. AddTextQuad divides by this padded height, not by the
  // rows in use.
  t.height = PowerOfTwo(std::max(1u, t.lines) * kLineHeight);
  if (!c->device) return t;
  // Direct3D restores managed textures itself after a device reset, so the text need not be made
  // again.
  if (c->device->CreateTexture(kTextWidth, t.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                               &t.texture, nullptr) != D3D_OK) {
    LOG_MSG_ONCE_A(1, "The performance overlay could not make a text texture.\n");
    t.texture = nullptr;
    return t;
  }
  // Each line is cut to its own 16 rows, so descenders do not reach the next.
  std::vector<uint8_t> coverage(size_t(kTextWidth) * t.height, 0);
  for (uint32_t i = 0; i < t.lines; ++i)
    OsFontRenderLine(kFontEm, lines[i].c_str(), 0, 0,
                     coverage.data() + size_t(i) * kLineHeight * kTextWidth, kTextWidth,
                     kLineHeight, kTextWidth);
  D3DLOCKED_RECT locked{};
  if (t.texture->LockRect(0, &locked, nullptr, 0) != D3D_OK) {
    t.Release();
    return t;
  }
  for (uint32_t y = 0; y < t.height; ++y) {
    // The driver may pad rows, so each one is found through Pitch and not through 128 * 4 bytes.
    auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * uint32_t(locked.Pitch);
    for (uint32_t x = 0; x < kTextWidth; ++x) {
      uint32_t texel = uint32_t(coverage[size_t(y) * kTextWidth + x]) << 24 | 0xFFFFFF;
      memcpy(row + x * 4, &texel, 4);
    }
  }
  t.texture->UnlockRect(0);
  return t;
}

void AddLine(std::vector<Point>& out, float x0, float y0, float x1, float y1, uint32_t color) {
  out.push_back({x0, y0, 0, 1, color});
  out.push_back({x1, y1, 0, 1, color});
}

// The text line `line` of a text texture as a 128 x 16 quad at (x, y).
void AddTextQuad(std::vector<TexPoint>& out, const Text& text, uint32_t line, float x, float y,
                 uint32_t color) {
  // A line that does not exist adds no quad. This also covers a default Text, whose height of 0
  // would be divided by below.
  if (line >= text.lines || !text.height) return;
  float v0 = float(line * kLineHeight) / float(text.height);
  float v1 = float((line + 1) * kLineHeight) / float(text.height);
  // Direct3D 9 has pixel centres at whole coordinates, so the quad moves by half a pixel to map
  // each texel to one pixel; without this, filtering could blur the text.
  float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x0 + kTextWidth, y1 = y0 + kLineHeight;
  const TexPoint q[6] = {{x0, y0, 0, 1, color, 0, v0}, {x1, y0, 0, 1, color, 1, v0},
                         {x0, y1, 0, 1, color, 0, v1}, {x1, y0, 0, 1, color, 1, v0},
                         {x1, y1, 0, 1, color, 1, v1}, {x0, y1, 0, 1, color, 0, v1}};
  out.insert(out.end(), q, q + 6);
}

// Rebuilds the geometry of a page for a back buffer size. Traces are reset just when the size
// changed; after a toggle the lines and quads are made again and the samples stay.
void Layout(DxContext* c, Page& p, uint32_t width, uint32_t height) {
  bool resized = width != p.width || height != p.height;
  p.width = width;
  p.height = height;
  p.dirty = false;
  int w = int(width), h = int(height);
  // The graph takes 60 percent of the height, centred: a height of 600 gives 360, from y 120 to
  // 480. The 188 pixels to its right hold the scale labels and the legend.
  int graphHeight = h * 60 / 100;
  p.left = 4;
  p.right = w - 188;
  p.top = (h - graphHeight) / 2;
  p.bottom = p.top + graphHeight;
  if (resized) {
    // (width - 192) / 2 points; none below a width of 194. The sample
    // position starts again, so it never lies past the new traces.
    int points = std::max(0, (w - 192) / 2);
    // Points lie 2 pixels apart and start on the bottom line. A width of 800 gives 304 points from
    // x 4 to 610, just inside the right edge at 612.
    for (uint32_t i = 0; i < p.lineCount; ++i) {
      std::vector<Point>& trace = p.traces[i];
      trace.assign(size_t(points), Point{});
      for (int k = 0; k < points; ++k)
        trace[size_t(k)] = {float(p.left + 2 * k), float(p.bottom), 0, 1, p.colors[i]};
    }
    p.sample = 0;
  }
  float l = float(p.left), r = float(p.right), t = float(p.top), b = float(p.bottom);
  p.frame.clear();
  AddLine(p.frame, l, t, r, t, kWhite);
  AddLine(p.frame, r, t, r, b, kWhite);
  AddLine(p.frame, r, b, l, b, kWhite);
  AddLine(p.frame, l, b, l, t, kWhite);
  // Nine grey lines at 10 to 90 percent; the frame itself marks 0 and 100.
  for (int i = 1; i < 10; ++i) {
    float y = b - float(graphHeight * i) / 10.0f;
    AddLine(p.frame, l, y, r, y, kGrey);
  }
  // Scale labels.
  if (!p.labelsMade) {
    // Made once for each page, since its minimum and maximum are fixed at creation. A range of 0
    // to 50 gives labels 5, 10 and so on up to 50.
    std::vector<std::u16string> labels;
    float range = p.maximum - p.minimum;
    for (int i = 1; i <= 10; ++i)
      labels.push_back(IDxPerfHudLabel(p.minimum + float(i) / 10.0f * range, range));
    p.labels = MakeText(c, labels);
    p.labelsMade = true;
  }
  p.labelQuads.clear();
  // Line i - 1 of the texture holds the label for i tenths. Half a line height is taken off so the
  // text is centred on its grid line.
  for (uint32_t i = 1; i <= 10; ++i)
    AddTextQuad(p.labelQuads, p.labels, i - 1, r + 1,
                b - float(graphHeight) * float(i) / 10.0f - float(kLineHeight) / 2, kWhite);
  // Legend.
  float legendX = float(w - 124);
  float legendBottom = t + float(kLineHeight * p.lineCount);
  AddLine(p.frame, legendX, t, legendX + 120, t, kWhite);
  AddLine(p.frame, legendX + 120, t, legendX + 120, legendBottom, kWhite);
  AddLine(p.frame, legendX + 120, legendBottom, legendX, legendBottom, kWhite);
  AddLine(p.frame, legendX, legendBottom, legendX, t, kWhite);
  p.legendQuads.clear();
  for (uint32_t i = 0; i < p.lineCount; ++i)
    AddTextQuad(p.legendQuads, p.names, i, legendX + 2, t + float(kLineHeight * i), p.colors[i]);
  // Toggles below the legend: a box (ticked when set) and the name.
  p.boxes.clear();
  p.toggleQuads.clear();
  // Leaves room below the legend for the "Toggles" header, which is placed 18 pixels above this
  // position.
  float togglesTop = legendBottom + float(kLineHeight) + 4;
  for (uint32_t i = 0; i < p.toggleCount; ++i) {
    float y = togglesTop + float(20 * i);
    // Bit i belongs to toggle i, the numbering IDxPerfHudChar uses for its keys.
    bool set = (p.toggleMask >> i) & 1;
    AddLine(p.boxes, legendX, y, legendX + 16, y, kWhite);
    AddLine(p.boxes, legendX + 16, y, legendX + 16, y + 16, kWhite);
    AddLine(p.boxes, legendX + 16, y + 16, legendX, y + 16, kWhite);
    AddLine(p.boxes, legendX, y + 16, legendX, y, kWhite);
    if (set) {
      AddLine(p.boxes, legendX + 3, y + 8, legendX + 7, y + 13, kWhite);
      AddLine(p.boxes, legendX + 7, y + 13, legendX + 14, y + 3, kWhite);
    }
    AddTextQuad(p.toggleQuads, p.toggleNames, i, legendX + 20, y, set ? kWhite : kToggleOff);
  }
  // Headers: the title, "Legend" and "Toggles".
  p.headerQuads.clear();
  // The line numbers 0, 1 and 2 follow the order in which CreatePage put the strings into this
  // texture.
  AddTextQuad(p.headerQuads, p.headers, 0, l, t - float(kLineHeight) - 2, kWhite);
  AddTextQuad(p.headerQuads, p.headers, 1, legendX, t - float(kLineHeight) - 2, kWhite);
  if (p.toggleCount)
    AddTextQuad(p.headerQuads, p.headers, 2, legendX, togglesTop - float(kLineHeight) - 2, kWhite);
}

// Asks the engine for the description of a graph and copies what the page keeps, so it does not
// rely on the engine's pointers later. Null means there is nothing to show; the slot stays empty
// and the next feed asks again.
Page* CreatePage(DxContext* c, uint32_t graphId) {
  const IGrCallbackTable* cb = c->callbacks;
  if (!cb || !cb->perfGraphGetData) return nullptr;
  const wchar* title = nullptr;
  uint32_t lineCount = 0, toggleCount = 0, toggleBits = 0;
  const wchar* const* lineNames = nullptr;
  const wchar* const* toggleNames = nullptr;
  const uint32_t* colors = nullptr;
  const float* range = nullptr;
  const float* values = nullptr;
  cb->perfGraphGetData(graphId, &title, &lineCount, &lineNames, &colors, &range, &toggleCount,
                       &toggleNames, &toggleBits, &values);
  if (!lineCount || !range || !colors) return nullptr;  // the engine no longer has the graph
  auto* p = new Page();
  p->graphId = graphId;
  p->title = title ? std::u16string(title) : std::u16string();
  p->lineCount = lineCount;
  p->colors.assign(colors, colors + lineCount);
  p->minimum = range[0];
  p->maximum = range[1];
  // The mask has 32 bits, and Layout shifts it by the toggle index, so more toggles could not be
  // represented.
  p->toggleCount = std::min(toggleCount, 32u);
  p->toggleMask = toggleBits;
  std::vector<std::u16string> names;
  // A missing name becomes an empty line instead of being left out, so that line i of the texture
  // still belongs to trace i.
  for (uint32_t i = 0; i < lineCount; ++i)
    names.push_back(lineNames && lineNames[i] ? lineNames[i] : u"");
  p->names = MakeText(c, names);
  if (p->toggleCount) {
    std::vector<std::u16string> toggles;
    for (uint32_t i = 0; i < p->toggleCount; ++i)
      toggles.push_back(toggleNames && toggleNames[i] ? toggleNames[i] : u"");
    p->toggleNames = MakeText(c, toggles);
  }
  p->headers = MakeText(c, {p->title, u"Legend", u"Toggles"});
  // One empty trace for each line. IDxPerfHudFeed stores nothing until Layout has given them
  // points.
  p->traces.resize(lineCount);
  if (cb->idMarkUsed) cb->idMarkUsed(c->deviceId, DDI_ID_PERF_GRAPH, graphId);
  return p;
}

// The first existing page after (forward) or before the current one,
// wrapping; the current index when there is no other.
uint32_t Step(const Overlay& o, bool forward) {
  auto n = uint32_t(o.pages.size());
  for (uint32_t k = 1; k < n; ++k) {
    // Going backwards adds n before subtracting, which keeps the unsigned value from wrapping:
    // with 4 slots and current 0, k = 1 gives index 3.
    uint32_t i = forward ? (o.current + k) % n : (o.current + n - k) % n;
    if (o.pages[i]) return i;
  }
  return o.current;
}

template <typename V>
void DrawUp(DxContext* c, uint32_t type, uint32_t primitives, const std::vector<V>& v) {
  // Direct3D gets no call for an empty list, whose data pointer may be null.
  if (!primitives) return;
  c->device->DrawPrimitiveUP(type, primitives, v.data(), sizeof(V));
}

void DrawText(DxContext* c, const Text& text, const std::vector<TexPoint>& quads) {
  if (!text.texture || quads.empty()) return;
  c->device->SetTexture(0, text.texture);
  // Each quad has 6 vertices, so a third of the vertex count is the number of triangles.
  DrawUp(c, D3DPT_TRIANGLELIST, uint32_t(quads.size() / 3), quads);
}

}  // namespace

std::u16string IDxPerfHudLabel(float value, float range) {
  // Ranges that are a multiple of 10 have whole tenths and need no decimals: 50 gives "5", while
  // 25 gives "2.50".
  const wchar* format = std::fmod(range, 10.0f) < 0.01f ? u"%0.0f" : u"%0.2f";
  wchar text[17];
  StrPrintf(text, 17, format, double(value));
  return text;
}

// Hiding keeps the overlay and its pages, so samples still arrive and the traces are up to date
// when it is shown again. Hiding one that was never shown creates nothing.
uint32_t IDxPerfHudShow(DxContext* c, const void* record) {
  bool on = DdiGet32(record, DdiPerfDisplay::SHOW) != 0;
  Overlay* o = Find(c);
  if (on) {
    if (!o) Overlays()[c] = o = new Overlay();
    o->shown = true;
  } else if (o) {
    o->shown = false;
  }
  return DDI_OK;
}

uint32_t IDxPerfHudFeed(DxContext* c, const void* record) {
  Overlay* o = c ? Find(c) : nullptr;
  if (!o) return DDI_OK;
  uint32_t id = DdiGet32(record, DdiPerfGraph::GRAPH);
  // The table below is sized by the id, so the invalid id has to be turned away first.
  if (id == DDI_INVALID_ID) return DDI_OK;
  if (o->pages.size() < size_t(id) + 1) {
    // Capacity grows in steps of 64 slots: id 70 needs 71 and reserves 128, so rising ids do not
    // move the table each time.
    if (o->pages.capacity() < size_t(id) + 1)
      o->pages.reserve((size_t(id) + 1 + 63) / 64 * 64);
    o->pages.resize(size_t(id) + 1, nullptr);
  }
  // A reference to the slot, so a page made here is stored at once. It is taken after the resize,
  // which may move the slots.
  Page*& page = o->pages[id];
  if (!page) page = CreatePage(c, id);
  if (!page) return DDI_OK;
  const auto* values = DdiGetPtr<const float>(record, DdiPerfGraph::VALUES);
  if (!values || page->traces.empty() || page->traces[0].empty()) return DDI_OK;
  auto points = uint32_t(page->traces[0].size());
  if (page->sample >= points) page->sample = 0;
  float range = page->maximum - page->minimum;
  for (uint32_t i = 0; i < page->lineCount; ++i) {
    // Maps the value to 0 at the bottom and 1 at the top, limited to the graph. With range 0 to
    // 50, bottom 480 and top 120, a value of 20 gives t = 0.4 and y = 336. An empty range gives 0
    // instead of a division by zero, and NaN is tested separately because clamp would let it
    // through.
    float t = range > 0 ? (values[i] - page->minimum) / range : 0.0f;
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    page->traces[i][page->sample].y =
        float(page->bottom) + t * float(page->top - page->bottom);
  }
  // The position wraps to the left edge, and new samples replace the oldest ones from there.
  if (++page->sample >= points) page->sample = 0;
  return DDI_OK;
}

// Empties the slot but keeps it in the table, since the other pages are found by their id.
void IDxPerfHudDropPage(DxContext* c, uint32_t graphId) {
  Overlay* o = c ? Find(c) : nullptr;
  if (!o || graphId >= o->pages.size() || !o->pages[graphId]) return;
  delete o->pages[graphId];
  o->pages[graphId] = nullptr;
  if (o->current == graphId) {
    // When the page on screen goes, the next existing one takes its place. Step returns the same
    // index if there is none, and current then falls back to 0.
    uint32_t next = Step(*o, true);
    o->current = o->pages[next] ? next : 0;
  }
}

void IDxPerfHudDraw(DxContext* c) {
  Overlay* o = Find(c);
  if (!o || !o->shown || !c->device || c->devLost) return;
  // The current slot may be empty, for example when the first graph fed has id 3 while current is
  // still 0; Step then finds 3.
  if (!o->pages[o->current]) {
    o->current = Step(*o, true);
    if (!o->pages[o->current]) {
      o->current = 0;
      return;
    }
  }
  Page& p = *o->pages[o->current];
  uint32_t width = c->backBufferDesc.Width, height = c->backBufferDesc.Height;
  if (width != p.width || height != p.height || p.dirty) Layout(c, p, width, height);
  IDxShaderSetOverlayStates(c);
  IDxDrawOverlayStates(c);
  IDxTextureUnbindAll(c);
  if (c->vsCurrent) {
    // A bound vertex shader would take the place of the fixed pipeline these vertices are made
    // for. vsCurrent is cleared with it, so that the context's record agrees with the device.
    c->device->SetVertexShader(nullptr);
    c->vsCurrent = nullptr;
  }
  // Opens a scene just when none is open and closes only the one it opened, so c->inScene need not
  // change.
  bool began = !c->inScene;
  if (began && c->device->BeginScene() != D3D_OK) return;
  c->device->SetFVF(kColorFvf);
  DrawUp(c, D3DPT_LINELIST, uint32_t(p.frame.size() / 2), p.frame);
  DrawUp(c, D3DPT_LINELIST, uint32_t(p.boxes.size() / 2), p.boxes);
  for (const std::vector<Point>& trace : p.traces)
    if (trace.size() >= 2) DrawUp(c, D3DPT_LINESTRIP, uint32_t(trace.size() - 1), trace);
  c->device->SetFVF(kTextFvf);
  DrawText(c, p.labels, p.labelQuads);
  DrawText(c, p.headers, p.headerQuads);
  DrawText(c, p.names, p.legendQuads);
  DrawText(c, p.toggleNames, p.toggleQuads);
  // The device would otherwise keep a reference to the last text texture, even after its page is
  // deleted.
  c->device->SetTexture(0, nullptr);
  if (began) c->device->EndScene();
  // The overlay's formats and its unset stream replace what the draws set.
  c->vsFvf = 0;
  IDxBufferForgetVertices(c);
}

void IDxPerfHudChar(DxContext* c, uint32_t message, uint32_t character) {
  Overlay* o = c ? Find(c) : nullptr;
  if (!o) return;
  // Character 9 is Tab. A negative key state means Shift is held, which steps backwards through
  // the pages.
  if (message == WM_CHAR && character == 9) {
    o->current = Step(*o, WinGetKeyState(VK_SHIFT) >= 0);
    return;
  }
  if (message != WM_SYSCHAR || o->current >= o->pages.size() || !o->pages[o->current]) return;
  // Alt with a digit or lower-case letter picks a bit: '0' to '9' give 0 to 9, 'a' gives 10 and
  // 'v' gives 31. The remainder keeps the shift below 32, so 'w' comes round to 0. Other
  // characters are ignored.
  uint32_t bit;
  if (character >= '0' && character <= '9')
    bit = character - '0';
  else if (character >= 'a' && character <= 'z')
    bit = (character - 'a' + 10) % 32;
  else
    return;
  Page& p = *o->pages[o->current];
  p.toggleMask ^= 1u << bit;
  // The tick marks are part of the layout, so it has to be made again for the change to show.
  p.dirty = true;
  // The engine receives the whole new mask, not the bit that changed.
  if (c->callbacks && c->callbacks->perfGraphSetToggles)
    c->callbacks->perfGraphSetToggles(p.graphId, p.toggleMask);
}

// Called from CmdDestroy before the device is released, since deleting the pages releases their
// textures. The map entry must go too: a later context could be allocated at the same address and
// would find a deleted overlay.
void IDxPerfHudDestroy(DxContext* c) {
  auto it = Overlays().find(c);
  if (it == Overlays().end()) return;
  delete it->second;
  Overlays().erase(it);
}

// Reads the state without changing it. Without an overlay the result keeps its default values.
DxPerfHudInfo IDxPerfHudInspect(DxContext* c) {
  DxPerfHudInfo info;
  Overlay* o = Find(c);
  if (!o) return info;
  info.exists = true;
  info.shown = o->shown;
  info.current = o->current;
  for (Page* p : o->pages) info.pages += p != nullptr;
  if (o->current < o->pages.size() && o->pages[o->current]) {
    const Page& p = *o->pages[o->current];
    info.toggleMask = p.toggleMask;
    info.samplePosition = p.sample;
    info.tracePoints = p.traces.empty() ? 0 : uint32_t(p.traces[0].size());
  }
  return info;
}

namespace {
uint32_t ReleaseIdHook(DxContext* c, uint32_t type, uint32_t id);
// The hook that was installed before this one. ReleaseIdHook keeps graph ids for itself and passes
// other types on to it.
uint32_t (*s_previousRelease)(DxContext*, uint32_t, uint32_t) = nullptr;
uint32_t ReleaseIdHook(DxContext* c, uint32_t type, uint32_t id) {
  if (type == DDI_ID_PERF_GRAPH) {
    IDxPerfHudDropPage(c, id);
    return DDI_OK;
  }
  return s_previousRelease ? s_previousRelease(c, type, id) : DDI_OK;
}

// Runs during static initialisation, so the overlay is hooked in without a call from elsewhere.
const bool s_installed = [] {
  IDxPerfHudInstallHooks(IDxGetHooks());
  return true;
}();
}  // namespace

void IDxPerfHudInstallHooks(IDxHooks& hooks) {
  (void)s_installed;
  // A second call must not save ReleaseIdHook as its own predecessor, or releasing any other id
  // type would recurse without end.
  if (hooks.releaseId != ReleaseIdHook) s_previousRelease = hooks.releaseId;
  hooks.releaseId = ReleaseIdHook;
  hooks.perfDisplay = IDxPerfHudShow;
  hooks.perfGraph = IDxPerfHudFeed;
  hooks.overlayPresent = IDxPerfHudDraw;
  hooks.overlayChar = IDxPerfHudChar;
  hooks.overlayDestroy = IDxPerfHudDestroy;
}

bool IDxPerfHudHooksRegistered() { return s_installed; }
