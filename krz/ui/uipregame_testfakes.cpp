// Recording forms of the pregame's neighbours (see the header).
#include "krz/ui/uipregame_testfakes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/frame/frame.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/uiapi.h"

// Each function here either appends one text line to g_fakes.calls or answers from tables in
// g_fakes that a test fills beforehand; a few do neither and give a fixed or computed result. The
// code under test runs against them, and the test then reads the log with Take and checks which
// calls came, in which order and with which arguments. All of this state sits in the one global,
// so cases affect each other unless Reset runs between them. Frame procedures log their creation
// and then fall through to the default handling.
PregameFakes g_fakes;

namespace {

void Call(const std::string& line) { g_fakes.calls.push_back(line); }

// Looks up with find, so asking for an unknown model adds no entry to the map; it logs as "m?".
std::string Name(const UiChModel* model) {
  auto it = g_fakes.modelNames.find(model);
  return it == g_fakes.modelNames.end() ? "m?" : it->second;
}

// Narrows each character to its low byte, so only ASCII paths and names log unchanged. A null path
// gives an empty string.
std::string PathName(const wchar* path) {
  std::string out;
  for (; path && *path; ++path) out += char(*path);
  return out;
}

// Only the create message is logged, and for it param must point to a uintptr_t, whose value goes
// into the line. Every message, create included, is then passed to FrameDefProc.
uintptr_t RecordFrame(const char* name, const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE)
    Call(std::string(name) + " create " + std::to_string(*static_cast<uintptr_t*>(param)) +
         " style " + std::to_string(hdr->styles));
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

// Also drops the model names and counters. A model that outlives this call logs as "m?" and its
// destructor takes liveModels below zero, so release models first.
void PregameFakes::Reset() { *this = PregameFakes{}; }

std::vector<std::string> PregameFakes::Take(std::initializer_list<const char*> prefixes) {
  std::vector<std::string> out;
  for (const std::string& line : calls) {
    bool keep = prefixes.size() == 0;
    // A reverse search that starts at position 0 can match only there, so this is a starts-with
    // test.
    for (const char* prefix : prefixes) keep = keep || line.rfind(prefix, 0) == 0;
    if (keep) out.push_back(line);
  }
  // Lines that matched no prefix go too. To check two kinds of call from the same stretch, pass
  // both prefixes to one Take.
  calls.clear();
  return out;
}

// --- sound
struct HandleRec;
// Flags log in decimal: the music's 0x41 appears as 65.
HandleRec* SndPlay(const wchar* path, uint32_t flags) {
  Call("SndPlay " + PathName(path) + " " + std::to_string(flags));
  return nullptr;
}
void SndStopAll(uint32_t fadeMs) { Call("SndStopAll " + std::to_string(fadeMs)); }
void SndSetListener(const float*, const float*) { Call("SndSetListener"); }

// --- composites
void CompositeUpdate() { Call("CompositeUpdate"); }
// Appends to the list without clearing it, one file per id in the order given; id 7 adds 50007.
void CompositeGetManifestFiles(unsigned count, const uint32_t* ids, TArray<uint32_t>* files) {
  for (unsigned i = 0; i < count; ++i) files->Add(FakeManifestFile(ids[i]));
}
// An id without an entry has class 0.
uint32_t CompositeGetClass(uint32_t id) {
  auto it = g_fakes.classes.find(id);
  return it == g_fakes.classes.end() ? 0 : it->second;
}
bool CompositeIsItem(uint32_t id) { return g_fakes.items.count(id) != 0; }
// The itemFor pairs stand for class 17 alone, so another class gets false whatever the set holds.
bool CompositeIsItemFor(uint32_t id, unsigned profession, unsigned compositeClass) {
  return compositeClass == 17 && g_fakes.itemFor.count({id, profession}) != 0;
}

// --- downloads, chat, connection, character client
int32_t DownloadRequest(unsigned count, const uint32_t* ids, uint32_t flags) {
  // One request for file 134812 with flags 17 logs "DownloadRequest 134812 flags 17".
  std::string line = "DownloadRequest";
  for (unsigned i = 0; i < count; ++i) line += " " + std::to_string(ids[i]);
  Call(line + " flags " + std::to_string(flags));
  return 1;
}
void ChatLogClear() { Call("ChatLogClear"); }
void GcApiLogout() { Call("GcApiLogout"); }
// FakeAppearance(3, 5) is 0x53000, from which slot 3 reads 3 and slot 4 reads 5. The slot must
// stay below 8, since a 32-bit word holds eight such fields.
uint32_t CharCliAppearanceDecodeSlot(unsigned slot, uint32_t word) {
  return (word >> (4 * slot)) & 0xF;
}

// --- frames
uintptr_t ActFrLoginProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return RecordFrame("login", hdr, param, reply);
}
void ActFrLoginSendPassword(FrameId, const wchar* password) {
  // A null password is stored as an empty string; passwordReceived tells that apart from no call
  // at all.
  g_fakes.password = password ? password : u"";
  g_fakes.passwordReceived = true;
}
uintptr_t UiChSelectFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // The three messages handled before RecordFrame return at once and do not reach FrameDefProc.
  // This one leaves no line in the log.
  if (hdr->msgId == UI_CH_SELECT_MSG_GET_SELECTED) {
    *static_cast<uint32_t*>(reply) = g_fakes.selectReply;
    return 0;
  }
  if (hdr->msgId == UI_CH_SELECT_MSG_SELECTED_NAME) {
    Call("select name " + PathName(static_cast<const wchar*>(param)));
    return 0;
  }
  if (hdr->msgId == UI_CH_SELECT_MSG_REFRAMED) {
    Call("select reframed");
    return 0;
  }
  return RecordFrame("select", hdr, param, reply);
}
uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return RecordFrame("dnstat", hdr, param, reply);
}
uintptr_t UiCharCreatePrepareFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return RecordFrame("choice", hdr, param, reply);
}

// --- the character model
UiChModel::UiChModel() {
  ++g_fakes.liveModels;
  // The count only rises until Reset, so a destroyed model's name is not given to a later one.
  g_fakes.modelNames[this] = "m" + std::to_string(++g_fakes.modelsMade);
}
UiChModel::~UiChModel() {
  // Logged before the erase, or the line would read "m?".
  Call(Name(this) + " destroyed");
  g_fakes.modelNames.erase(this);
  --g_fakes.liveModels;
}
void UiChModel::AddRef() { m_refs.fetch_add(1); }
void UiChModel::Release() {
  // fetch_sub returns the count before the decrement, so 1 means that this call dropped the last
  // reference.
  if (m_refs.fetch_sub(1) == 1) delete this;
}
uint32_t UiChModel::GetRefCount() const { return m_refs.load(); }
void UiChModel::SetAppearance(uint32_t appearance) {
  m_appearance = appearance;
  Call(Name(this) + " SetAppearance " + std::to_string(appearance));
}
// std::to_string prints floats with six decimals, so 1.5 appears as "1.500000".
void UiChModel::SetPlacement(const float* position, const float* forward) {
  Call(Name(this) + " SetPlacement " + std::to_string(position[0]) + " " +
       std::to_string(position[1]) + " " + std::to_string(position[2]) + " / " +
       std::to_string(forward[0]) + " " + std::to_string(forward[1]) + " " +
       std::to_string(forward[2]));
}
// Only the first hash is logged. With a count of 0 the pointer is not read.
void UiChModel::SetSequences(unsigned slot, unsigned count, const uint32_t* hashes) {
  Call(Name(this) + " SetSequences " + std::to_string(slot) + " " + std::to_string(count) + " " +
       std::to_string(count ? hashes[0] : 0));
}
void UiChModel::RandomizeStart() { Call(Name(this) + " RandomizeStart"); }
void UiChModel::MakeCurrent() { Call(Name(this) + " MakeCurrent"); }
void UiChModel::SetItem(uint32_t id, uint32_t colour, uint32_t flags) {
  Call(Name(this) + " SetItem " + std::to_string(id) + " " + std::to_string(colour) + " " +
       std::to_string(flags));
}
void UiChModel::SetItemSlot(uint32_t item, unsigned slot) {
  Call(Name(this) + " SetItemSlot " + std::to_string(item) + " " + std::to_string(slot));
}
void UiChModel::ClearItems() { Call(Name(this) + " ClearItems"); }
void UiChModel::DressStarter(unsigned chapter, uint32_t colour) {
  Call(Name(this) + " DressStarter " + std::to_string(chapter) + " " + std::to_string(colour));
}
void UiChModel::Link(uint32_t id) { Call(Name(this) + " Link " + std::to_string(id)); }
void UiChModel::SetEffectShown(bool shown) { m_effectShown = shown; }
void UiChModel::Update(float, TArray<HGrModel>*) {}
void UiChModel::CollectModels(TArray<HGrModel>*) { Call(Name(this) + " CollectModels"); }
// Gives the same points for every model and every id. Three floats make one point; with fewer,
// FirstPoint in the scene code keeps its default.
void UiChModel::GetActionPoints(uint32_t, TArray<float>* positions, TArray<float>* directions) {
  for (float v : g_fakes.markerPositions) positions->Add(v);
  for (float v : g_fakes.markerDirections) directions->Add(v);
}
void UiChModel::MeasureScaleRange(float heights[2], float* height) {
  heights[0] = g_fakes.measurePair[0];
  heights[1] = g_fakes.measurePair[1];
  *height = g_fakes.measureTotal;
}
float UiChModel::GetScale() const { return 1.5f; }

// --- the summary: a test layout of words {appearance, chapter, stats flag,
// item count, then {id, colour, flags} per item}; a count of 0 fails.
void UiChSummary::Init() { *this = UiChSummary{}; }

bool UiChSummary::Unpack(unsigned count, const uint8_t* bytes, bool* converted) {
  if (converted) *converted = false;
  if (count < 16) {
    // Init wipes the whole summary, so the old items are copied first. A failed unpack thus keeps
    // the items and their count and resets the rest.
    const UiChSummary old = *this;
    Init();
    for (unsigned i = 0; i < UI_CH_SUMMARY_ITEMS; ++i) items[i] = old.items[i];
    itemCount = old.itemCount;
    return false;
  }
  uint32_t words[16] = {};
  // At most 64 bytes are read: four leading words and four items of three words. Words that the
  // input does not reach stay 0.
  memcpy(words, bytes, std::min(count, 64u));
  Init();
  appearance = words[0];
  chapter = words[1];
  statsFlag = words[2];
  // The cap keeps the highest index read at 6 + 3 * 3 = 15, the last of the 16 words.
  itemCount = std::min(words[3], 4u);
  for (unsigned i = 0; i < itemCount; ++i)
    items[i] = {words[4 + 3 * i], words[5 + 3 * i], words[6 + 3 * i]};
  return true;
}

bool UiChSummary::GetItem(unsigned index, uint32_t* compositeId, uint32_t* colour,
                          uint32_t* flags) const {
  // The outputs are zeroed on failure too, so they are set whatever the result.
  if (index >= itemCount) {
    *compositeId = *colour = *flags = 0;
    return false;
  }
  *compositeId = items[index].compositeId;
  *colour = items[index].colour;
  *flags = items[index].flags;
  return true;
}
