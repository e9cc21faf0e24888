// Model loading: a model file's expanded form (stream 2 of a file id, or a
// plain file) into the shared skeleton and geometry of mdldata.h. This is where
// a downloaded file's cross-references are checked once: a section that is
// short, or that names something that does not exist or that the graphics
// stack could not run, fails the load with its code, and the data object is
// cleared, so its models draw the placeholder. Everything later trusts what
// the loader lets through. Interactive thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/rtl/types.h"
#include "engine/model/mdldata.h"

struct HandleRec;

// Open flag of ModelOpenFile: do not expand, do not report.
constexpr unsigned MODEL_OPEN_NO_EXPAND = 2;

// Finds or creates the data objects of name in the cache and loads those that
// were created now. file (optional) receives the still open stream, else it is
// closed. geometry and skeleton are optional.
void ModelLoadData(const wchar* name, CModelGeometry** geometry, CModelSkeleton** skeleton,
                   HandleRec** file);
// The expanded stream of a file id (expanded from stream 0 when missing unless
// MODEL_OPEN_NO_EXPAND) or the plain file; null on failure.
HandleRec* ModelOpenFile(const wchar* name, unsigned flags);
// Expands stream 0 of an archive file into streams 2 and 11 (MdlBloat); false
// when stream 0 is not there.
bool ModelExpandFromStream0(uint32_t fileId);
// 1 when the cache holds the data of that kind and name.
uint32_t ModelFindData(uint32_t kind, const wchar* name);
// max(2 r, top) of a cylinder × 5.2083335 / 0.767327, clamped to 3000..16000.
float ModelCalcImpostorDistance(const MdlCylinder& cylinder);

// The parse of one chunk into an empty data object (the lists of its name
// chunks already read): 0, or the load code of the first fault. The skeleton
// parse sets the flags and the impostor distance; the lineage is separate.
unsigned ModelParseSkeleton(CModelSkeleton* skeleton, const uint8_t* data, size_t bytes);
unsigned ModelParseGeometry(CModelGeometry* geometry, const uint8_t* data, size_t bytes);
// Reads a name chunk ({u32 count, count strings}); a chunk that fails reads as
// empty with one severity-2 line naming displayName.
// Names that model data gives may only reach files the model may reach
// (mdlname.h): each refused entry is logged and emptied, so every user of the
// list finds it missing (the missing texture, no sound, the fallback material,
// no attachment). Lineage names are checked where they are loaded.
void ModelRefuseNames(const wchar* modelName, MdlStringList* list);
void ModelReadNameList(const uint8_t* data, size_t bytes, const wchar* displayName, uint32_t chunkId,
                       MdlStringList* list);
