// The postal address page.
#include "krz/ui/account/actcraddress.h"

#include <cstddef>
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/text/text.h"
#include "krz/const/constdata.h"
#include "krz/ui/account/actbanner.h"
#include "krz/ui/controls/uictleditbox.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlpanel.h"

namespace {

// Runs the postal address page: it creates the labels, edit boxes, country list and status mark,
// and moves the whole address between these children and a record. The edit boxes are driven by
// one table, which creation, reading and writing all walk. The typed values live in the children,
// so every evaluation reads them afresh, then sets the mark and notifies the owner. Player changes
// reach the evaluation through child notifications, and the owner's own writes reach it through
// the set message. The page keeps one flag to tell the two apart, and all pages share one image
// list.
constexpr const wchar* kForm = u"ActCrAddress";
constexpr int32_t kExplainTextStyle = 8;
constexpr uint32_t kErrorStyles = 0x2000;
constexpr uint32_t kDropListStyles = 0x1000;
constexpr uint32_t kBorderClassFlags = UI_CTL_PANEL_STYLE_10;
constexpr int32_t kBorderLayer = -1;
constexpr uint32_t kErrorText = 43, kExplainText = 44;

// The countries that lead the list, in their order.
constexpr uint16_t kLeadingCountries[] = {
    ACT_CR_ADDRESS_NO_COUNTRY,           ActCrAddressCountryCode('C', 'A'),
    ActCrAddressCountryCode('F', 'R'), ActCrAddressCountryCode('D', 'E'),
    ActCrAddressCountryCode('I', 'T'), ActCrAddressCountryCode('E', 'S'),
    ActCrAddressCountryCode('G', 'B'), ActCrAddressCountryCode('U', 'S'),
};

// Gives 0 to 7 for the leading codes and 8 for everything else, so an unlisted country ranks after
// all of them. Germany's code, for instance, is at index 3.
unsigned LeadingRank(uint32_t data) {
  for (unsigned i = 0; i < std::size(kLeadingCountries); ++i)
    if (data == kLeadingCountries[i]) return i;
  return unsigned(std::size(kLeadingCountries));
}

// The edit boxes: child code, label child, label text, names, width in
// characters (terminator included) and the record field each fills.
struct EditField {
  int32_t code;
  int32_t labelCode;
  uint32_t labelText;
  const wchar* name;
  const wchar* labelName;
  unsigned chars;
  size_t offset;  // of the field in the record
};
// A new row also needs a place in kFormControls and a record field at least as wide as its count.
// The count may not exceed ACT_CR_ADDRESS_LINE_CHARS, because WriteFields copies each field
// through a buffer of that size.
const EditField kEdits[] = {
    {ACT_CR_ADDRESS_CHILD_FIRST_EDIT, ACT_CR_ADDRESS_CHILD_FIRST_TEXT, 45, u"NameFirstEdit",
     u"NameFirstText", ACT_CR_ADDRESS_NAME_CHARS, offsetof(ActCrAddressRecord, first)},
    {ACT_CR_ADDRESS_CHILD_LAST_EDIT, ACT_CR_ADDRESS_CHILD_LAST_TEXT, 46, u"NameLastEdit",
     u"NameLastText", ACT_CR_ADDRESS_NAME_CHARS, offsetof(ActCrAddressRecord, last)},
    {ACT_CR_ADDRESS_CHILD_LINE1_EDIT, ACT_CR_ADDRESS_CHILD_LINE1_TEXT, 47, u"Address1Edit",
     u"Address1Text", ACT_CR_ADDRESS_LINE_CHARS, offsetof(ActCrAddressRecord, line1)},
    {ACT_CR_ADDRESS_CHILD_LINE2_EDIT, ACT_CR_ADDRESS_CHILD_LINE2_TEXT, 48, u"Address2Edit",
     u"Address2Text", ACT_CR_ADDRESS_LINE_CHARS, offsetof(ActCrAddressRecord, line2)},
    {ACT_CR_ADDRESS_CHILD_CITY_EDIT, ACT_CR_ADDRESS_CHILD_CITY_TEXT, 49, u"CityEdit", u"CityText",
     ACT_CR_ADDRESS_CITY_CHARS, offsetof(ActCrAddressRecord, city)},
    {ACT_CR_ADDRESS_CHILD_POSTAL_EDIT, ACT_CR_ADDRESS_CHILD_POSTAL_TEXT, 50, u"PostalEdit",
     u"PostalText", ACT_CR_ADDRESS_POSTAL_CHARS, offsetof(ActCrAddressRecord, postal)},
};
constexpr uint32_t kCountryLabelText = 51;

// The offset is in bytes, so the record is stepped through as bytes before the cast back to
// characters.
wchar* FieldOf(ActCrAddressRecord* record, const EditField& e) {
  return reinterpret_cast<wchar*>(reinterpret_cast<uint8_t*>(record) + e.offset);
}
const wchar* FieldOf(const ActCrAddressRecord* record, const EditField& e) {
  return reinterpret_cast<const wchar*>(reinterpret_cast<const uint8_t*>(record) + e.offset);
}

// The layout used when no form file brought one (y from the top).
constexpr uint32_t kLT = FRAME_FORM_LEFT | FRAME_FORM_TOP;
// The border spans y 54 to 276 and so encloses the rows from the first name at 62 to the country
// list, which ends at 240 + 26 = 266. The mark and error text sit below it, from 286 on.
constexpr FrameFormControl kFormControls[] = {
    {ACT_CR_ADDRESS_CHILD_EXPLAIN, 20, 16, 440, 40, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_FIRST_TEXT, 20, 64, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_FIRST_EDIT, 170, 62, 270, 22, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_LAST_TEXT, 20, 94, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_LAST_EDIT, 170, 92, 270, 22, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_LINE1_TEXT, 20, 124, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_LINE1_EDIT, 170, 122, 270, 22, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_LINE2_TEXT, 20, 154, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_LINE2_EDIT, 170, 152, 270, 22, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_CITY_TEXT, 20, 184, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_CITY_EDIT, 170, 182, 270, 22, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_POSTAL_TEXT, 20, 214, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_POSTAL_EDIT, 170, 212, 120, 22, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_COUNTRY_TEXT, 20, 244, 140, 20, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_COUNTRY, 170, 240, 270, 26, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_BORDER, 10, 54, 460, 222, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_ERROR_IMAGE, 20, 286, 32, 32, kLT, 0, 0},
    {ACT_CR_ADDRESS_CHILD_ERROR, 60, 292, 380, 20, kLT, 0, 0},
};
constexpr int32_t kFormWidth = 480, kFormHeight = 400;

// Created when the class is registered and closed when it is unregistered, so it outlives each
// single page. OnCreate hands it to the mark's image control.
HFrameImageList sm_imageList = nullptr;

// One object serves one page frame. The static message hook also handles the class-wide messages,
// which have no page to work on.
class AddressPage : public UiCtlInstance {
 public:
  // Creating a child can run other code that destroys the page. The frame id is therefore kept in
  // a local, and it is checked after each creation before anything more is added. A child that
  // failed to appear is skipped, while a vanished page ends the whole setup.
  void OnCreate(const uintptr_t*) override {
    const FrameId id = m_frameId;
    FrameAddClass(id, CtlDefDlgProc, 0);
    if (!FrameIsValid(id)) return;
    FrameAddClass(id, ActBannerArtProc, ACT_CR_ADDRESS_BANNER_PARAM);
    if (!FrameIsValid(id)) return;
    // The texts and edit boxes.
    const FrameId explain = FrameCreate(id, 0, ACT_CR_ADDRESS_CHILD_EXPLAIN, CtlTextProc,
                                        uintptr_t(TextEncode(kExplainText)), u"AddressExplainText");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(explain)) FrameSetTextStyle(explain, kExplainTextStyle);
    for (const EditField& e : kEdits) {
      FrameCreate(id, 0, e.labelCode, CtlTextProc, uintptr_t(TextEncode(e.labelText)), e.labelName);
      if (!FrameIsValid(id)) return;
      const FrameId edit = FrameCreate(id, 0, e.code, UiCtlEditProc, 0, e.name);
      if (!FrameIsValid(id)) return;
      // The limit counts the terminator, so 28 lets the player type 27 characters, which is what
      // fits the record's field.
      if (FrameIsValid(edit)) CtlEditSetMaxChars(edit, e.chars);
    }
    // The country list.
    FrameCreate(id, 0, ACT_CR_ADDRESS_CHILD_COUNTRY_TEXT, CtlTextProc,
                uintptr_t(TextEncode(kCountryLabelText)), u"CountryText");
    if (!FrameIsValid(id)) return;
    const FrameId list = FrameCreate(id, kDropListStyles, ACT_CR_ADDRESS_CHILD_COUNTRY,
                                     UiCtlDropListProc, 0, u"CountryDroplist");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(list)) {
      CtlDropListSetMaxHeight(list, ACT_CR_ADDRESS_COUNTRY_DROP_HEIGHT);
      // The order is set before the entries are added, so that it already applies when their texts
      // arrive.
      CtlDropListSetSortFunc(list, ActCrAddressCountryOrder);
      FillCountries(list);
      SelectNoCountry(list);
    }
    // The border behind the fields, the mark and the error text.
    const FrameId border =
        FrameCreate(id, 0, ACT_CR_ADDRESS_CHILD_BORDER, UiCtlPanelProc, 0, u"Border");
    if (!FrameIsValid(id)) return;
    if (FrameIsValid(border)) {
      FrameSetClassFlags(border, UiCtlPanelProc, kBorderClassFlags, 0);
      // The panel lies over the same area as the edit boxes and the list. With all its mouse flags
      // cleared it can't take the clicks meant for them.
      FrameSetMouseFlags(border, 0, ~0u);
      FrameSetLayer(border, kBorderLayer);
    }
    // A new page has nothing filled in, so it starts with the cross directly; no evaluation runs
    // here and the owner isn't notified. The structure is on the stack, so its address is good
    // only during this call.
    const CtlImageListImage cross{sm_imageList, ACT_CR_ADDRESS_IMAGE_CROSS};
    FrameCreate(id, 0, ACT_CR_ADDRESS_CHILD_ERROR_IMAGE, CtlImageListProc, uintptr_t(&cross),
                u"ErrorAddressImg");
    if (!FrameIsValid(id)) return;
    const FrameId error = FrameCreate(id, kErrorStyles, ACT_CR_ADDRESS_CHILD_ERROR, CtlTextProc,
                                      uintptr_t(TextEncode(kErrorText)), u"ErrorAddress");
    if (!FrameIsValid(id)) return;
    // A text takes no mouse of its own; this one is clicked to reach the
    // first field.
    if (FrameIsValid(error)) FrameSetMouseFlags(error, FRAME_MOUSE_FLAG_LEFT, 0);
    FrameRegisterForm(id, kForm, kFormWidth, kFormHeight, uint32_t(std::size(kFormControls)),
                      kFormControls);
    FrameSetForm(id, kForm);
  }

  // The child is checked as well as the code, because the notification numbers are shared between
  // kinds of control.
  void OnChildNotify(const FrameNotifyRecord* rec) override {
    // A change of an edit box's text or of the chosen country (both code 6).
    if (rec->code == CTL_EDIT_NOTIFY_CHANGED && IsField(rec->childCode)) {
      // This has to be set before Evaluate, which reads it to choose between the two
      // notifications.
      m_edited = true;
      Evaluate();
      return;
    }
    // Any other child notification, such as a lost focus, ends the player's change. A record set
    // after that is reported as 7 even when the address is complete.
    m_edited = false;
    if (rec->childCode == ACT_CR_ADDRESS_CHILD_ERROR && rec->code == FRAME_NOTIFY_MOUSE_DOWN)
      if (const FrameId first = Child(ACT_CR_ADDRESS_CHILD_FIRST_EDIT)) FrameSetFocus(first);
  }

  // Returns true for the messages it handles, always with a result of 0, and false to leave the
  // rest to the caller.
  static bool OnFrameMsg(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    *result = 0;
    switch (hdr->msgId) {
      case FRAME_MSG_CLASS_REGISTER: {
        ASSERTMSG(!sm_imageList, "!sm_imageList");
        sm_imageList = UiArtCreateRuleMarks();
        return true;
      }
      case FRAME_MSG_CLASS_UNREGISTER:
        ASSERTMSG(sm_imageList, "sm_imageList");
        HandleClose(sm_imageList);
        // Reset to null so that a later registration passes its assertion.
        sm_imageList = nullptr;
        return true;
      case ACT_CR_ADDRESS_MSG_GET: {
        auto* record = static_cast<ActCrAddressRecord*>(param);
        ASSERTMSG(record, "record");
        auto* self = UiCtlInstanceGet<AddressPage>(hdr);
        const FrameId list = self->Child(ACT_CR_ADDRESS_CHILD_COUNTRY);
        ASSERTMSG(list, "dropList");
        const int32_t selected = CtlDropListGetSelection(list);
        // Only a null index is refused here. The entry without a country is a selection too, so an
        // owner should read the record once it has heard the complete notification.
        ASSERTMSG(selected != CTL_DROPLIST_INDEX_NULL, "selected != CTL_DROPLIST_INDEX_NULL");
        // Writes only the six edit fields. The country is added next, and the leading word stays
        // as the caller had it.
        self->ReadFields(record);
        CtlDropListGetItemText(list, uint32_t(selected), record->country,
                               ACT_CR_ADDRESS_COUNTRY_CHARS);
        return true;
      }
      case ACT_CR_ADDRESS_MSG_SET: {
        const auto* record = static_cast<const ActCrAddressRecord*>(param);
        ASSERTMSG(record, "record");
        auto* self = UiCtlInstanceGet<AddressPage>(hdr);
        const FrameId id = self->m_frameId;
        self->WriteFields(*record);
        if (!FrameIsValid(id)) return true;
        self->SelectCountry(record->country);
        if (!FrameIsValid(id)) return true;
        // Runs last so that it sees both the new texts and the new country. It doesn't touch
        // m_edited: if the latest child notification was a player's change, a complete record is
        // still reported as 6.
        self->Evaluate();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  // Covers the controls whose changes can alter completeness: the country list and each edit box
  // in the table.
  static bool IsField(int32_t code) {
    if (code == ACT_CR_ADDRESS_CHILD_COUNTRY) return true;
    for (const EditField& e : kEdits)
      if (e.code == code) return true;
    return false;
  }

  // One entry without a country, then the country table up to its first row
  // without a name. The list sorts them as their texts arrive.
  static void FillCountries(FrameId list) {
    CtlDropListAddItem(list, TextEncode(ACT_CR_ADDRESS_TEXT_NO_COUNTRY), ACT_CR_ADDRESS_NO_COUNTRY);
    // The loop has no row limit of its own. It relies on the table to give a name of 0 or
    // CONST_STRING_NONE after the last country, and rows beyond that one are never shown.
    for (unsigned row = 0;; ++row) {
      const uint32_t name = ConstCountryGetName(row);
      if (!name || name == CONST_STRING_NONE) break;
      CtlDropListAddItem(list, TextEncode(name), ConstCountryGetCode(row));
    }
  }

  // Chooses the entry without a country. It sorts first once its text has
  // arrived, but texts already read arrive inside the list's requests and sort
  // the entries while others still wait for theirs: the entry is found by its
  // code, not taken to be the first.
  static void SelectNoCountry(FrameId list) {
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i)
      if (CtlDropListGetItemData(list, i) == ACT_CR_ADDRESS_NO_COUNTRY) {
        CtlDropListSelect(list, int32_t(i));
        return;
      }
  }

  void ReadFields(ActCrAddressRecord* record) const {
    for (const EditField& e : kEdits) {
      wchar* field = FieldOf(record, e);
      // Emptied first, so that a missing edit box reads as an empty field and not as whatever the
      // caller's memory held.
      field[0] = 0;
      if (const FrameId edit = Child(e.code)) CtlEditGetText(edit, field, e.chars);
    }
  }

  void WriteFields(const ActCrAddressRecord& record) {
    const FrameId id = m_frameId;
    for (const EditField& e : kEdits) {
      // The record's field, cut to its width should it come without its 0.
      wchar text[ACT_CR_ADDRESS_LINE_CHARS];
      // The copy is bounded by the field's own width, not the buffer's. A postal field of 12
      // characters without a terminator gives 11 characters and never runs on into the city.
      StrCopy(text, FieldOf(&record, e), e.chars);
      if (const FrameId edit = Child(e.code)) CtlEditSetText(edit, text);
      // Setting a text may end the page, so the loop checks the local id before it uses the object
      // again.
      if (!FrameIsValid(id)) return;
    }
  }

  // Chooses the entry whose text is the country's, ignoring case. The drop
  // list has no way to choose nothing (its index -1 means the last entry),
  // so with no match the list is filled again and left without a choice.
  void SelectCountry(const wchar* recordCountry) {
    const FrameId list = Child(ACT_CR_ADDRESS_CHILD_COUNTRY);
    if (!list) return;
    wchar country[ACT_CR_ADDRESS_COUNTRY_CHARS];
    StrCopy(country, recordCountry, ACT_CR_ADDRESS_COUNTRY_CHARS);
    const uint32_t count = CtlDropListGetCount(list);
    // An empty country skips the search and goes straight to the steps for no match.
    for (uint32_t i = 0; country[0] && i < count; ++i) {
      // Cut as message 70 cuts it, so that a long name finds itself again.
      wchar text[ACT_CR_ADDRESS_COUNTRY_CHARS];
      CtlDropListGetItemText(list, i, text, ACT_CR_ADDRESS_COUNTRY_CHARS);
      // An entry whose text hasn't arrived yet reads as empty and can't match, so a country can be
      // found only once its name is loaded.
      if (text[0] && !StrCmpI(text, country)) {
        CtlDropListSelect(list, int32_t(i));
        return;
      }
    }
    // With nothing chosen the list is already in the wanted state, which saves filling it again
    // and waiting for its texts.
    if (CtlDropListGetSelection(list) == CTL_DROPLIST_INDEX_NULL) return;
    CtlDropListClear(list);
    // SelectNoCountry is deliberately not called here: the null selection makes the page
    // incomplete, and a get message in this state would hit its assertion.
    if (FrameIsValid(list)) FillCountries(list);
  }

  // No country can show up in two ways: a null selection, as SelectCountry leaves it after a
  // failed match, or the entry whose data is the "__" code.
  bool CountryChosen() const {
    const FrameId list = Child(ACT_CR_ADDRESS_CHILD_COUNTRY);
    if (!list) return false;
    const int32_t selected = CtlDropListGetSelection(list);
    if (selected == CTL_DROPLIST_INDEX_NULL) return false;
    return CtlDropListGetItemData(list, uint32_t(selected)) != ACT_CR_ADDRESS_NO_COUNTRY;
  }

  // The mark shows whether the address is complete, while the notification also asks who changed
  // it. A complete record set by the owner on a fresh page therefore shows the tick but sends 7.
  void Evaluate() {
    ActCrAddressRecord record{};
    // This leaves the record's country empty, which is why the country is checked separately on
    // the list.
    ReadFields(&record);
    const bool complete = ActCrAddressIsComplete(record) && CountryChosen();
    if (const FrameId image = Child(ACT_CR_ADDRESS_CHILD_ERROR_IMAGE))
      CtlImageListSetImageIndex(image,
                                complete ? ACT_CR_ADDRESS_IMAGE_TICK : ACT_CR_ADDRESS_IMAGE_CROSS);
    // Comes last because the owner may react by destroying the page; no member is used after it.
    FrameNotifyParent(m_frameId,
                      complete && m_edited ? ACT_CR_ADDRESS_NOTIFY_COMPLETE
                                           : ACT_CR_ADDRESS_NOTIFY_INCOMPLETE,
                      0, 0);
  }

  // True from a player's change until the next child notification of another kind.
  bool m_edited = false;
};

}  // namespace

bool ActCrAddressCountryOrder(const wchar* textA, uint32_t dataA, const wchar* textB,
                              uint32_t dataB) {
  const unsigned rankA = LeadingRank(dataA), rankB = LeadingRank(dataB);
  // A higher rank belongs later: the United States at 7 goes after Canada at 1, whatever their
  // names are.
  if (rankA != rankB) return rankA > rankB;
  // Equal leading ranks mean the same code, so neither entry goes after the other and their texts
  // don't matter.
  if (rankA < std::size(kLeadingCountries)) return false;
  // The comparison is strict, so names that differ only in case count as equal and neither is
  // placed after the other.
  return StrCmpI(textA, textB) > 0;
}

// A field counts as filled when its first character isn't 0, so a single space is enough. An empty
// first address line is accepted if the second has text, as with "Flat 2" alone.
bool ActCrAddressIsComplete(const ActCrAddressRecord& record) {
  return record.first[0] && record.last[0] && record.city[0] && record.postal[0] &&
         (record.line1[0] || record.line2[0]);
}

uintptr_t ActCrAddressProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<AddressPage>(hdr, param, reply);
}
