// The pixel tests' fixture of the UI: frames drawn for real over the
// Direct3D 9 back end (the stand-in behind an offscreen SDL window) on a
// 1024 x 768 screen, where one UI unit is one pixel, with the art a test
// writes into a fresh default archive under the art's content file ids; and
// the patterned test images such art is made of.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/frame/frame.h"

struct HandleRec;
struct PropContext;

// A DDS image of dims whose pixel (x, y), top row first, is colour(x, y).
std::string UiPixelDds(ImgDims dims, const std::function<uint32_t(uint32_t x, uint32_t y)>& colour);
// A nine-slice frame art: an edge of the colour `edge` texels wide, the
// inside filled (or see-through with 0).
std::string UiPixelFrameArt(ImgDims dims, uint32_t edge, uint32_t colour, uint32_t inside);

// Writes the listed texts as language 0's string files under dir (400
// records a file, every record not listed empty; only the files holding a
// listed id are written) and hands them to the text service.
void UiPixelInstallStrings(const std::string& dir,
                           const std::vector<std::pair<uint32_t, std::u16string>>& texts);

// What the indicators' neighbours report in the pixel tests: a download of
// 1.5 MB in progress, a latency of 300 ms (the fair icon), and both clocks at
// 13:07:00 UTC on 1 March 2021 (a file time).
constexpr uint64_t UI_PIXEL_DOWNLOADED_BYTES = 1536000;
constexpr uint32_t UI_PIXEL_LATENCY_MS = 300;
constexpr uint64_t UI_PIXEL_CLOCK_FILE_TIME = 13259077620ull * 10000000ull;

class UiPixelFixture : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 1024, kHeight = 768;

  // The archive (WriteArt fills it, flushed before any texture reads it), the
  // device, an interactive context on the context clock and the root frame.
  void SetUp() override;
  void TearDown() override;
  // The test's art: Write calls.
  virtual void WriteArt() {}
  void Write(uint32_t fileId, const std::string& bytes);
  // Draws frames until the file textures have loaded, then returns the
  // w x h pixels at UI (x, y) as GoldenCheck takes them.
  std::vector<uint8_t> Draw(float x, float y, float w, float h);
  void DrawOnce(std::vector<uint32_t>* argb);
  // Draws ten frames with time passing (0.05 s each: fades and carets reach
  // their rest), then draws without time passing until ten frames in a row
  // are alike, and checks the whole screen against the golden `name` in
  // goldenDir. Returns GoldenCheck's result, or the reason the screen never
  // settled (at most 400 frames).
  std::string SettleAndCheck(const std::string& goldenDir, const std::string& name);

  // The back buffer and the screen's size in pixels: a fixture that draws
  // no UI at one unit a pixel may set another before SetUp (Draw and
  // DrawOnce read the whole 1024 x 768 screen).
  ImgDims m_screenSize = {kWidth, kHeight};
  dx9test::RealDevice m_gpu;
  HandleRec* m_device = nullptr;
  HandleRec* m_archive = nullptr;
  FrameId m_root = 0;
  std::string m_dir;
  PropContext* m_context = nullptr;
};
