/*
 * Turns a signed value into sign and digit cells, lays them out as textured quads and makes one
 * model of them, with a skill icon as a second geoset or a text label as a child frame. The
 * materials and the icon list are shared between numbers, so AtNumberStartup has to run before one
 * is built. On the create message the object copies the record, builds its model, adds the label
 * and last calls Start. Messages after that go to the base floater's procedure, with a decoded
 * label first being measured again.
 */
#include "krz/ui/game/agenttext/atmodelnumber.h"

#include <algorithm>

#include "base/os/exe/mem.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avnotice.h"
#include "krz/ui/uiicon.h"

namespace {

constexpr uint32_t kNumberMaterials = 5;
// Listed by material index, the one AtNumberMaterialIndex returns, which is not the order of the
// file ids.
constexpr uint32_t kNumberFiles[kNumberMaterials] = {265565, 265566, 265569, 265567, 265568};
constexpr uint32_t kNumberTextureFlags = 32;
constexpr uint32_t kNumberTexOp = 7;
constexpr uint32_t kNumberLayerValue = 18;
constexpr uint32_t kNumberMaterialFlags = 992;
constexpr uint32_t kNumberSortOrder = 11;
// The geoset takes the vertex and index blocks.
constexpr uint32_t kGeosetFlags = GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES;
constexpr float kNumberOffsetY = -20;
constexpr float kIconGap = 10;
constexpr uint32_t kIconListImages = 1;
constexpr uint32_t kAllegianceHostile = 3;

// Owned by this table from startup to shutdown; models are given these handles and must not close
// them.
HandleRec* s_numberMaterial[kNumberMaterials] = {};
HFrameImageList s_skillIconList = nullptr;

// Copies both arrays to allocated blocks because the geoset adopts what it is given, while the
// callers pass arrays on their stack. The blocks are therefore not freed here.
HandleRec* CreateGeoset(const AtNumberVertex* vertices, uint32_t vertexCount,
                        const uint16_t* indices, uint32_t indexCount) {
  void* vertexBlock = MemAllocCopy(vertices, vertexCount * sizeof(AtNumberVertex), 0, __FILE__,
                                   __LINE__);
  void* indexBlock = MemAllocCopy(indices, indexCount * sizeof(uint16_t), 0, __FILE__, __LINE__);
  return GrGeosetCreate(vertexCount, FRAME_MODEL_FVF, vertexBlock, indexCount,
                        static_cast<const uint16_t*>(indexBlock), kGeosetFlags);
}

// An invalid source, such as 0 or an agent not in view, counts as not friendly; validity is tested
// first so that allegiance is only asked of a valid agent.
bool FriendlySource(uint32_t source) {
  return AvValidate(source) && AvGetCharAllegiance(source) != kAllegianceHostile;
}

}  // namespace

void AtNumberStartup() {
  for (uint32_t i = 0; i < kNumberMaterials; ++i) {
    // A second startup without a shutdown between would overwrite handles that are still open.
    ASSERTMSG(!s_numberMaterial[i], "!s_numberMaterial[i]");
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kNumberFiles[i], path);
    HGrTexture texture = GrTextureCreateFromFile(path, kNumberTextureFlags);
    s_numberMaterial[i] = GrMaterialCreate(1, &texture, &kNumberTexOp, &kNumberLayerValue,
                                           nullptr, nullptr, kNumberMaterialFlags, kNumberSortOrder);
    HandleCloseSafe(texture);
  }
  ASSERTMSG(!s_skillIconList, "!s_skillIconList");
  s_skillIconList = UiIconCreateImageList(kIconListImages, UI_ICON_LIST_OVERLAY_LAYER);
}

void AtNumberShutdown() {
  for (HandleRec*& material : s_numberMaterial) {
    HandleCloseSafe(material);
    // The null lets a later startup pass its assert.
    material = nullptr;
  }
  HandleCloseSafe(s_skillIconList);
  // The null also tells the destructor of a number outliving the list that there is nowhere to
  // return its index.
  s_skillIconList = nullptr;
}

HandleRec* AtNumberGetMaterial(uint32_t index) {
  return index < kNumberMaterials ? s_numberMaterial[index] : nullptr;
}

HFrameImageList AtNumberGetIconList() { return s_skillIconList; }

void AtNumberBuildQuads(const uint8_t* cells, uint32_t n,
                        AtNumberVertex vertices[4 * AT_NUMBER_MAX_CHARACTERS],
                        uint16_t indices[6 * AT_NUMBER_MAX_CHARACTERS]) {
  ASSERT(n <= AT_NUMBER_MAX_CHARACTERS);
  const float side = float(AT_NUMBER_QUAD_SIDE);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t cell = cells[k];
    ASSERTMSG(cell < FLOATER_CHARACTERS, "floaterIndex < FLOATER_CHARACTERS");
    // Characters advance by 16 though a quad is 32 wide, so neighbours overlap by half. The
    // advances are centred on x = 0: three characters start at -24, -8 and 8.
    const float x0 = -8.0f * float(n) + 16.0f * float(k), x1 = x0 + side;
    // Column is the remainder and row the quotient by 4: cell 7 is column 3, row 1, so u0 = 0.75
    // and v0 = 0.25.
    const float u0 = float(cell % 4) * 0.25f, u1 = u0 + 0.25f;
    const float v0 = float(cell / 4) * 0.25f, v1 = v0 + 0.25f;
    AtNumberVertex* v = vertices + 4 * k;
    // The sheet's rows are stored top-down and the quad's y grows upward: the
    // cell's top row (v0) goes to the quad's top edge, as the skill icon's.
    v[0] = {x0, 0, 0, u0, v1};
    v[1] = {x1, 0, 0, u1, v1};
    v[2] = {x0, side, 0, u0, v0};
    v[3] = {x1, side, 0, u1, v0};
    // Indices count from the start of the shared vertex array, so quad 1 uses 4, 5, 6, 6, 5, 7.
    const uint16_t base = uint16_t(4 * k);
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    for (uint32_t i = 0; i < 6; ++i) indices[6 * k + i] = uint16_t(base + quad[i]);
  }
}

uint32_t AtNumberCharacters(int32_t value, uint8_t cells[AT_NUMBER_MAX_CHARACTERS]) {
  // Zero has no sign, and the digit loop below would count no digits for it.
  if (value == 0) {
    cells[0] = 0;
    return 1;
  }
  int64_t magnitude = value < 0 ? -int64_t{value} : int64_t{value};
  uint32_t digits = 0;
  for (int64_t rest = magnitude; rest; rest /= 10) ++digits;
  uint32_t n = 1 + digits;
  // The cap drops the highest digits: 123456 needs seven characters, is cut to six and shows as
  // +23456.
  if (n > AT_NUMBER_MAX_CHARACTERS) n = AT_NUMBER_MAX_CHARACTERS;
  cells[0] = value < 0 ? AT_CELL_MINUS : AT_CELL_PLUS;
  // Fills from the lowest digit backwards and stops at 1, since cell 0 holds the sign.
  for (uint32_t k = n - 1; k >= 1; --k) {
    cells[k] = uint8_t(magnitude % 10);
    magnitude /= 10;
  }
  return n;
}

// Friendliness matters only for kind 0 with a value of zero or less; a positive value of that kind
// takes material 0 whatever the source.
uint32_t AtNumberMaterialIndex(uint32_t kind, int32_t value, bool friendly) {
  if (kind == 0) {
    if (value > 0) return 0;
    return friendly ? 4 : 3;
  }
  return kind == 2 ? 1 : 2;
}

AtModelNumber::AtModelNumber(FrameId frameId) : AtModelFloat(frameId) {}

AtModelNumber::~AtModelNumber() {
  if (skillImage != uint32_t(-1) && s_skillIconList)
    FrameImageListFreeIndex(s_skillIconList, skillImage);
}

void AtModelNumber::BuildModel() {
  // Building twice would overwrite an index still held, which could then not be returned to the
  // list.
  ASSERTMSG(skillImage == uint32_t(-1), "m_skillImage == (unsigned)-1");
  HandleRec* material = AtNumberGetMaterial(AtNumberMaterialIndex(kind, value, FriendlySource(source)));
  uint8_t cells[AT_NUMBER_MAX_CHARACTERS];
  const uint32_t n = AtNumberCharacters(value, cells);
  AtNumberVertex vertices[4 * AT_NUMBER_MAX_CHARACTERS];
  uint16_t indices[6 * AT_NUMBER_MAX_CHARACTERS];
  AtNumberBuildQuads(cells, n, vertices, indices);
  HandleRec* geosets[2] = {CreateGeoset(vertices, 4 * n, indices, 6 * n), nullptr};
  HandleRec* materials[2] = {material, nullptr};
  uint32_t count = 1;
  // Counts the 16-unit advances, not the overlapping quads: "-25" is 48 wide, and an icon adds 32
  // + 10 to make 90.
  width = 16.0f * float(n);
  height = AT_NUMBER_HEIGHT;
  if (skill && mode == AT_NUMBER_MODE_ICON && s_skillIconList) {
    // The index is held until the destructor, as the model goes on showing that image.
    skillImage = FrameImageListAllocIndex(s_skillIconList);
    UiIconDraw(s_skillIconList, skillImage, skill, 0);
    Vec2 texDims{0, 0}, texPos{0, 0};
    HandleRec* icon = FrameImageListGetImage(s_skillIconList, skillImage, &texDims, &texPos);
    const float side = float(AT_NUMBER_QUAD_SIDE);
    // The digits' advances end at 8n, so after three characters the icon runs from 34 to 66.
    const float x0 = 8.0f * float(n) + kIconGap, x1 = x0 + side;
    const float u0 = texPos.x, u1 = texPos.x + texDims.x;
    const float v0 = texPos.y, v1 = texPos.y + texDims.y;
    const AtNumberVertex quad[4] = {
        {x0, 0, 0, u0, v1}, {x1, 0, 0, u1, v1}, {x0, side, 0, u0, v0}, {x1, side, 0, u1, v0}};
    const uint16_t quadIndices[6] = {0, 1, 2, 2, 1, 3};
    geosets[1] = CreateGeoset(quad, 4, quadIndices, 6);
    materials[1] = icon;
    count = 2;
    width += side + kIconGap;
  }
  // Kept apart because PlaceLabel overwrites width and may run more than once.
  modelWidth = width;
  const HandleRec* geometry[2] = {geosets[0], geosets[1]};
  const HandleRec* mats[2] = {materials[0], materials[1]};
  model = GrModelCreate(count, geometry, mats, nullptr, nullptr);
  for (uint32_t i = 0; i < count; ++i) HandleCloseSafe(geosets[i]);
  // Only the icon's handle is closed; materials[0] belongs to the shared table.
  if (count == 2) HandleCloseSafe(materials[1]);
}

void AtModelNumber::Create(const AvNoticeFloat& record) {
  agent = record.agent;
  skill = record.skill;
  mode = record.style;
  source = record.source;
  kind = record.param;
  value = int32_t(record.value);
  offset.y = kNumberOffsetY;
  // Zero follows spline 1 together with the negative values.
  spline = value > 0 ? 0 : 1;
  // Comes before the label, whose placement reads modelWidth.
  BuildModel();
  if (skill && mode == AT_NUMBER_MODE_LABEL && record.text) {
    const FrameId label = FrameCreate(frame, AT_NUMBER_LABEL_STYLES, AT_NUMBER_CHILD_LABEL,
                                      CtlTextProc, reinterpret_cast<uintptr_t>(record.text), nullptr);
    if (label) {
      const uint32_t labelColor =
          FriendlySource(source) ? AT_NUMBER_LABEL_FRIENDLY : AT_NUMBER_LABEL_HOSTILE;
      CtlTextSetColor(label, &labelColor);
      CtlTextSetEffectFlags(label, AT_FLOAT_FONT_OPTION);
      FrameSetTextStyle(label, int32_t(record.kind));
      PlaceLabel();
    }
  }
  // Comes last because placing the float uses its size, set by the steps above.
  Start();
}

// Works from modelWidth and the fixed height, so repeated calls do not add up. With digits 48 wide
// and a label 80 wide, the label starts at x = -16 and the float's width becomes 80.
void AtModelNumber::PlaceLabel() {
  const FrameId label = FrameGetChild(frame, AT_NUMBER_CHILD_LABEL);
  if (!label) return;
  const Vec2 size = FrameCalcSize(label, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
  FrameSetRect(label, {(modelWidth - size.x) / 2, kNumberOffsetY}, size);
  width = std::max(modelWidth, size.x);
  height = AT_NUMBER_HEIGHT + size.y;
}

uintptr_t AtModelNumberFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Does not return: the notification still goes on to the base procedure below.
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    // The label's text arrives after the float starts: measured and centred
    // again then, not left where its empty text put it.
    const auto* notify = static_cast<const FrameNotifyRecord*>(param);
    auto* number = static_cast<AtModelNumber*>(AtBaseFromHeader(hdr));
    if (number && notify->childCode == AT_NUMBER_CHILD_LABEL &&
        notify->code == CTLTEXT_NOTIFY_DECODED)
      number->PlaceLabel();
  }
  if (hdr->msgId == FRAME_MSG_CREATE) {
    const auto* record = reinterpret_cast<const AvNoticeFloat*>(*static_cast<uintptr_t*>(param));
    ASSERTMSG(record, "msg.createParam");
    // The pointer is stored in the frame's word before Create runs, since Create makes a child
    // whose notifications are handled through this object.
    auto* number = new AtModelNumber(hdr->frameId);
    *hdr->param = reinterpret_cast<uintptr_t>(number);
    number->Create(*record);
    return 0;
  }
  return AtModelFloatFrameProc(hdr, param, reply);
}
