// The colour ramps and their cache.
#include "engine/gr/fnt/fntcolor.h"

#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/hash.h"

namespace {

// One cached ramp, identified by format and the eight key bytes. The table holds 17 runs of 256
// texels: the plain one, then one for each of 16 black levels.
struct CFontRamp {
  uint32_t m_format;
  uint8_t m_key[8];  // B, G, R, A, t0, t1, t2, t3
  uint32_t m_ramp[FONT_RAMP_ENTRIES];
  // Ageing purges since the ramp was last asked for.
  uint32_t m_age;
  THashLink<CFontRamp> m_link;
};

FontPacker s_packer;

// Made on first use and kept to the end of the process: the last device's
// release purges it, and that may run from another static's destructor.
THash<CFontRamp>& Cache() {
  static auto* s_cache = new HASH_DECLARE(CFontRamp, m_link);
  return *s_cache;
}

// Integer interpolation that truncates. Build calls it only for j strictly above the lower
// threshold, so denom is at least 1.
int Lerp(int from, int to, int num, int denom) {
  ASSERT(denom);
  return from + (to - from) * num / denom;
}

void Build(CFontRamp* ramp) {
  ASSERT(s_packer);
  const uint8_t* k = ramp->m_key;
  const int b = k[0], g = k[1], r = k[2], a = k[3];
  const int t0 = k[4], t1 = k[5], t2 = k[6], t3 = k[7];
  ASSERT(t0 <= t1 && t1 <= t2 && t2 <= t3 && t2 >= 1);
  int alpha[256];
  // Opacity is 0 up to t0, rises linearly and is a from t1 on. With t0 = 64, t1 = 192 and a = 255,
  // j = 128 gives 64 * 255 / 128 = 127. Equal thresholds skip the division.
  for (int j = 0; j < 256; ++j) alpha[j] = j <= t0 ? 0 : j < t1 ? (j - t0) * a / (t1 - t0) : a;

  const int color[3] = {b, g, r};
  int dark[3], bright[3];
  // Colour scaled by t1 / t2; the assertion t2 >= 1 keeps the divisor from being 0.
  for (int c = 0; c < 3; ++c) dark[c] = color[c] * std::min(t1, t2) / t2;
  // Each channel weighs itself five times against the larger of the other two, so a grey of 100
  // becomes 600 / 3 = 200.
  bright[0] = std::min(255, (std::max(r, g) + 5 * b) / 3);
  bright[1] = std::min(255, (std::max(r, b) + 5 * g) / 3);
  bright[2] = std::min(255, (std::max(g, b) + 5 * r) / 3);

  int shade[256][3];
  for (int j = 0; j < 256; ++j)
    for (int c = 0; c < 3; ++c) {
      if (j <= t1)
        shade[j][c] = dark[c];
      else if (j <= t2)
        shade[j][c] = Lerp(dark[c], color[c], j - t1, t2 - t1);
      else if (j < t3)
        shade[j][c] = Lerp(color[c], bright[c], j - t2, t3 - t2);
      else
        shade[j][c] = bright[c];
    }

  auto pack = [&](int alphaValue, int bb, int gg, int rr) {
    return s_packer(ramp->m_format, uint32_t(alphaValue) << 24 | uint32_t(rr) << 16 |
                                        uint32_t(gg) << 8 | uint32_t(bb));
  };
  for (int j = 0; j < 256; ++j)
    ramp->m_ramp[FONT_RAMP_NORMAL + uint32_t(j)] =
        pack(alpha[j], shade[j][0], shade[j][1], shade[j][2]);
  for (int level = 0; level < 16; ++level) {
    const int blackAlpha = alpha[16 * level];
    for (int j = 0; j < 256; ++j) {
      // beta is the share of background left after black and then text cover it. For blackAlpha
      // 128 and alpha 64 it is 127 * 191 / 255 = 95, so blended is 160 and a channel of 200
      // becomes 200 * 64 / 160 = 80.
      int beta = (255 - blackAlpha) * (255 - alpha[j]) / 255;
      int blended = 255 - beta;
      int c[3] = {shade[j][0], shade[j][1], shade[j][2]};
      if (blended)
        for (int& v : c) v = v * alpha[j] / blended;
      uint32_t index = uint32_t(j);
      uint32_t blackIndex = uint32_t(256 * level);
      ramp->m_ramp[FONT_RAMP_BLENDED_BLACK + blackIndex + index] = pack(blended, c[0], c[1], c[2]);
      // alpha[0] is always 0, so level 0 must repeat the plain run.
      ASSERT(blackIndex || (ramp->m_ramp[index + FONT_RAMP_BLENDED_BLACK] ==
                            ramp->m_ramp[index + FONT_RAMP_NORMAL]));
    }
  }
}

}  // namespace

// The packer is not part of the key: ramps already cached keep their old texels until purged.
void FontColorSetPacker(FontPacker packer) { s_packer = packer; }

const uint32_t* FontColorGetRamp(uint32_t format, uint32_t argb, const uint8_t t01[2],
                                 const uint8_t t23[2]) {
  uint8_t key[8] = {uint8_t(argb),
                    uint8_t(argb >> 8),
                    uint8_t(argb >> 16),
                    uint8_t(argb >> 24),
                    t01[0],
                    t01[1],
                    t23[0],
                    t23[1]};
  // A plain byte sum, so pure red and pure blue collide; the loop below therefore compares the
  // whole key.
  uint32_t hash = format;
  for (uint8_t byte : key) hash += byte;
  THash<CFontRamp>& cache = Cache();
  CFontRamp* ramp = cache.FindFirst(hash);
  while (ramp && !(ramp->m_format == format && std::equal(key, key + 8, ramp->m_key)))
    ramp = cache.FindNext(ramp);
  if (!ramp) {
    ramp = new CFontRamp;
    ramp->m_format = format;
    std::copy(key, key + 8, ramp->m_key);
    HashLinkInit(&ramp->m_link);
    Build(ramp);
    cache.Add(ramp, hash);
  }
  ramp->m_age = 0;
  return ramp->m_ramp;
}

void FontColorPurge(uint32_t all) {
  THash<CFontRamp>& cache = Cache();
  for (CFontRamp* ramp = cache.Head(); ramp;) {
    // Fetched before the ramp may be deleted, since its link goes with it.
    CFontRamp* next = cache.Next(ramp);
    // A ramp goes on its 6001st ageing call in a row without a request.
    if (all || ++ramp->m_age >= FONT_RAMP_MAX_AGE) {
      cache.Remove(ramp);
      delete ramp;
    }
    ramp = next;
  }
}

uint32_t FontColorRampCount() { return Cache().Count(); }
