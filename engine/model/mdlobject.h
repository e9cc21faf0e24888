// Models: an animated, drawable instance of a model file, held through an
// HModel handle. Every model of one file shares that file's skeleton and
// geometry (mdldata.h). Creation never fails: a file that is missing, not yet
// downloaded or invalid gives a model that is not loaded and draws a
// placeholder cylinder; the loader logs why. Interactive thread only; a null or
// wrong handle is a fatal assertion ("iModel").
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/model/mdlmatbuild.h"
#include "engine/model/model.h"

struct HandleRec;
using HModel = HandleRec*;
using HGrTexture = HandleRec*;

// Creation flags.
enum : uint32_t {
  MODEL_CREATE_NO_BLIT_TEXTURES = 0x1,
  MODEL_CREATE_NO_IMPOSTOR = 0x2,
  MODEL_CREATE_NO_SOUNDS = 0x4,
  MODEL_CREATE_SOUND_FLAG = 0x8,
  MODEL_CREATE_FULL_DETAIL = 0x10,
  MODEL_CREATE_NO_TEXTURE_WAIT = 0x20,
  MODEL_CREATE_IMPOSTOR_FLAG = 0x40,
  MODEL_CREATE_TEXTURE_OPTION1 = 0x80,
  MODEL_CREATE_TEXTURE_OPTION2 = 0x100,
};

// fileName: a plain path or an encoded file id. position: 3 floats.
// blitTextures: 6 handles (null entries allowed) or null; each is duplicated.
HModel ModelCreate(const wchar* fileName, const float* position, uint32_t flags,
                   const HGrTexture* blitTextures);
HModel ModelCreateBasic(const wchar* fileName, const float* position);

uint32_t ModelIsLoaded(HModel model);
uint32_t ModelIsPosed(HModel model);
// Copies the skeleton's file name, truncated to count characters (terminated).
void ModelGetFileName(HModel model, unsigned count, wchar* filename);
uint32_t ModelGetGeomFlags(HModel model);
uint32_t ModelGetSkeletonClassFlags(HModel model);
float ModelGetSkeletonScale(HModel model);
// Bounding cylinder 0..2 of the skeleton.
void ModelGetBounds(HModel model, unsigned index, float* radius, float* top, float* bottom);
// Appends the name of every key-table entry of the skeleton with that key, in
// table order. The pointers stay valid while the model lives.
void ModelGetFiles(HModel model, uint32_t key, TArray<const wchar*>* files);
uint32_t ModelGetLinkId(HModel model);
void ModelSetDrawLayer(HModel model, uint32_t layer);
void ModelSetImpostorDistance(HModel model, float distance);

// Destroys every unused data object whose expiry has passed (the model tick).
void ModelExpireUnusedData();
// The number of live model objects.
unsigned ModelGetLiveCount();
