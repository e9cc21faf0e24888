// The pregame frame: children, character slots, deferred parts and the
// notifications passed up to the Game frame. The scene itself is in
// uipregamescene.cpp.
#include "krz/ui/uipregame.h"

#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctchatedit.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/download/dnapi.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/account/actfrlogin.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uipregame_internal.h"

// The download indicator and the choice pane are the shell's own frames (their
// header comes with them).
uintptr_t UiDnStatProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t UiCharCreatePrepareFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);

namespace {

// The one pregame scene: created in OnCreate, deleted with its frame, null outside that span. The
// helpers below use it without a test, so they may run only while the frame lives;
// UiPregameGetState copes with null.
UiPregameScene* s_scene = nullptr;
// While set, it answers both UiPregameHasFile and UiPregameHasPath, and the archive is not
// consulted.
UiPregameHasFileFunc s_hasFileForTest = nullptr;

constexpr uint32_t kTimerDeferred = 1;
constexpr uint32_t kTimerSound = 2;
constexpr float kDeferredPeriod = 1.0f;
constexpr uint32_t kStyleChild = FRAME_STYLE_PARENT_CLIENT;  // 0x80
constexpr uint32_t kKeyFlags = FRAME_KEY_FLAG_ANY_MODIFIERS;
constexpr uint32_t kDownloadFlagsParts = 16;
// The composite classes shown only with the character's stats flag; class 17
// of the character's profession is also linked as a model.
constexpr uint32_t kClassLinked = 17;
constexpr uint32_t kClassHidden = 19;
constexpr uint32_t kStarterColour = 14;
// The choice pane's notifications.
constexpr uint32_t kChoiceBack = 6;
constexpr uint32_t kChoiceCard = 7;

FrameId Child(int32_t code) { return FrameGetChild(s_scene->frameId, code); }

// A child that is being destroyed can still be found by its code, so its mere presence does not
// make it the current screen.
bool ChildLives(FrameId frame, int32_t code) {
  const FrameId child = FrameGetChild(frame, code);
  return child && !FrameIsDestroying(child);
}

void DestroyChild(int32_t code) {
  if (const FrameId child = Child(code)) FrameDestroy(child);
}

// ShowLogin unregisters these keys; ShowCharSelect and BackFromChoice bring them back.
void RegisterCharKeys() {
  for (uint32_t key = 28; key <= 31; ++key) FrameRegisterKey(s_scene->frameId, key, kKeyFlags);
}

// The range test also catches UI_PREGAME_NONE, so callers can pass selected or charCreation as
// they stand and only have to handle null.
UiChModel* SlotModel(uint32_t index) {
  return index < s_scene->charSlots.Count() ? s_scene->charSlots[index].model : nullptr;
}

// Gives back the reference that AddSlot or PrepareCreation took. The slot itself stays in the
// array, empty, so the indices of the slots after it keep their meaning.
void ReleaseSlotModel(UiPregameCharSlot* slot) {
  if (slot->model) slot->model->Release();
  slot->model = nullptr;
}

// Leaves timer 1 running; the caller has to stop it, as OnDeferredTimer asserts that the list has
// a head.
void FreeDeferred() {
  while (UiPregameDeferredParts* record = s_scene->listDeferred.PopHead()) delete record;
}

// Removes the first deferred record of the slot (one per call); an emptied
// list stops timer 1.
void DropDeferred(uint32_t slot) {
  auto& list = s_scene->listDeferred;
  for (UiPregameDeferredParts* record = list.Head(); record; record = list.Next(record)) {
    if (record->slot != slot) continue;
    list.Unlink(record);
    delete record;
    // The timer must not fire on an empty list, which OnDeferredTimer asserts against.
    if (!list.Head()) FrameKillTimer(s_scene->frameId, kTimerDeferred);
    return;
  }
}

// The lowest slot without a model, or none.
uint32_t FirstEmptySlot() {
  for (uint32_t i = 0; i < s_scene->charSlots.Count(); ++i)
    if (!s_scene->charSlots[i].model) return i;
  return UI_PREGAME_NONE;
}

void ReleaseAllSlots() {
  for (UiPregameCharSlot& slot : s_scene->charSlots) ReleaseSlotModel(&slot);
}

// Whether every content file the summary's item composites need is in the
// archive; request asks the download layer for them first.
bool PartsPresent(const UiChSummary& summary, bool request) {
  uint32_t ids[UI_CH_SUMMARY_ITEMS];
  unsigned count = 0;
  // The second bound keeps ids from overflowing, whatever item count the summary carries.
  for (unsigned i = 0; i < summary.itemCount && i < UI_CH_SUMMARY_ITEMS; ++i)
    if (CompositeIsItem(summary.items[i].compositeId)) ids[count++] = summary.items[i].compositeId;
  TArray<uint32_t> files;
  CompositeGetManifestFiles(count, ids, &files);
  // Only ApplySummary asks for the download; the timer polls with request false, so waiting does
  // not repeat the request.
  if (request && files.Count()) DownloadRequest(files.Count(), files.Data(), kDownloadFlagsParts);
  for (uint32_t file : files)
    if (!UiPregameHasFile(file)) return false;
  // Also reached when the manifest is empty: a character without item composites counts as
  // complete and is not deferred.
  return true;
}

unsigned SummaryProfession(const UiChSummary& summary) {
  return CharCliAppearanceDecodeSlot(3, summary.appearance);
}

// Dresses the slot's model at once when its files are there. Otherwise it queues a record for
// OnDeferredTimer and puts starter clothes on the model for the meantime. The slot must already
// hold its model.
void ApplySummary(uint32_t slot, const UiChSummary& summary) {
  UiChModel* model = SlotModel(slot);
  ASSERTMSG(model, "charModel");
  if (PartsPresent(summary, true)) {
    const unsigned profession = SummaryProfession(summary);
    for (unsigned i = 0; i < summary.itemCount && i < UI_CH_SUMMARY_ITEMS; ++i) {
      const UiChSummaryItem& item = summary.items[i];
      const uint32_t cls = CompositeGetClass(item.compositeId);
      // Without the stats flag, classes 17 and 19 are neither set nor linked.
      if ((cls == kClassLinked || cls == kClassHidden) && !summary.statsFlag) continue;
      if (CompositeIsItem(item.compositeId))
        model->SetItem(item.compositeId, item.colour, item.flags);
      // Not an alternative to the test above: one composite can be both set as an item and linked
      // as a model.
      if (CompositeIsItemFor(item.compositeId, profession, kClassLinked))
        model->Link(item.compositeId);
    }
    return;
  }
  // Tested before the insertion: only the first record starts the timer, and OnDeferredTimer sets
  // it again for as long as records remain.
  if (!s_scene->listDeferred.Head())
    FrameSetTimer(s_scene->frameId, kTimerDeferred, kDeferredPeriod);
  auto* record = new UiPregameDeferredParts;
  record->slot = slot;
  // The record keeps its own summary, because the one passed in is a local of AddSlot.
  record->summary = summary;
  s_scene->listDeferred.InsertTail(record);
  // The profession comes from the server's summary: one outside the table has
  // no chapter.
  uint32_t chapter = summary.chapter;
  const unsigned profession = SummaryProfession(summary);
  // The summary's own chapter wins, then the chapter of the profession, then 1. So chapter 0 with
  // a profession outside the table dresses the model for chapter 1.
  if (!chapter && profession < CONST_CHAR_PROFESSIONS)
    chapter = ConstCharGetProfessionChapter(profession);
  model->DressStarter(chapter ? chapter : 1, kStarterColour);
}

// Goes through all waiting records and finishes those whose files have arrived; the others wait
// for the next tick.
void OnDeferredTimer() {
  auto& list = s_scene->listDeferred;
  ASSERTMSG(list.Head(), "m_listDeferred.Head()");
  for (UiPregameDeferredParts* record = list.Head(); record;) {
    // Taken before the record may be deleted below.
    UiPregameDeferredParts* next = list.Next(record);
    if (PartsPresent(record->summary, false)) {
      // The slot may have lost its model meanwhile; the record is then dropped without dressing
      // anything.
      if (UiChModel* model = SlotModel(record->slot)) {
        // Takes off the starter clothes that ApplySummary put on, before the real items go on.
        model->ClearItems();
        const UiChSummary& summary = record->summary;
        for (unsigned i = 0; i < summary.itemCount && i < UI_CH_SUMMARY_ITEMS; ++i)
          if (CompositeIsItem(summary.items[i].compositeId))
            model->SetItem(summary.items[i].compositeId, summary.items[i].colour,
                           summary.items[i].flags);
      }
      list.Unlink(record);
      delete record;
    }
    record = next;
  }
  // Set again only while something waits, which keeps the handler's assertion true.
  if (list.Head()) FrameSetTimer(s_scene->frameId, kTimerDeferred, kDeferredPeriod);
}

// A model placed on the stage with the idle sequence, starting at a random time.
void StageModel(UiChModel* model) {
  const float position[3] = {s_scene->stagePoint.x, s_scene->stagePoint.y, s_scene->stagePoint.z};
  const float forward[3] = {s_scene->stageFacing.x, s_scene->stageFacing.y,
                            s_scene->stageFacing.z};
  model->SetPlacement(position, forward);
  const uint32_t idle = UI_CH_MODEL_SEQUENCE_IDLE;
  model->SetSequences(1, 1, &idle);
  model->RandomizeStart();
}

void AddSlot(const UiChSelectSlotRecord* record) {
  UiPregameCharSlot slot = {};
  // An incomplete record still adds a slot, an empty one, which PrepareCreation can later give to
  // a new character.
  if (!record || !record->entry || !record->model) {
    s_scene->charSlots.Add(slot);
    return;
  }
  const uint8_t* entry = record->entry;
  UiChModel* model = record->model;
  // The slot keeps its own reference, independent of the sender's; ReleaseSlotModel gives it back.
  model->AddRef();
  wchar name[UI_PREGAME_NAME_CHARS];
  // The entry is plain bytes and may not be aligned for wchar, so the name is copied out before it
  // is used as a string.
  memcpy(name, entry + UI_CH_ENTRY_NAME, sizeof(name));
  slot.model = model;
  StrCopy(slot.name, name, UI_PREGAME_NAME_CHARS);
  // The count before Add is the new slot's index. Later lines go by that index, since the array
  // holds a copy of the local slot.
  const uint32_t index = s_scene->charSlots.Count();
  s_scene->charSlots.Add(slot);
  StageModel(model);

  // The summary's byte count comes from the server: more than the entry holds
  // is no summary.
  UiChSummary summary;
  uint32_t count;
  memcpy(&count, entry + UI_CH_ENTRY_SUMMARY_COUNT, sizeof(count));
  // The count is tested first, so Unpack does not run on a length greater than the entry can hold.
  const bool valid = count <= UI_CH_ENTRY_SUMMARY_MAX &&
                     summary.Unpack(count, entry + UI_CH_ENTRY_SUMMARY, nullptr);
  if (!valid) {
    // Unpack did not run in this case, so Init gives the summary defined contents for the lines
    // below.
    if (count > UI_CH_ENTRY_SUMMARY_MAX) summary.Init();
    LogMsg(2,
           u"Character summary invalid for '%s'.  Please log in with this character to correct "
           u"the problem.",
           s_scene->charSlots[index].name);
  }
  // If the field in appearance slot 4 is 3 or more, the whole appearance is replaced by 0, not
  // just that field.
  const uint32_t appearance =
      CharCliAppearanceDecodeSlot(4, summary.appearance) < 3 ? summary.appearance : 0;
  model->SetAppearance(appearance);
  // Comes last because it finds the model through the slot index and may put a deferred record
  // under it.
  ApplySummary(index, summary);
}

uint32_t FindSlot(const wchar* name) {
  // A null name matches no slot. An empty one does match: it finds the first slot whose name is
  // empty.
  if (!name) return UI_PREGAME_NONE;
  for (uint32_t i = 0; i < s_scene->charSlots.Count(); ++i)
    if (!StrCmp(s_scene->charSlots[i].name, name, UI_PREGAME_NAME_CHARS)) return i;
  return UI_PREGAME_NONE;
}

void SelectSlot(uint32_t index, bool notify) {
  ASSERTMSG(index == UI_PREGAME_NONE || index < s_scene->charSlots.Count(),
            "index == (unsigned)-1 || index < m_charSlots.Count()");
  // Choosing the selected slot again moves neither the marker nor the camera and tells nobody.
  if (index == s_scene->selected) return;
  s_scene->selected = index;
  if (UiChModel* model = SlotModel(index)) UiPregamePlaceMarker(s_scene, model);
  UiPregameFrameCharacter(s_scene, false);
  const FrameId select = Child(UI_PREGAME_CHILD_CHAR_SELECT);
  // OnNotify passes false, since there the select frame made the choice itself and need not hear
  // of it. A cleared selection is sent as a null name.
  if (notify && select) {
    const wchar* name = index == UI_PREGAME_NONE ? nullptr : s_scene->charSlots[index].name;
    FrameSendMessage(select, UI_CH_SELECT_MSG_SELECTED_NAME, const_cast<wchar*>(name), nullptr);
  }
}

// Empties the slot but leaves it in the array, so the other characters keep their indices. An
// unknown name changes nothing.
void RemoveSlot(const wchar* name) {
  const uint32_t index = FindSlot(name);
  if (index == UI_PREGAME_NONE) return;
  if (s_scene->selected == index) s_scene->selected = UI_PREGAME_NONE;
  // The new character's slot has an empty name too: removing it ends the
  // creation model.
  if (s_scene->charCreation == index) s_scene->charCreation = UI_PREGAME_NONE;
  UiPregameCharSlot& slot = s_scene->charSlots[index];
  ReleaseSlotModel(&slot);
  slot.name[0] = 0;
  // A waiting record would otherwise dress whichever model takes this slot next.
  DropDeferred(index);
}

void RenameSlot(const UiChSelectRenameRecord* record) {
  if (!record) return;
  wchar oldName[UI_PREGAME_NAME_CHARS], newName[UI_PREGAME_NAME_CHARS];
  // Both names are first cut to the slot's name length, so the old one is compared in the form the
  // slot stores.
  StrCopy(oldName, record->oldName, UI_PREGAME_NAME_CHARS);
  StrCopy(newName, record->newName, UI_PREGAME_NAME_CHARS);
  const uint32_t index = FindSlot(oldName);
  if (index == UI_PREGAME_NONE) return;
  ASSERTMSG(index < s_scene->charSlots.Count(), "index < m_charSlots.Count()");
  StrCopy(s_scene->charSlots[index].name, newName, UI_PREGAME_NAME_CHARS);
}

// Indices of slots that are gone name nothing now: the picked creation slot
// too, or the server's creation go-ahead would place the new character past a
// list rebuilt shorter.
void ForgetSlotIndices() {
  s_scene->selected = s_scene->savedSelected = UI_PREGAME_NONE;
  s_scene->charCreation = s_scene->createSlot = UI_PREGAME_NONE;
}

// Each slot gives up its model and its waiting record before the array goes, because freeing the
// array does neither.
void ClearSlots() {
  for (uint32_t i = 0; i < s_scene->charSlots.Count(); ++i) {
    UiPregameCharSlot& slot = s_scene->charSlots[i];
    ReleaseSlotModel(&slot);
    slot.name[0] = 0;
    DropDeferred(i);
  }
  s_scene->charSlots.Free();
  ForgetSlotIndices();
}

// Takes the frame back to the login screen: waiting parts, keys, select frame, selection, models
// and chat log go, the client logs out, and a new login frame is created. The choice pane is not
// closed here; OnReturnToLogin does that before it calls.
void ShowLogin(bool flag) {
  const FrameId frame = s_scene->frameId;
  // Stopped before the list is emptied, so the timer cannot find it without a head.
  FrameKillTimer(frame, kTimerDeferred);
  FreeDeferred();
  FrameUnregisterKeys(frame);
  DestroyChild(UI_PREGAME_CHILD_CHAR_SELECT);
  // The view is reframed only if a character was selected, and while the slots still exist.
  if (s_scene->selected != UI_PREGAME_NONE) {
    s_scene->selected = UI_PREGAME_NONE;
    UiPregameFrameCharacter(s_scene, false);
  }
  ForgetSlotIndices();
  // The models are released by hand, as cutting the array to 0 would not give the references back.
  ReleaseAllSlots();
  s_scene->charSlots.SetCount(0);
  ChatLogClear();
  GcApiLogout();
  // A login frame still fading out (or the one of the login screen itself)
  // goes first: two children of code 0 would leave the new one unreachable.
  DestroyChild(UI_PREGAME_CHILD_LOGIN);
  FrameCreate(frame, flag ? kStyleChild | 1 : kStyleChild, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc,
              0, nullptr);
  UiPregameSetCameraMode(s_scene, UI_PREGAME_CAMERA_LOGIN);
  FrameBroadcast(UI_MSG_LOGIN_OPENED, nullptr, nullptr);
}

void ShowCharSelect() {
  FrameBroadcast(UI_MSG_CHAR_SELECT_OPENED, nullptr, nullptr);
  RegisterCharKeys();
  FrameCreate(s_scene->frameId, kStyleChild, UI_PREGAME_CHILD_CHAR_SELECT, UiChSelectFrameProc, 0,
              nullptr);
  UiPregameSetCameraMode(s_scene, UI_PREGAME_CAMERA_SELECT);
}

void BackFromChoice() {
  DestroyChild(UI_PREGAME_CHILD_CHOICE);
  RegisterCharKeys();
  const FrameId select = Child(UI_PREGAME_CHILD_CHAR_SELECT);
  // Without a select frame there is nothing to return to: the choice pane is gone, the keys are
  // registered, and the camera stays.
  if (!select) return;
  uint32_t selected = UI_PREGAME_NONE;
  FrameSendMessage(select, UI_CH_SELECT_MSG_GET_SELECTED, nullptr, &selected);
  // The select frame's answer is checked against the slots: index 4 with three slots counts as no
  // selection, as does a reply left unwritten.
  s_scene->selected = selected < s_scene->charSlots.Count() ? selected : UI_PREGAME_NONE;
  // PrepareCreation may have made the creation model the current one, so the selected character
  // takes that place again.
  if (UiChModel* model = SlotModel(s_scene->selected)) model->MakeCurrent();
  FrameShow(select, 1);
  FrameEnable(select, 1);
  UiPregameSetCameraMode(s_scene, UI_PREGAME_CAMERA_SELECT);
}

// Opens the choice pane for a picked slot. The select frame is only disabled and hidden, so
// BackFromChoice can show it again with its state.
void ChooseCreationSlot(uint32_t index) {
  const FrameId select = Child(UI_PREGAME_CHILD_CHAR_SELECT);
  if (select) FrameEnable(select, 0);
  ASSERTMSG(index < s_scene->charSlots.Count(), "slot < m_charSlots.Count()");
  // Only remembers the pick; the slot itself is untouched until PrepareCreation.
  s_scene->createSlot = index;
  if (select) FrameShow(select, 0);
  FrameCreate(s_scene->frameId, kStyleChild, UI_PREGAME_CHILD_CHOICE,
              UiCharCreatePrepareFrameProc, 0, nullptr);
  UiPregameSetCameraMode(s_scene, UI_PREGAME_CAMERA_LOGIN);
  s_scene->selected = UI_PREGAME_NONE;
}

// The server's go-ahead for a new character. The picked slot may be gone: a
// character list rebuilt while the choice pane was open forgets it (the pane
// still stands for the pick). Such a character takes the first empty slot, or
// a new one when every slot holds a character.
void PrepareCreation() {
  const bool picked = s_scene->createSlot != UI_PREGAME_NONE ||
                      ChildLives(s_scene->frameId, UI_PREGAME_CHILD_CHOICE);
  if (!picked) return;
  // Both are hidden and not destroyed, since OnCreationBack shows the choice pane again when the
  // player steps back.
  for (int32_t code : {UI_PREGAME_CHILD_CHOICE, UI_PREGAME_CHILD_CHAR_SELECT}) {
    if (const FrameId child = Child(code)) {
      FrameEnable(child, 0);
      FrameShow(child, 0);
    }
  }
  // A repeated go-ahead keeps the creation model that already exists.
  if (s_scene->charCreation != UI_PREGAME_NONE) return;
  auto& slots = s_scene->charSlots;
  uint32_t index = s_scene->createSlot;
  // A forgotten pick, UI_PREGAME_NONE, is also at or above the count and ends up here.
  if (index >= slots.Count()) {
    LOG_MSG_ONCE_A(2, "Pregame: the picked creation slot is gone with the rebuilt character list: "
                      "an empty or a new slot taken");
    index = FirstEmptySlot();
    if (index == UI_PREGAME_NONE) {
      index = slots.Count();
      slots.Add(UiPregameCharSlot{});
    }
  } else if (SlotModel(index)) {
    // The picked slot holds a character by now, so the first empty slot is preferred. With slots 0
    // and 1 full and 2 empty, a pick of 1 becomes 2; with none empty it stays 1.
    if (const uint32_t empty = FirstEmptySlot(); empty != UI_PREGAME_NONE) index = empty;
  }
  s_scene->charCreation = index;
  ASSERTMSG(s_scene->charCreation != UI_PREGAME_NONE, "m_charCreation != (unsigned)-1");
  ASSERTMSG(s_scene->charCreation < slots.Count(), "m_charCreation < m_charSlots.Count()");
  UiPregameCharSlot& slot = slots[index];
  // Every slot full: the picked slot's character gives way; its deferred
  // parts would otherwise dress the new model.
  if (slot.model) {
    DropDeferred(index);
    ReleaseSlotModel(&slot);
  }
  auto* model = new UiChModel;
  // This is the slot's reference, which ReleaseSlotModel gives back later.
  model->AddRef();
  model->MakeCurrent();
  StageModel(model);
  slot.model = model;
  slot.name[0] = 0;
  // The new model is not selected yet; UI_PREGAME_MSG_SELECT_CREATION does that.
  s_scene->selected = UI_PREGAME_NONE;
}

// The creation model, or null (logged) when there is none: a character list
// the server rebuilt during the creation released it with the other slots.
UiChModel* CreationModel(const char* use) {
  const uint32_t index = s_scene->charCreation;
  if (UiChModel* model = SlotModel(index)) return model;
  LOG_MSG_ONCE_A(2, "Pregame: %s without a creation model ignored", use);
  return nullptr;
}

// Steps back from the creation: to the choice pane if it still exists, dropping the creation
// model, or else to the character select.
void OnCreationBack() {
  if (const FrameId choice = Child(UI_PREGAME_CHILD_CHOICE)) {
    FrameShow(choice, 1);
    FrameEnable(choice, 1);
    const uint32_t index = s_scene->charCreation;
    if (index != UI_PREGAME_NONE) {
      DropDeferred(index);
      // The index is tested once more, since charCreation alone does not prove that the slot is
      // still in the array.
      if (index < s_scene->charSlots.Count()) ReleaseSlotModel(&s_scene->charSlots[index]);
      // createSlot stays as it is, so the next go-ahead uses the same pick.
      s_scene->charCreation = UI_PREGAME_NONE;
    }
  } else {
    BackFromChoice();
  }
  s_scene->selected = UI_PREGAME_NONE;
}

void OnSetAppearance(uint32_t appearance) {
  UiChModel* model = CreationModel("appearance");
  if (!model) return;
  model->SetAppearance(appearance);
  // The composites and the model are brought up to date at once, so that the framing and the scale
  // read below belong to the new appearance.
  CompositeUpdate();
  model->Update(0, &s_scene->mainList);
  // The list only served as the target of this extra update and is emptied again.
  s_scene->mainList.Clear();
  // The wide and close cameras are left alone, so changing the appearance does not move the view
  // there.
  if (s_scene->cameraMode != UI_PREGAME_CAMERA_WIDE &&
      s_scene->cameraMode != UI_PREGAME_CAMERA_CLOSE)
    UiPregameFrameCharacter(s_scene, false);
  UiPregameSetBaseScale(s_scene, model->GetScale());
}

float CreationHeight() {
  UiChModel* model = SlotModel(s_scene->charCreation);
  if (!model) return 0;
  float pair[2], total;
  model->MeasureScaleRange(pair, &total);
  // 0 tells the caller that there is no height: either there is no creation model, or both ends of
  // its scale range are 0.
  return pair[0] == 0 && pair[1] == 0 ? 0 : total;
}

void OnLoginDone() {
  DestroyChild(UI_PREGAME_CHILD_CHAR_SELECT);
  if (const FrameId login = Child(UI_PREGAME_CHILD_LOGIN)) {
    // Disabled first, so it takes no input while it fades. It remains a child until the fade has
    // ended, which is why UiPregameGetState asks for the select frame before the login.
    FrameEnable(login, 0);
    FrameFadeOpacity(login, 1, 0, 0.25f, FRAME_FADE_DESTROY);
  }
  ShowCharSelect();
}

// Hides or shows the child of the current state. On the select screen the selection is put aside
// as well, and comes back when the screen does.
void OnShowScreen(bool shown) {
  uint32_t state;
  UiPregameGetState(&state);
  switch (state) {
    case UI_STATE_PREGAME_LOGIN: FrameShow(Child(UI_PREGAME_CHILD_LOGIN), shown); break;
    case UI_STATE_PREGAME_CHAR_SELECT:
      if (shown) {
        // The slots may have changed while the screen was hidden: a saved index of 2 comes back
        // only if there are at least three slots.
        s_scene->selected = s_scene->savedSelected < s_scene->charSlots.Count()
                                ? s_scene->savedSelected
                                : UI_PREGAME_NONE;
      } else {
        s_scene->savedSelected = s_scene->selected;
        s_scene->selected = UI_PREGAME_NONE;
      }
      FrameShow(Child(UI_PREGAME_CHILD_CHAR_SELECT), shown);
      break;
    case UI_STATE_PREGAME_CHAR_CREATE_PREPARE:
      FrameShow(Child(UI_PREGAME_CHILD_CHOICE), shown);
      break;
    default: break;
  }
}

void OnReturnToLogin(const uintptr_t* record) {
  // A null record or a first word of 0 leaves the current screen as it is.
  if (!record || !record[0]) return;
  uint32_t state;
  UiPregameGetState(&state);
  if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
    // ShowLogin does not touch the choice pane, so it is closed here first.
    DestroyChild(UI_PREGAME_CHILD_CHAR_SELECT);
    BackFromChoice();
  }
  ShowLogin(false);
}

// Sorts by child, then by that child's code. Slot changes and screen changes are carried out here;
// login, account, store, play and card events go up to the parent under this frame's own codes.
// For the slot events, value1 carries a pointer, an index or nothing, depending on the code.
void OnNotify(const FrameNotifyRecord* n) {
  const FrameId frame = s_scene->frameId;
  switch (n->childCode) {
    case UI_PREGAME_CHILD_LOGIN:
      switch (n->code) {
        case ACT_FR_LOGIN_NOTIFY_DONE:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_LOGIN_DONE, n->value1, n->value2);
          break;
        case ACT_FR_LOGIN_NOTIFY_CREATE_ACCOUNT:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_CREATE_ACCOUNT, n->value1, n->value2);
          break;
        case ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_EDIT_ACCOUNT_LOGIN, 0, 0);
          break;
        default: break;
      }
      break;
    case UI_PREGAME_CHILD_CHAR_SELECT:
      switch (n->code) {
        case UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_EDIT_ACCOUNT_SELECT, 0, 0);
          break;
        case UI_CH_SELECT_NOTIFY_ADD_SLOT:
          AddSlot(reinterpret_cast<const UiChSelectSlotRecord*>(n->value1));
          break;
        case UI_CH_SELECT_NOTIFY_CREATE_SLOT: ChooseCreationSlot(uint32_t(n->value1)); break;
        case UI_CH_SELECT_NOTIFY_CLEAR_SLOTS: ClearSlots(); break;
        case UI_CH_SELECT_NOTIFY_REMOVE:
          RemoveSlot(reinterpret_cast<const wchar*>(n->value1));
          break;
        case UI_CH_SELECT_NOTIFY_BACK: ShowLogin(false); break;
        case UI_CH_SELECT_NOTIFY_STORE:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_STORE, n->value1, n->value2);
          break;
        case UI_CH_SELECT_NOTIFY_RENAME:
          RenameSlot(reinterpret_cast<const UiChSelectRenameRecord*>(n->value1));
          break;
        case UI_CH_SELECT_NOTIFY_PLAY:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_PLAY, n->value1, n->value2);
          break;
        case UI_CH_SELECT_NOTIFY_SELECT:
          // A name without a slot gives UI_PREGAME_NONE and so clears the selection.
          SelectSlot(FindSlot(reinterpret_cast<const wchar*>(n->value1)), false);
          break;
        case UI_CH_SELECT_NOTIFY_ACCOUNT_NAME:
          FrameNotifyParent(frame, UI_PREGAME_NOTIFY_ACCOUNT_NAME, n->value1, n->value2);
          break;
        default: break;
      }
      break;
    case UI_PREGAME_CHILD_CHOICE:
      if (n->code == kChoiceBack) BackFromChoice();
      else if (n->code == kChoiceCard)
        FrameNotifyParent(frame, UI_PREGAME_NOTIFY_CARD_CHOSEN, n->value1, n->value2);
      break;
    default: break;
  }
}

void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
  // There can be one pregame frame at a time, because the scene is a single global.
  ASSERTMSG(!s_scene, "!s_scene");
  s_scene = new UiPregameScene;
  // The id must be set before any child is created, as the helpers and the children's
  // notifications go through s_scene.
  s_scene->frameId = hdr->frameId;
  UiPregameSceneConstruct(s_scene);
  UiPregameSceneSetupFirst(s_scene);
  // A nonzero parameter starts at the login and is handed on to its frame; 0 starts at the
  // character select.
  if (createParam)
    FrameCreate(hdr->frameId, kStyleChild, UI_PREGAME_CHILD_LOGIN, ActFrLoginProc, createParam,
                nullptr);
  else
    ShowCharSelect();
  const FrameId dnstat =
      FrameCreate(hdr->frameId, 0, UI_PREGAME_CHILD_DNSTAT, UiDnStatProc, 0, u"DnStat");
  FrameSetLayer(dnstat, 1);
  FrameSetForm(hdr->frameId, u"UiPregame");
  UiPregameSceneSetupSecond(s_scene);
  FrameRegisterMessage(hdr->frameId, UI_MSG_LOGOUT_REQUEST);
  FrameRegisterMessage(hdr->frameId, UI_MSG_RETURN_TO_LOGIN);
}

// Passes the new state to the direct children; the message then goes on to the default handling.
void OnEnable(int32_t enable) {
  const FrameId frame = s_scene->frameId;
  for (FrameId child = FrameGetRelative(frame, FRAME_REL_FIRST_CHILD, 0); child;
       child = FrameGetRelative(frame, FRAME_REL_NEXT_SIBLING, child))
    FrameEnable(child, enable);
}

uint32_t QueryUiState() {
  // Remains the answer if no listener of the broadcast writes a state.
  uint32_t state = UI_STATE_NONE;
  FrameBroadcast(UI_MSG_GET_STATE, nullptr, &state);
  return state;
}

}  // namespace

UiPregameScene* UiPregameGetScene() { return s_scene; }

void UiPregameGetState(uint32_t* state) {
  ASSERTMSG(state, "state");
  const FrameId frame = s_scene ? s_scene->frameId : 0;
  // The order decides, because screens overlap: the hidden select frame lives on under the choice
  // pane, and the login fades out beside a new select frame. Without a scene, or without a living
  // child of the three, the plain pregame state is reported.
  if (frame && ChildLives(frame, UI_PREGAME_CHILD_CHOICE))
    *state = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
  else if (frame && ChildLives(frame, UI_PREGAME_CHILD_CHAR_SELECT))
    *state = UI_STATE_PREGAME_CHAR_SELECT;
  else if (frame && ChildLives(frame, UI_PREGAME_CHILD_LOGIN))
    *state = UI_STATE_PREGAME_LOGIN;
  else
    *state = UI_STATE_PREGAME;
}

void UiPregameSetHasFileForTest(UiPregameHasFileFunc func) { s_hasFileForTest = func; }

bool UiPregameHasFile(uint32_t fileId) {
  if (s_hasFileForTest) return s_hasFileForTest(fileId);
  return FileArchiveHasFile(nullptr, fileId, 0);
}

// Asks by the path made from the id, where UiPregameHasFile asks by the id itself.
bool UiPregameHasPath(uint32_t fileId) {
  if (s_hasFileForTest) return s_hasFileForTest(fileId);
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(fileId, path);
  return FileArchiveHasPath(nullptr, path);
}

uintptr_t UiPregameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->styles |= FRAME_STYLE_3D_VIEW;
      break;
    case FRAME_MSG_CREATE:
      // A missing parameter counts as 0, which starts at the character select.
      OnCreate(hdr, param ? *static_cast<const uintptr_t*>(param) : 0);
      break;
    case FRAME_MSG_DESTROY:
      // Only the scene's own frame may take the scene down; the scene's destroy step runs while
      // s_scene is still set.
      if (s_scene && s_scene->frameId == hdr->frameId) {
        UiPregameSceneDestroy(s_scene);
        delete s_scene;
        s_scene = nullptr;
      }
      break;
    case FRAME_MSG_ENABLE: OnEnable(int32_t(reinterpret_cast<intptr_t>(param))); break;
    case FRAME_MSG_MOUSE_DOWN: {
      // While the store is open the press locks no cursor but still gets the default handling; the
      // wheel message below is swallowed instead.
      if (QueryUiState() == UI_STATE_STORE) break;
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      if ((mouse->button == 1 && !(mouse->buttonState & 4)) ||
          (mouse->button == 2 && !(mouse->buttonState & 2)))
        FrameLockCursorForButton(mouse->button);
      break;
    }
    case FRAME_MSG_MOUSE_MOVE_RELATIVE: {
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      UiPregameSceneDrag(s_scene, mouse->x, mouse->y, mouse->buttonState);
      return 0;
    }
    case FRAME_MSG_MOUSE_WHEEL: {
      if (QueryUiState() == UI_STATE_STORE) return 0;
      const auto* mouse = static_cast<const FrameMsgMouse*>(param);
      UiPregameSceneWheel(s_scene, int32_t(mouse->button));
      return 0;
    }
    case FRAME_MSG_NOTIFY: OnNotify(static_cast<const FrameNotifyRecord*>(param)); return 0;
    case FRAME_MSG_DRAW:
      UiPregameSceneDraw(s_scene, static_cast<const FrameMsgDraw*>(param)->elapsed);
      return 0;
    // A new size changes the view, so the character is framed again before the default handling.
    case FRAME_MSG_REMEASURED: UiPregameFrameCharacter(s_scene, false); break;
    case FRAME_MSG_TIMER: {
      const uint32_t code = static_cast<const FrameMsgTimer*>(param)->code;
      if (code == kTimerDeferred) OnDeferredTimer();
      else if (code == kTimerSound) UiPregameSceneOnTimer2(s_scene);
      return 0;
    }
    case FRAME_MSG_LAYOUT_DONE:
      UiPregameSceneUpdate(s_scene, static_cast<const FrameMsgLayoutDone*>(param)->elapsed);
      return 0;
    case UI_PREGAME_MSG_CREATION_BACK: OnCreationBack(); return 0;
    case UI_PREGAME_MSG_PREPARE_CREATION: PrepareCreation(); return 0;
    case UI_PREGAME_MSG_CREATION_HEIGHT: *static_cast<float*>(reply) = CreationHeight(); return 0;
    case UI_PREGAME_MSG_CREATION_EXTENT:
      UiPregameCreationExtent(s_scene, static_cast<float*>(reply));
      return 0;
    case UI_PREGAME_MSG_SET_APPEARANCE:
      OnSetAppearance(uint32_t(reinterpret_cast<uintptr_t>(param)));
      return 0;
    case UI_PREGAME_MSG_SET_ITEM_SLOT: {
      const auto* record = static_cast<const uintptr_t*>(param);
      if (UiChModel* model = CreationModel("item slot"))
        model->SetItemSlot(uint32_t(record[0]), unsigned(record[1]));
      return 0;
    }
    case UI_PREGAME_MSG_SELECT_CREATION:
      // Any nonzero parameter selects the creation model; if there is none, charCreation is
      // UI_PREGAME_NONE and nothing is selected.
      s_scene->selected = param ? s_scene->charCreation : UI_PREGAME_NONE;
      return 0;
    case UI_PREGAME_MSG_GET_CREATION: *static_cast<uint32_t*>(reply) = s_scene->charCreation; return 0;
    case UI_PREGAME_MSG_GET_STATE: UiPregameGetState(static_cast<uint32_t*>(reply)); return 0;
    case UI_PREGAME_MSG_CREDENTIALS: {
      // Credentials belong to the login screen and may not arrive while a select frame exists.
      // Without a login frame they are dropped.
      ASSERTMSG(!Child(UI_PREGAME_CHILD_CHAR_SELECT), "IsStateLogin()");
      const auto* credentials = static_cast<const UiPregameCredentials*>(param);
      if (const FrameId login = Child(UI_PREGAME_CHILD_LOGIN); login && credentials)
        ActFrLoginSendPassword(login, credentials->password);
      return 0;
    }
    case UI_PREGAME_MSG_LOGIN_DONE: OnLoginDone(); return 0;
    case UI_PREGAME_MSG_CAMERA_MODE:
      UiPregameSetCameraMode(s_scene, uint32_t(reinterpret_cast<uintptr_t>(param)));
      return 0;
    case UI_PREGAME_MSG_REFRAMED:
      // Passed on to the select frame if there is one; the other screens do not hear of it.
      if (const FrameId select = Child(UI_PREGAME_CHILD_CHAR_SELECT))
        FrameSendMessage(select, UI_CH_SELECT_MSG_REFRAMED, nullptr, nullptr);
      return 0;
    case UI_PREGAME_MSG_SHOW_SCREEN: OnShowScreen(param != nullptr); return 0;
    case UI_MSG_RETURN_TO_LOGIN: OnReturnToLogin(static_cast<const uintptr_t*>(param)); return 0;
    case UI_MSG_LOGOUT_REQUEST: {
      uintptr_t record[2] = {0, 0};
      FrameBroadcast(UI_MSG_RETURN_TO_LOGIN, record, nullptr);
      return 0;
    }
    default: break;
  }
  // Reached by the cases that break and by unknown messages; those that return 0 above are
  // finished here.
  return FrameDefProc(hdr, param, reply);
}
