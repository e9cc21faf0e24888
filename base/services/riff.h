// Chunk files: the container of most content files. An image is the signature
// "ffzt", a file type byte 1..8, then chunks {u32 id, u32 bytes, data} with no
// alignment, little-endian. A file is parsed from an image in memory into an
// HRiff whose chunks are found by id, lent out under read locks, replaced or
// added by a writer and written back out whole. This module never touches files.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/types.h"

using HRiff = HandleRec*;

constexpr uint32_t RIFF_TYPE_INVALID = 0;
constexpr uint32_t RIFF_TYPES = 9;
constexpr unsigned RIFF_HEADER_BYTES = 5;
constexpr unsigned RIFF_CHUNK_HEADER_BYTES = 8;

enum : uint32_t {
  RIFF_OPEN_INPLACE = 1,   // the image is used in place: the caller keeps it alive
  RIFF_CREATE_WRITE = 2,   // chunks may be written and rewritten
  RIFF_CREATE_APPEND = 4,  // new chunks may be added, existing ones not rewritten
};

// The type of an image with the signature and a type below 9; 0 otherwise.
uint32_t RiffGetType(unsigned bytes, const void* data);
// Parses an image. A truncated image keeps the chunks that fit. An image that
// cannot be a chunk file (no bytes, short header, another signature, type 9 or
// more) is outside data gone wrong: it is logged and gives null.
HRiff RiffOpen(uint32_t flags, unsigned bytes, const void* data);
// An empty file of type 1..8 for writing.
HRiff RiffCreate(uint32_t type);
uint32_t RiffGetFileType(HRiff riff);
// The bytes RiffSave will write.
unsigned RiffGetBytes(HRiff riff);

// The chunk's data under a read lock, or null (bytes 0) for a missing or empty chunk.
const void* RiffChunkLock(HRiff riff, uint32_t id, unsigned* bytes);
void RiffChunkUnlock(HRiff riff, uint32_t id);
// Write-locks the chunk (new or existing) and returns its emptied buffer to fill.
TArray<uint8_t>* RiffChunkWriteBegin(HRiff riff, uint32_t id);
// The buffer becomes the chunk's data; an empty buffer leaves the chunk out of
// the saved image.
void RiffChunkWriteEnd(HRiff riff, uint32_t id);
// Appends the image to the array.
void RiffSave(HRiff riff, TArray<uint8_t>* out);
