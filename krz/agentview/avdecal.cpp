// Ground decals. Each decal is a map overlay with an age; its class gives the
// timetable: when the overlay is shown, how it grows, fades in and fades out,
// and when the decal goes. Nothing in the client adds decals yet; the
// per-frame step, the class textures and the shutdown run regardless.
#include "krz/agentview/avdecal.h"

#include <cmath>

#include "base/rtl/array.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/gr/grtex2d.h"
#include "engine/map/mapoverlay.h"
#include "krz/agentview/avmodules.h"

namespace {

constexpr uint32_t kTextureFlags = 32;

// Steps a decal still owes, held in Decal::pending. AvDecalUpdate clears a bit once its step has
// finished, so a finished step makes no more overlay calls.
enum : uint32_t {
  PENDING_SHOW = 0x1,
  PENDING_FADE_IN = 0x2,
  PENDING_FADE_OUT = 0x4,
  PENDING_GROW = 0x8,
};

// Times are seconds of decal age, and an event is due once the age is strictly greater. An end
// equal to its start means a jump rather than a ramp: class 1 has 0, 0 for its fade-in and goes
// straight to alpha 128.
struct DecalClass {
  float showTime, lifetime;
  float growStart, growEnd;
  float fadeInStart, fadeInEnd;
  float fadeOutStart, fadeOutEnd;
  float startScale, endScale;
  uint8_t color[4];  // blue, green, red, full alpha
  const wchar* textureName;
  HandleRec* texture;
};

DecalClass s_decalClass[AV_DECAL_CLASSES] = {
    {0, 180, 0, 0, 0, 1, 160, 180, 1, 1, {255, 255, 255, 255}, nullptr, nullptr},
    {0, 30, 0, 0, 0, 0, 20, 30, 1, 1, {0, 0, 0, 128}, nullptr, nullptr},
};

// Owns its overlay handle, which is closed when the decal passes its lifetime or at shutdown.
// Copying the record moves that ownership, so only one copy may stay live.
struct Decal {
  uint32_t decalClass;
  HandleRec* overlay;
  float age;
  uint32_t pending;
  uint8_t alpha;  // what the overlay was last given
  bool shown;
};

void SetAlpha(Decal* d, uint8_t alpha) {
  MapOverlaySetAlpha(d->overlay, alpha);
  d->alpha = alpha;
}

TArray<Decal> s_decals;

uint8_t Alpha(float alpha, float ratio) { return uint8_t(std::lround(alpha * ratio)); }

}  // namespace

// A class that already has its texture is skipped, so a second call does not load it again. Both
// table rows have a null textureName, so as the table stands nothing is loaded.
void AvDecalInit() {
  for (DecalClass& c : s_decalClass) {
    if (c.textureName && !c.texture) c.texture = GrTextureCreateFromFile(c.textureName, kTextureFlags);
  }
}

void AvDecalShutdown() {
  for (Decal& d : s_decals) HandleCloseSafe(d.overlay);
  s_decals.Free();
  for (DecalClass& c : s_decalClass) {
    HandleCloseSafe(c.texture);
    // Cleared so that a later AvDecalInit loads the texture again instead of keeping a closed
    // handle.
    c.texture = nullptr;
  }
}

void AvDecalUpdate(float dt) {
  if (!s_decals.Count()) return;
  // A corrupt frame time must not stop the clocks for good.
  if (!(dt >= 0 && dt < 1e6f)) dt = 0;
  unsigned count = s_decals.Count();
  for (unsigned i = 0; i < count;) {
    Decal& d = s_decals[i];
    ASSERTMSG(d.decalClass < AV_DECAL_CLASSES, "ptr->decalClass < arrsize(s_decalClass)");
    const DecalClass& c = s_decalClass[d.decalClass];
    // 1.
    d.age += dt;
    // 2. Growing.
    if (d.pending & PENDING_GROW) {
      if (d.age > c.growEnd) {
        MapOverlaySetScale(d.overlay, c.endScale);
        d.pending &= ~PENDING_GROW;
      } else if (d.age > c.growStart) {
        // The age is above growStart and not above growEnd here, so the divisor is greater than
        // zero. Both fades rely on the same order of tests.
        const float inv = 1 / (c.growEnd - c.growStart);
        MapOverlaySetScale(d.overlay, c.startScale + (d.age - c.growStart) * inv *
                                                         (c.endScale - c.startScale));
      }
    }
    // 3. Fading in.
    if (d.pending & PENDING_FADE_IN) {
      if (d.age > c.fadeInEnd) {
        SetAlpha(&d, c.color[3]);
        d.pending &= ~PENDING_FADE_IN;
      } else if (d.age > c.fadeInStart) {
        const float inv = 1 / (c.fadeInEnd - c.fadeInStart);
        SetAlpha(&d, Alpha(c.color[3], (d.age - c.fadeInStart) * inv));
      }
    }
    // 4. Fading out.
    if (d.pending & PENDING_FADE_OUT) {
      if (d.age > c.fadeOutEnd) {
        MapOverlayHide(d.overlay);
        d.shown = false;
        d.pending &= ~PENDING_FADE_OUT;
      } else if (d.age > c.fadeOutStart) {
        const float inv = 1 / (c.fadeOutEnd - c.fadeOutStart);
        SetAlpha(&d, Alpha(c.color[3], 1 - (d.age - c.fadeOutStart) * inv));
      }
    }
    // 5. Not yet shown.
    if ((d.pending & PENDING_SHOW) && d.age > c.showTime) {
      MapOverlayShow(d.overlay);
      d.shown = true;
      d.pending &= ~PENDING_SHOW;
    }
    // 6. Past the lifetime: the last record takes its place.
    if (d.age > c.lifetime) {
      HandleCloseSafe(d.overlay);
      // i stays put because the record moved here from the end has not been stepped this frame. d
      // now refers to that record, so nothing may use it as the old decal.
      s_decals[i] = s_decals[--count];
      continue;
    }
    ++i;
  }
  if (count != s_decals.Count()) s_decals.Cut(count);
}

// ------------------------------------------------------------------ tests

bool AvDecalTestAdd(uint32_t decalClass, float x, float y, float size, HandleRec* texture) {
  if (decalClass >= AV_DECAL_CLASSES) return false;
  const DecalClass& c = s_decalClass[decalClass];
  HandleRec* textures[1] = {texture ? texture : c.texture};
  if (!textures[0]) return false;
  Decal d = {decalClass, MapCreateOverlayBySize(size, 1, textures, nullptr), 0, PENDING_SHOW,
             c.color[3], false};
  MapOverlaySetPosition(d.overlay, MapPoint{x, y, 0, 0}, Vec2{0, 1});
  uint8_t color[4] = {c.color[0], c.color[1], c.color[2], c.color[3]};
  // The >= also takes an empty interval: class 1 starts at alpha 0 and gets 128 on the first step
  // that brings its age above 0. Growth, below, needs a real interval, which neither class has.
  if (c.fadeInEnd >= c.fadeInStart) {
    d.pending |= PENDING_FADE_IN;
    color[3] = d.alpha = 0;
  }
  MapOverlaySetColor(d.overlay, color);
  MapOverlayHide(d.overlay);
  d.pending |= PENDING_FADE_OUT;
  if (c.growEnd > c.growStart) {
    d.pending |= PENDING_GROW;
    MapOverlaySetScale(d.overlay, c.startScale);
  }
  s_decals.Add(d);
  return true;
}

uint32_t AvDecalTestCount() { return s_decals.Count(); }
HandleRec* AvDecalTestOverlay(uint32_t index) {
  return index < s_decals.Count() ? s_decals[index].overlay : nullptr;
}
uint32_t AvDecalTestPending(uint32_t index) {
  return index < s_decals.Count() ? s_decals[index].pending : 0;
}
uint32_t AvDecalTestAlpha(uint32_t index) {
  if (index >= s_decals.Count()) return 0;
  return s_decals[index].shown ? s_decals[index].alpha : 0;
}
