// Model impostors: the entry a model with an impostor keeps (0 for none).
// While the impostor system is not running (not started, or the device lacks
// impostor support), creation hands out no entries.
#pragma once

#include <cstdint>

// View angles per picture set; an angle's picture status.
constexpr uint32_t MODEL_IMPOSTOR_ANGLES = 8;
constexpr uint32_t MODEL_IMPOSTOR_NOT_AVAILABLE = 0;

// Start-up and shut-down of the system (the UI's): the sheet pool exists only
// when the device reports impostor support (metric 19 bit 0x100000).
void ModelImpostorsStart();
void ModelImpostorsStop();

// The octant (0..7) of a horizontal direction, for view directions and
// forwards alike.
uint32_t ModelImpostorOctant(float x, float y);

class CModelGeometry;
class CModelSkeleton;
struct HandleRec;

// An impostor entry for a model of geometry and skeleton at the placement
// (3 floats each), with angles view angles; 0 when there is none.
uint32_t ModelImpostorCreate(CModelGeometry* geometry, CModelSkeleton* skeleton,
                             const float* position, const float* forward, const float* up,
                             uint32_t angles, uint32_t flags);
// Releases an entry; 0 does nothing.
void ModelImpostorRelease(uint32_t id);

// Hands a new placement (3 floats each) to an entry; 0 does nothing.
void ModelImpostorMove(uint32_t id, const float* position, const float* forward, const float* up);
// The per-frame impostor tick at the model clock as it was before the frame.
void ModelImpostorTick(int64_t clock);

// --- used by the render
struct MdlView;

// Whether the impostor system runs (the device has impostor support and the
// system was started).
bool ModelImpostorsRunning();
// Decides for the entry at the view: 1 when its picture is ready to be drawn in
// place of the model. considered receives whether the entry took part in the
// decision (the model is near enough to the impostor distance).
uint32_t ModelImpostorDecide(uint32_t id, const MdlView* view, float distance2, int64_t clock,
                             uint32_t renderFlags, uint32_t* considered);
// The cross-fade weight w of the entry (0..150000), -1 while undecided.
int32_t ModelImpostorTransition(uint32_t id);
// The quad model of the entry (null when none).
HandleRec* ModelImpostorQuad(uint32_t id);
// Places the quad with the view's spherical billboard rows, the horizontal
// direction from the eye to the model (2 floats) and the model scale.
void ModelImpostorPlace(uint32_t id, const float billboard[3][4], const float direction[2],
                        float scale);
// Sets the quad's alpha from the requested opacity and w; modelOpacity
// receives what is left for the model. 1 when the impostor is fully opaque.
uint32_t ModelImpostorOpacity(uint32_t id, uint32_t requested, uint32_t* modelOpacity);

// Test seams. The id the next creations hand out without making an entry
// (0: normal creation).
void ModelImpostorSetNextIdForTest(uint32_t id);
// Makes the picture materials fail to be created.
void ModelImpostorFailMaterialsForTest(bool on);
// The cells in use; the target set of an entry; an angle's picture status.
uint32_t ModelImpostorCellCount();
uint32_t ModelImpostorSetOf(uint32_t id);
uint32_t ModelImpostorAngleStatus(uint32_t set, uint32_t angle);
// Pictures rendered so far; the quad vertices of an entry (x, y, z, u, v),
// false without a quad.
uint32_t ModelImpostorPictureCount();
bool ModelImpostorQuadVerticesForTest(uint32_t id, float v[4][5]);
// The sheet texture holding an angle's cell and the cell's pixel rectangle in
// it (x0, y0, x1, y1); false while the angle has no cell.
bool ModelImpostorCellForTest(uint32_t set, uint32_t angle, HandleRec** sheetTexture,
                              uint32_t rect[4]);
