// Composite texture composition. A composed model does not draw the texture
// files of its parts: it owns blank "blit textures", and every component paints
// its layers into fixed rectangles of them; team colours, guild capes and
// emblems are painted the same way. Texture painting goes through the
// device's texture modifications (queued within the frame's budget).
// Interactive thread only.
#pragma once

#include <cstdint>

#include "krz/const/constcolor.h"

struct HandleRec;
using HGrTexture = HandleRec*;
using HModel = HandleRec*;

// The model blit texture ids a composite uses (a model keeps six).
enum : uint32_t {
  COMPOSITE_BLIT_SKIN = 0,     // skin
  COMPOSITE_BLIT_ARMOR = 1,    // armour and hair colour layer
  COMPOSITE_BLIT_EMBLEM = 2,   // emblem and cape
  COMPOSITE_BLIT_TINT = 3,     // a tint colour (the model's base colour), not painted
  COMPOSITE_BLIT_CUBE = 4,     // the environment cube map
  COMPOSITE_BLIT_UNUSED = 5,
};
constexpr unsigned COMPOSITE_BLIT_IDS = 6;
// Resolution 0 is full size, 1 half size (every side and rectangle halved).
constexpr unsigned COMPOSITE_RESOLUTIONS = 2;
// The texture flags callers pass for blank blit textures.
constexpr uint32_t COMPOSITE_BLIT_TEXTURE_FLAGS = 64;
// Finish presets 1..13 of a cape (0 none).
constexpr unsigned COMPOSITE_TABARD_FINISHES = 13;

// A guild cape as the team table gives it: seven 32-bit words.
struct CompositeTabard {
  uint32_t color1;   // packed guild colour of the cape base (colour id * 16 + shade)
  uint32_t color2;   // packed guild colour of the design layer
  uint32_t color3;   // packed guild colour of the emblem
  uint32_t pattern;  // 0..8: the pair of cape texture files (out of range: 0)
  uint32_t design;   // 0..31: the design texture (file 0: no design)
  uint32_t emblem;   // 0..173: the emblem texture (file 0: none)
  uint32_t finish;   // 0 none, 1..13 a finish colour preset
};
static_assert(sizeof(CompositeTabard) == 28);

// A blank changeable texture for a blit id at a resolution (< 2), in the
// blit's format and size; texture flag 8 is added at half resolution.
HGrTexture CompositeTextureCreateBlank(unsigned blitId, unsigned resolution, uint32_t flags);

// Paints source through the component's rectangles (profession, sex, blit id,
// component) into the model's blit texture of that id. The source is laid out
// as the bounding box of the rectangles. Nothing when the model has no such
// blit texture or the component has no rectangles.
void CompositeTextureBlit(HModel model, HGrTexture source, unsigned profession, unsigned sex,
                          unsigned blitId, unsigned component, unsigned resolution,
                          uint32_t bltFlags);
// The same through a colour transform (five values in GrTextureAdjustColor's
// order) and an optional mask (its pixels say where the colour applies: with a
// mask the plain source is painted and the coloured copy blended over it).
void CompositeTextureBlitColored(HModel model, HGrTexture source, unsigned profession,
                                 unsigned sex, unsigned blitId, unsigned component,
                                 unsigned resolution, uint32_t bltFlags,
                                 const ConstColorShift& color, HGrTexture mask);

// Paints a team-coloured cape into a blit-2 texture: the pattern's base
// coloured by the team colour (id != 0) or the tabard's colour 1, then the
// tabard's design, finish and emblem. At least one of tabard and team colour
// id is given. Tabards come from the server: a finish above 13 counts as none
// and a packed colour of 256 or more as 0 (each logged once).
void CompositeComposeTeamTexture(HGrTexture texture, unsigned resolution,
                                 const CompositeTabard* tabard, uint32_t teamColorId);

// The blank blit-2 texture of a player's emblem.
HGrTexture CompositeCreateEmblemTexture(unsigned resolution);

// --- The component rectangles
// A rectangle {x0, y0, x1, y1} (far corner exclusive) in full-size pixels.
struct CompositeRect {
  uint32_t x0, y0, x1, y1;
};
// The rectangles of (profession < 11, sex < 2, blit id < 6, component < 8):
// count receives their number and the answer points at count records of
// COMPOSITE_RECT_RECORD_BYTES, each four little-endian 16-bit words x0, y0,
// x1, y1. Every reader of the rectangles goes through here.
constexpr unsigned COMPOSITE_RECT_RECORD_BYTES = 8;
const uint8_t* CompositeTextureGetRects(unsigned profession, unsigned sex, unsigned blitId,
                                        unsigned component, unsigned* count);
// Record index of a list CompositeTextureGetRects answered.
CompositeRect CompositeTextureRectAt(const uint8_t* records, unsigned index);
// The size of the temporary that carries a masked layer for a box of
// boxWidth x boxHeight pixels: each side rounded up to a power of two (at
// least 4), the width never below the height.
void CompositeTextureMaskDims(uint32_t boxWidth, uint32_t boxHeight, uint32_t* width,
                              uint32_t* height);
// Tests install a table of their own in place of the compiled one (null
// restores it). A test table may answer empty lists: they paint nothing.
using CompositeRectLookup = const uint8_t* (*)(unsigned profession, unsigned sex,
                                               unsigned blitId, unsigned component,
                                               unsigned* count);
void CompositeTestSetRects(CompositeRectLookup lookup);

// --- The cape texture files
// A cape's texture files by kind: the pattern's base and finish layers
// (index: pattern), the design (index: design), the emblem (index: emblem).
// File 0 is none.
enum : unsigned {
  COMPOSITE_CAPE_BASE = 0,
  COMPOSITE_CAPE_FINISH = 1,
  COMPOSITE_CAPE_DESIGN = 2,
  COMPOSITE_CAPE_EMBLEM = 3,
};
uint32_t CompositeTextureGetCapeFile(unsigned kind, unsigned index);
// The full size and the pixel format of a blit id's texture (0 x 0 and
// format 0 for the blits that are not painted).
void CompositeTextureGetBlitDims(unsigned blitId, uint32_t* width, uint32_t* height);
uint32_t CompositeTextureGetBlitFormat(unsigned blitId);
// Tests install cape files of their own (the compiled tables are placeholder
// zeros until the game data arrive); null restores the tables.
using CompositeCapeFileLookup = uint32_t (*)(unsigned kind, unsigned index);
void CompositeTestSetCapeFiles(CompositeCapeFileLookup lookup);
