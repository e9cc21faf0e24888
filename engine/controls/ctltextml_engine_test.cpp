/*
 * Runs short markup strings through CtlTextMl::Markup with recording callbacks and compares runs,
 * images and log lines with expected text. Table rows go through CheckRows, which has RunMarkup
 * build a new fake, new images and a new log reader per row; tests that need bounds, a bullet or
 * real materials call Markup themselves. An expected run reads as its text, the pen right and down
 * from the rect's top left corner, then e (effect bits, hex), c (colour), f (text style), a (link
 * id/colour/hover colour), t= (link text) and i (indent depth). The bullet and the image archive
 * are process-wide, so tests that set them clear them again.
 */
#include "engine/controls/ctltextml_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/fileengine.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/controls/controls_testutil.h"
#include "engine/controls/ctltextml_fake.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frtext.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

using Strings = std::vector<std::string>;

// The fake lays out 8 units a character, so a line holds 25. The top edge is y 400: a run listed
// 16 down has its line top at frame y 384.
constexpr FrameRect kRect{0, 0, 200, 400};
// The vertical and indent steps in the rows are multiples of this: 16 for "<br>", 24 for "<brx>",
// 32 for "<p>" and 48 for an indent. The fake's lines are 18 high, so a step of 18 comes from
// laid-out bounds and not from the font height.
constexpr float kFont = 16;

// Stands in for a material where only the handle's identity matters: the engine passes it on to
// the callback, which looks it up among the known handles.
class DummyImage : public CHandleObject {};

// Makes engine text comparable with plain string literals and printable by gtest; a character
// outside ASCII becomes '?', so two such texts can compare equal.
std::string Narrow16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += char(c < 128 ? c : '?');
  return out;
}

CtlTextMlStyle BaseStyle() {
  CtlTextMlStyle s{};
  // Zero and not -1, so that the a-1 expected for a link without "=" proves that the engine wrote
  // the id itself.
  s.linkId = 0;
  s.linkColor = 0xff64beeb;
  s.linkTextFlags = 256;
  s.linkHoverColor = 0xff78d2ff;
  // Must be set by hand: the zero from the initialiser would name text style 0 instead of the
  // frame's own.
  s.textStyle = -1;
  return s;
}

// What one run produced, each list in the order of the calls or log lines; the comparisons are
// exact, so a changed order fails as well.
struct Result {
  Strings runs, images, logs;
  FrameRect bounds;
};

// Runs the engine over text with imageCount dummy images and the fake
// callbacks, collecting the log lines of severity 2.
Result RunMarkup(const std::u16string& text, unsigned imageCount = 0, FrameRect rect = kRect,
                 bool imageCallback = true) {
  MarkupFake fake;
  fake.caller = rect;
  std::vector<HGrMaterial> images;
  // The position in fake.known is the number the fake prints, so "img1" in a row means the handle
  // of images[1] reached the callback.
  for (unsigned i = 0; i < imageCount; ++i) {
    images.push_back(HandleCreate(new DummyImage, "HDummy", 0, nullptr, nullptr));
    fake.known.push_back(images.back());
  }
  // Created before the run and drained after it, so the lines the engine logs in between are there
  // to be read.
  LogQueue* reader = LogQueueCreate(0);
  const CtlTextMlStyle base = BaseStyle();
  Result r{};
  CtlTextMl::Markup(&base, kFont, &rect, &r.bounds, text.c_str(), images.data(), imageCount,
                    imageCallback ? MarkupFake::Image : nullptr, MarkupFake::Run, &fake);
  int severity = 0;
  // The whole queue is read, but lines of another severity are dropped, so they cannot upset a
  // row.
  while (const wchar* msg = LogQueueNext(reader, &severity))
    if (severity == 2) r.logs.push_back(Narrow16(msg));
  LogQueueDestroy(reader);
  // Closed only after Markup has returned, since the engine and the fake work with these same
  // handles during the run.
  for (HGrMaterial m : images) HandleClose(m);
  r.runs = fake.runs;
  r.images = fake.images;
  return r;
}

struct Row {
  // Not owned. A row may point into a temporary string, as long as CheckRows is called in the same
  // full expression that made it.
  const char16_t* text;
  unsigned imageCount;
  Strings runs;
  Strings images;
  Strings logs;
};

void CheckRows(const std::vector<Row>& rows, FrameRect rect = kRect) {
  for (const Row& row : rows) {
    // Names the row's markup in each failure; the checks are EXPECT_*, so one bad row does not
    // hide the ones after it.
    SCOPED_TRACE(Narrow16(row.text));
    const Result r = RunMarkup(row.text, row.imageCount, rect);
    EXPECT_EQ(r.runs, row.runs);
    EXPECT_EQ(r.images, row.images);
    EXPECT_EQ(r.logs, row.logs);
    // Errors in the markup must leave the engine idle too, or the next row would hit the assertion
    // at Markup's entry.
    EXPECT_FALSE(CtlTextMl::IsRunning());
  }
}

std::string Err(const std::string& text) { return "CtlTextMl::" + text; }

// Tag names match by prefix and without regard to case: "<bold>" is "<b" with the bad parameter
// text "old>", yet still turns bold on. "#32F00d" gains an opaque alpha (ff32f00d), while "0x12ab"
// is taken as it stands (000012ab). A link given only "color=" gets a hover colour to go with it,
// ffff1e1e for ffff0000. "</u>" closes its tag even under an open "<s>": effects 180 become 80.
// "<quote=3>" passes three characters through as text, "<quote>" the whole rest.
TEST(CtlTextMlEngine, BreaksTagsColoursAndLinks) {
  CheckRows({
      {u"a<br>b", 0, {"a (0,0)", "b (0,16)"}, {}, {}},
      {u"a<brx>b", 0, {"a (0,0)", "b (0,24)"}, {}, {}},
      {u"a<BR>b", 0, {"a (0,0)", "b (0,16)"}, {}, {}},
      {u"a<p>b", 0, {"a (0,0)", "b (0,32)"}, {}, {}},
      {u"<bold>x",
       0,
       {"x (0,0) e1"},
       {},
       {Err("ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"old>")}},
      {u"<c=@ItemRare>rare</c>x", 0, {"rare (0,0) cffffd24f", "x (32,0)"}, {}, {}},
      {u"<c=@itemrare>r", 0, {"r (0,0) cffffd24f"}, {}, {}},
      {u"<c=#32F00d>x", 0, {"x (0,0) cff32f00d"}, {}, {}},
      {u"<c>x", 0, {"x (0,0) cffffffff"}, {}, {}},
      {u"<c=0x12ab>x", 0, {"x (0,0) c000012ab"}, {}, {}},
      {u"</b>x", 0, {"x (0,0)"}, {}, {}},
      {u"<b><b>x</b>y</b>z", 0, {"x (0,0) e1", "y (8,0) e1", "z (16,0)"}, {}, {}},
      {u"<u><s>x</u>y", 0, {"x (0,0) e180", "y (8,0) e80"}, {}, {}},
      {u"<a=7 color=#ff0000>x</a>y", 0, {"x (0,0) a7/ffff0000/ffff1e1e", "y (8,0)"}, {}, {}},
      {u"<a hoverColor=#010203 text=\"go > on\">x",
       0,
       {"x (0,0) a-1/ff64beeb/ff010203 t=go > on"},
       {},
       {}},
      {u"<a=1><a=2>x</a>y",
       0,
       {"x (0,0) a2/ff64beeb/ff78d2ff", "y (8,0) a1/ff64beeb/ff78d2ff"},
       {},
       {}},
      {u"<quote=3><b>x", 0, {"<b> (0,0)", "x (24,0)"}, {}, {}},
      {u"<quote><b>x</b>", 0, {"<b>x</b> (0,0)"}, {}, {}},
      {u"<x>abc>def",
       0,
       {"abc>def (0,0)"},
       {},
       {Err("Markup() ERROR: Invalid tag name detected. Context: \"<x>")}},
      {u"a<indent>b<br>c</indent><br>d",
       0,
       {"a (0,0)", "b (56,0) i1", "c (48,16) i1", "d (0,32)"},
       {},
       {}},
  });
}

// A failed value leaves a link at its base colour but gives "<c" the all-ones ffffffff. A bad
// value is mostly logged twice, by the converter and then by the parameter series. "1,000" stops
// at the comma: the colour is 1 and ",000" is then read as a parameter name. 99999999999 does not
// fit in 32 bits, so it fails rather than wraps.
TEST(CtlTextMlEngine, ValuesAndTheirErrors) {
  const std::string sep =
      "ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text "
      "for an unsigned integer. If this is because of a numerical substitution being made during "
      "text decoding, please use \"[nosep]\" to remove these digit serperators. Context: ";
  CheckRows({
      {u"<c=1,000>x",
       0,
       {"x (0,0) c00000001"},
       {},
       {Err(sep + "\"1,000>"),
        Err("ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \",000>")}},
      {u"<c=1 =2>x",
       0,
       {"x (0,0) c00000001"},
       {},
       {Err("ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
            "Context: \"=1 =2>"),
        Err("ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"2>")}},
      {u"<a color=red>x",
       0,
       {"x (0,0) a-1/ff64beeb/ff78d2ff"},
       {},
       {Err("ConvertParamSeries() ERROR: Invalid color detected. Context: \"red>")}},
      {u"<c=#12345g>x",
       0,
       {"x (0,0) cffffffff"},
       {},
       {Err("ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
            "should be a set of six hex digits. Both upper and lower case letters are accepted. "
            "Example of a correct number: \"#32F00d\". Context: \"#12345g>"),
        Err("ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
            "\"#12345g>")}},
      {u"<a color=#12345g>x",
       0,
       {"x (0,0) a-1/ff64beeb/ff78d2ff"},
       {},
       {Err("ConvertParamUnsigned() ERROR: A non-hex character was found in some text that "
            "should be a set of six hex digits. Both upper and lower case letters are accepted. "
            "Example of a correct number: \"#32F00d\". Context: \"#12345g>"),
        Err("ConvertParamSeries() ERROR: Invalid color detected. Context: \"#12345g>")}},
      {u"<c=@NoSuchColour>x",
       0,
       {"x (0,0) cffffffff"},
       {},
       {Err("ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
            "\"@NoSuchColour>")}},
      {u"<a text= >x",
       0,
       {"x (0,0) a-1/ff64beeb/ff78d2ff"},
       {},
       {Err("ConvertParamSeries() ERROR: Invalid text param. Context: \" >")}},
      {u"<c=99999999999>x",
       0,
       {"x (0,0) cffffffff"},
       {},
       {Err("ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
            "\"99999999999>")}},
  });
}

// One bad coordinate yields up to three lines in a fixed order: the converter's, the series' and
// the tag's complaint that it has no size. The index is checked before the size, as "<img=0>"
// without images shows. Warnings still draw: an index wins over a file id, a lone view size is
// used, and an unknown alignment falls back to the left. Right alignment gives x = 200 - 16 = 184,
// centring (200 - 20) / 2 = 90; text after the centred image starts below it, at 10.
TEST(CtlTextMlEngine, ImagesAndTheirErrors) {
  const std::string coord = "ConvertParamCoordinateFloat() ERROR: ";
  const std::string img = "MarkupTagImage() ";
  const std::string invalidCoord =
      Err("ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: ");
  // Also the last line after a failed "size=", because the failed parameter counts as not given.
  const std::string noSize = Err(img +
                                 "ERROR: The placement size of an image tag must be specified. "
                                 "Example: \"size=(32,32)\" Context: ");
  CheckRows({
      {u"<img=5 size=(32,32)>",
       3,
       {},
       {},
       {Err(img + "ERROR: The image index of an image tag is 5, but only 3 image filenames have "
                  "been specified (max image index = 2). Context: \"<img=5 size=(32,32)>")}},
      {u"<img=0>", 1, {}, {}, {noSize + "\"<img=0>"}},
      {u"<img=0>",
       0,
       {},
       {},
       {Err(img + "ERROR: The image index of an image tag is 0, but only 0 image filenames have "
                  "been specified (max image index = 0). Context: \"<img=0>")}},
      {u"<img=0 size=(32)>",
       1,
       {},
       {},
       {Err(coord + "2 dimensions were expected, but only 1 dimension(s) could be parsed out. "
                    "Context: \"(32)>"),
        invalidCoord + "\"(32)>", noSize + "\"<img=0 size=(32)>"}},
      {u"<img=0 size=32>",
       1,
       {},
       {},
       {Err(coord + "Coordinates must begin with a left parenthesis. Example: \"(200, 100)\" "
                    "Context: \"32>"),
        invalidCoord + "\"32>", noSize + "\"<img=0 size=32>"}},
      {u"<img=0 size=(32;32)>",
       1,
       {},
       {},
       {Err(coord + "A dimension delimeter was expected, but could not be found. Context: "
                    "\"(32;32)>"),
        invalidCoord + "\"(32;32)>",
        // the series goes on after the failed value's next space or '>'
        noSize + "\"<img=0 size=(32;32)>"}},
      {u"<img=0 size=(32,32,32)>",
       1,
       {},
       {},
       {Err(coord + "2 dimensions were expected, but the coordinate's end was not found after 2 "
                    "dimensions were parsed out. Context: \"(32,32,32)>"),
        invalidCoord + "\"(32,32,32)>", noSize + "\"<img=0 size=(32,32,32)>"}},
      // A component beyond 65535 fails its coordinate.
      {u"<img=0 size=(70000,32)>",
       1,
       {},
       {},
       {invalidCoord + "\"(70000,32)>", noSize + "\"<img=0 size=(70000,32)>"}},
      {u"<img=0 size=(65535,8)>", 1, {}, {"img0 (0,0) 65535x8 art 65535x8 view 0,0 65535x8"}, {}},
      {u"<img=0 size=(8,8) halign=top>",
       1,
       {},
       {"img0 (0,0) 8x8 art 8x8 view 0,0 8x8"},
       {Err("ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"top>")}},
      {u"<img=x>",
       0,
       {},
       {},
       {Err("ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"x>"),
        Err(img + "ERROR: Either the image index or file ID of an image tag must be specified. "
                  "Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img=x>")}},
      {u"<img=0 size=(8,8) viewSize=(4,4)>",
       1,
       {},
       {"img0 (0,0) 8x8 art 8x8 view 0,0 4x4"},
       {Err(img + "WARNING: It does not make sense to specify a view size without also "
                  "specifying the artwork size. Context: \"<img=0 size=(8,8) viewSize=(4,4)>")}},
      {u"<img=0 fileId=5 size=(8,8)>",
       1,
       {},
       {"img0 (0,0) 8x8 art 8x8 view 0,0 8x8"},
       {Err(img + "WARNING: It does not make sense to specify both an image index and a file ID. "
                  "Only one will be used. Context: \"<img=0 fileId=5 size=(8,8)>")}},
      {u"<img fileId=5 size=(8,8)>",
       0,
       {},
       {},
       {Err(img + "ERROR: The image file specified using file ID 5 does not exist in this "
                  "client's archive. Context: \"<img fileId=5 size=(8,8)>")}},
      {u"<img=0 size=(0,8)>",
       1,
       {},
       {},
       {Err(img + "ERROR: All size parameters must have dimensions greater than zero. Context: "
                  "\"<img=0 size=(0,8)>")}},
      {u"<img=1 size=(16,8) artSize=(64,64) viewPos=(16,32) viewSize=(8,4) halign=right>",
       2,
       {},
       {"img1 (184,0) 16x8 art 64x64 view 16,32 8x4"},
       {}},
      {u"<a=3><img=0 size=(20,10) halign=center>x",
       1,
       {"x (0,10) a3/ff64beeb/ff78d2ff"},
       {"img0 (90,0) 20x10 art 20x10 view 0,0 20x10 a3/ff64beeb/ff78d2ff"},
       {}},
  });
}

TEST(CtlTextMlEngine, TwentyOneLogTextsAreCutAfterTheFirstBracket) {
  // Every text of the language appears in the rows above; here the cut: the
  // context ends at the first '>' however much text follows.
  const Result r = RunMarkup(u"<img=9 size=(1,1)> and more > text", 1);
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_TRUE(r.logs[0].ends_with("Context: \"<img=9 size=(1,1)>")) << r.logs[0];
}

// "<img=5" names an image that does not exist, yet nothing is logged: without a callback the tag
// is skipped before its checks. "<li>" still starts a new line and indents, so b stands at
// (48,16).
TEST(CtlTextMlEngine, NullImageCallbackSkipsImagesAndBullets) {
  // The bullet outlives a test, so it is cleared here rather than taken to be unset.
  CtlTextMl::SetBulletMaterialForTest(nullptr);
  const Result r = RunMarkup(u"a<img=5><li>b", 0, kRect, false);
  EXPECT_EQ(r.logs, Strings{});
  EXPECT_EQ(r.images, Strings{});
  EXPECT_EQ(r.runs, (Strings{"a (0,0)", "b (48,16) i1"}));
}

// The second item's "size=(8,8)" replaces only the drawn size: x = 0 - 8 - 8 + 48 = 32 and the top
// is 32 - 3 = 29 down, while the art and view values stay those of the bullet.
TEST(CtlTextMlEngine, ListBulletSitsHalfAFontLeftOfTheIndentedText) {
  HGrMaterial bullet = HandleCreate(new DummyImage, "HDummy", 0, nullptr, nullptr);
  CtlTextMl::SetBulletMaterialForTest(bullet);
  MarkupFake fake;
  fake.caller = kRect;
  fake.known = {bullet};
  const CtlTextMlStyle base = BaseStyle();
  CtlTextMl::Markup(&base, kFont, &kRect, nullptr, u"<li>x</li><li size=(8,8)>y", nullptr, 0,
                    MarkupFake::Image, MarkupFake::Run, &fake);
  // x = left - 16 - 8 + 48 + 0; its top 3 above the line's bottom edge
  // offset: the line top is 16 down, the image 16 high moved up by 3.
  EXPECT_EQ(fake.images, (Strings{"img0 (24,13) 16x16 art 16x16 view 0,0 16x16 i1",
                                  "img0 (32,29) 8x8 art 16x16 view 0,0 16x16 i1"}));
  EXPECT_EQ(fake.runs, (Strings{"x (48,16) i1", "y (48,32) i1"}));
  // The engine keeps its own duplicate, so closing the handle below would not remove the bullet
  // for later tests.
  CtlTextMl::SetBulletMaterialForTest(nullptr);
  HandleClose(bullet);
}

// Lines are 18 high but "<br>" moves 16: the second line would span 16 to 34, past the image's
// bottom at 32, so "def" moves below it. A right-hand image sits at 200 - 32 = 168 and leaves the
// text at x 0. With consumeV the text starts below the image but keeps its indentation of 32. "ab"
// takes a line of 18 first, so the image after it starts 18 down.
TEST(CtlTextMlEngine, FloatingImages) {
  CheckRows({
      // Left image: the text flows beside it; the line that would reach below
      // its bottom ends it, and the text returns to the left edge below it.
      {u"<img=0 size=(32,32)>abc<br>def<br>ghi",
       1,
       {"abc (32,0)", "def (0,34)", "ghi (0,50)"},
       {"img0 (0,0) 32x32 art 32x32 view 0,0 32x32"},
       {}},
      // textFlow=0: the rect keeps its left edge after the image ends.
      {u"<img=0 size=(32,32) textFlow=0>abc<br>def<br>ghi",
       1,
       {"abc (32,0)", "def (32,16)", "ghi (32,32)"},
       {"img0 (0,0) 32x32 art 32x32 view 0,0 32x32"},
       {}},
      {u"<img=0 size=(32,32) halign=right>abc<br>def<br>ghi",
       1,
       {"abc (0,0)", "def (0,34)", "ghi (0,50)"},
       {"img0 (168,0) 32x32 art 32x32 view 0,0 32x32"},
       {}},
      // consumeV: the text starts below the image.
      {u"<img=0 size=(32,32) consumeV=1>abc",
       1,
       {"abc (32,32)"},
       {"img0 (0,0) 32x32 art 32x32 view 0,0 32x32"},
       {}},
      // Text before an image ends its line first.
      {u"ab<img=0 size=(8,8)>c",
       1,
       {"ab (0,0)", "c (8,18)"},
       {"img0 (0,18) 8x8 art 8x8 view 0,0 8x8"},
       {}},
  });
}

TEST(CtlTextMlEngine, LongTextStopsInALowRect) {
  // 40 / 18 gives two whole lines; with the extra one that is three lines of ten characters, the
  // 30 checked below.
  const FrameRect low{0, 0, 80, 40};  // ten characters a line
  MarkupFake fake;
  fake.caller = low;
  const CtlTextMlStyle base = BaseStyle();
  FrameRect bounds;
  const std::u16string text(100, u'a');
  CtlTextMl::Markup(&base, kFont, &low, &bounds, (text + u"<b>b").c_str(), nullptr, 0,
                    MarkupFake::Image, MarkupFake::Run, &fake);
  // The run rect holds the whole lines of the rect plus one: three lines.
  EXPECT_EQ(fake.charsLaidOut, 30u);
  // A run that could not be laid out in full ends the walk, so the bold "b" behind it never
  // reaches the callback.
  ASSERT_EQ(fake.runs.size(), 1u);
  EXPECT_EQ(bounds.x0, 0);
  EXPECT_EQ(bounds.x1, 80);
  EXPECT_EQ(bounds.y1, 40);
  // 40 - 54 = -14: the bounds cover the extra line and are not clipped to the rect.
  EXPECT_EQ(bounds.y0, 40 - 3 * 18);
}

// Five characters of 8 units fill the 40 exactly, so the bold run starts with its pen at x 40.
// That is why RunIsBelowOrRight tests the left edge of the run's rect and not the pen.
TEST(CtlTextMlEngine, ARunAfterAFullLineWrapsAndIsNotTakenForOutside) {
  // The pen ends exactly at the right edge: the next run wraps rather than
  // being ignored as lying right of the rect.
  const Result r = RunMarkup(u"aaaaa<b>bb<indent><indent>cc", 0, FrameRect{0, 0, 40, 400});
  EXPECT_EQ(r.runs, (Strings{"aaaaa (0,0)", "bb (40,0) e1"}));
  // The doubly indented rect starts right of the 40 wide rect: its run is
  // ignored, which ends the walk.
}

// An empty rect makes the fake record text and style without a position and accept each run whole,
// so a caller can gather the links before it knows any size. The second link has no t=: link text
// does not carry over from an earlier link.
TEST(CtlTextMlEngine, CollectingPassWalksTheWholeString) {
  const std::u16string text =
      u"a<a=1 text=x>b<b>c</b></a><br><br><br><a=2>d</a>" + std::u16string(2000, u'e');
  const Result r = RunMarkup(text, 0, FrameRect{0, 0, 0, 0});
  ASSERT_EQ(r.runs.size(), 5u);
  EXPECT_EQ(r.runs[1], "b a1/ff64beeb/ff78d2ff t=x");
  EXPECT_EQ(r.runs[2], "c e1 a1/ff64beeb/ff78d2ff t=x");
  EXPECT_EQ(r.runs[3], "d a2/ff64beeb/ff78d2ff");
  EXPECT_EQ(r.runs[4].size(), 2000u);
}

// 44 of the 300 openings lie beyond the bound and share one log line. The closing tags then empty
// the stack, surplus ones being ignored, so y is plain and "<u>" can open again.
TEST(CtlTextMlEngine, NestingIsBoundedAndLoggedOnce) {
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += u"<b>";
  text += u"x";
  for (int i = 0; i < 300; ++i) text += u"</b>";
  text += u"y<u>z";
  const Result r = RunMarkup(text);
  EXPECT_EQ(r.runs, (Strings{"x (0,0) e1", "y (8,0)", "z (16,0) e100"}));
  ASSERT_EQ(r.logs.size(), 1u);
  EXPECT_EQ(r.logs[0],
            "CtlTextMl::Markup() WARNING: More than 256 tags are open; further opening tags are "
            "ignored. Context: \"<b>");
}

TEST(CtlTextMlEngine, FarBelowTheRectNothingIsLaidOutAndNothingFaults) {
  // 3000 tall images, 20000 breaks and 300 indents move the working rect far
  // below the caller's rect; what lies there is ignored and the walk ends.
  std::u16string text = u"top";
  for (int i = 0; i < 3000; ++i) text += u"<img=0 size=(1,65535)>";
  for (int i = 0; i < 20000; ++i) text += u"<br>";
  for (int i = 0; i < 300; ++i) text += u"<indent>";
  text += u"bottom";
  // After the first line each image starts a line 18 lower and one unit
  // further right: 22 of them start inside the 400 high rect, none in the
  // empty one.
  const Result r = RunMarkup(text, 1, kRect);
  EXPECT_EQ(r.images.size(), 22u);
  EXPECT_EQ(r.runs, Strings{"top (0,0)"});
  EXPECT_EQ(r.logs.size(), 1u);  // the nesting bound
  const Result collect = RunMarkup(text, 1, FrameRect{0, 0, 0, 0});
  EXPECT_EQ(collect.images.size(), 0u);
  // "top" and "bottom": with an empty rect the walk goes on to the end of the string, where kRect
  // stops giving runs after the first.
  EXPECT_EQ(collect.runs.size(), 2u);
  EXPECT_EQ(collect.logs.size(), 1u);
}

TEST(CtlTextMlEngine, ARunInProgressIsAssertedAtEntry) {
  // This style starts the test program afresh for the death check instead of only forking, which
  // is the sounder choice when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Captures nothing, as it has to convert to the plain function pointer RunProc; it starts a
  // second run from inside the first one's callback.
  auto reenter = [](const CtlTextMlStyle*, const FrameRect* rect, Vec2*, FrameRect*, unsigned*,
                    const wchar*, void*) {
    const CtlTextMlStyle base = BaseStyle();
    CtlTextMl::Markup(&base, kFont, rect, nullptr, u"x", nullptr, 0, nullptr, MarkupFake::Run,
                      nullptr);
  };
  const CtlTextMlStyle base = BaseStyle();
  EXPECT_DEATH(
      CtlTextMl::Markup(&base, kFont, &kRect, nullptr, u"x", nullptr, 0, nullptr, reenter, nullptr),
      "");
}

// Text styles need the frames' fonts.
class CtlTextMlEngineFonts : public CtlFixture {};

// "$small" finds "Small", so style names ignore case. 4294967294 is stored as the signed value -2,
// distinct from the -1 that means the frame's own style; a failed name leaves that -1 in place.
TEST_F(CtlTextMlEngineFonts, FontValuesAndStyleNames) {
  const uint32_t white = 0xFFFFFFFF;
  FrameTextStyleSet(1, 0, 0, &white, u"Small");
  const std::string unknown =
      Err("ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"");
  const std::u16string name79(79, u'N');
  // Its first 79 characters equal the name of style 2, so a lookup that cut the name short would
  // find that style; the row expects an error instead.
  const std::u16string name80(80, u'N');
  FrameTextStyleSet(2, 0, 0, &white, name79.c_str());
  CheckRows({
      {u"<font=$small>x</font>y", 0, {"x (0,0) f1", "y (8,0)"}, {}, {}},
      {u"<font=$Nope>x", 0, {"x (0,0)"}, {}, {unknown + "$Nope>"}},
      {(u"<font=$" + name79 + u">x").c_str(), 0, {"x (0,0) f2"}, {}, {}},
      {(u"<font=$" + name80 + u">x").c_str(),
       0,
       {"x (0,0)"},
       {},
       {unknown + "$" + Narrow16(name80) + ">"}},
      // Any 32-bit value; the frame text reads the last style for an index
      // beyond its table.
      {u"<font=4294967294>x", 0, {"x (0,0) f-2"}, {}, {}},
      {u"<font=70000>x", 0, {"x (0,0) f70000"}, {}, {}},
  });
  EXPECT_EQ(FrameTextStyleGetHeight(int32_t(4294967294u)), FrameTextStyleGetHeight(2));
}

// The bullet and "fileId=" images are real materials over texture files.
TEST_F(CtlTextMlEngineFonts, BulletAndFileIdImagesAreMaterials) {
  const std::u16string art = FrWriteArt(m_dir, "bullet.dds", {16, 16}, 0xFF00FF00);
  // The values differ from the file's 16 x 16 and mostly from one another, so a mixed-up argument
  // shows in the expected text.
  const Vec2 artSize{32, 32}, viewPos{16, 0}, viewSize{16, 16}, offset{1, 2};
  CtlTextMlSetBullet(art.c_str(), &artSize, &viewPos, &viewSize, &offset);

  // An archive holding one image file by id; another id is missing.
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(TestWidePath(m_dir + "/markup.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  // The default archive is set from the default context.
  PropContext* context = PropContextGet();
  PropContextSet(nullptr);
  FileArchiveSetDefault(archive);
  PropContextSet(context);
  HFile source = FileOpen(art.c_str(), FILE_OPEN_READ, &error);
  ASSERT_TRUE(source);
  unsigned bytes = 0;
  // The lock gives the file's bytes and their count; it is held until FileWrite has copied them
  // into the archive.
  const void* data = FileLock(source, &bytes);
  // Stored under 0x777, which is 1911. The markup also asks for 1912, one more, which the archive
  // does not hold.
  HFile stored = FileOpenArchiveId(archive, 0x777, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(stored);
  FileWrite(stored, data, bytes);
  FileUnlock(source, data);
  HandleClose(source);
  HandleClose(stored);
  CtlTextMl::SetImageArchive(archive);

  // Whether each callback got a material, and its geometry as text; the two lists grow together,
  // so equal positions belong to one call.
  struct Seen {
    std::vector<bool> material;
    Strings text;
  } seen;
  auto image = [](const CtlTextMlStyle*, HGrMaterial material, const Vec2* position,
                  const Vec2* size, const Vec2* art, const Vec2* view, const Vec2* viewSize,
                  void* user) {
    Seen* s = static_cast<Seen*>(user);
    s->material.push_back(material != nullptr);
    char buf[200];
    snprintf(buf, sizeof buf, "(%g,%g) %gx%g art %gx%g view %g,%g %gx%g", double(position->x),
             double(position->y), double(size->x), double(size->y), double(art->x), double(art->y),
             double(view->x), double(view->y), double(viewSize->x), double(viewSize->y));
    s->text.push_back(buf);
  };
  // Leaves *charCount as it is, which means the whole run was laid out; this string has no text of
  // its own anyway.
  auto run = [](const CtlTextMlStyle*, const FrameRect*, Vec2*, FrameRect*, unsigned*, const wchar*,
                void*) {};
  // Opened before the run, because the message about the missing file id is logged during it.
  TestLogCapture log;
  const CtlTextMlStyle base = BaseStyle();
  CtlTextMl::Markup(&base, kFont, &kRect, nullptr,
                    u"<li><img fileId=1912 size=(8,8) halign=right><img fileId=0x777 size=(8,8) "
                    u"halign=right>",
                    nullptr, 0, image, run, &seen);
  // The bullet: x = 0 - 16 - 8 + 48 + 1, its top at the line top 384 plus 2.
  EXPECT_EQ(seen.text, (Strings{"(25,370) 16x16 art 32x32 view 16,0 16x16",
                                "(192,376) 8x8 art 8x8 view 0,0 8x8"}));
  EXPECT_EQ(seen.material, (std::vector<bool>{true, true}));
  EXPECT_TRUE(log.Contains(u"The image file specified using file ID 1912 does not exist"));

  // Null sizes are fine here: without a file they are not read, and the call only releases the
  // current bullet.
  CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
  // Taken out of the engine, and out of the default below, before the handle is closed, so neither
  // is left naming a closed archive.
  CtlTextMl::SetImageArchive(nullptr);
  PropContextSet(nullptr);
  FileArchiveSetDefault(nullptr);
  PropContextSet(context);
  HandleClose(archive);
}

}  // namespace
