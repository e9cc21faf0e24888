// The vertex shader cache of a device context: every vertex shader the back
// end creates, keyed by what decides its code (a material's vertex program,
// or the generator's state word, vertex format and coordinate words), and the
// shader programs that material shader binaries bring, shared by content and
// reference-counted.
#pragma once

#include <cstdint>

#include "engine/gr/dx9/dx9shadergen.h"

struct IGrCallbackTable;
class IDirect3DDevice9;
class IDirect3DVertexShader9;
class IDirect3DPixelShader9;

namespace IDx9 {
class CShaderCache;

// A shader program record: "SHAD", then the byte count of what follows the
// first 8 bytes, the token count, and offsets (each counted from the offset
// word itself) to the tokens, the register words and the constant names.
constexpr uint32_t kShaderProgramTag = 0x44414853;  // "SHAD" little-endian
constexpr uint32_t kNoProgram = 0xFFFFFFFFu;
}  // namespace IDx9

// The cache of a device; `callbacks` registers the named constants of
// programs (null: names that are not built in are left out of the lists);
// named constants of vertex programs at or beyond `constantRegisters` are
// left out of their lists (logged once per shader).
IDx9::CShaderCache* IDxShaderCacheCreate(IDirect3DDevice9* device,
                                         const IGrCallbackTable* callbacks = nullptr,
                                         uint32_t constantRegisters = 256);
// The device the cache creates its shaders on.
IDirect3DDevice9* IDxShaderCacheDevice(const IDx9::CShaderCache* cache);
// Releases every vertex shader and program.
void IDxShaderCacheDestroy(IDx9::CShaderCache* cache);
// The id of a program record of `bytes` bytes (an equal registered program
// gets another reference); kNoProgram for a record whose offsets or counts
// lie outside it.
uint32_t IDxShaderCacheAddProgram(IDx9::CShaderCache* cache, const void* program, uint32_t bytes);
// Drops one reference; the last frees the id and, for a vertex program, every
// vertex shader made from it.
void IDxShaderCacheReleaseProgram(IDx9::CShaderCache* cache, uint32_t id);
// The pixel shader of a pixel program with its constant list, both made on
// first use; null (logged once) when the device refuses the program.
IDirect3DPixelShader9* IDxShaderCacheGetPixelShader(IDx9::CShaderCache* cache, uint32_t programId,
                                                    const IDx9::DxShaderConstList** constants);
// The vertex shader of a key, created on first use: a program id (kNoProgram
// for a generated shader), or the state word, FVF code and coordinate words
// (at most 7). A generated shader the device refuses is simplified (point
// lights, then directional lights, then haze) under its first key. Null when
// no shader could be made, logged once per key: the draw skips the item.
IDirect3DVertexShader9* IDxShaderCacheGetVertexShader(IDx9::CShaderCache* cache,
                                                      const IDx9::DxShaderConstList** constants,
                                                      uint32_t programId, uint32_t stateWord,
                                                      uint32_t fvf, uint32_t coordCount,
                                                      const uint32_t* coords,
                                                      uint32_t boneMatrixCount);
// The (id, register word) pairs of a registered program, sorted by id: the
// built-in id of each name, else 54 + its named constant id.
void IDxShaderCacheBuildConstants(IDx9::CShaderCache* cache, uint32_t programId,
                                  IDx9::DxShaderConstList* list);

// Counts vertex shader entries destroyed so far: a caller that remembers the
// shader it set compares this before trusting its memory.
uint32_t IDxShaderCacheDestroyedCount(const IDx9::CShaderCache* cache);

// --- tests
// Vertex shader entries and live programs.
uint32_t IDxShaderCacheEntryCount(const IDx9::CShaderCache* cache);
uint32_t IDxShaderCacheProgramCount(const IDx9::CShaderCache* cache);
// The state word a key's shader ended with (after simplification).
uint32_t IDxShaderCacheFinalStateWord(const IDx9::CShaderCache* cache, uint32_t stateWord,
                                      uint32_t fvf, uint32_t coordCount, const uint32_t* coords);
