// Fake callbacks of the markup engine for its tests, fuzz target and
// benchmark: runs are laid out in fixed-width glyphs honouring the count and
// the pen, images are recorded; both ignore what lies wholly below or right of
// the caller's rect, as the control's callbacks do.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/controls/ctltextml_engine.h"

struct MarkupFake {
  FrameRect caller{};
  float glyph = 8;     // width of every character
  float line = 18;     // line height
  bool record = true;  // fill runs and images
  unsigned charsLaidOut = 0;
  std::vector<std::string> runs;
  std::vector<std::string> images;
  std::vector<HandleRec*> known;  // image index by object

  // "text (x,down) attrs": x and the distance below the caller's top of the
  // run's start; attrs only where they differ from a plain style.
  static std::string Attrs(const CtlTextMlStyle& s) {
    char buf[160];
    std::string out;
    if (s.textEffectFlags) out += (snprintf(buf, sizeof buf, " e%x", s.textEffectFlags), buf);
    if (s.textColor) out += (snprintf(buf, sizeof buf, " c%08x", s.textColor), buf);
    if (s.textStyle != -1) out += (snprintf(buf, sizeof buf, " f%d", s.textStyle), buf);
    if (s.indentDepth) out += (snprintf(buf, sizeof buf, " i%u", s.indentDepth), buf);
    if (s.inLink) {
      out += (snprintf(buf, sizeof buf, " a%d/%08x/%08x", s.linkId, s.linkColor, s.linkHoverColor),
              buf);
      if (s.linkText[0]) {
        out += " t=";
        for (const wchar* c = s.linkText; *c; ++c) out += char(*c < 128 ? *c : '?');
      }
    }
    return out;
  }

  static void Run(const CtlTextMlStyle* style, const FrameRect* rect, Vec2* pen, FrameRect* bounds,
                  unsigned* count, const wchar* text, void* user) {
    MarkupFake* f = static_cast<MarkupFake*>(user);
    const bool collect = f->caller.x0 == f->caller.x1 && f->caller.y0 == f->caller.y1;
    if (collect) {  // the collecting pass: everything, no layout
      f->charsLaidOut += *count;
      if (f->record) f->runs.push_back(Text(text, *count) + Attrs(*style));
      return;
    }
    const Vec2 start = *pen;
    if (CtlTextMl::RunIsBelowOrRight(f->caller, *rect, *pen)) {
      *count = 0;
      return;
    }
    unsigned done = 0;
    for (; done < *count; ++done) {
      const wchar ch = text[done];
      if (ch == 10) {
        if (done + 1 == *count) {  // a trailing line feed: the engine ends the line
          ++done;
          break;
        }
        pen->x = 0;
        pen->y -= f->line;
        continue;
      }
      if (pen->x > 0 && rect->x0 + pen->x + f->glyph > rect->x1) {
        pen->x = 0;
        pen->y -= f->line;
      }
      const float top = rect->y1 + pen->y;
      if (top - f->line < rect->y0) break;
      const FrameRect g{rect->x0 + pen->x, top - f->line, rect->x0 + pen->x + f->glyph, top};
      if (bounds->x1 <= bounds->x0) {
        *bounds = g;
      } else {
        bounds->x0 = std::min(bounds->x0, g.x0);
        bounds->y0 = std::min(bounds->y0, g.y0);
        bounds->x1 = std::max(bounds->x1, g.x1);
        bounds->y1 = std::max(bounds->y1, g.y1);
      }
      pen->x += f->glyph;
    }
    *count = done;
    f->charsLaidOut += done;
    if (f->record && done) {
      char buf[64];
      snprintf(buf, sizeof buf, " (%g,%g)", double(rect->x0 + start.x),
               double(f->caller.y1 - (rect->y1 + start.y)));
      f->runs.push_back(Text(text, done) + buf + Attrs(*style));
    }
  }

  static void Image(const CtlTextMlStyle* style, HGrMaterial material, const Vec2* position,
                    const Vec2* size, const Vec2* artSize, const Vec2* viewPos,
                    const Vec2* viewSize, void* user) {
    MarkupFake* f = static_cast<MarkupFake*>(user);
    if (CtlTextMl::ImageIsBelowOrRight(f->caller, *position, *size)) return;
    if (!f->record) return;
    int index = -1;
    CHandleObject* object = material ? material->object : nullptr;
    for (size_t i = 0; i < f->known.size(); ++i)
      if (f->known[i] && f->known[i]->object == object) index = int(i);
    char buf[200];
    snprintf(buf, sizeof buf, "img%d (%g,%g) %gx%g art %gx%g view %g,%g %gx%g%s", index,
             double(position->x), double(f->caller.y1 - (position->y + size->y)), double(size->x),
             double(size->y), double(artSize->x), double(artSize->y), double(viewPos->x),
             double(viewPos->y), double(viewSize->x), double(viewSize->y), Attrs(*style).c_str());
    f->images.push_back(buf);
  }

  static std::string Text(const wchar* text, unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += text[i] == 10 ? '|' : char(text[i] < 128 ? text[i] : '?');
    return s;
  }
};
