// Golden images of the stand-in's pixel tests: PNG files (written and read with
// zlib) kept per route key (the GL renderer and Mesa version), since another
// renderer or version rounds differently.
//   - On a route with its own golden the frame must match exactly.
//   - On a route without one, the frame is compared with any other route's
//     golden: within 2 per channel on at most 1% of the pixels, with a note.
//   - KRZ_GOLDEN_UPDATE=1 writes the frame as this route's golden.
// A failure writes "<name>.actual.png" and "<name>.diff.png" into the test's
// data folder and names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG of 8-bit RGBA rows, top row first.
std::vector<uint8_t> PngEncode(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
// False for anything but an 8-bit RGBA or RGB PNG without interlacing.
bool PngDecode(const std::vector<uint8_t>& png, std::vector<uint8_t>* rgba, uint32_t* width,
               uint32_t* height);

// The w x h pixels at (x, y) of an ARGB image `stride` pixels wide, top row
// first, as opaque RGBA (what GoldenCheck compares).
std::vector<uint8_t> GoldenCropArgb(const uint32_t* argb, uint32_t stride, uint32_t x, uint32_t y,
                                    uint32_t w, uint32_t h);

// Compares against the golden "<name>.png" of the route (see above). Empty when
// the frame matches (or was written); otherwise the reason.
std::string GoldenCheck(const std::string& goldenDir, const std::string& routeKey,
                        const std::string& name, const std::vector<uint8_t>& rgba, uint32_t width,
                        uint32_t height);
// The folder name of a route key.
std::string GoldenRouteFolder(const std::string& routeKey);
