// The creation wizard's sex pane (frame "Sex", CrSexFrameProc in crcontext.h):
// two cards on the card carousel, one per sex, each a live preview of the
// character being made in that sex, dressed in the chosen chapter's starter
// armour and rendered every frame into a render target shared by every sex
// pane. Without render targets the cards show the sexes' backdrop art.
#pragma once

#include <cstdint>

#include "base/rtl/math.h"

struct HandleRec;

// The portrait (the targets' size, width x height).
constexpr uint32_t CR_SEX_PORTRAIT_WIDTH = 256, CR_SEX_PORTRAIT_HEIGHT = 512;
// The action point the preview camera looks at.
constexpr uint32_t CR_SEX_POINT_LOOK = 36543;
// The carousel's child code.
constexpr int32_t CR_SEX_CHILD_CAROUSEL = 0;
// The card texts of sex 0 and sex 1.
constexpr uint32_t CR_SEX_TEXT_CARD[2] = {421, 420};

// The backdrop art of a sex (content files; 0, a plain backdrop, until the
// content names them).
uint32_t CrSexBackdropArt(uint32_t sex);

// The preview camera of a look point: eye, target, up, the frustum cut at the
// far plane's depth.
struct CrSexCamera {
  Vec3 eye, target, up;
  MathRect frustum;
  float depth;
};
void CrSexGetCamera(const Vec3& look, CrSexCamera* out);

// Tests: the shared targets' materials (null while there are none) and the
// device reset count they were made at.
HandleRec* CrSexTargetMaterial(uint32_t sex);
uint32_t CrSexTargetResetCount();
