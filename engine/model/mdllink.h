// Model linking: child models attached at the action points of a parent's
// skeleton, the action point queries, and opacity handed from a parent to the
// children that inherit it (which switches their submodels between the opaque
// and the translucent material set). Interactive thread only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlobject.h"

class CModel;
struct MdlActionPointState;
struct MdlSequence;

// Link options.
constexpr uint32_t MODEL_LINK_ONE_SHOT =
    0x1;  // the child must be built; unlinked when it has ended
constexpr uint32_t MODEL_LINK_OWN_OPACITY = 0x2;    // the child keeps its own opacity
constexpr uint32_t MODEL_LINK_DRAW_DISABLED = 0x4;  // drawn while the action point is disabled
constexpr uint32_t MODEL_LINK_WORLD = 0x8;          // placed in the world at the action point
constexpr uint32_t MODEL_LINK_OWN_SEQUENCE =
    0x10;  // the child does not follow the parent's sequence

// Model flags that linking sets on children and parents.
constexpr uint32_t MODEL_FLAG_INHERIT_OPACITY = 0x2000;
constexpr uint32_t MODEL_FLAG_FOLLOW_SEQUENCE = 0x4000;
constexpr uint32_t MODEL_FLAG_WORLD_PLACED = 0x8000;
constexpr uint32_t MODEL_FLAG_ONE_SHOT = 0x80000;
constexpr uint32_t MODEL_FLAG_DRAW_DISABLED = 0x200000;

// Cloud emitter records (80 bytes): word 0 the transform index, words 1..3
// the position, the low byte of word 4 the action point, word 5 the kind
// (2 emits from a surface), then the parameters in the order of
// GrCloudAddEmitter: period, placement {min, max}, velocity (3), inherit,
// spread, jitter and mass {min, max}.
constexpr uint32_t MDL_EMITTER_WORD_ACTION_POINT = 4;
constexpr uint32_t MDL_EMITTER_WORD_KIND = 5;
constexpr uint32_t MDL_EMITTER_WORD_PERIOD = 6;
constexpr uint32_t MDL_EMITTER_KIND_SURFACE = 2;

// The log lines of a refused link.
constexpr const char* MODEL_LINK_ALREADY_LINKED =
    "ModelLink(): Trying to link model that is already linked";
constexpr const char* MODEL_LINK_INVALID_FILE = "Model %S: invalid model file cannot be linked";
constexpr const char* MODEL_LINK_CYCLE =
    "ModelLink(): Trying to link model below itself or below one of its own children";

// The walks that go down the linked models (render, queueing, opacity and
// sequence hand-on, particle stops) visit at most this many levels below
// the model they start from.
constexpr unsigned MODEL_MAX_LINK_DEPTH = 64;

// Links child at the first action point of parent whose key is key. False when
// nothing was linked: the child is linked already, is the parent itself or
// has the parent among the models linked below it (a loop, logged), no action
// point has the key, or a one-shot child is not built.
bool ModelLink(HModel parent, uint32_t key, HModel child, uint32_t linkFlags);
bool ModelLinkChild(CModel* parent, uint32_t key, CModel* child, uint32_t linkFlags);
// Removes child from the first action point of parent with the key.
void ModelUnlink(HModel parent, uint32_t key, HModel child);
void ModelUnlinkChild(CModel* parent, uint32_t key, CModel* child);
// Removes child from the given action point state of parent (nothing when it
// is not linked there).
void ModelUnlinkChildAt(CModel* parent, MdlActionPointState* point, CModel* child);

// Binds (attach) or unbinds the child's surface emitters to the parent's
// drawable model, over the parent's geoset submodels.
void ModelAttachChildClouds(CModel* parent, CModel* child, bool attach);

// Appends one entry per action point with the key (3 floats each): the posed
// position and direction, or before the first pose the model's position and
// forward vector. Nothing for a model that is not built.
void ModelGetActionPoints(HModel model, uint32_t key, TArray<float>* positions,
                          TArray<float>* directions);
// Appends the key of every action point of the skeleton, in skeleton order.
void ModelGetActionPointKeys(HModel model, TArray<uint32_t>* keys);

// Requests an opacity (the low 8 bits) and hands it to inheriting children.
void ModelSetOpacity(HModel model, uint32_t opacity);
// requested: sets the requested opacity; else applies an opacity to the
// materials. Visits inheriting children depth first, in list order, down to
// MODEL_MAX_LINK_DEPTH levels.
void ModelMarkOpacity(CModel* model, uint32_t value, bool requested);
// ModelApplyMaterialSet is in mdlmtlset.h.

// The action point of key MODEL_BOUNDS_SPHERE_KEY as a bounding sphere, for
// index 2 only: when the skeleton has exactly one such point, its position (as
// ModelGetActionPoints gives it) and the radius of bounding cylinder 2, result
// 1; otherwise 0 and the outputs untouched.
constexpr uint32_t MODEL_BOUNDS_SPHERE_KEY = 0x64B0B3FA;
uint32_t ModelGetBoundsSphere(HModel model, unsigned index, float* center, float* radius);
