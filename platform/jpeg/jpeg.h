// The JPEG encoder stand-in: the engine has no JPEG coder of its own and
// writes screenshots through this one. Set-up happens once per process, on the
// first use (std::call_once); a failed set-up is never retried, and every
// later encode then fails.
#pragma once

#include <cstddef>
#include <cstdint>

enum JpegStatus : int {
  JPEG_OK = 0,
  JPEG_NO_ENCODER = 1,  // the set-up failed
  JPEG_REFUSED = 2,     // arguments the encoder does not take
  JPEG_FAILED = 3,      // the encoder reported an error
};

// Receives the encoded bytes in order; the output is append-only (never
// sought).
using JpegSink = void (*)(void* context, const uint8_t* bytes, size_t count);

// Sets the encoder up (once); true when it is usable.
bool JpegSetUp();

// Encodes rows of XRGB 8888 pixels (bytes B, G, R, X in memory; the fourth
// byte is ignored) at the given quality (1..100).
JpegStatus JpegEncodeXrgb(const void* rows, uint32_t width, uint32_t height, size_t stride,
                          int quality, JpegSink sink, void* context);

// Test seams: make the set-up fail (call before the first use), and the
// number of set-up attempts so far.
void JpegTestFailSetUp();
unsigned JpegTestSetUpAttempts();
