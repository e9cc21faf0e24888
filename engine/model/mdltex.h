// A model's textures and materials: the texture loading of a geometry, the
// blit textures, material effect ids and parameter vectors of a model, the
// forced-ready counter and the readiness of a model's materials. Interactive
// thread only; a null or wrong model handle is a fatal assertion ("iModel").
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/model/mdlmatbuild.h"

struct HandleRec;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;
class CModel;
class CModelGeometry;

// Loads what the geometry's materials need: base textures, and for blit slots
// the model has no texture of, the geometry's default blit texture (unless
// model flag 0x1) and its source texture, giving the model a new reference to
// the default. blitDefault is the model flags & 0x80.
void MdlTexLoadTextures(CModelGeometry* geom, uint32_t blitDefault, HGrTexture* blitTexs,
                        uint32_t modelFlags);
// Loads the mip-view texture of every texture path once (type -1 sets).
void MdlTexLoadMipTextures(CModelGeometry* geom);
// Closes the geometry's textures (base, default and source blit, mip view).
void MdlTexFreeGeometry(CModelGeometry* geom);
// The texture source of a geometry for a model's blit textures (may be null);
// names receives the material file names it points at.
MdlTexSource MdlTexSourceOf(const CModelGeometry* geom, const HGrTexture* blitTexs,
                            TArray<const wchar*>* names);

// Binds the kind-3 constants of the binary effect entries of the model's
// opaque set to the submodels of its graphics model.
void MdlTexApplyEffectConstants(CModel* model);
// Sets the colour of parameter 0 on the geoset and cloth submodels.
void MdlTexApplyParamColor(CModel* model);
// Whether the model's materials may be drawn.
bool ModelAreTexturesReady(const CModel* model);

// The forced-ready counter: non-zero adds 1, zero subtracts 1.
void ModelSetTexturesForcedReady(uint32_t flag);
int32_t ModelGetTexturesForcedReady();

// New handles of the model's blit texture and the geometry's source texture of
// that id (either out may be null; none gives null).
void ModelGetTexture(HModel model, uint32_t blitTexId, HGrTexture* blitTex, HGrTexture* sourceTex);
// Replaces the model's blit texture (none: the geometry's default again) and
// rebuilds its material sets.
void ModelSetBlitTexture(HModel model, uint32_t blitTexId, HGrTexture texture);
// Copies the geometry's default blit texture into the model's blit texture.
void ModelBlitTexture(HModel model, uint32_t blitTexId);
// Adds / removes a material effect id (0..255); built models only.
void ModelAddEffect(HModel model, uint32_t id);
void ModelRemoveEffect(HModel model, uint32_t id);
// Stores parameter vector slot 0..3.
void ModelSetParam(HModel model, uint32_t slot, const uint32_t values[4]);
