// The row loops of the hottest uncompressed blits (internal to the image
// library): ARGB 8888 to RGB 565, RGB 565 to ARGB 8888, and the ARGB 8888
// blend. Each comes in forms for the processor's vector units; every form
// gives the same pixels as the per-pixel rules of imgconvops.h (the blend the
// closed form of the blend table). The blitters use the fastest form the
// processor runs, chosen once; the others are there for tests. Rows are
// little-endian pixels at any byte alignment.
#pragma once

#include <cstddef>
#include <cstdint>

enum : unsigned { IMG_ROWS_SCALAR, IMG_ROWS_SSE2, IMG_ROWS_AVX2 };

// Whether the processor runs AVX2 code (asked once); the library's vector
// forms share it.
bool ImgCpuHasAvx2();

bool ImgRowsAvailable(unsigned form);
// The fastest available form.
unsigned ImgRowsBest();

// n pixels each.
void ImgRowsTo565(unsigned form, uint8_t* dest, const uint8_t* source, size_t n);
void ImgRowsFrom565(unsigned form, uint8_t* dest, const uint8_t* source, size_t n);
// Blends the source over the destination in place.
void ImgRowsBlendArgb8888(unsigned form, uint8_t* dest, const uint8_t* source, size_t n);
