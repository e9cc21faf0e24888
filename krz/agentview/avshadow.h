// Character shadows: a blob (a map overlay of a fixed texture sized from the
// model's bounds) or a projected silhouette (the animated model rendered from
// the sun's direction into a small render target laid on the ground as an
// overlay stretched away from the sun). The quality fixes how many projected
// textures exist; the shadows nearest the focus agent get them, with a short
// fade whenever a shadow changes kind. Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

struct HandleRec;
using HShadow = HandleRec*;

// The camera distance where a shadow has faded out (2500 when the enum
// preference ShadowQuality is 4, else 1500); the character view drops its
// shadow beyond it.
float ShadowGetDistanceMax();

// Whether the model casts a shadow (its geometry flags lack 0x20).
bool ShadowModelCasts(HandleRec* model);

// A new shadow of the model at the position; a focus shadow re-ranks all
// shadows around its position at once. Released with HandleClose.
HShadow ShadowCreate(HandleRec* model, const Vec3& position, bool focus);
// Fades and places the shadow and, when projected, renders the model into its
// texture (advancing the model by elapsed × time scale); *drawn becomes true
// when the model was rendered, so the caller renders it with zero elapsed time.
void ShadowUpdate(HShadow shadow, HandleRec* model, const Vec3& position, uint32_t plane,
                  float elapsed, float timeScale, float cameraDistance, bool* drawn);
// A fade-out over the seconds (alpha back to 1); 0 stops a fade at full
// strength.
void ShadowSetFade(HShadow shadow, float seconds);

// What the tests look at.
struct ShadowTestState {
  float radius, height, alpha, fadeRate;
  int32_t group, textureIndex, pendingGroup;
  bool inTransition, ranked;
  HandleRec* overlay;
};
ShadowTestState ShadowGetTestState(HShadow shadow);
// The texture of a pool index (null outside the pool), the blob texture, the
// number of ranked shadows, cot e of the sun elevation.
HandleRec* ShadowsGetTestTexture(int32_t index);
HandleRec* ShadowsGetTestBlobTexture();
uint32_t ShadowsGetTestRankedCount();
float ShadowsGetTestCotElevation();
// The last overlay colour the fade step computed (blue, green, red, alpha).
void ShadowsGetTestColor(uint8_t color[4]);
