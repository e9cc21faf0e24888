// The postal address page (ActCrAddressProc, form "ActCrAddress", frame name
// "Address"): the address topic page of the account edit wizard. The player
// types a name and a postal address and chooses a country from the country
// table; the page marks whether the required fields are filled and tells its
// owner 6 (complete, after a change of the player's) or 7, and it reads and
// writes the whole address as one record (messages 70 and 71).
//
//   FrameCreate(wizard, 0, code, ActCrAddressProc, 0, u"Address")
//
// Interactive thread only.
#pragma once

#include <cstdint>

#include "engine/frame/frame.h"
#include "krz/ui/uiart.h"

// The address record of messages 70 and 71: a leading word the page leaves
// alone, then fixed-width UTF-16 fields, each ended by a 0 within its width.
constexpr unsigned ACT_CR_ADDRESS_NAME_CHARS = 28;
constexpr unsigned ACT_CR_ADDRESS_LINE_CHARS = 32;
constexpr unsigned ACT_CR_ADDRESS_POSTAL_CHARS = 12;
constexpr unsigned ACT_CR_ADDRESS_CITY_CHARS = 28;
constexpr unsigned ACT_CR_ADDRESS_COUNTRY_CHARS = 28;
struct ActCrAddressRecord {
  uint32_t reserved;  // the caller's; neither read nor written
  wchar first[ACT_CR_ADDRESS_NAME_CHARS];
  wchar last[ACT_CR_ADDRESS_NAME_CHARS];
  wchar line1[ACT_CR_ADDRESS_LINE_CHARS];
  wchar line2[ACT_CR_ADDRESS_LINE_CHARS];
  wchar postal[ACT_CR_ADDRESS_POSTAL_CHARS];
  wchar city[ACT_CR_ADDRESS_CITY_CHARS];
  wchar country[ACT_CR_ADDRESS_COUNTRY_CHARS];  // the chosen entry's text
};
static_assert(sizeof(ActCrAddressRecord) == 380, "the address record is 380 bytes");

// Children by child code.
enum : int32_t {
  ACT_CR_ADDRESS_CHILD_FIRST_TEXT = 0,   // "NameFirstText": text 45
  ACT_CR_ADDRESS_CHILD_FIRST_EDIT = 1,   // "NameFirstEdit"
  ACT_CR_ADDRESS_CHILD_LAST_TEXT = 2,    // "NameLastText": text 46
  ACT_CR_ADDRESS_CHILD_LAST_EDIT = 3,    // "NameLastEdit"
  ACT_CR_ADDRESS_CHILD_EXPLAIN = 4,      // "AddressExplainText": text 44, text style 8
  ACT_CR_ADDRESS_CHILD_LINE1_TEXT = 5,   // "Address1Text": text 47
  ACT_CR_ADDRESS_CHILD_LINE1_EDIT = 6,   // "Address1Edit"
  ACT_CR_ADDRESS_CHILD_LINE2_TEXT = 7,   // "Address2Text": text 48
  ACT_CR_ADDRESS_CHILD_LINE2_EDIT = 8,   // "Address2Edit"
  ACT_CR_ADDRESS_CHILD_CITY_TEXT = 9,    // "CityText": text 49
  ACT_CR_ADDRESS_CHILD_CITY_EDIT = 10,   // "CityEdit"
  ACT_CR_ADDRESS_CHILD_POSTAL_TEXT = 11,  // "PostalText": text 50
  ACT_CR_ADDRESS_CHILD_POSTAL_EDIT = 12,  // "PostalEdit"
  ACT_CR_ADDRESS_CHILD_COUNTRY_TEXT = 13,  // "CountryText": text 51
  ACT_CR_ADDRESS_CHILD_COUNTRY = 14,       // "CountryDroplist"
  ACT_CR_ADDRESS_CHILD_BORDER = 15,        // "Border": the panel skin, layer -1
  ACT_CR_ADDRESS_CHILD_ERROR_IMAGE = 16,   // "ErrorAddressImg": tick (1) or cross (3)
  ACT_CR_ADDRESS_CHILD_ERROR = 18,         // "ErrorAddress": text 43; a click focuses the first name
};

// Class messages.
enum : uint32_t {
  // param: ActCrAddressRecord*, filled from the fields (a country must be
  // chosen: asserted).
  ACT_CR_ADDRESS_MSG_GET = 70,
  // param: const ActCrAddressRecord*: the fields and the country (matched by
  // its text, ignoring case; none chosen when none matches), then the page
  // evaluates itself again.
  ACT_CR_ADDRESS_MSG_SET = 71,
};

// Notifications to the owner.
enum : uint32_t {
  ACT_CR_ADDRESS_NOTIFY_COMPLETE = 6,    // complete, and the last change was the player's
  ACT_CR_ADDRESS_NOTIFY_INCOMPLETE = 7,
};

// The shared image list's art (4 images of 32 x 32) and its two marks.
constexpr uint32_t ACT_CR_ADDRESS_ART_MARKS = UI_ART_RULE_MARKS;
constexpr uint32_t ACT_CR_ADDRESS_IMAGE_TICK = 1, ACT_CR_ADDRESS_IMAGE_CROSS = 3;
// The country list's first entry (no country chosen) and its item data "__".
constexpr uint32_t ACT_CR_ADDRESS_TEXT_NO_COUNTRY = 79;
// A two-letter country code as the country table keeps it: first letter low.
constexpr uint16_t ActCrAddressCountryCode(char first, char second) {
  return uint16_t(uint8_t(first) | uint16_t(uint8_t(second)) << 8);
}
constexpr uint16_t ACT_CR_ADDRESS_NO_COUNTRY = ActCrAddressCountryCode('_', '_');
// The maximum height of the open country list.
constexpr float ACT_CR_ADDRESS_COUNTRY_DROP_HEIGHT = 160;
// The banner class's parameter on this page.
constexpr uint32_t ACT_CR_ADDRESS_BANNER_PARAM = 5;

// The country list's order, as a drop list sort function (whether entry a
// belongs after entry b): the codes "__", "CA", "FR", "DE", "IT", "ES", "GB",
// "US" first, in that order; every other entry after them, by its text
// ignoring case.
bool ActCrAddressCountryOrder(const wchar* textA, uint32_t dataA, const wchar* textB,
                              uint32_t dataB);

// Whether the record's text fields are filled as an address needs: first
// name, last name, city and postal code, and at least one address line (the
// country is the page's own check).
bool ActCrAddressIsComplete(const ActCrAddressRecord& record);

uintptr_t ActCrAddressProc(const FrameMsgHeader* hdr, void* param, void* reply);
