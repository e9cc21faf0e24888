// Model combining: the geometry of a composite model made from several part
// geometries that were built for one skeleton (the equipment a character
// wears). Equal materials of all parts merge into one combined set each, seam
// vertices between parts are joined, skin groups are rebuilt per set, the
// skeleton's transforms are pruned to those in use and rewritten as a
// matrix-stack program, and the geosets are created on the graphics device.
//
// Runs on the interactive thread only (the geoset creation asserts it); its
// working records come from module-wide block pools emptied by every call.
#pragma once

#include <cstdint>

struct HandleRec;
using HGrTexture = HandleRec*;
class CModelGeometry;
class CModelSkeleton;

// Fills `geometry` (empty on entry) with the combination of parts[0..partCount)
// for `skeleton`, and rewrites the bone records, action points, texture
// animations and transform lists of the skeleton and of every skeleton of its
// lineage (each a model's own copy; a skeleton can be combined once). The
// rewritten bone flags are stack codes, no longer parent indices: file flag
// MDL_SKEL_FLAG_IMPOSTOR (bit 0) is cleared on the skeleton and its lineage,
// so a composited skeleton still carrying it has not been combined. Only the
// texture animations that a combined material names are kept.
// blitTextures: the model's six blit textures (null entries are absent; the
// array may be null). partResults[i] receives part i's class flags, or 0 when
// the part was left out: made for another skeleton, or refused by the checks
// of a single part (one severity-2 line each). When the combination as a whole
// cannot be built (a fault that shows only once the parts meet: a parent not on
// the matrix stack, too many action points on one transform, a lineage of
// another bone count ...) one line is logged, every result word is 0, the
// geometry stays empty and the function returns false; the skeleton is then
// left as it was.
//
// On success the geometry holds its geoset handles in m_grGeosets (3 × the
// geoset count, entry level × count + k, levels sharing a list being
// duplicate handles), and m_geosets holds one record per combined geoset with
// its material, format, counts and the matrix indices of its skin groups but
// no vertex or index data (those passed to the graphics geosets).
bool MdlCombineGeometry(CModelGeometry* geometry, uint32_t partCount, CModelGeometry* const* parts,
                        CModelSkeleton* skeleton, const HGrTexture* blitTextures, uint32_t* partResults);
