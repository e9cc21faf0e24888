// The DXT block coder: one 4 x 4 tile of ARGB 8888 pixels (row order) to one
// block and back, for DXT1 to DXT5 and the library's DXTA, DXTL and DXTN.
// Every rule is fixed to the bit, ties included: the device, the texture files
// and the library's own formats depend on it. No state; any thread may call.
#pragma once

#include <cstdint>

// Alpha encodings.
enum : unsigned {
  IMG_DXT_ALPHA_NONE = 0,          // colour part alone, every pixel opaque
  IMG_DXT_ALPHA_ONE_BIT = 1,       // colour part alone, alpha below 128 transparent
  IMG_DXT_ALPHA_EXPLICIT = 2,      // 4 bits per pixel
  IMG_DXT_ALPHA_INTERPOLATED = 3,  // two endpoints and 3-bit codes
};
// Colour modes.
enum : unsigned {
  IMG_DXT_COLOR_PLAIN = 0,
  IMG_DXT_COLOR_PREMULTIPLIED = 1,
  IMG_DXT_COLOR_SCALED = 2,  // alpha holds max(R, G, B), colour divided by it
  IMG_DXT_COLOR_NONE = 3,    // alpha part alone
};

// Writes the alpha part (explicit or interpolated) and then the colour part
// (unless the mode is IMG_DXT_COLOR_NONE) as little-endian words; *wordCount
// becomes 2 or 4. The modes that rewrite colour or alpha change pixels in place.
void ImgDxtEncodeBlock(uint32_t* words, unsigned* wordCount, uint32_t pixels[16],
                       unsigned alphaEnc, unsigned mode);
// ImgDxtEncodeBlock of two independent blocks at once (faster than two
// calls: their work overlaps); *wordCount is the count of each.
void ImgDxtEncodeBlockPair(uint32_t* const words[2], unsigned* wordCount, uint32_t* const pixels[2],
                           unsigned alphaEnc, unsigned mode);
// alphaLayout: 1 colour part only, 2 explicit alpha then colour, 3 interpolated
// alpha then colour.
void ImgDxtDecodeBlock(uint32_t pixels[16], const void* block, unsigned alphaLayout,
                       unsigned mode);

// The colour encoder alone: pixels whose alpha is below the threshold are
// transparent (index 3 of a three-colour block).
void ImgDxtEncodeColorBlock(uint16_t endpoints[2], uint32_t* indices, const uint32_t pixels[16],
                            uint32_t alphaThreshold);
// The colour encoder's nearest-entry search comes in forms for the processor's
// vector units, all giving the same blocks; ImgDxtEncodeColorBlock uses the
// fastest one the processor runs. The others are there for tests.
enum : unsigned { IMG_DXT_SEARCH_SCALAR, IMG_DXT_SEARCH_SSE2, IMG_DXT_SEARCH_AVX2 };
bool ImgDxtSearchAvailable(unsigned search);
// ImgDxtEncodeColorBlock with the given search (one that is available).
void ImgDxtEncodeColorBlockWith(unsigned search, uint16_t endpoints[2], uint32_t* indices,
                                const uint32_t pixels[16], uint32_t alphaThreshold);
// The interpolated alpha part of the 16 alphas; returns its first word.
uint32_t ImgDxtEncodeAlphaBlock(uint32_t words[2], const uint32_t pixels[16]);
// Replaces the alpha bytes of the pixels with the decoded interpolated part.
void ImgDxtDecodeAlphaBlock(uint32_t pixels[16], const void* alphaPart);
// The explicit alpha pair: nibbles (15 a + 128) / 255, decoded as nibble x 17.
void ImgDxtEncodeExplicitAlpha(uint32_t words[2], const uint32_t pixels[16]);
void ImgDxtDecodeExplicitAlpha(uint32_t pixels[16], const void* alphaPart);

// A colour part whose 16 pixels all show one colour as closely as 565
// interpolation allows.
void ImgDxtEncodeSolidBlock(uint32_t words[2], uint32_t argb, bool threeColorAllowed);
// An interpolated alpha part of one alpha value.
void ImgDxtEncodeSolidAlpha(uint32_t words[2], uint32_t alpha);

// The four ARGB 8888 entries of a colour part's palette: alpha 255, except
// entry 3 of a three-colour block (the midpoint colour with alpha 0) when
// withAlpha is set; all alphas 0 when it is not.
void ImgDxtColorPalette(uint32_t palette[4], uint16_t color0, uint16_t color1, bool withAlpha);
// The eight values of an interpolated alpha part.
void ImgDxtAlphaPalette(uint32_t palette[8], uint32_t alpha0, uint32_t alpha1);
