// The error dialogs and the texts of error codes and result records.
#include "krz/ui/uierror.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/os/addr.h"
#include "base/rtl/assert.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/text/text.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actdlgauth.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uimsgdlg.h"

namespace {

// Text ids of the dialogs.
constexpr uint32_t kTextOk = 23;
constexpr uint32_t kTextCancel = 24;
constexpr uint32_t kTextLiteral = 8;  // a template that shows its literal slot 7
// Segment 1 is the message and literal 2 the code's digits.
constexpr uint32_t kTextWithCode = 1240;
// Segment 1 is the message and segment 2 the address; the text with two addresses takes the second
// as segment 3.
constexpr uint32_t kTextWithAddress = 1241;
constexpr uint32_t kTextWithTwoAddresses = 38864;
// Used for a code that has no row in kCodeTexts.
constexpr uint32_t kTextDefault = 1272;
constexpr uint32_t kTextSupport = 17;

// The inner dialog's styles.
constexpr uint32_t kInnerStyle = 0x188000;
// The same as kInnerStyle without bit 0x80000.
constexpr uint32_t kInnerStyleNoIcon = 0x108000;
// Added to either of the two styles above, not used in their place.
constexpr uint32_t kInnerStyleWide = 0x400000;
constexpr uint32_t kAuthStyle = 0x30;
constexpr uint32_t kRetryStyle = 0x49000;

// The child code of the inner dialog. The frame procedures find the dialog by it and act only on
// notices that carry it.
constexpr int32_t kChildInner = 0;
constexpr size_t kAddressChars = 32;
// Room for the status suffix: two line breaks, brackets, three colons, two signed 16-bit and two
// unsigned 32-bit numbers take at most 39 characters.
constexpr size_t kExtraChars = 64;

// --- error code texts

struct CodeText {
  // The key of the binary search in UiErrorGetText, so a new row must go in at its sorted place.
  uint32_t code;
  uint32_t text;
  uint32_t paramText;  // parameter 10, 0 none
};

// Several codes may share one text, as many do with 1262. Code 128 shows the use of the third
// column: text 81872 receives text 81862 as its parameter.
constexpr CodeText kCodeTexts[] = {
    {3, 1262, 0},     {4, 1262, 0},     {5, 1258, 0},     {6, 1255, 0},     {7, 1257, 0},
    {9, 1283, 0},     {10, 1262, 0},    {11, 1265, 0},    {12, 1256, 0},    {13, 1262, 0},
    {15, 1262, 0},    {16, 1262, 0},    {17, 1279, 0},    {19, 1262, 0},    {20, 1262, 0},
    {24, 1262, 0},    {26, 1264, 0},    {34, 1302, 0},    {35, 1282, 0},    {40, 1262, 0},
    {41, 1266, 0},    {42, 1262, 0},    {43, 1267, 0},    {44, 1268, 0},    {45, 1271, 0},
    {46, 1262, 0},    {47, 1281, 0},    {48, 1262, 0},    {49, 1263, 0},    {50, 1262, 0},
    {56, 1262, 0},    {57, 1262, 0},    {58, 1253, 0},    {72, 1262, 0},    {93, 1284, 0},
    {94, 1299, 0},    {95, 1300, 0},    {102, 1244, 0},   {103, 1243, 0},   {104, 1246, 0},
    {105, 1247, 0},   {107, 1254, 0},   {109, 1262, 0},   {116, 1288, 0},   {119, 1250, 0},
    {120, 1248, 0},   {121, 1249, 0},   {122, 1251, 0},   {125, 1297, 0},   {126, 1298, 0},
    {127, 1262, 0},   {128, 81872, 81862}, {133, 1245, 0}, {140, 1306, 0},  {141, 1305, 0},
    {164, 1259, 0},   {165, 1260, 0},   {167, 31413, 31412}, {180, 61773, 0}, {181, 41983, 0},
    {186, 47358, 0},  {207, 59815, 0},  {223, 81475, 0},  {241, 1262, 0},   {247, 99707, 0},
};

// Runs at compile time, so a row out of place stops the build instead of making the search miss
// codes. The >= also rejects a code listed twice.
constexpr bool CodeTextsSorted() {
  for (size_t i = 1; i < std::size(kCodeTexts); ++i)
    if (kCodeTexts[i - 1].code >= kCodeTexts[i].code) return false;
  return true;
}
static_assert(CodeTextsSorted(), "the code table is sorted by code");

// The parameter text is encoded first and then nested as segment 1; the final 0 ends the parameter
// list.
const wchar* EncodeWithParam(uint32_t text, uint32_t paramText) {
  if (!paramText) return TextEncode(text);
  return TextEncodeParams(text, TEXT_PARAM_SEGMENT_1, TextEncode(paramText), 0);
}

// --- server error texts of the store (kinds 55, 59, 60)

struct SubCodeRange {
  // Both ends belong to the range, and the text ids rise in step with the sub-codes from
  // firstText.
  uint32_t first, last, firstText;
};

// Gaps between rows are allowed and mean that there is no text of their own, as for 1033 to 1035.
constexpr SubCodeRange kSubCodes[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401},
    {1036, 1048, 39411}, {1049, 1049, 39424}, {1051, 1071, 39425}, {1072, 1072, 40463},
    {1073, 1078, 39446}, {1079, 1080, 38534}, {1081, 1082, 39452}, {1083, 1087, 39372},
    {1088, 1089, 39454}, {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378},
    {1094, 1110, 39458}, {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833},
    {1129, 1129, 78168}, {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643},
    {1175, 1175, 58887}, {1187, 1187, 68153}, {1188, 1188, 77602}, {1189, 1189, 81086},
    {1190, 1203, 81326}, {1204, 1204, 81088}, {1205, 1238, 81340}, {1239, 1240, 81089},
    {1241, 1252, 81374}, {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092},
    {1258, 1288, 81388}, {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095},
    {1298, 1322, 81426}, {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087},
    {1340, 1346, 81466},
};

// Checks that no row is reversed and that no row touches or overlaps the one before, since
// SubCodeText looks at one row only.
constexpr bool SubCodesSorted() {
  for (size_t i = 0; i < std::size(kSubCodes); ++i) {
    if (kSubCodes[i].first > kSubCodes[i].last) return false;
    if (i && kSubCodes[i - 1].last >= kSubCodes[i].first) return false;
  }
  return true;
}
static_assert(SubCodesSorted(), "the sub-code rows are sorted and apart");

// Finds the first row whose last value is not below the sub-code, then checks that the row has
// begun. 1024 lands in the row from 1023 and gives 39401 + 1 = 39402; 1034 lands on the row from
// 1036 and gives 0.
uint32_t SubCodeText(uint32_t subCode) {
  const SubCodeRange* end = std::end(kSubCodes);
  const SubCodeRange* row = std::lower_bound(
      std::begin(kSubCodes), end, subCode,
      [](const SubCodeRange& r, uint32_t value) { return r.last < value; });
  if (row == end || subCode < row->first) return 0;
  return row->firstText + (subCode - row->first);
}

// Reads the code and sub-code from the first eight bytes. Code 175 with sub-code 1001 gives text
// 39379 and sets *errorCode to 1751001. A sub-code without a text leaves the plain code and its
// general text.
const wchar* StoreText(const uint8_t* record, uint32_t* errorCode) {
  uint32_t code, subCode;
  // Copied with memcpy because a byte pointer promises no alignment for a 32-bit read.
  memcpy(&code, record, 4);
  memcpy(&subCode, record + 4, 4);
  *errorCode = code;
  switch (code) {
    case 173:
      return TextEncode(40825);
    case 174:
      return TextEncode(41252);
    case 175:
    case 179:
      if (const uint32_t text = SubCodeText(subCode)) {
        // The code shown names the sub-code too (it stays within 32 bits: the
        // table's sub-codes are below 10000).
        *errorCode = code * 10000 + subCode;
        return TextEncode(text);
      }
      break;
    default:
      break;
  }
  return UiErrorGetText(code);
}

// --- pieces of the record texts

bool AddressIsNone(const uint8_t* address) {
  // An address counts as absent only when all its bytes are zero, so one with a leading zero byte
  // is still shown.
  for (size_t i = 0; i < MISSION_TARGET_BYTES; ++i)
    if (address[i]) return false;
  return true;
}

// Literal text inside a coded parameter: text 8 with the characters as slot 7.
const wchar* LiteralSegment(const wchar* chars) {
  return TextEncodeParams(kTextLiteral, TEXT_PARAM_LITERAL_1, chars, 0);
}

const wchar* AddressSegment(const uint8_t* address) {
  NetAddress a;
  memcpy(&a, address, sizeof(a));
  // A local buffer, so the text has to be encoded before this function returns.
  wchar text[kAddressChars];
  AddrFormat(&a, text, kAddressChars, ADDR_FORMAT_HOST_PORT);
  return LiteralSegment(text);
}

// A name field of the record, read only within its width.
constexpr size_t kNameChars = 64;
// Holds one character more than the widest field, so a field filled to its end without a
// terminator still gets one. A wider field fails to compile.
struct Name {
  wchar chars[kNameChars + 1];
  template <size_t N>
  explicit Name(const char16_t (&field)[N]) {
    static_assert(N <= kNameChars);
    size_t i = 0;
    for (; i < N && field[i]; ++i) chars[i] = wchar(field[i]);
    chars[i] = 0;
  }
};

const wchar* WithName(uint32_t text, const Name& name) {
  return TextEncodeParams(text, TEXT_PARAM_LITERAL_1, name.chars, 0);
}

// The territory text; *shown is set when it showed the address.
const wchar* TerritoryText(int32_t territory, const uint8_t* address, bool* shown) {
  // The territory's name is itself a coded text, so it goes in as a segment and not as a literal.
  // Text 1296 takes name, address and support text; text 1295 takes only name and support text.
  const wchar* name = TextEncode(UiTerritoryGetNameText(territory));
  if (address && !AddressIsNone(address)) {
    *shown = true;
    return TextEncodeParams(1296, TEXT_PARAM_SEGMENT_1, name, TEXT_PARAM_SEGMENT_1 + 1,
                            AddressSegment(address), TEXT_PARAM_SEGMENT_1 + 2,
                            TextEncode(kTextSupport), 0);
  }
  return TextEncodeParams(1295, TEXT_PARAM_SEGMENT_1, name, TEXT_PARAM_SEGMENT_1 + 1,
                          TextEncode(kTextSupport), 0);
}

// Copies the record out, which avoids alignment trouble with the untyped pointer. The caller must
// supply at least sizeof(T) bytes; UiErrorRecordBytes gives the size for a kind.
template <class T>
T Read(const void* record) {
  T value;
  memcpy(&value, record, sizeof(T));
  return value;
}

}  // namespace

// --- texts

const wchar* UiErrorGetText(uint32_t code, const void* address, bool* addressUsed) {
  (void)address;
  // The table's texts carry no address, so a caller that asks is told false.
  if (addressUsed) *addressUsed = false;
  const CodeText* end = std::end(kCodeTexts);
  const CodeText* row = std::lower_bound(
      std::begin(kCodeTexts), end, code,
      [](const CodeText& r, uint32_t value) { return r.code < value; });
  // The search stops at the first code that is not smaller, so equality must be checked: code 8
  // stops at the row for 9 and gets the default text.
  if (row == end || row->code != code) return TextEncode(kTextDefault);
  return EncodeWithParam(row->text, row->paramText);
}

// Slot 0 of values27 holds the minutes and slot 1 the type; UiErrorSuspensionText takes them in
// that order.
uint32_t UiErrorSuspensionMinutes(const GcResultPortal& record) { return record.values27[0]; }
uint32_t UiErrorSuspensionType(const GcResultPortal& record) { return record.values27[1]; }

// Picks the text by type and gives the time in whole hours, rounded up: 61 minutes become (61 +
// 59) / 60 = 2. Zero minutes give text 1271, the one the code table has for code 45.
const wchar* UiErrorSuspensionText(uint32_t minutes, uint32_t type) {
  if (!minutes) return TextEncode(1271);
  // Computed in 64 bits, so that adding 59 to a very large minute count cannot wrap round to a
  // short time.
  const uint64_t hours = std::max<uint64_t>((uint64_t(minutes) + 59) / 60, 1);
  // 8760 hours are 365 days, reached from 525541 minutes on because of the rounding. The texts of
  // this branch are given no hour count.
  if (hours >= 8760) {
    switch (type) {
      case 4: return TextEncode(1315);
      case 5: return TextEncode(1309);
      case 6: return TextEncode(1308);
      case 7: return TextEncode(1307);
      case 16: return TextEncode(1311);
      case 17: return TextEncode(1312);
      case 18: return TextEncode(1313);
      case 19: return TextEncode(1314);
      case 20: return TextEncode(81870);
      case 26: return TextEncode(81875);
      case 27: return TextEncode(81874);
      case 29:
      case 30: return TextEncode(88053);
      default: return TextEncode(1310);
    }
  }
  uint32_t text;
  // Types 20, 26 and 27 have a text of their own only in the long branch above; for shorter times
  // they fall to the default here.
  switch (type) {
    case 1: text = 1319; break;
    case 2: text = 1321; break;
    case 4: text = 1322; break;
    case 5: text = 1318; break;
    case 6: text = 1317; break;
    case 7: text = 1316; break;
    case 10: text = 1320; break;
    case 12: text = 1324; break;
    case 13: text = 1325; break;
    case 14: text = 1326; break;
    case 15: text = 1327; break;
    case 16: text = 1328; break;
    case 17: text = 1329; break;
    case 18: text = 1330; break;
    case 19: text = 1331; break;
    case 21: text = 1333; break;
    case 22: text = 1334; break;
    // Type 25 needs a nested text beside the hours, so it returns by itself instead of going
    // through the shared call at the end.
    case 25:
      return TextEncodeParams(79423, TEXT_PARAM_SEGMENT_1, TextEncode(81877),
                              TEXT_PARAM_NUMBER_1, uint32_t(hours), 0);
    case 28: text = 85985; break;
    case 29:
    case 30: return TextEncode(88053);
    default: text = 1323; break;
  }
  return TextEncodeParams(text, TEXT_PARAM_NUMBER_1, uint32_t(hours), 0);
}

// Adds up to two addresses to a coded text. For code 7 the reconnect target joins in: it stands
// alone when the caller gave no address, comes second when it differs, and is dropped when it is
// equal. With no address left, the text is returned unchanged.
const wchar* UiErrorAppendAddress(uint32_t code, const uint8_t* address, const wchar* coded) {
  const uint8_t* first = address && !AddressIsNone(address) ? address : nullptr;
  const uint8_t* second = nullptr;
  // Declared outside the block for code 7 because first or second may point into it until the text
  // is encoded.
  uint8_t target[MISSION_TARGET_BYTES];
  if (code == 7) {
    MissionCliGetReconnectTarget(target);
    if (!AddressIsNone(target)) {
      if (!first) {
        first = target;
      } else {
        // AddrCompare gets typed copies, since both addresses arrive as plain bytes.
        NetAddress a, b;
        memcpy(&a, first, sizeof(a));
        memcpy(&b, target, sizeof(b));
        if (AddrCompare(&a, &b) != 0) second = target;
      }
    }
  }
  if (first && second)
    return TextEncodeParams(kTextWithTwoAddresses, TEXT_PARAM_SEGMENT_1, coded,
                            TEXT_PARAM_SEGMENT_1 + 1, AddressSegment(first),
                            TEXT_PARAM_SEGMENT_1 + 2, AddressSegment(second), 0);
  if (first)
    return TextEncodeParams(kTextWithAddress, TEXT_PARAM_SEGMENT_1, coded,
                            TEXT_PARAM_SEGMENT_1 + 1, AddressSegment(first), 0);
  return coded;
}

// Must agree with the types that UiErrorGetKindText reads for the same kind; a smaller size here
// would let it read past the record.
size_t UiErrorRecordBytes(uint32_t kind) {
  switch (kind) {
    case UI_ERROR_KIND_PORTAL: return sizeof(GcResultPortal);
    case UI_ERROR_KIND_EMAIL: return sizeof(GcResultChangeEmail);
    case UI_ERROR_KIND_ACCOUNT: return sizeof(GcResultAccount);
    case UI_ERROR_KIND_CONNECT_ENDED: return sizeof(MissionNoticeConnectEnded);
    case UI_ERROR_KIND_CONNECT_GAME: return sizeof(GcResultConnectGame);
    case UI_ERROR_KIND_PLAY: return sizeof(GcResultPlayCharacter);
    case UI_ERROR_KIND_RENAME:
    case UI_ERROR_KIND_RENAME_2: return sizeof(GcResultRename);
    case UI_ERROR_KIND_STORE_55:
    case UI_ERROR_KIND_STORE_59:
    // The code and the sub-code that StoreText reads.
    case UI_ERROR_KIND_STORE_60: return 2 * sizeof(uint32_t);
    default: return sizeof(uint32_t);
  }
}

// Takes the code from the record's first four bytes, then lets the kind choose a special text.
// When the kind leaves text null, the general text for the code is used. The address found on the
// way is appended last. Both pointers must be set.
const wchar* UiErrorGetKindText(uint32_t kind, const void* record, uint32_t* errorCode) {
  ASSERTMSG(errorCode, "errorCode");
  ASSERTMSG(record, "record");
  const auto* bytes = static_cast<const uint8_t*>(record);
  const uint32_t code = Read<uint32_t>(record);
  *errorCode = code;

  const uint8_t* address = nullptr;  // appended at the end, unless shown already
  // Set by TerritoryText when the address is already inside the text, so that it is not appended a
  // second time.
  bool shown = false;
  const wchar* text = nullptr;
  switch (kind) {
    case UI_ERROR_KIND_PORTAL: {
      const auto r = Read<GcResultPortal>(record);
      const Name name(r.accountName);
      // Points into the caller's record and not into r, because r ends with this case while the
      // address is used after the switch.
      address = bytes + offsetof(GcResultPortal, address);
      switch (code) {
        case 8: text = TerritoryText(int32_t(r.territory), address, &shown); break;
        case 18: text = TextEncode(1280); break;
        case 21: text = WithName(1277, name); break;
        case 32: text = TextEncode(1261); break;
        case 45:
          text = UiErrorSuspensionText(UiErrorSuspensionMinutes(r), UiErrorSuspensionType(r));
          break;
        case 128: text = EncodeWithParam(81872, 81862); break;
        case 224: text = TextEncode(81871); break;
        case 225: text = EncodeWithParam(81873, 81864); break;
        case 226: text = TextEncode(82873); break;
        case 227: text = TextEncode(89055); break;
        case 244: text = WithName(99708, name); break;
        case 249: text = TextEncode(1272); break;
        default: {
          text = UiErrorGetText(code);
          // Only the low 16 bits count, read as signed: 0xFFFD appears as -3. Zero means that no
          // status suffix is added.
          const int16_t e0 = int16_t(r.status[0]);
          if (e0) {
            char narrow[kExtraChars];
            snprintf(narrow, sizeof(narrow), "\n\n[%d:%u:%u:%d]", int(e0), unsigned(r.status[1]),
                     unsigned(r.status[2]), int(int16_t(r.status[3])));
            wchar extra[kExtraChars];
            size_t i = 0;
            // The suffix is plain ASCII, so widening one character at a time is enough; the bound
            // keeps one place for the terminator.
            for (; narrow[i] && i + 1 < kExtraChars; ++i) extra[i] = wchar(narrow[i]);
            extra[i] = 0;
            text = TextConcatCoded(text, LiteralSegment(extra));
          }
          break;
        }
      }
      break;
    }
    case UI_ERROR_KIND_EMAIL: {
      const auto r = Read<GcResultChangeEmail>(record);
      // Other codes leave text null and get the general text after the switch; the account,
      // connect-ended and rename cases work the same way.
      if (code == 22)
        text = WithName(1270, Name(r.newName));
      else if (code == 70)
        text = TextEncode(1252);
      break;
    }
    case UI_ERROR_KIND_ACCOUNT: {
      const auto r = Read<GcResultAccount>(record);
      if (code == 21)
        text = WithName(1277, Name(r.accountName));
      else if (code == 67)
        text = WithName(1278, Name(r.accountName));
      else if (code == 68)
        text = TextEncode(1269);
      break;
    }
    case UI_ERROR_KIND_CONNECT_ENDED: {
      const auto r = Read<MissionNoticeConnectEnded>(record);
      address = bytes + offsetof(MissionNoticeConnectEnded, target);
      if (code == 19)
        text = TextEncode(r.value ? 1290 : 1289);
      else if (code == 33)
        text = TextEncode(1291);
      break;
    }
    // This kind has no special text; it only contributes its address.
    case UI_ERROR_KIND_CONNECT_GAME:
      address = bytes + offsetof(GcResultConnectGame, address);
      break;
    case UI_ERROR_KIND_PLAY:
      address = bytes + offsetof(GcResultPlayCharacter, address);
      // The territory comes from the account state here, whereas the portal case takes it from its
      // record.
      if (code == 8) text = TerritoryText(GcApiGetAccountTerritory(), address, &shown);
      break;
    case UI_ERROR_KIND_RENAME:
    case UI_ERROR_KIND_RENAME_2: {
      const auto r = Read<GcResultRename>(record);
      const Name name(r.newName);
      // The first three codes serve both rename kinds; 232 and 235 have these texts only for the
      // second kind.
      if (code == 25)
        text = WithName(1273, name);
      else if (code == 29)
        text = WithName(1274, name);
      else if (code == 31)
        text = WithName(1275, name);
      else if (kind == UI_ERROR_KIND_RENAME_2 && code == 232)
        text = WithName(88054, name);
      else if (kind == UI_ERROR_KIND_RENAME_2 && code == 235)
        text = WithName(87738, name);
      break;
    }
    case UI_ERROR_KIND_STORE_55:
    case UI_ERROR_KIND_STORE_59:
    case UI_ERROR_KIND_STORE_60:
      // Returns at once, since these records hold no address and StoreText may replace *errorCode
      // with the combined number.
      return StoreText(bytes, errorCode);
    default:
      // Kinds 13 and 22 among them: no request posts a record of theirs, so
      // their code alone names the text.
      break;
  }
  if (!text) text = UiErrorGetText(code);
  if (shown) return text;
  return UiErrorAppendAddress(code, address, text);
}

// Maps a link's index to a URL number: link 3 gives 37. Link 0 and links past the table give 0,
// which the dialog takes as nothing to open.
uint32_t UiErrorHelpUrl(uintptr_t link) {
  static constexpr uint32_t kUrls[] = {0, 17, 8, 37, 13, 14, 16, 18, 11, 12};
  return link < std::size(kUrls) ? kUrls[link] : 0;
}

// --- creators

namespace {

// The text with its code after it, three digits at least (text 1240).
const wchar* WithCode(const wchar* coded, uint32_t code) {
  // Enough for the ten digits of the largest 32-bit code. The format pads short codes, so 7
  // becomes 007, and leaves longer ones whole.
  char narrow[16];
  snprintf(narrow, sizeof(narrow), "%03u", code);
  wchar digits[16];
  size_t i = 0;
  for (; narrow[i]; ++i) digits[i] = wchar(narrow[i]);
  digits[i] = 0;
  return TextEncodeParams(kTextWithCode, TEXT_PARAM_SEGMENT_1, coded, TEXT_PARAM_LITERAL_1 + 1,
                          digits, 0);
}

}  // namespace

// The flags become style bits, which UiErrorDlgProc reads again when it creates the inner dialog.
// The text pointer travels as the creation parameter, so it must be set.
FrameId UiErrorDlgCreate(FrameId parent, int32_t childCode, const wchar* coded, bool noIcon,
                         bool check) {
  ASSERTMSG(coded, "coded");
  uint32_t style = UI_ERROR_STYLE_DLG;
  if (noIcon) style |= UI_ERROR_STYLE_NO_ICON;
  if (check) style |= UI_ERROR_STYLE_CHECK;
  return FrameCreate(parent, style, childCode, UiErrorDlgProc, uintptr_t(coded), nullptr);
}

// Code 14 has no text because its dialog builds its own content, and code 104 is shown without the
// number.
const wchar* UiErrorFrameText(const wchar* coded, uint32_t code) {
  if (code == 14) return nullptr;
  if (code == 104) return coded;
  return WithCode(coded, code);
}

FrameId UiErrorFrameCreate(FrameId parent, int32_t childCode, const wchar* coded, uint32_t code) {
  // Must come before the text is used: UiErrorFrameText gives null for code 14, and
  // UiErrorDlgCreate asserts on null.
  if (code == 14) return UiErrorAuthCreate(parent, childCode);
  const wchar* text = UiErrorFrameText(coded, code);
  if (code == 104)
    return FrameCreate(parent, UI_ERROR_STYLE_DLG, childCode, UiErrorRetryProc, uintptr_t(text),
                       nullptr);
  return UiErrorDlgCreate(parent, childCode, text, false, code == 227);
}

// The code comes back from UiErrorGetKindText and not from the record, so a store error shows its
// combined number, such as 1751001.
FrameId UiErrorBoxCreate(FrameId parent, int32_t childCode, uint32_t kind, const void* record) {
  uint32_t code = 0;
  const wchar* text = UiErrorGetKindText(kind, record, &code);
  return UiErrorFrameCreate(parent, childCode, text, code);
}

// Differs from UiErrorFrameCreate: the number is added for code 104 too, and code 14 gets an
// ordinary message dialog. The name matters only for codes 25, 29 and 31.
FrameId UiErrorFrameCreateForCode(FrameId parent, int32_t childCode, uint32_t code,
                                  const wchar* name) {
  const wchar* text;
  static const wchar kEmpty[] = {0};
  // A null name becomes an empty literal, so the three name texts still receive their parameter.
  if (!name) name = kEmpty;
  if (code == 25)
    text = TextEncodeParams(1273, TEXT_PARAM_LITERAL_1, name, 0);
  else if (code == 29)
    text = TextEncodeParams(1274, TEXT_PARAM_LITERAL_1, name, 0);
  else if (code == 31)
    text = TextEncodeParams(1275, TEXT_PARAM_LITERAL_1, name, 0);
  else
    text = UiErrorGetText(code);
  return FrameCreate(parent, UI_ERROR_STYLE_FRAME, childCode,
                     code == 104 ? UiErrorRetryProc : UiErrorDlgProc, uintptr_t(WithCode(text, code)),
                     nullptr);
}

// There is no record here, so the text can name neither an address nor a character.
FrameId UiErrorCodeDlgCreate(FrameId parent, int32_t childCode, uint32_t code) {
  return UiErrorFrameCreate(parent, childCode, UiErrorGetText(code), code);
}

FrameId UiErrorAuthCreate(FrameId parent, int32_t childCode) {
  return FrameCreate(parent, UI_ERROR_STYLE_FRAME, childCode, UiErrorAuthProc, 0, nullptr);
}

// --- the frames

namespace {

// The child gets the message body procedure first and UiCtlDlgProc as an added class. The caller
// sets the button texts afterwards, once the dialog exists.
FrameId CreateMessageDialog(FrameId parent, uint32_t style, const wchar* coded) {
  const FrameId dialog =
      FrameCreate(parent, style, kChildInner, UiMsgDlgBodyProc, uintptr_t(coded), nullptr);
  FrameAddClass(dialog, UiCtlDlgProc, 0);
  return dialog;
}

// Notifies the parent, then destroys the frame unless the parent did.
void NotifyAndDestroy(FrameId frameId, uint32_t code) {
  FrameNotifyParent(frameId, code, 0, 0);
  // The parent may destroy this frame while handling the notice, so the id is checked again before
  // it is used.
  if (FrameIsValid(frameId) && !FrameIsDestroying(frameId)) FrameDestroy(frameId);
}

}  // namespace

// Hosts the message dialog and turns its button into a closed notice for the parent. A link opens
// its URL and leaves the dialog up.
uintptr_t UiErrorDlgProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      // param points to the creation value, which is the coded text pointer that the creator
      // passed in.
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param));
      uint32_t style = (hdr->styles & UI_ERROR_STYLE_NO_ICON) ? kInnerStyleNoIcon : kInnerStyle;
      if (hdr->styles & UI_ERROR_STYLE_CHECK) style |= kInnerStyleWide;
      const FrameId dialog = CreateMessageDialog(hdr->frameId, style, coded);
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(kTextOk));
      break;
    }
    case FRAME_MSG_ACTIVATE:
      // For this message param is a plain number and not a pointer; when it is not zero,
      // activation is handed on to the inner dialog if there is one.
      if (reinterpret_cast<uintptr_t>(param))
        if (const FrameId dialog = FrameGetChild(hdr->frameId, kChildInner)) FrameActivate(dialog);
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->childCode != kChildInner) break;
      if (n->code == DLG_MSG_NOTIFY_BTN5) {
        NotifyAndDestroy(hdr->frameId, UI_ERROR_NOTIFY_CLOSED);
        // Returns without the default procedure because the frame may already be destroyed.
        return 0;
      }
      if (n->code == DLG_MSG_NOTIFY_LINK) {
        // Link numbers without a URL give 0 and open nothing, yet the notice still counts as
        // handled.
        if (const uint32_t url = UiErrorHelpUrl(n->value1)) UiLaunchUrl(url);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Hosts the authentication dialog and translates its result: done asks the parent to retry,
// cancelled reports closed. Both ways the frame is destroyed afterwards.
uintptr_t UiErrorAuthProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const FrameId dialog =
          FrameCreate(hdr->frameId, kAuthStyle, kChildInner, ActDlgAuthProc, 0, u"ActDlgAuth");
      FrameAddClass(dialog, UiCtlDlgProc, 0);
      break;
    }
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      if (n->childCode != kChildInner) break;
      if (n->code == ACT_DLG_AUTH_NOTIFY_DONE) {
        NotifyAndDestroy(hdr->frameId, UI_ERROR_NOTIFY_RETRY);
        return 0;
      }
      if (n->code == ACT_DLG_AUTH_NOTIFY_CANCELLED) {
        NotifyAndDestroy(hdr->frameId, UI_ERROR_NOTIFY_CLOSED);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Like UiErrorDlgProc but with two buttons: OK, button 5, reports retry, and Cancel, button 2,
// reports closed. The retry itself is left to the parent.
uintptr_t UiErrorRetryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* coded = reinterpret_cast<const wchar*>(*static_cast<const uintptr_t*>(param));
      const FrameId dialog = CreateMessageDialog(hdr->frameId, kRetryStyle, coded);
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncode(kTextOk));
      DlgMsgSetButtonText(dialog, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncode(kTextCancel));
      break;
    }
    case FRAME_MSG_ACTIVATE:
      if (reinterpret_cast<uintptr_t>(param))
        if (const FrameId dialog = FrameGetChild(hdr->frameId, kChildInner)) FrameActivate(dialog);
      break;
    case FRAME_MSG_NOTIFY: {
      const auto* n = static_cast<const FrameNotifyRecord*>(param);
      // Notices from other children go on to the default procedure, since their codes could have
      // the same numbers.
      if (n->childCode != kChildInner) break;
      if (n->code == DLG_MSG_NOTIFY_BTN5) {
        NotifyAndDestroy(hdr->frameId, UI_ERROR_NOTIFY_RETRY);
        return 0;
      }
      if (n->code == DLG_MSG_NOTIFY_BTN2) {
        NotifyAndDestroy(hdr->frameId, UI_ERROR_NOTIFY_CLOSED);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
