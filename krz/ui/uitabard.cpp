// The guild cape control (see uitabard.h).
#include "krz/ui/uitabard.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/os/exe/errdump/errdialog.h"
#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/grtransform.h"
#include "krz/composite/cpstex.h"
#include "krz/guild/guildcli.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/uitabard_internal.h"

namespace {

constexpr uint32_t kFlagNoDesign = 0x1, kFlagLowRes = 0x2, kFlagOverlay = 0x4;
constexpr uint32_t kFileOverlay = 107270;
// OnPaint tests this layer's bit (1 << 5 = 0x20) in the invalid mask and adds its content to the
// same layer.
constexpr uint32_t kContentLayer = 5;

// BuildMaterial copies the seven design words over a CompositeTabard, so both must be 28 bytes
// long.
static_assert(sizeof(CompositeTabard) == sizeof(UiTabardDesc::design));

// One shared cape. The registry owns it, m_refCount counts the Acquire calls not yet released, and
// material stays null until somebody first asks for it.
struct Record {
  UiTabardDesc desc;
  THashLink<Record> hashLink;
  uint32_t m_refCount = 0;
  HGrMaterial material = nullptr;
  uint32_t tabardId = 0;
};

// The registry: records by description, and ids to records (id 0 is never
// given; freed ids are given again, last freed first).
class Registry {
 public:
  ~Registry() {
    // At exit: memory only, the device and its handles are gone.
    while (Record* r = m_table.Head()) {
      m_table.Remove(r);
      delete r;
    }
  }

  // Returns the id of the record with this description, making one if there is none, and adds a
  // reference either way. Each call needs its own Release. The nine 4-byte fields leave no
  // padding, so hashing and comparing raw bytes is exact.
  uint32_t Acquire(const UiTabardDesc& desc) {
    const uint32_t hash = HashData(&desc, sizeof(desc));
    Record* record = nullptr;
    // Different descriptions can share a hash, so the bytes decide.
    for (Record* r = m_table.FindFirst(hash); r; r = m_table.FindNext(r))
      if (!memcmp(&r->desc, &desc, sizeof(desc))) {
        record = r;
        break;
      }
    if (!record) {
      record = new Record;
      record->desc = desc;
      m_table.Add(record, hash);
      // A freed id is preferred to a new one. Otherwise the vector's size is the next id: it
      // starts with one null slot, so the first id given is 1 and 0 can mean "none".
      if (!m_free.empty()) {
        record->tabardId = m_free.back();
        m_free.pop_back();
      } else {
        record->tabardId = uint32_t(m_ids.size());
        m_ids.push_back(nullptr);
      }
      m_ids[record->tabardId] = record;
    }
    ++record->m_refCount;
    return record->tabardId;
  }

  // Drops one reference; the last one frees the slot, the material and the record. After that the
  // caller must forget the id, because the next new description gets it and it then names another
  // cape.
  void Release(uint32_t tabardId) {
    ASSERTMSG(Validate(tabardId), "m_idMgr.Validate(tabardId)");
    Record* record = m_ids[tabardId];
    ASSERTMSG(record->m_refCount, "m_refCount");
    if (--record->m_refCount) return;
    m_ids[tabardId] = nullptr;
    m_free.push_back(tabardId);
    m_table.Remove(record);
    // The material is still null here if the cape was never painted.
    HandleCloseSafe(record->material);
    delete record;
  }

  // Rejects 0, ids beyond the vector and freed ids, whose slot is null.
  bool Validate(uint32_t tabardId) const {
    return tabardId && tabardId < m_ids.size() && m_ids[tabardId];
  }
  Record* Get(uint32_t tabardId) const { return Validate(tabardId) ? m_ids[tabardId] : nullptr; }

 private:
  HASH_DECLARE(Record, hashLink) m_table;
  std::vector<Record*> m_ids{nullptr};  // slot 0 unused
  std::vector<uint32_t> m_free;
};

Registry s_registry;

// Composes the cape texture, adds the overlay if asked for, and returns a material handle that the
// caller owns. Called only from UiTabardGetMaterial, which keeps the result in the record.
HGrMaterial BuildMaterial(const Record& record) {
  const UiTabardDesc& desc = record.desc;
  const unsigned resolution = (desc.flags & kFlagLowRes) ? 1 : 0;
  HGrTexture textures[2] = {CompositeCreateEmblemTexture(resolution), nullptr};
  CompositeTabard design;
  memcpy(&design, desc.design, sizeof(design));
  // A null design, not a zeroed one, asks for the plain cape in the team colour.
  CompositeComposeTeamTexture(textures[0], resolution,
                              (desc.flags & kFlagNoDesign) ? nullptr : &design, desc.teamColorId);
  GrTextureUnpack(textures[0], 1);
  HGrMaterial material = nullptr;
  uint32_t count = 1;
  if (desc.flags & kFlagOverlay) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kFileOverlay, path);
    textures[1] = GrTextureCreateFromFile(path, 0x10);
    count = 2;
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t argFlags[2] = {3, 3}, colorOps[2] = {0, 13}, alphaOps[2] = {0, 13};
    const uint32_t texFlags[2] = {0x800, 0x800};
    material = GrMaterialCreatePasses(1, &bufferOp, &stageCount, 2, argFlags, textures, colorOps,
                                      alphaOps, texFlags, nullptr, nullptr, 0x3E0, 0);
    // If the device rejects the one-pass, two-stage material, it is closed and the null pointer
    // sends control to the simpler creation below, still with both textures because count stays 2.
    if (material && !GrDeviceValidateMaterial(nullptr, material)) {
      HandleClose(material);
      material = nullptr;
    }
  }
  if (!material) {
    const uint32_t texOps[2] = {7, 13}, texFlags[2] = {0x800, 0x800};
    material = GrMaterialCreate(count, textures, texOps, texFlags, nullptr, nullptr, 0x3E0, 0);
  }
  // Only the material leaves this function, so the local texture handles are closed here. The
  // second one is null without the overlay.
  HandleCloseSafe(textures[0]);
  HandleCloseSafe(textures[1]);
  ASSERTMSG(material, "material");
  return material;
}

// A control owns exactly one registry reference while m_tabardId is not 0. Set swaps it and
// OnDestroy gives it back.
class Tabard final : public UiCtlInstance {
 public:
  void OnCreate(const uintptr_t* createParam) override {
    const FrameId id = m_frameId;
    // The own-guild style takes precedence: the create parameter is then not read at all.
    if (FrameTestStyles(id, UI_TABARD_STYLE_OWN_GUILD)) {
      FrameRegisterMessage(id, UI_TABARD_NOTICE_GUILD_CAPE);
      SetOwnGuild();
    } else if (*createParam) {
      Set(*reinterpret_cast<const UiTabardSet*>(*createParam));
    }
    FrameSetMouseFlags(id, 0, ~0u);
  }

  void OnDestroy() override {
    if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OWN_GUILD))
      FrameUnregisterMessage(m_frameId, UI_TABARD_NOTICE_GUILD_CAPE);
    if (m_tabardId) s_registry.Release(m_tabardId);
    m_tabardId = 0;
  }

  void OnPaint(const FrameMsgPaint* msg) override {
    // Without a cape there is nothing to draw, and while the content layer is still valid it need
    // not be added again.
    if (!m_tabardId || !(msg->invalid & (1u << kContentLayer))) return;
    const float w = msg->clientWidth, h = msg->clientHeight;
    if (w <= 0 || h <= 0) return;
    // Fits the largest 1:2 rectangle into the client area and centres it. At 100 x 100, r is 1, c
    // is 0.5 and b is 1, giving x from 25 to 75 over the full height. At 32 x 128, r is 0.25, c is
    // 1 and b is 0.5, giving the full width and y from 32 to 96.
    const float r = w / h;
    const float c = r > 0.5f ? 0.5f / r : 1.0f;
    const float b = r > 0.5f ? 1.0f : 2 * r;
    const float x = (w / 2) * (1 - c), y = (h / 2) * (1 - b);
    const FrameRect rect{x, y, x + w * c, y + h * b};
    // A reference of our own, closed again right after the content is added. The first paint of a
    // cape builds its material here.
    HGrMaterial material = UiTabardGetMaterial(m_tabardId);
    HGrModel model = nullptr;
    FrameContentAddMaterial(m_frameId, rect, material, {0, 0}, {1, 1}, kContentLayer, &model);
    HandleCloseSafe(material);
    if (!model) return;
    // A quarter turn of the texture: the cape art lies on its side.
    const float row0[4] = {0, -1, 0, 0}, row1[4] = {1, 0, 0, 0}, row2[4] = {0, 0, 1, 0};
    // Starts from the identity so that the quarter turn is not multiplied onto an earlier texture
    // transform.
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
    GrModelSetTextureTransform(model, 0);
    HandleClose(model);
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    // At most 64 wide and always twice as high as wide. Offered 100 x 100, it starts as 64 x 128,
    // which is too high, so the width shrinks to 64 * 100 / 128 = 50 and the height becomes 100.
    float width = std::min(msg->width, 64.0f);
    float height = 2 * width;
    if (height > msg->height) {
      width = width * msg->height / height;
      height = msg->height;
    }
    *msg->result = {width, height};
  }

  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_REGISTER || hdr->msgId == FRAME_MSG_CLASS_UNREGISTER) {
      *result = 0;
      return true;
    }
    if (hdr->msgId < FRAME_MSG_EX) return false;
    *result = 0;
    // With no instance stored for the frame there is no control to act on, so the message ends
    // here.
    if (!hdr->param || !*hdr->param) return true;
    Tabard* self = UiCtlInstanceGet<Tabard>(hdr);
    if (hdr->msgId == UI_TABARD_MSG_TEST_GET_ID && reply) {
      *static_cast<uint32_t*>(reply) = self->m_tabardId;
      return true;
    }
    if (hdr->msgId == UI_TABARD_NOTICE_GUILD_CAPE) {
      if (FrameTestStyles(hdr->frameId, UI_TABARD_STYLE_OWN_GUILD)) self->SetOwnGuild();
    } else if (hdr->msgId == UI_TABARD_MSG_SET && param) {
      self->Set(*static_cast<const UiTabardSet*>(param));
    }
    return true;
  }

  uint32_t m_tabardId = 0;

 private:
  // The description starts zeroed, so a plain cape always has the same seven zero words and finds
  // the record of other plain capes of its colour and styles.
  void Set(const UiTabardSet& set) {
    UiTabardDesc desc{};
    desc.teamColorId = set.teamColorId;
    if (set.design)
      memcpy(desc.design, set.design, sizeof(desc.design));
    else
      desc.flags |= kFlagNoDesign;
    // The styles are read at each Set; changing them later has no effect on the cape until the
    // next one.
    if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OVERLAY)) desc.flags |= kFlagOverlay;
    if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_LOW_RES)) desc.flags |= kFlagLowRes;
    // The new reference is taken before the old one is dropped. For an unchanged cape the count
    // goes 1, 2, 1 and the material survives; the other way round the record would be deleted and
    // its texture composed anew.
    const uint32_t id = s_registry.Acquire(desc);
    if (m_tabardId) s_registry.Release(m_tabardId);
    m_tabardId = id;
    FrameInvalidate(m_frameId);
  }

  void SetOwnGuild() {
    // Without a guild cape nothing changes, so a fresh control keeps id 0 and paints nothing until
    // the notice brings one.
    if (const uint32_t* cape = GuildCliGetGuildCape(0)) Set(UiTabardSet{0, cape});
  }
};

}  // namespace

uint32_t UiTabardAcquire(const UiTabardDesc& desc) { return s_registry.Acquire(desc); }
void UiTabardRelease(uint32_t tabardId) { s_registry.Release(tabardId); }

// Builds the material once per record and hands out a duplicate handle each time. The caller
// closes its duplicate; the record's own handle goes with the last Release.
HandleRec* UiTabardGetMaterial(uint32_t tabardId) {
  Record* record = s_registry.Get(tabardId);
  ASSERTMSG(record, "tabardId");
  if (!record->material) record->material = BuildMaterial(*record);
  return HandleDuplicate(record->material);
}

uint32_t UiTabardRefCount(uint32_t tabardId) {
  const Record* record = s_registry.Get(tabardId);
  return record ? record->m_refCount : 0;
}
bool UiTabardHasMaterial(uint32_t tabardId) {
  const Record* record = s_registry.Get(tabardId);
  return record && record->material;
}

uint32_t UiTabardGetId(uint32_t frameId) {
  // Stays 0 if the frame does not answer the message.
  uint32_t id = 0;
  FrameSendMessage(frameId, UI_TABARD_MSG_TEST_GET_ID, nullptr, &id);
  return id;
}

uintptr_t UiTabardProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<Tabard>(hdr, param, reply);
}
