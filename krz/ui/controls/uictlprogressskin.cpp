// The stat, thin, action and colour bar skins over CtlProgressProc.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctlprogress.h"
#include "engine/controls/ctlshared.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "krz/const/constcolor.h"
#include "krz/ui/controls/uictlart.h"
#include "krz/ui/controls/uictlprogress.h"
#include "krz/ui/controls/uictlskin.h"

namespace {

// Draws four looks of progress bar as frame procedures that name CtlProgressProc as their base and
// answer its draw and invalidate messages. The draw record brings the value, maximum, caption,
// client rect and dirty layers, and the procedure rebuilds just those layers. Stat, action and
// colour bars take their fills from file-level sources, counted by class registration; without a
// built source the fill falls back to flat rects. Each frame owns a state record from create to
// destroy; setters change it and invalidate layers, and ticks are registered only while a fade or
// flash runs.
constexpr uint32_t FILL_SOURCE_INDICES = UI_CTL_PROGRESS_FILL_NONE;
constexpr uint32_t STAT_SOURCES = 10;
// Sources 0 to 9 come straight from art and 10 to 17 are the team recolours. The term is one past
// the last and equals FILL_SOURCE_INDICES, so the two loops in AddSources together fill the whole
// table.
constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
constexpr uint32_t FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18;
constexpr uint32_t TEAM_FOR_FIRST = 7;  // source 10 takes the colour of team 7
constexpr uint32_t MARKER_SOURCE = 7;
constexpr ImgDims ACTION_IMAGE{256, 16};
constexpr ImgDims SMALL_IMAGE{16, 16};
constexpr UiCtlProgressImage ACTION_TIPS{256, 16, 180, 186};
constexpr UiCtlProgressImage STAT_TIPS{16, 16, 5, 4};
constexpr UiCtlProgressImage COLOR_TIPS{16, 16, 6, 5};
// The sources' pages keep the art's full colour; art is read for blits.
constexpr uint32_t SOURCE_LIST_FORMAT = GR_FORMAT_ARGB8888;
constexpr uint32_t SOURCE_ART_TEXTURE_FLAGS = FRAME_ART_TEXTURE_FLAGS | GR_TEXTURE_BLIT_SOURCE;
// The sources and the colour bar's border take their art modulated in
// colour and alpha by the model's colour (white unless tinted or faded): the
// colour bar tints them, the action bar fades them with its opacity.
constexpr uint32_t TINTED_LAYER_VALUE =
    GR_TEXFLAG_MODULATE_ARG | GR_TEXFLAG_ARG_COLOR_CONSTANT | GR_TEXFLAG_ARG_ALPHA_CONSTANT;
// Seconds an old stat fill takes to fade out; the tick's elapsed time is subtracted from it.
constexpr float CROSSFADE = 0.2f;
// Out of 255, so a faint stat bar shows at roughly 24 percent.
constexpr uint32_t FAINT_ALPHA = 60;
constexpr uint32_t TEXT_COLOR = 0xFFF0F0F0;
constexpr uint32_t TEXT_LAYOUT_FLAGS = 0x15;
constexpr uint32_t TEXT_FLAGS = 0x10;
constexpr float TEXT_MIN_FONT_SHARE = 0.85f;
// Added on both sides of the text rect for bars that must show their text, so that the bar's own
// width does not limit the caption.
constexpr float TEXT_WIDEN = 5000;
// Capacity of the on-stack position arrays. It is handed to UiCtlProgressArrowPlaces as the limit,
// so the array size and this argument must stay the same.
constexpr uint32_t MAX_ARROWS = 64;
constexpr ImgDims ARROW_ART{32, 16};
constexpr ImgDims ARROW_IMAGE{10, 16};

// These numbers double as bit positions: Mask turns them into the bits tested against the paint's
// invalid mask and passed to FrameInvalidateLayers. The rate arrows have no number of their own
// and share LAYER_TEXT, so a change of arrows redraws the caption as well.
enum : uint32_t {
  LAYER_FILL = 4,
  LAYER_SECOND = 5,
  LAYER_BORDER = 6,
  LAYER_TEXT = 8,
  LAYER_STATE = 9,
};
constexpr uint32_t Mask(uint32_t layer) { return 1u << layer; }

// ---------------------------------------------------------------------------
// Fill sources

// A fill source: the material of its image's page, where the image lies on
// the page and the image's tip values.
struct FillSource {
  // Owned by the source and closed by ClearSource. Null marks a source that is not built, which
  // the lookups turn into a null source and AddFill into flat rects.
  HGrMaterial material = nullptr;
  Vec2 texPos{0, 0}, texDims{0, 0};
  UiCtlProgressImage image{};
};

// The sources' images, one list per image size, made for the first group of
// sources that uses it and released with the last.
struct SourceList {
  ImgDims dims;
  HFrameImageList list = nullptr;
  // Counts groups of sources, not images: the small list has the stat and the colour sources as
  // its two possible users, so either group can go while the other keeps the list alive.
  uint32_t users = 0;
};
SourceList s_actionList{ACTION_IMAGE};
SourceList s_smallList{SMALL_IMAGE};

// Returns the list without giving the caller a reference to close; each call must be paired with
// one ReleaseList.
HFrameImageList AcquireList(SourceList* l) {
  if (!l->users++)
    l->list = FrameImageListCreate(SOURCE_LIST_FORMAT, UI_CTL_ART_TEX_OP, TINTED_LAYER_VALUE,
                                   l->dims, 0);
  return l->list;
}
void ReleaseList(SourceList* l) {
  // A release at zero users is ignored, which keeps the unsigned count from wrapping. With 2 users
  // the first call leaves 1 and returns, the second reaches 0 and closes the list.
  if (!l->users || --l->users) return;
  HandleCloseSafe(l->list);
  l->list = nullptr;
}

// The art written into a new image of the list (the copy runs once the file
// has loaded).
uint32_t AddArtImage(HFrameImageList list, uint32_t fileId) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  HGrTexture art = GrTextureCreateFromFile(path, SOURCE_ART_TEXTURE_FLAGS);
  ASSERTMSG(art, "texture");
  const uint32_t index = FrameImageListAllocIndex(list);
  FrameImageListSetImage(list, index, art, {0, 0}, 0, 0);
  // The texture is needed here just as the source of the copy, so this handle is closed and the
  // caller gets the index of the image in the list.
  HandleClose(art);
  return index;
}

// Fills an empty source: FrameImageListGetImage returns the page's material and writes the image's
// size and position on that page. The source must have been cleared before, since overwriting the
// material would lose the handle it owns.
void SetSource(FillSource* ptr, HFrameImageList list, uint32_t index,
               const UiCtlProgressImage& image) {
  ASSERTMSG(!ptr->material, "!ptr->material");
  ptr->material = FrameImageListGetImage(list, index, &ptr->texDims, &ptr->texPos);
  ASSERTMSG(ptr->material, "ptr->material");
  ptr->image = image;
}

// Safe on a source that was not built, and leaves it with a null material so that SetSource may
// fill it again.
void ClearSource(FillSource* ptr) {
  HandleCloseSafe(ptr->material);
  *ptr = FillSource{};
}

// The stat sources (FILL_SOURCE_INDICES, 18 = none): ten from their art and
// the team health image recoloured per team.
FillSource s_fillSources[FILL_SOURCE_INDICES];
uint32_t s_fillReferences = 0;

void BuildSource(uint32_t fillSourceIndex, HFrameImageList list, uint32_t index) {
  ASSERTMSG(fillSourceIndex < FILL_SOURCE_INDICES, "fillSourceIndex < FILL_SOURCE_INDICES");
  SetSource(&s_fillSources[fillSourceIndex], list, index, STAT_TIPS);
}

// A copy of the list's image recoloured by the team's colour shift, at a new
// index. While the art is still loading every step (the art into its image,
// the image into the copy, the recolour, the copy into the new image) is a
// queued texture change, applied in order by the per-frame texture upkeep once
// the file has arrived.
uint32_t AddTeamImage(HFrameImageList list, uint32_t baseIndex, uint32_t team) {
  // Filled in by the call below but not used further, as the whole texture is copied on.
  Vec2 dims{0, 0}, pos{0, 0};
  HGrTexture bits = FrameImageListGetImageBits(list, baseIndex, &dims, &pos);
  const ConstColorShift shift = ConstColorGetTeamInfo(team);
  GrTextureAdjustColor(bits, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                       shift.lightness);
  const uint32_t index = FrameImageListAllocIndex(list);
  FrameImageListSetImage(list, index, bits, {0, 0}, 0, 0);
  HandleClose(bits);
  return index;
}

void AddSources() {
  // Only the first reference builds; later ones just count. The test reads the old value, so the
  // count is already 1 while the sources are being built.
  if (s_fillReferences++) return;
  HFrameImageList list = AcquireList(&s_smallList);
  for (uint32_t i = 0; i < STAT_SOURCES; ++i)
    BuildSource(i, list, AddArtImage(list, UI_CTL_PROGRESS_ART_STAT[i]));
  // The unshifted team image takes an index of its own in the list. No source points at it; it
  // serves as the base of the eight recoloured copies.
  const uint32_t team = AddArtImage(list, UI_CTL_PROGRESS_ART_TEAM);
  for (uint32_t i = FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST; i < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM;
       ++i) {
    const uint32_t id = i - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST;
    // Source 10 gives id 0, which is replaced by team 7; source 11 gives team 1, and so on up to
    // source 17, which is team 7 again. Sources 10 and 17 therefore look alike but use separate
    // images.
    BuildSource(i, list, AddTeamImage(list, team, id ? id : TEAM_FOR_FIRST));
  }
}
void ReleaseSources() {
  if (!s_fillReferences || --s_fillReferences) return;
  // The sources give up their materials before this group's use of the list ends, the reverse of
  // the order in which AddSources took them.
  for (FillSource& s : s_fillSources) ClearSource(&s);
  ReleaseList(&s_smallList);
}

// The action sources, one per skin but the last.
FillSource s_actionSources[UI_CTL_PROGRESS_ACTION_SKINS];
uint32_t s_actionReferences = 0;

// Works as AddSources does, but with the wide list, which has no other user. Source i belongs to
// skin i, so the skin number can index the table directly.
void AddActionSources() {
  if (s_actionReferences++) return;
  HFrameImageList list = AcquireList(&s_actionList);
  for (uint32_t i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i)
    SetSource(&s_actionSources[i], list, AddArtImage(list, UI_CTL_PROGRESS_ART_ACTION[i]),
              ACTION_TIPS);
}
void ReleaseActionSources() {
  // The guard on zero keeps an unmatched call from wrapping the count; only the last reference
  // clears the sources.
  if (!s_actionReferences || --s_actionReferences) return;
  for (FillSource& s : s_actionSources) ClearSource(&s);
  ReleaseList(&s_actionList);
}

// The colour bar's base and marker sources.
FillSource sm_fillBaseFillSource;
FillSource sm_fillMarkerFillSource;
uint32_t s_colorReferences = 0;

void AddColorSources() {
  if (s_colorReferences++) return;
  ASSERTMSG(!sm_fillBaseFillSource.material, "!sm_fillBaseFillSource.material");
  ASSERTMSG(!sm_fillMarkerFillSource.material, "!sm_fillMarkerFillSource.material");
  // Shares the small list with the stat sources. If those are already built this just adds a user,
  // otherwise it creates the list.
  HFrameImageList list = AcquireList(&s_smallList);
  SetSource(&sm_fillBaseFillSource, list, AddArtImage(list, UI_CTL_PROGRESS_ART_COLOR_BASE),
            COLOR_TIPS);
  SetSource(&sm_fillMarkerFillSource, list, AddArtImage(list, UI_CTL_PROGRESS_ART_COLOR_MARKER),
            COLOR_TIPS);
}
void ReleaseColorSources() {
  if (!s_colorReferences || --s_colorReferences) return;
  ClearSource(&sm_fillBaseFillSource);
  ClearSource(&sm_fillMarkerFillSource);
  // Drops this group's use only; the list stays open while the stat sources still hold it.
  ReleaseList(&s_smallList);
}

// The rate arrows, shared by the stat and colour bars.
HFrameImageList sm_rateArrowImageList = nullptr;
uint32_t sm_referenceCount = 0;

void AddArrows() {
  // Stat and colour classes each take a reference on register, so the art is loaded once for both
  // and survives until the second of them unregisters.
  if (sm_referenceCount++) return;
  sm_rateArrowImageList =
      UiCtlImageListFromArt(UI_CTL_PROGRESS_ART_RATE_ARROWS, ARROW_IMAGE, ARROW_ART);
}
void ReleaseArrows() {
  if (!sm_referenceCount || --sm_referenceCount) return;
  HandleCloseSafe(sm_rateArrowImageList);
  sm_rateArrowImageList = nullptr;
}

// Turns an index into a source, or null when the index is out of range or the source is not built.
// UI_CTL_PROGRESS_FILL_NONE equals the table size, so it fails the range test and yields the flat
// bar.
const FillSource* StatSource(uint32_t index) {
  return index < FILL_SOURCE_INDICES && s_fillSources[index].material ? &s_fillSources[index]
                                                                      : nullptr;
}

// Collects the models a paint adds, to turn them for vertical bars and to
// give them their alpha.
// Models the frame's content holds are borrowed (valid during the paint);
// models handed over with a reference of the paint's own (the text's) are
// kept until the collection ends, so turning and fading them finds them.
struct Built {
  // Holds the borrowed and the owned models alike, in the order added; turning and fading walk
  // this list alone.
  std::vector<HGrModel> models;
  std::vector<HGrModel> owned;
  Built() = default;
  // A copy would close the owned handles a second time.
  Built(const Built&) = delete;
  Built& operator=(const Built&) = delete;
  ~Built() {
    for (HGrModel m : owned) HandleClose(m);
  }
  void Add(HGrModel m) {
    if (m) models.push_back(m);
  }
  // For a model whose reference the caller hands over: it goes into both lists, and the destructor
  // closes it. A model passed to Add must not be closed here, so the two are not interchangeable.
  void Take(HGrModel m) {
    if (!m) return;
    models.push_back(m);
    owned.push_back(m);
  }
  uint32_t Count() const { return uint32_t(models.size()); }
};

// The fill of a source (or the flat bar) for the fraction over a horizontal
// rect.
void AddFill(FrameId id, const FrameRect& rect, float fraction, const FillSource* src,
             uint32_t layer, Built* built) {
  if (!src) {
    // The flat bar is two rects that meet at the boundary. For a rect from 0 to 100 and a fraction
    // of 0.25 the fill covers 0 to 25 and the rest 25 to 100; at 0 or 1 the empty one of the two
    // is skipped.
    const float boundary = rect.x0 + std::clamp(fraction, 0.0f, 1.0f) * (rect.x1 - rect.x0);
    if (boundary > rect.x0)
      built->Add(CtlAddColorRect(id, {rect.x0, rect.y0, boundary, rect.y1},
                                 UI_CTL_PROGRESS_FLAT_FILL, layer));
    if (boundary < rect.x1)
      built->Add(CtlAddColorRect(id, {boundary, rect.y0, rect.x1, rect.y1},
                                 UI_CTL_PROGRESS_FLAT_REST, layer));
    return;
  }
  // The strip gives quads with x positions in the bar and u values as shares of the image's width.
  // These must be mapped into the image's place on the shared page: with a texPos.x of 32 and a
  // width of 16, u from 0.25 to 0.75 starts at 36 and is 8 wide. Height is taken whole, so only x
  // is cut up.
  const UiCtlProgressStrip strip = UiCtlProgressBuildStrip(rect, fraction, src->image);
  for (uint32_t i = 0; i < strip.count; ++i) {
    const UiCtlProgressQuad& q = strip.quads[i];
    const Vec2 pos{src->texPos.x + q.u0 * src->texDims.x, src->texPos.y};
    const Vec2 size{(q.u1 - q.u0) * src->texDims.x, src->texDims.y};
    built->Add(FrameContentAddMaterial(id, {q.x0, rect.y0, q.x1, rect.y1}, src->material, pos,
                                       size, layer, nullptr));
  }
}

// Bottom belongs to y0 and top to y1, as y grows upward here; the argument order is left, bottom,
// right, top.
FrameRect Grow(const FrameRect& r, float left, float bottom, float right, float top) {
  return {r.x0 - left, r.y0 - bottom, r.x1 + right, r.y1 + top};
}

// The bars' state record in the per-frame word: made on create (once), freed
// on destroy.
template <class State>
State* CreateState(const FrameMsgHeader* hdr) {
  // Null means either that there is no per-frame word or that it already holds a record. Callers
  // run their first-time setup only on a non-null result, so a repeated create leaves the existing
  // state alone.
  if (!hdr->param || *hdr->param) return nullptr;
  auto* s = new State{};
  s->frameId = hdr->frameId;
  *hdr->param = reinterpret_cast<uintptr_t>(s);
  return s;
}
template <class State>
void DestroyState(const FrameMsgHeader* hdr, State* s) {
  delete s;
  // Zeroed so that messages arriving after the destroy find no state; the handlers test for null
  // before using it.
  if (hdr->param) *hdr->param = 0;
}

// The measure of the bars with a caption: one font height and 2 high.
uintptr_t MeasureCaptionHeight(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The default runs first and only the height is then replaced, so whatever else it measured
  // stays.
  const uintptr_t result = FrameDefProc(hdr, param, reply);
  const auto* m = static_cast<const FrameMsgMeasure*>(param);
  if (m->result && FrameIsValid(hdr->frameId)) m->result->y = FrameGetFontHeight(hdr->frameId) + 2;
  return result;
}

// ---------------------------------------------------------------------------
// The stat bar

struct StatState {
  // The stat bar's record. The starting skin, colour id and sources are the values one past the
  // valid range, meaning none is chosen yet.
  FrameId frameId = 0;
  // Seconds left of the fade from previousSource to currentSource; 0 means no fade, and then
  // previousSource is not drawn.
  float crossfade = 0;
  uint32_t previousSource = UI_CTL_PROGRESS_FILL_NONE;
  uint32_t currentSource = UI_CTL_PROGRESS_FILL_NONE;
  // A value on the same scale as the bar's current value. A negative one means no marker.
  int32_t marker = -1;
  // The sign picks the arrow image and zero draws none.
  int32_t arrows = 0;
  uint32_t skin = UI_CTL_PROGRESS_STAT_SKINS;
  uint32_t colorId = UI_CTL_PROGRESS_COLOR_IDS;
  // The widest caption measured so far. It only grows, so the arrow placement does not shift back
  // and forth as the text changes between wide and narrow values.
  float textWidth = 0;
  // Bit 0x1 is state A and bit 0x2 is state B; they are set and cleared independently and choose
  // the art on LAYER_STATE.
  uint32_t stateFlags = 0;
  bool ticking = false;
};

StatState* StatOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<StatState*>(*hdr->param) : nullptr;
}

void StatSetTicking(StatState* s, bool on) {
  // Without this test, repeated calls would register or unregister the tick message more than
  // once.
  if (on == s->ticking) return;
  s->ticking = on;
  if (on)
    FrameRegisterMessage(s->frameId, FRAME_MSG_TICK);
  else
    FrameUnregisterMessage(s->frameId, FRAME_MSG_TICK);
}

// Derives the source from skin and colour id, and must run after a change of either. An unchanged
// result returns early, so a fade in progress is not disturbed by a change that leads to the same
// image.
void StatRecomputeSource(const FrameMsgHeader* hdr, StatState* s) {
  const uint32_t source = UiCtlProgressStatFillSource(s->skin, s->colorId);
  if (source == s->currentSource) return;
  s->previousSource = s->currentSource;
  s->currentSource = source;
  // A fade needs an image on both ends, so the first choice and a change to none switch at once.
  // Faint bars also switch at once: StatDraw overwrites the opacity of all their models, which
  // would hide the fade.
  const bool fade = source != UI_CTL_PROGRESS_FILL_NONE &&
                    s->previousSource != UI_CTL_PROGRESS_FILL_NONE &&
                    !(hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FAINT);
  s->crossfade = fade ? CROSSFADE : 0;
  // Also stops the ticks of an earlier fade when the new change does not fade.
  StatSetTicking(s, fade);
  // The second layer is included even without a fade, so that the remains of an interrupted one
  // are removed.
  FrameInvalidateLayers(s->frameId, Mask(LAYER_FILL) | Mask(LAYER_SECOND));
}

void StatDrawText(const FrameMsgHeader* hdr, StatState* s, const CtlProgressDrawRecord& r,
                  const FrameRect& rect, bool vertical, Built* built) {
  const FrameId id = hdr->frameId;
  const bool always = hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_TEXT_ALWAYS;
  const float font = FrameGetFontHeight(id);
  // Captions normally need a horizontal bar of at least 0.85 font heights: with a font height of
  // 20, a bar 16 high shows none and one 18 high does. The always style skips both tests.
  if (r.text && (always || (!vertical && TEXT_MIN_FONT_SHARE * font <= rect.y1 - rect.y0))) {
    FrameRect textRect{rect.x0, rect.y0 - 1, rect.x1, rect.y1 - 1};
    if (always) {
      textRect.x0 -= TEXT_WIDEN;
      textRect.x1 += TEXT_WIDEN;
    }
    const Vec2 size = FrameMeasureText(id, r.text, 0xFFFFFFFF, textRect, TEXT_LAYOUT_FLAGS,
                                       FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    s->textWidth = std::max(s->textWidth, size.x);
    TArray<HGrModel> models;
    FrameContentAddText(id, r.text, uint32_t(-1), textRect, TEXT_LAYOUT_FLAGS,
                        FRAME_TEXT_STYLE_DEFAULT, TEXT_FLAGS, TEXT_COLOR, nullptr, &models,
                        LAYER_TEXT);
    // The text's models come with a reference of their own, hence Take and not Add.
    for (HGrModel m : models) built->Take(m);
  }
  // Placed after the text so that textWidth already includes this paint's caption.
  if (s->arrows && sm_rateArrowImageList && font > 0) {
    float xs[MAX_ARROWS];
    const uint32_t n =
        UiCtlProgressArrowPlaces(rect, s->arrows, font, s->textWidth, xs, MAX_ARROWS);
    // Keeps the 10 by 16 shape of the arrow image at the height of the font: a font height of 16
    // gives a width of 10, one of 24 gives 15. The arrows are centred on the bar's height.
    const float w = font * 10 / 16;
    const float y0 = (rect.y0 + rect.y1 - font) / 2;
    for (uint32_t i = 0; i < n; ++i)
      built->Add(FrameContentAddImage(id, {xs[i], y0, xs[i] + w, y0 + font}, sm_rateArrowImageList,
                                      s->arrows > 0 ? 1 : 0, LAYER_TEXT, nullptr));
  }
}

// Rebuilds the dirty layers. A vertical bar is laid out as a horizontal one in the rotated rect
// and its models are turned at the end, so the layout code below handles one direction only.
void StatDraw(const FrameMsgHeader* hdr, StatState* s, const CtlProgressDrawRecord& r) {
  const FrameId id = hdr->frameId;
  const uint32_t invalid = r.paint.invalid;
  const FrameRect& client = r.paint.clientRect;
  const bool vertical = CtlProgressRectIsVertical(client);
  FrameRect rect = client;
  if (vertical) CtlProgressRotateRect(&rect);
  Built turned;
  const float fraction = UiCtlProgressFraction(r.current, r.maximum);
  if (invalid & Mask(LAYER_FILL))
    AddFill(id, rect, fraction, StatSource(s->currentSource), LAYER_FILL, &turned);
  if (invalid & Mask(LAYER_SECOND)) {
    // The marker has precedence over the fade, as both use the second layer. Testing the sign
    // first keeps -1 from turning into a huge unsigned value; a marker at or beyond the maximum is
    // not drawn.
    if (s->marker >= 0 && uint32_t(s->marker) < r.maximum) {
      AddFill(id, rect, UiCtlProgressFraction(uint32_t(s->marker), r.maximum),
              StatSource(MARKER_SOURCE), LAYER_SECOND, &turned);
    } else if (s->crossfade > 0) {
      // Collected apart so that the fade's opacity reaches the old fill only; the models then join
      // the others and are turned with them.
      Built fading;
      AddFill(id, rect, fraction, StatSource(s->previousSource), LAYER_SECOND, &fading);
      const uint32_t a = uint32_t(std::lround(255 * (1 - UiCtlProgressEase(s->crossfade, CROSSFADE))));
      for (HGrModel m : fading.models) {
        GrModelSetOpacity(m, a);
        turned.Add(m);
      }
    }
  }
  if (invalid & Mask(LAYER_BORDER)) {
    // The style selects the wider border art, which reaches 7 units beyond the bar at the sides
    // instead of 2. It goes together with the zero insets the procedure reports for the same
    // style.
    if (hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FRAMELESS)
      turned.Add(UiCtlAddArtBorder(id, Grow(rect, 7, 2, 7, 2), UI_CTL_PROGRESS_ART_STAT_BORDER_WIDE,
                                   {32, 32}, LAYER_BORDER));
    else
      turned.Add(UiCtlAddArtBorder(id, Grow(rect, 2, 2, 2, 2), UI_CTL_PROGRESS_ART_STAT_BORDER,
                                   {16, 16}, LAYER_BORDER));
  }
  if (invalid & Mask(LAYER_TEXT)) StatDrawText(hdr, s, r, rect, vertical, &turned);
  if ((invalid & Mask(LAYER_STATE)) && s->stateFlags) {
    // Both bits give the combined art, 0x2 alone gives B, and what remains is A, because zero was
    // excluded above.
    const uint32_t art = (s->stateFlags & 0x2) ? ((s->stateFlags & 0x1) ? UI_CTL_PROGRESS_ART_STATE_AB
                                                                         : UI_CTL_PROGRESS_ART_STATE_B)
                                               : UI_CTL_PROGRESS_ART_STATE_A;
    turned.Add(UiCtlAddArtStretched(id, Grow(rect, 2, 2, 2, 2), art, {16, 16}, LAYER_STATE));
  }
  if (vertical) CtlProgressRotateModels(turned.Count(), turned.models.data());
  // Runs last because it replaces the opacity of all models built in this paint.
  if (hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FAINT)
    for (HGrModel m : turned.models) GrModelSetOpacity(m, FAINT_ALPHA);
}

// ---------------------------------------------------------------------------
// The thin bar

struct ThinState {
  FrameId frameId = 0;
  // The flash: amount is 1 for white and 0 for the plain colour. A flash sets it to 1 and the
  // spring pulls it to target, which stays 0; velocity is carried from tick to tick.
  float amount = 0, target = 0, velocity = 0;
  // Kept here because the bar works opacity into its two colours itself.
  float opacity = 1;
  uint32_t rgba = 0xFFFFFFFF;  // r lowest
  uint32_t background = 0, foreground = 0;  // ARGB, from the colours
  bool ticking = false;
};

ThinState* ThinOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ThinState*>(*hdr->param) : nullptr;
}

// The background black at alpha opacity^2, the foreground the colour moved
// toward white by the flash amount at the same alpha; both layers redrawn.
void ThinColors(ThinState* s) {
  // Squaring makes the bar thin out faster than the opacity falls: at 0.5 the alpha is 0.25 * 255
  // = 63.75, rounded to 64.
  const uint32_t alpha =
      uint32_t(std::lround(std::clamp(s->opacity * s->opacity, 0.0f, 1.0f) * 255));
  s->background = alpha << 24;
  uint32_t argb = alpha << 24;
  // Reverses the byte order while blending: channel 0, red, moves from the lowest byte to bits 16
  // to 23. With rgba 0x00204080, amount 0.5 and full opacity, red 128 becomes 192, green 64
  // becomes 160 and blue 32 becomes 144, giving 0xFFC0A090. The top byte of rgba is not read.
  for (uint32_t i = 0; i < 3; ++i) {
    const float c = float((s->rgba >> (8 * i)) & 0xFF);
    // The clamp keeps the channel between its own value and 255 when the spring overshoots, so the
    // conversion to unsigned below stays in range.
    const float moved = std::round(c + std::clamp(s->amount, 0.0f, 1.0f) * (255 - c));
    argb |= uint32_t(moved) << (8 * (2 - i));
  }
  s->foreground = argb;
  FrameInvalidateLayers(s->frameId, Mask(0) | Mask(1));
}

// The layout: the frame snapped to whole pixels, the foreground one pixel
// inside the left, bottom and top edges and the fraction of the inner width
// wide, snapped, at least 0.001 pixel.
void ThinDraw(const ThinState& s, const CtlProgressDrawRecord& r) {
  const FrameId id = s.frameId;
  // A pixel size of zero or less is replaced by 1, since the widths are divided by it.
  const float px = FrameGetPixelSize() > 0 ? FrameGetPixelSize() : 1.0f;
  const FrameRect& c = r.paint.clientRect;
  const float w = std::round((c.x1 - c.x0) / px) * px;
  const float h = std::round((c.y1 - c.y0) / px) * px;
  if (w <= 0 || h <= 0) return;
  if (r.paint.invalid & Mask(0))
    CtlAddColorRect(id, {c.x0, c.y0, c.x0 + w, c.y0 + h}, s.background, 0);
  if (r.paint.invalid & Mask(1)) {
    // One pixel is left free at each side. At pixel size 1 a bar 100.4 wide snaps to 100, the
    // inner width is 98, and half full gives 49, so the foreground runs from 1 to 50.
    const float inner = std::max(w - 2 * px, 0.0f);
    // The small minimum keeps the foreground rect from having zero width when the bar is empty.
    const float fill = std::max(
        std::round(UiCtlProgressFraction(r.current, r.maximum) * inner / px) * px, 0.001f * px);
    // The top edge is held at or above the bottom edge, so a bar one pixel high does not produce
    // an upside-down rect.
    CtlAddColorRect(id, {c.x0 + px, c.y0 + px, c.x0 + px + fill, c.y0 + std::max(h - px, px)},
                    s.foreground, 1);
  }
}

}  // namespace

// Messages that end in break go on to FrameDefProc after the skin's own work; those that return
// here do not reach it. The progress base's draw and invalidate messages are fully answered here.
uintptr_t UiCtlProgressStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  StatState* s = StatOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlProgressProc);
    case FRAME_MSG_CLASS_REGISTER:
      AddSources();
      AddArrows();
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      ReleaseSources();
      ReleaseArrows();
      break;
    case FRAME_MSG_CREATE:
      if ((s = CreateState<StatState>(hdr))) {
      StatRecomputeSource(hdr, s);
      }
      break;
    case FRAME_MSG_DESTROY:
      DestroyState(hdr, s);
      break;
    case FRAME_MSG_INSETS: {
      // The wide border lies outside the bar, so that style asks for no inner room.
      const float e = (hdr->styles & UI_CTL_PROGRESS_STAT_STYLE_FRAMELESS) ? 0.0f : 2.0f;
      return UiCtlSkinReply(reply, FrameMsgInsets{e, e, e, e});
    }
    case FRAME_MSG_MEASURE:
      return MeasureCaptionHeight(hdr, param, reply);
    case FRAME_MSG_TICK:
      if (s && s->crossfade > 0) {
        s->crossfade -= static_cast<const FrameMsgTick*>(param)->smoothed;
        // When time runs out the layer is invalidated once more with crossfade at 0, and that
        // paint draws no old fill, which removes it. While the fade runs, each tick rebuilds the
        // layer with a new alpha.
        if (s->crossfade <= 0) {
          s->crossfade = 0;
          StatSetTicking(s, false);
        }
        FrameInvalidateLayers(id, Mask(LAYER_SECOND));
      }
      break;
    case CTL_PROGRESS_MSG_DRAW:
      if (s) StatDraw(hdr, s, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
      const auto parts = uint32_t(reinterpret_cast<uintptr_t>(param));
      uint32_t mask = 0;
      // A changed fill also redraws the second layer, whose fading image follows the same
      // fraction. A change of the background alone touches the fill layer, where AddFill also puts
      // the flat rest.
      if (parts & CTL_PROGRESS_PART_FILL)
        mask |= Mask(LAYER_FILL) | Mask(LAYER_SECOND);
      else if (parts & CTL_PROGRESS_PART_BACK)
        mask |= Mask(LAYER_FILL);
      if (parts & CTL_PROGRESS_PART_TEXT) mask |= Mask(LAYER_TEXT);
      if (mask) FrameInvalidateLayers(id, mask);
      return 0;
    }
    case UI_CTL_PROGRESS_STAT_MSG_STATE_A:
    case UI_CTL_PROGRESS_STAT_MSG_STATE_B:
      if (s) {
        const uint32_t bit = hdr->msgId == UI_CTL_PROGRESS_STAT_MSG_STATE_A ? 0x1 : 0x2;
        // The parameter is used as a flag: non-zero sets the bit and zero clears it, without
        // touching the other state.
        s->stateFlags = param ? (s->stateFlags | bit) : (s->stateFlags & ~bit);
        FrameInvalidateLayers(id, Mask(LAYER_STATE));
      }
      return 0;
    case UI_CTL_PROGRESS_STAT_MSG_MARKER:
      if (s) {
        // The value travels in the pointer itself. Going through the signed pointer-sized type
        // keeps negatives intact, so -1 arrives as -1 and clears the marker.
        const auto marker = int32_t(intptr_t(reinterpret_cast<uintptr_t>(param)));
        if (marker != s->marker) {
          s->marker = marker;
          FrameInvalidateLayers(id, Mask(LAYER_SECOND));
        }
      }
      return 0;
    case UI_CTL_PROGRESS_STAT_MSG_ARROWS:
      if (s) {
        const auto arrows = int32_t(intptr_t(reinterpret_cast<uintptr_t>(param)));
        if (arrows != s->arrows) {
          s->arrows = arrows;
          FrameInvalidateLayers(id, Mask(LAYER_TEXT));
        }
      }
      return 0;
    case UI_CTL_PROGRESS_STAT_MSG_SKIN: {
      const auto skin = uint32_t(reinterpret_cast<uintptr_t>(param));
      // The count itself is allowed and means no skin; the colour id below follows the same rule.
      ASSERTMSG(skin <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
      if (s && skin != s->skin) {
        s->skin = skin;
        StatRecomputeSource(hdr, s);
      }
      return 0;
    }
    case UI_CTL_PROGRESS_STAT_MSG_COLOR_ID: {
      const auto colorId = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(colorId <= UI_CTL_PROGRESS_COLOR_IDS, "colorId <= COLOR_IDS");
      if (s && colorId != s->colorId) {
        s->colorId = colorId;
        StatRecomputeSource(hdr, s);
      }
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Draws no caption and needs no shared art: colours are recomputed by ThinColors on each change,
// and painting only places two rects.
uintptr_t UiCtlProgressThinProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  ThinState* s = ThinOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlProgressProc);
    case FRAME_MSG_CREATE:
      if ((s = CreateState<ThinState>(hdr))) {
      FrameSetOpacityByMessage(id, 1);
      ThinColors(s);
      }
      break;
    case FRAME_MSG_DESTROY:
      DestroyState(hdr, s);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, FrameMsgInsets{0, 0, 0, 0});
    case FRAME_MSG_OPACITY:
      if (s && param) {
        // Compared first, so an unchanged opacity costs no repaint.
        const float opacity = *static_cast<const float*>(param);
        if (opacity != s->opacity) {
          s->opacity = opacity;
          ThinColors(s);
        }
      }
      break;
    case FRAME_MSG_REMEASURED:
      // The layout snaps to whole pixels, so a new size needs both rects placed again.
      FrameInvalidateLayers(id, Mask(0) | Mask(1));
      break;
    case FRAME_MSG_MEASURE: {
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // Three pixels: one below, one of foreground and one above, matching the margins in
      // ThinDraw.
      if (m->result) m->result->y = 3 * FrameGetPixelSize();
      return result;
    }
    case FRAME_MSG_TICK:
      if (s) {
        UiCtlProgressSpringStep(&s->amount, &s->velocity, s->target,
                                static_cast<const FrameMsgTick*>(param)->smoothed);
        // Both distance and speed must be small. A spring swinging through the target is close to
        // it but still fast, and stopping there would cut its motion short.
        if (std::fabs(s->amount - s->target) < 1e-3f && std::fabs(s->velocity) < 1e-3f) {
          s->amount = s->target;
          s->velocity = 0;
          s->ticking = false;
          FrameUnregisterMessage(id, FRAME_MSG_TICK);
        }
        // Called after the snap too, so the last paint shows the exact resting colour.
        ThinColors(s);
      }
      break;
    case CTL_PROGRESS_MSG_DRAW:
      if (s) ThinDraw(*s, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
      if (reinterpret_cast<uintptr_t>(param) & (CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL))
        FrameInvalidateLayers(id, Mask(0) | Mask(1));
      return 0;
    case UI_CTL_PROGRESS_THIN_MSG_FLASH:
      if (s) {
        // Restarts a running flash from full white. The tick message is registered only if it is
        // not already, as the spring may still be moving.
        s->amount = 1;
        ThinColors(s);
        if (!s->ticking) {
          s->ticking = true;
          FrameRegisterMessage(id, FRAME_MSG_TICK);
        }
      }
      return 0;
    case UI_CTL_PROGRESS_THIN_MSG_COLOR:
      if (s) {
        const auto rgba = uint32_t(reinterpret_cast<uintptr_t>(param));
        if (rgba != s->rgba) {
          s->rgba = rgba;
          ThinColors(s);
        }
      }
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// ---------------------------------------------------------------------------
// The action and colour bars

namespace {

// Sizes the per-layer arrays, so it must exceed the highest layer number below, now 9. A layer
// numbered 10 or more would index past the end of KeptModels::layers and of the built arrays.
constexpr uint32_t CONTENT_LAYERS = 10;
constexpr float ACTION_CROSSFADE = 0.3f;
// Kinds 0 and 1 choose the flash art; this value means no flash is running.
constexpr uint32_t FLASH_NONE = 2;
constexpr FrameMsgInsets ACTION_INSETS{4, 2, 4, 2};
constexpr uint32_t ACTION_TEXT_FLAGS = 0x40;
constexpr ImgDims ACTION_FRAME_ART{32, 32};
constexpr FrameBorderCorners ACTION_FRAME_CORNERS{16, 16, 16, 16};
enum : uint32_t {
  ACTION_LAYER_FILL = 4,
  ACTION_LAYER_PREVIOUS = 5,
  ACTION_LAYER_TEXT = 6,
  ACTION_LAYER_FRAME = 8,
  ACTION_LAYER_FLASH = 9,
};
constexpr float COLOR_FADE = 0.5f;
constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr FrameMsgInsets COLOR_INSETS{2, 2, 2, 2};
constexpr ImgDims COLOR_BORDER_ART{16, 16};
enum : uint32_t {
  COLOR_LAYER_FILL = 4,
  COLOR_LAYER_MARKER = 5,
  COLOR_LAYER_ARROWS = 6,
  COLOR_LAYER_BORDER = 8,
};

// Share 0 to 1 as 0 to 255, rounded and clamped, so products slightly outside the range cannot
// wrap: 0.5 gives 128.
uint32_t Alpha(float share) {
  return uint32_t(std::lround(std::clamp(share, 0.0f, 1.0f) * 255));
}

// Models kept with a reference of their own, per content layer: the bars
// change their alpha or colour between paints.
struct KeptModels {
  std::vector<HGrModel> layers[CONTENT_LAYERS];

  // Drops the layer's old models, then takes its own references to the new ones, as Built closes
  // or merely borrows its handles and ends with the paint. An empty Built leaves the layer empty,
  // which is how finished fades and flashes disappear.
  void Replace(uint32_t layer, const Built& built) {
    Drop(layer);
    for (HGrModel m : built.models) layers[layer].push_back(HandleDuplicate(m));
  }
  void Drop(uint32_t layer) {
    for (HGrModel m : layers[layer]) HandleClose(m);
    layers[layer].clear();
  }
  // Closes the remaining references when the bar's state is deleted on destroy.
  ~KeptModels() {
    for (uint32_t layer = 0; layer < CONTENT_LAYERS; ++layer) Drop(layer);
  }
};

// The caption text for the bars that draw it: not on vertical bars nor on
// bars lower than 0.85 font heights; in the rect moved down one unit.
void AddCaption(FrameId id, const CtlProgressDrawRecord& r, const FrameRect& rect, bool vertical,
                uint32_t textFlags, uint32_t layer, Built* built) {
  const float font = FrameGetFontHeight(id);
  if (!r.text || vertical || TEXT_MIN_FONT_SHARE * font > rect.y1 - rect.y0) return;
  const FrameRect textRect{rect.x0, rect.y0 - 1, rect.x1, rect.y1 - 1};
  TArray<HGrModel> models;
  FrameContentAddText(id, r.text, uint32_t(-1), textRect, TEXT_LAYOUT_FLAGS,
                      FRAME_TEXT_STYLE_DEFAULT, textFlags, TEXT_COLOR, nullptr, &models, layer);
  for (HGrModel m : models) built->Take(m);
}

HGrModel AddArtBorder16(FrameId id, const FrameRect& rect, uint32_t fileId, uint32_t layer) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return FrameContentAddArtBorder(id, rect, ACTION_FRAME_CORNERS, path, ACTION_FRAME_ART,
                                  UI_CTL_ART_TEX_OP, UI_CTL_ART_LAYER_VALUE, layer, nullptr);
}

void SetTicking(FrameId id, bool* ticking, bool on) {
  // Registration follows changes of the flag only, so each register is matched by at most one
  // unregister.
  if (on == *ticking) return;
  *ticking = on;
  if (on)
    FrameRegisterMessage(id, FRAME_MSG_TICK);
  else
    FrameUnregisterMessage(id, FRAME_MSG_TICK);
}

// --- the action bar

struct ActionState {
  FrameId frameId = 0;
  KeptModels kept;
  float opacity = 1;
  float crossfade = 0;  // seconds left
  uint32_t previousSkin = UI_CTL_PROGRESS_ACTION_SKINS;
  uint32_t skin = UI_CTL_PROGRESS_ACTION_SKINS;
  // flashTime is the time since the flash began; flashAmount is its present strength, written by
  // UiCtlProgressFlashAmount on each tick.
  float flashTime = 0, flashAmount = 0;
  uint32_t flashKind = FLASH_NONE;
  bool ticking = false;
};

ActionState* ActionOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ActionState*>(*hdr->param) : nullptr;
}

const FillSource* ActionSource(uint32_t skin) {
  return skin < UI_CTL_PROGRESS_ACTION_SKINS && s_actionSources[skin].material
             ? &s_actionSources[skin]
             : nullptr;
}

// Every model at the opacity; the previous skin's fill fading out and the
// flash at its amount on top of it.
uint32_t ActionAlpha(const ActionState& s, uint32_t layer) {
  float share = s.opacity;
  if (layer == ACTION_LAYER_PREVIOUS)
    share *= 1 - UiCtlProgressEase(s.crossfade, ACTION_CROSSFADE);
  else if (layer == ACTION_LAYER_FLASH)
    share *= s.flashAmount;
  return Alpha(share);
}

// Bits beyond the content layers are ignored, so a mask of all ones means every kept layer.
void ActionApplyAlpha(ActionState* s, uint32_t layerMask) {
  for (uint32_t layer = 0; layer < CONTENT_LAYERS; ++layer) {
    if (!(layerMask & Mask(layer))) continue;
    const uint32_t alpha = ActionAlpha(*s, layer);
    for (HGrModel m : s->kept.layers[layer]) GrModelSetOpacity(m, alpha);
  }
}

void ActionUpdateTicking(ActionState* s) {
  // Two effects share one tick registration, so it may end only when neither is running. To be
  // called after any change to crossfade or flashKind.
  SetTicking(s->frameId, &s->ticking, s->crossfade > 0 || s->flashKind != FLASH_NONE);
}

void ActionDraw(const FrameMsgHeader* hdr, ActionState* s, const CtlProgressDrawRecord& r) {
  const FrameId id = hdr->frameId;
  const uint32_t invalid = r.paint.invalid;
  const bool vertical = CtlProgressRectIsVertical(r.paint.clientRect);
  FrameRect rect = r.paint.clientRect;
  if (vertical) CtlProgressRotateRect(&rect);
  const float fraction = UiCtlProgressFraction(r.current, r.maximum);
  const FrameRect around = Grow(rect, 3, 3, 4, 2);
  // One collection per layer, since the alpha differs by layer and KeptModels stores them that
  // way. They live to the end of the function, after Replace has taken its own references.
  Built built[CONTENT_LAYERS];
  if (invalid & Mask(ACTION_LAYER_FILL))
    AddFill(id, rect, fraction, ActionSource(s->skin), ACTION_LAYER_FILL,
            &built[ACTION_LAYER_FILL]);
  if ((invalid & Mask(ACTION_LAYER_PREVIOUS)) && s->crossfade > 0)
    AddFill(id, rect, fraction, ActionSource(s->previousSkin), ACTION_LAYER_PREVIOUS,
            &built[ACTION_LAYER_PREVIOUS]);
  if (invalid & Mask(ACTION_LAYER_TEXT))
    AddCaption(id, r, rect, vertical, ACTION_TEXT_FLAGS, ACTION_LAYER_TEXT,
               &built[ACTION_LAYER_TEXT]);
  if (invalid & Mask(ACTION_LAYER_FRAME))
    built[ACTION_LAYER_FRAME].Add(
        AddArtBorder16(id, around, UI_CTL_PROGRESS_ART_ACTION_FRAME, ACTION_LAYER_FRAME));
  if ((invalid & Mask(ACTION_LAYER_FLASH)) && s->flashKind != FLASH_NONE)
    built[ACTION_LAYER_FLASH].Add(AddArtBorder16(
        id, around,
        s->flashKind == 0 ? UI_CTL_PROGRESS_ART_ACTION_FLASH : UI_CTL_PROGRESS_ART_ACTION_FLASH_OTHER,
        ACTION_LAYER_FLASH));
  // Visits all dirty layers, also those for which nothing was built, so that stale models are
  // released.
  for (uint32_t layer = 0; layer < CONTENT_LAYERS; ++layer) {
    if (!(invalid & Mask(layer))) continue;
    if (vertical) CtlProgressRotateModels(built[layer].Count(), built[layer].models.data());
    s->kept.Replace(layer, built[layer]);
  }
  // New models do not yet have the bar's opacity, nor the fade or flash strength, so these are
  // applied before the paint ends.
  ActionApplyAlpha(s, invalid);
}

void ActionTick(ActionState* s, float dt) {
  if (s->crossfade > 0) {
    s->crossfade -= dt;
    if (s->crossfade <= 0) {
      s->crossfade = 0;
      // The fade is over, so the layer is repainted to remove the old fill; before that, changing
      // the alpha is enough.
      FrameInvalidateLayers(s->frameId, Mask(ACTION_LAYER_PREVIOUS));
    } else {
      ActionApplyAlpha(s, Mask(ACTION_LAYER_PREVIOUS));
    }
  }
  if (s->flashKind != FLASH_NONE) {
    s->flashTime += dt;
    // Returns true while the flash runs. On false the kind is reset before invalidating, so the
    // coming paint adds no flash border.
    if (UiCtlProgressFlashAmount(s->flashTime, &s->flashAmount)) {
      ActionApplyAlpha(s, Mask(ACTION_LAYER_FLASH));
    } else {
      s->flashKind = FLASH_NONE;
      FrameInvalidateLayers(s->frameId, Mask(ACTION_LAYER_FLASH));
    }
  }
  // Last, so that it sees both effects after they may have ended in this tick.
  ActionUpdateTicking(s);
}

void ActionSetSkin(ActionState* s, uint32_t skin) {
  if (skin == s->skin) return;
  // A change in the middle of a fade starts over from the skin that was current; the one fading
  // out before is dropped at once.
  s->previousSkin = s->skin;
  s->skin = skin;
  const bool fade = skin != UI_CTL_PROGRESS_ACTION_SKINS &&
                    s->previousSkin != UI_CTL_PROGRESS_ACTION_SKINS;
  s->crossfade = fade ? ACTION_CROSSFADE : 0;
  ActionUpdateTicking(s);
  FrameInvalidateLayers(s->frameId, Mask(ACTION_LAYER_FILL) | Mask(ACTION_LAYER_PREVIOUS));
}

// A second flash replaces a running one and begins at time 0. The amount starts at 0, so the
// border is painted invisible and gains its strength from the ticks.
void ActionFlash(ActionState* s, uint32_t kind) {
  s->flashKind = kind;
  s->flashTime = 0;
  s->flashAmount = 0;
  ActionUpdateTicking(s);
  FrameInvalidateLayers(s->frameId, Mask(ACTION_LAYER_FLASH));
}

// --- the colour bar

struct ColorFade {
  // Starts as white to white, which leaves the art's colours unchanged until a colour is set.
  uint32_t from = WHITE, to = WHITE;
  float remaining = 0;

  uint32_t Current() const { return UiCtlProgressFadeColor(from, to, remaining, COLOR_FADE); }
  // Returns whether a fade started.
  bool Start(uint32_t argb) {
    // Compares with the goal and not with the colour now shown, so asking again for the same
    // colour during a fade does not restart it.
    if (argb == to) return false;
    // Must come before the two lines below, as Current reads both. Starting from the colour now
    // shown avoids a jump when a fade is interrupted.
    from = Current();
    to = argb;
    remaining = COLOR_FADE;
    return true;
  }
  // Ends at exactly 0, which lets ColorTick test for the end without a tolerance: 0.1 left and a
  // step of 0.2 gives 0, not -0.1.
  void Advance(float dt) { remaining = remaining > dt ? remaining - dt : 0; }
};

struct ColorState {
  FrameId frameId = 0;
  int32_t arrows = 0;
  KeptModels kept;
  ColorFade border, fill;
  bool ticking = false;
};

ColorState* ColorOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ColorState*>(*hdr->param) : nullptr;
}

// The colour with its alpha times the frame's opacity, which the frame's
// content gave the models when they were added.
void Tint(FrameId id, const std::vector<HGrModel>& models, uint32_t argb) {
  const float opacity = FrContentGetEffectiveOpacity(FrameLookup(id));
  const uint32_t alpha = Alpha(float(argb >> 24) / 255 * opacity);
  for (HGrModel m : models) GrModelSetColor(m, (argb & 0x00FFFFFFu) | alpha << 24);
}

// Only the fill and the border take the chosen colours; marker and arrows keep those of their art.
void ColorRecolor(ColorState* s) {
  Tint(s->frameId, s->kept.layers[COLOR_LAYER_FILL], s->fill.Current());
  Tint(s->frameId, s->kept.layers[COLOR_LAYER_BORDER], s->border.Current());
}

void ColorDraw(const FrameMsgHeader* hdr, ColorState* s, const CtlProgressDrawRecord& r) {
  const FrameId id = hdr->frameId;
  const uint32_t invalid = r.paint.invalid;
  const bool vertical = CtlProgressRectIsVertical(r.paint.clientRect);
  FrameRect rect = r.paint.clientRect;
  if (vertical) CtlProgressRotateRect(&rect);
  const float fraction = UiCtlProgressFraction(r.current, r.maximum);
  Built built[CONTENT_LAYERS];
  if (invalid & Mask(COLOR_LAYER_FILL))
    AddFill(id, rect, fraction, sm_fillBaseFillSource.material ? &sm_fillBaseFillSource : nullptr,
            COLOR_LAYER_FILL, &built[COLOR_LAYER_FILL]);
  // Uses the same fraction as the fill but a layer of its own, so that tinting the fill leaves
  // this image alone.
  if (invalid & Mask(COLOR_LAYER_MARKER))
    AddFill(id, rect, fraction,
            sm_fillMarkerFillSource.material ? &sm_fillMarkerFillSource : nullptr,
            COLOR_LAYER_MARKER, &built[COLOR_LAYER_MARKER]);
  const float font = FrameGetFontHeight(id);
  if ((invalid & Mask(COLOR_LAYER_ARROWS)) && s->arrows && sm_rateArrowImageList && font > 0) {
    float xs[MAX_ARROWS];
    // The text width is 0 because this bar draws no caption.
    const uint32_t n = UiCtlProgressArrowPlaces(rect, s->arrows, font, 0, xs, MAX_ARROWS);
    const float w = font * 10 / 16;
    const float y0 = (rect.y0 + rect.y1 - font) / 2;
    for (uint32_t i = 0; i < n; ++i)
      built[COLOR_LAYER_ARROWS].Add(FrameContentAddImage(id, {xs[i], y0, xs[i] + w, y0 + font},
                                                         sm_rateArrowImageList, s->arrows > 0 ? 1 : 0,
                                                         COLOR_LAYER_ARROWS, nullptr));
  }
  if (invalid & Mask(COLOR_LAYER_BORDER)) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(UI_CTL_PROGRESS_ART_COLOR_BORDER, path);
    built[COLOR_LAYER_BORDER].Add(FrameContentAddArtBorderThirds(
        id, Grow(rect, 3, 3, 3, 3), path, COLOR_BORDER_ART, UI_CTL_ART_TEX_OP, TINTED_LAYER_VALUE,
        COLOR_LAYER_BORDER, nullptr));
  }
  for (uint32_t layer = 0; layer < CONTENT_LAYERS; ++layer) {
    if (!(invalid & Mask(layer))) continue;
    if (vertical) CtlProgressRotateModels(built[layer].Count(), built[layer].models.data());
    s->kept.Replace(layer, built[layer]);
  }
  // Freshly built models are untinted, so the present colours are applied after each paint, also
  // in the middle of a fade.
  ColorRecolor(s);
}

void ColorTick(ColorState* s, float dt) {
  s->border.Advance(dt);
  s->fill.Advance(dt);
  ColorRecolor(s);
  // Both fades share the tick, which stops once neither has time left.
  if (!s->border.remaining && !s->fill.remaining) SetTicking(s->frameId, &s->ticking, false);
}

void ColorFadeTo(ColorState* s, ColorFade* fade, uint32_t argb) {
  if (fade->Start(argb)) SetTicking(s->frameId, &s->ticking, true);
}

}  // namespace

// Registration manages the action sources only; this bar uses no rate arrows. Opacity changes are
// applied directly to the kept models, without a repaint.
uintptr_t UiCtlProgressActionProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  ActionState* s = ActionOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlProgressProc);
    case FRAME_MSG_CLASS_REGISTER:
      AddActionSources();
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      ReleaseActionSources();
      break;
    case FRAME_MSG_CREATE:
      if ((s = CreateState<ActionState>(hdr))) {
      FrameSetOpacityByMessage(id, 1);
      }
      break;
    case FRAME_MSG_DESTROY:
      DestroyState(hdr, s);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, ACTION_INSETS);
    case FRAME_MSG_OPACITY:
      if (s && param) {
        const float opacity = *static_cast<const float*>(param);
        if (opacity != s->opacity) {
          s->opacity = opacity;
          // All layers, since ActionAlpha multiplies the opacity into each one.
          ActionApplyAlpha(s, ~0u);
        }
      }
      break;
    case FRAME_MSG_MEASURE:
      return MeasureCaptionHeight(hdr, param, reply);
    case FRAME_MSG_TICK:
      if (s) ActionTick(s, static_cast<const FrameMsgTick*>(param)->smoothed);
      break;
    case CTL_PROGRESS_MSG_DRAW:
      if (s) ActionDraw(hdr, s, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
      const auto parts = uint32_t(reinterpret_cast<uintptr_t>(param));
      uint32_t mask = 0;
      // Both parts redraw the previous skin's fill too, so that during a fade the old and new
      // fills end at the same place.
      if (parts & (CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL))
        mask |= Mask(ACTION_LAYER_FILL) | Mask(ACTION_LAYER_PREVIOUS);
      if (parts & CTL_PROGRESS_PART_TEXT) mask |= Mask(ACTION_LAYER_TEXT);
      if (mask) FrameInvalidateLayers(id, mask);
      return 0;
    }
    case UI_CTL_PROGRESS_ACTION_MSG_FLASH:
    case UI_CTL_PROGRESS_ACTION_MSG_FLASH_OTHER:
      if (s) ActionFlash(s, hdr->msgId == UI_CTL_PROGRESS_ACTION_MSG_FLASH ? 0 : 1);
      return 0;
    case UI_CTL_PROGRESS_ACTION_MSG_SKIN: {
      const auto skin = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(skin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
      if (s) ActionSetSkin(s, skin);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Takes two shared groups on register, its own sources and the arrows, and returns both on
// unregister. A new colour starts a fade that ticks carry out by recolouring the kept models.
uintptr_t UiCtlProgressColorProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId id = hdr->frameId;
  ColorState* s = ColorOf(hdr);
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      return UiCtlSkinSetBase(param, CtlProgressProc);
    case FRAME_MSG_CLASS_REGISTER:
      AddColorSources();
      AddArrows();
      break;
    case FRAME_MSG_CLASS_UNREGISTER:
      ReleaseColorSources();
      ReleaseArrows();
      break;
    case FRAME_MSG_CREATE:
      CreateState<ColorState>(hdr);
      break;
    case FRAME_MSG_DESTROY:
      DestroyState(hdr, s);
      break;
    case FRAME_MSG_INSETS:
      return UiCtlSkinReply(reply, COLOR_INSETS);
    case FRAME_MSG_MEASURE:
      return MeasureCaptionHeight(hdr, param, reply);
    case FRAME_MSG_TICK:
      if (s) ColorTick(s, static_cast<const FrameMsgTick*>(param)->smoothed);
      break;
    case CTL_PROGRESS_MSG_DRAW:
      if (s) ColorDraw(hdr, s, *static_cast<const CtlProgressDrawRecord*>(param));
      return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
      // A caption change is not looked at, as no layer here shows text.
      if (reinterpret_cast<uintptr_t>(param) & (CTL_PROGRESS_PART_BACK | CTL_PROGRESS_PART_FILL))
        FrameInvalidateLayers(id, Mask(COLOR_LAYER_FILL) | Mask(COLOR_LAYER_MARKER));
      return 0;
    case UI_CTL_PROGRESS_COLOR_MSG_BORDER:
    case UI_CTL_PROGRESS_COLOR_MSG_FILL:
      if (s) {
        const auto argb = uint32_t(reinterpret_cast<uintptr_t>(param));
        // Border and fill fade independently, so a change of one leaves the other's progress as it
        // is.
        ColorFadeTo(s, hdr->msgId == UI_CTL_PROGRESS_COLOR_MSG_BORDER ? &s->border : &s->fill,
                    argb);
      }
      return 0;
    case UI_CTL_PROGRESS_COLOR_MSG_ARROWS:
      if (s) {
        const auto arrows = int32_t(intptr_t(reinterpret_cast<uintptr_t>(param)));
        if (arrows != s->arrows) {
          s->arrows = arrows;
          FrameInvalidateLayers(id, Mask(COLOR_LAYER_ARROWS));
        }
      }
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
