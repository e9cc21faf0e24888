// The character messages sent: definitions, registration and the senders. Every
// record is a packed struct of fixed-width slots (one 32-bit slot per integer,
// a text at its full size, an array as its count and its maximum) whose size
// is checked against the definition at compile time; the message layer writes
// only the bytes each field needs.
#include "krz/char/cli/charclisend.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/net/cli/gcgamecmd.h"
#include "net/msg/msgconn.h"

namespace {

// Descriptor words of the character channel.
enum : uint32_t {
  // Each word keeps its size or maximum above the low byte: 0x2017 is 32 characters (0x20) with
  // the text code 0x17, and 0x82b is at most 8 elements with the array code 0x2b. A new size needs
  // a new word here and a record slot of the same size, or the static_assert on that record fails.
  A = 0x10,       // agent id (32-bit value)
  U1 = 0x104,     // unsigned integers of 1, 2 and 4 bytes
  U2 = 0x204,
  U4 = 0x404,
  POS = 0x12,     // x and y of a position
  T6 = 0x617,     // texts of 6, 32 and 122 characters with the terminator
  T32 = 0x2017,
  T122 = 0x7a17,
  L4 = 0x42b,     // arrays of at most 4, 8 and 16 32-bit elements ...
  L8 = 0x82b,
  L16 = 0x102b,
  B16 = 0x100b,   // ... byte blocks of at most 16 and 256 bytes ...
  B256 = 0x1000b,
  V = 0x6,        // ... each followed by its data
};

// Word 0 of each definition is the message id, which SendWords and SendId read back as Def[0]; the
// field words follow in wire order. A message without fields, such as 17, is just {17}. The arrays
// have static storage, so they can serve as template arguments and the rows can point at them.
#define CHAR_DEF(id, ...) constexpr uint32_t kDef##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
// The order of the words is the order in which the record's slots are read. A list takes two words
// here, L16 and V, but one List member in a record; POS is one word here but two slots.
CHAR_DEF(12, A, U4, U4)
CHAR_DEF(13, A, U4, U4)
CHAR_DEF(14, A, L16, V, L16, V)
CHAR_DEF(15, U4)
CHAR_DEF(16, U4)
CHAR_DEF(17)
CHAR_DEF(18, U4, U1)
CHAR_DEF(19, A, U4)
CHAR_DEF(20, A, A)
CHAR_DEF(21, A)
CHAR_DEF(22, U4)
CHAR_DEF(23, A, U4)
CHAR_DEF(24, A, POS, U4)
CHAR_DEF(25, POS, U4)
CHAR_DEF(26, A, U4, U4, A)
CHAR_DEF(27, A, U4, U4)
CHAR_DEF(28, U2)
CHAR_DEF(29, U2)
CHAR_DEF(30, U1)
CHAR_DEF(31, A, U4)
CHAR_DEF(32, A, U4)
CHAR_DEF(33, U1, A)
CHAR_DEF(34, A, U4)
CHAR_DEF(35, A, U4, U4)
CHAR_DEF(36, A, U1)
CHAR_DEF(37, A, U4, U4, U1)
CHAR_DEF(38)
CHAR_DEF(39, U4)
CHAR_DEF(40, U4)
CHAR_DEF(41, U4, L16, V)
CHAR_DEF(42, U4, U1)
CHAR_DEF(44)
CHAR_DEF(45, U4)
CHAR_DEF(46, U4)
CHAR_DEF(47, A, U4)
CHAR_DEF(48, U1)
CHAR_DEF(49, A)
CHAR_DEF(50, U4, U1, L4, V)
CHAR_DEF(51, U4, U1, U4)
CHAR_DEF(52, U4, T32, T6)
CHAR_DEF(53, U4, L4, V)
CHAR_DEF(54, U4, U1, U1, U1, U1, U1, U2, U1)
CHAR_DEF(55, A, U1)
CHAR_DEF(56, U4, L4, V)
CHAR_DEF(57, U4)
CHAR_DEF(58, U4)
CHAR_DEF(59, POS, U4, POS, U4)
CHAR_DEF(60, POS, U4)
CHAR_DEF(61, A, U1)
CHAR_DEF(62, U4, U4)
CHAR_DEF(63, A, U1)
CHAR_DEF(64, A)
CHAR_DEF(65, U1)
CHAR_DEF(66, U4)
CHAR_DEF(67, B256, V)
CHAR_DEF(68, U4, U4, A, U1)
CHAR_DEF(69, POS, U4)
CHAR_DEF(70, POS, U4)
CHAR_DEF(71, A)
CHAR_DEF(72, U1, U4, L16, V, U4, L16, V)
CHAR_DEF(73, U1)
CHAR_DEF(74, U1, U1, U4, L16, V, U4, L16, V)
CHAR_DEF(75, U1, U4, L16, V, B16, V, U4, L16, V, B16, V)
CHAR_DEF(76, U1, T122)
CHAR_DEF(77, U1, U2, U1)
CHAR_DEF(78, A, U1, U2, U1)
CHAR_DEF(79, A, U1)
CHAR_DEF(80, A, U4)
CHAR_DEF(81, U4)
CHAR_DEF(82, U4, U4, U1, U1, U1, U1, U1)
CHAR_DEF(83, U4)
CHAR_DEF(84, U2, U4)
CHAR_DEF(85, U4, U4)
CHAR_DEF(86, U4)
CHAR_DEF(87)
CHAR_DEF(88)
CHAR_DEF(89, U4)
CHAR_DEF(90, A, U4, U4, U4)
CHAR_DEF(91, A, L8, V)
CHAR_DEF(92, A, U4, U4, U4, U4)
CHAR_DEF(93, A, U4, U4, U4)
CHAR_DEF(94, U1, U1)
CHAR_DEF(95, T32)
CHAR_DEF(96, T32, U1)
CHAR_DEF(190, T32, U1)
CHAR_DEF(191, A, A)
#undef CHAR_DEF

#define CHAR_ROW(id) {kDef##id, uint32_t(std::size(kDef##id))}
constexpr MsgSendRow kRows[] = {
    CHAR_ROW(12),  CHAR_ROW(13),  CHAR_ROW(14),  CHAR_ROW(15),  CHAR_ROW(16),  CHAR_ROW(17),
    CHAR_ROW(18),  CHAR_ROW(19),  CHAR_ROW(20),  CHAR_ROW(21),  CHAR_ROW(22),  CHAR_ROW(23),
    CHAR_ROW(24),  CHAR_ROW(25),  CHAR_ROW(26),  CHAR_ROW(27),  CHAR_ROW(28),  CHAR_ROW(29),
    CHAR_ROW(30),  CHAR_ROW(31),  CHAR_ROW(32),  CHAR_ROW(33),  CHAR_ROW(34),  CHAR_ROW(35),
    CHAR_ROW(36),  CHAR_ROW(37),  CHAR_ROW(38),  CHAR_ROW(39),  CHAR_ROW(40),  CHAR_ROW(41),
    CHAR_ROW(42),  CHAR_ROW(44),  CHAR_ROW(45),  CHAR_ROW(46),  CHAR_ROW(47),  CHAR_ROW(48),
    CHAR_ROW(49),  CHAR_ROW(50),  CHAR_ROW(51),  CHAR_ROW(52),  CHAR_ROW(53),  CHAR_ROW(54),
    CHAR_ROW(55),  CHAR_ROW(56),  CHAR_ROW(57),  CHAR_ROW(58),  CHAR_ROW(59),  CHAR_ROW(60),
    CHAR_ROW(61),  CHAR_ROW(62),  CHAR_ROW(63),  CHAR_ROW(64),  CHAR_ROW(65),  CHAR_ROW(66),
    CHAR_ROW(67),  CHAR_ROW(68),  CHAR_ROW(69),  CHAR_ROW(70),  CHAR_ROW(71),  CHAR_ROW(72),
    CHAR_ROW(73),  CHAR_ROW(74),  CHAR_ROW(75),  CHAR_ROW(76),  CHAR_ROW(77),  CHAR_ROW(78),
    CHAR_ROW(79),  CHAR_ROW(80),  CHAR_ROW(81),  CHAR_ROW(82),  CHAR_ROW(83),  CHAR_ROW(84),
    CHAR_ROW(85),  CHAR_ROW(86),  CHAR_ROW(87),  CHAR_ROW(88),  CHAR_ROW(89),  CHAR_ROW(90),
    CHAR_ROW(91),  CHAR_ROW(92),  CHAR_ROW(93),  CHAR_ROW(94),  CHAR_ROW(95),  CHAR_ROW(96),
    CHAR_ROW(190), CHAR_ROW(191),
};
#undef CHAR_ROW
// CharSendGetRows returns a bare pointer, so CHAR_SEND_ROWS is the only length its users have. A
// row added or removed without changing the header stops the build here. 86 is the ids 12 to 96
// (85) less 43, plus 190 and 191.
static_assert(std::size(kRows) == CHAR_SEND_ROWS);

template <class Rec>
void Send(const Rec& rec) {
  // The connection is looked up for each message rather than kept, because it can appear and
  // vanish between two sends.
  MsgConn* conn = GcGameCmdGetConnection();
  if (!conn) return;  // not in a game (yet, or any more)
  // The size passed is that of the whole record in memory, unused list room included, and not the
  // number of bytes that go on the wire.
  MsgConnSend(conn, uint32_t(sizeof rec), &rec);
}

// A record of 32-bit slots only.
template <unsigned N>
struct Words {
  // The id takes a full slot here although it travels as 16 bits, like every narrow field: the
  // record has one width and the definition decides the cut.
  uint32_t id;
  uint32_t v[N];
};
// An array of zero elements is not valid C++, so the record of a message without fields needs its
// own form.
template <>
struct Words<0> {
  uint32_t id;
};

// Arguments go in definition order, one per slot, so a position takes two: message 24 (A, POS, U4)
// has four arguments and a 20-byte record. The cast to uint32_t converts by value, which would
// turn a float 1.5 into 1; floats must pass through Bits first.
template <const auto& Def, class... Args>
void SendWords(Args... args) {
  Words<sizeof...(Args)> rec{Def[0], {uint32_t(args)...}};
  // This catches a wrong number of arguments, but not two arguments in the wrong order, as all
  // slots are the same size.
  static_assert(sizeof rec == MsgDefGetSendBytes(Def));
  Send(rec);
}
// SendWords cannot serve this case: its initializer for v would be one too many for Words<0>.
template <const auto& Def>
void SendId() {
  Words<0> rec{Def[0]};
  static_assert(sizeof rec == MsgDefGetSendBytes(Def));
  Send(rec);
}

// Keeps the bit pattern of the float, so 1.5f becomes 0x3FC00000 and passes unchanged through the
// integer slots.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// A list slot: the count, then room for the maximum.
template <unsigned Max, class T = uint32_t>
struct List {
  // The count is a 32-bit slot in the record and 16 bits on the wire.
  uint32_t count;
  T data[Max];
  // n is not checked against Max: each caller cuts or asserts its count first, since a larger one
  // would write past data. With n of 0 values is never read and may be null. Elements past n keep
  // the zeros of the record's initialization.
  void Set(unsigned n, const T* values) {
    count = n;
    for (unsigned i = 0; i < n; ++i) data[i] = values[i];
  }
};

// A bounded copy that always terminates; null is the empty text.
template <unsigned N>
void CopyText(char16_t (&to)[N], const wchar* from) {
  StrCopy(to, from ? from : u"", N);
}

// In this and the following records the members must stand in the order of the definition. The
// size check cannot tell attribs from levels, which are equally large. No packing directive is
// needed, because each text and byte array here is a multiple of 4 bytes long and so leaves no
// padding: this record is 8 + 2 * (4 + 64) = 144 bytes.
struct Rec14 {
  uint32_t id, agent;
  List<CHAR_MAX_ATTRIB_CHANGES> attribs, levels;
};
static_assert(sizeof(Rec14) == MsgDefGetSendBytes(kDef14));
struct Rec41 {
  uint32_t id, value;
  List<CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT> knots;
};
static_assert(sizeof(Rec41) == MsgDefGetSendBytes(kDef41));
// The members are named by their place on the wire: field1 is the 4-byte field and field2 the
// single byte.
struct Rec50 {
  uint32_t id, field1, field2;
  List<CHAR_MAX_GUILD_SERVICE_ITEMS> items;
};
static_assert(sizeof(Rec50) == MsgDefGetSendBytes(kDef50));
// The array sizes include the terminator, so 31 and 5 characters remain for the text.
struct Rec52 {
  uint32_t id, value;
  char16_t name[32];
  char16_t tag[6];
};
static_assert(sizeof(Rec52) == MsgDefGetSendBytes(kDef52));
// The largest record here: 4 for the id, 4 for the count and 256 for the bytes, 264 in all.
struct Rec67 {
  uint32_t id;
  List<CHAR_MAX_BLOB_BYTES, uint8_t> data;
};
static_assert(sizeof(Rec67) == MsgDefGetSendBytes(kDef67));
// The value c sits between the two lists, not with a and b.
struct Rec72 {
  uint32_t id, a, b;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT> give;
  uint32_t c;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT> recv;
};
static_assert(sizeof(Rec72) == MsgDefGetSendBytes(kDef72));
// Message 72's layout with one more slot, the flag, between a and b.
struct Rec74 {
  uint32_t id, a, flag, b;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT> give;
  uint32_t c;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT> recv;
};
static_assert(sizeof(Rec74) == MsgDefGetSendBytes(kDef74));
// Each quantity list directly follows its item list and has its own count, so c comes after the
// give quantities. The byte lists take 4 + 16 bytes each, and the record 192.
struct Rec75 {
  uint32_t id, a, b;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT> give;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT, uint8_t> giveQuantities;
  uint32_t c;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT> recv;
  List<CHAR_MAX_TRANSACT_ITEM_COUNT, uint8_t> recvQuantities;
};
static_assert(sizeof(Rec75) == MsgDefGetSendBytes(kDef75));
struct Rec76 {
  uint32_t id, value;
  char16_t name[122];
};
static_assert(sizeof(Rec76) == MsgDefGetSendBytes(kDef76));
struct Rec91 {
  uint32_t id, agent;
  List<CHAR_MAX_SKILL_BAR> skills;
};
static_assert(sizeof(Rec91) == MsgDefGetSendBytes(kDef91));
// The text comes before the value here, the reverse of messages 52 and 76.
struct Rec190 {
  uint32_t id;
  char16_t text[32];
  uint32_t value;
};
static_assert(sizeof(Rec190) == MsgDefGetSendBytes(kDef190));

// One quantity byte per item: from the list, 1 without one.
void SetQuantities(List<CHAR_MAX_TRANSACT_ITEM_COUNT, uint8_t>* to, unsigned count,
                   const uint8_t* quantities) {
  // The quantity count is always the item count, so the two lists of a side cannot differ in
  // length. The caller has already checked it against the maximum.
  to->count = count;
  for (unsigned i = 0; i < count; ++i) to->data[i] = quantities ? quantities[i] : 1;
}

}  // namespace

// The rows and the definitions they point to are constants that live as long as the program, so
// the pointers never go stale.
const MsgSendRow* CharSendGetRows() { return kRows; }


void CharSend12(uint32_t agent, uint32_t sequence, uint32_t attrib) {
  SendWords<kDef12>(agent, sequence, attrib);
}
void CharSend13(uint32_t agent, uint32_t sequence, uint32_t attrib) {
  SendWords<kDef13>(agent, sequence, attrib);
}
void CharSend14(uint32_t agent, unsigned count, const uint32_t* attribs, const uint32_t* levels) {
  // The cut must come before Set, which would otherwise run past the 16 elements. With 20 changes
  // the first 16 of each list go out and the rest are dropped without a log entry.
  if (count > CHAR_MAX_ATTRIB_CHANGES) count = CHAR_MAX_ATTRIB_CHANGES;
  Rec14 rec = {};
  // Records filled by hand set their id as a literal; the static_assert compares sizes only, so it
  // would not notice an id that differs from the definition.
  rec.id = 14;
  rec.agent = agent;
  rec.attribs.Set(count, attribs);
  rec.levels.Set(count, levels);
  Send(rec);
}
void CharSend15(uint32_t value) { SendWords<kDef15>(value); }
void CharSend16(uint32_t value) { SendWords<kDef16>(value); }
void CharSend17() { SendId<kDef17>(); }
// The flag is passed as given, not reduced to 0 or 1 as in CharSend74; its field is one byte, so
// only the low 8 bits travel.
void CharSend18(uint32_t value, uint32_t flag) { SendWords<kDef18>(value, flag); }
void CharSend19(uint32_t agent, uint32_t mode) { SendWords<kDef19>(agent, mode); }
void CharSend20(uint32_t agent, uint32_t target) { SendWords<kDef20>(agent, target); }
void CharSend21(uint32_t agent) { SendWords<kDef21>(agent); }
void CharSend23(uint32_t agent, uint32_t slot) { SendWords<kDef23>(agent, slot); }
// The floats go in as bit patterns, x before y, and the plane as a plain integer.
void CharSend24(uint32_t agent, const CharPosition& p) {
  SendWords<kDef24>(agent, Bits(p.x), Bits(p.y), p.plane);
}
void CharSend25(const CharPosition& p) { SendWords<kDef25>(Bits(p.x), Bits(p.y), p.plane); }
void CharSend26(uint32_t agent, uint32_t a, uint32_t b, uint32_t target) {
  SendWords<kDef26>(agent, a, b, target);
}
void CharSend27(uint32_t agent, uint32_t a, uint32_t b) { SendWords<kDef27>(agent, a, b); }
// The field is 2 bytes wide, so only the low 16 bits travel: 0x12345 goes out as 0x2345.
void CharSend28(uint32_t value) { SendWords<kDef28>(value); }
void CharSend29(uint32_t value) { SendWords<kDef29>(value); }
void CharSend30(uint32_t value) { SendWords<kDef30>(value); }
void CharSend31(uint32_t agent, uint32_t value) { SendWords<kDef31>(agent, value); }
void CharSend32(uint32_t agent, uint32_t value) { SendWords<kDef32>(agent, value); }
void CharSend33(uint32_t value, uint32_t agent) { SendWords<kDef33>(value, agent); }
void CharSend34(uint32_t agent, uint32_t value) { SendWords<kDef34>(agent, value); }
void CharSend35(uint32_t agent, uint32_t a, uint32_t b) { SendWords<kDef35>(agent, a, b); }
void CharSend36(uint32_t agent, uint32_t value) { SendWords<kDef36>(agent, value); }
void CharSend37(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
  SendWords<kDef37>(agent, a, b, c);
}
void CharSendCancel38() { SendId<kDef38>(); }
void CharSend39(uint32_t value) { SendWords<kDef39>(value); }
void CharSend41(uint32_t value, unsigned knotCount, const CharKnot* knots) {
  Rec41 rec = {};
  // The check has to stand before the loop, which writes into a fixed array on the stack.
  ASSERTMSG(knotCount <= std::size(rec.knots.data), "knotCount <= arrsize(message.knotData)");
  rec.id = 41;
  rec.value = value;
  rec.knots.count = knotCount;
  // Both coordinates are cut to 16 bits. The mask on x drops its sign bits, which would otherwise
  // overwrite y: (-1, 2) gives 0x0002FFFF, and (3, -4) gives 0xFFFC0003.
  for (unsigned i = 0; i < knotCount; ++i)
    rec.knots.data[i] = (uint32_t(knots[i].y) << 16) | (uint32_t(knots[i].x) & 0xFFFF);
  Send(rec);
}
void CharSend42(uint32_t value, uint32_t flag) { SendWords<kDef42>(value, flag); }
void CharSend44() { SendId<kDef44>(); }
void CharSend45(uint32_t value) { SendWords<kDef45>(value); }
void CharSend46(uint32_t value) { SendWords<kDef46>(value); }
void CharSend47(uint32_t agent, uint32_t value) { SendWords<kDef47>(agent, value); }
void CharSend48(uint32_t value) { SendWords<kDef48>(value); }
void CharSend49(uint32_t agent) { SendWords<kDef49>(agent); }
void CharSend50(uint32_t first, uint32_t second, unsigned itemCount, const uint32_t* items) {
  Rec50 rec = {};
  ASSERTMSG(itemCount <= std::size(rec.items.data), "itemCount <= arrsize(message.itemData)");
  rec.id = 50;
  // The arguments swap places: first ends up in the one-byte field, so 0x11111111 goes out as
  // 0x11, while second keeps all 32 bits.
  rec.field1 = second;
  rec.field2 = first;
  rec.items.Set(itemCount, items);
  Send(rec);
}
void CharSend51(uint32_t a, uint32_t b, uint32_t c) { SendWords<kDef51>(a, b, c); }
void CharSend52(uint32_t value, const wchar* name, const wchar* tag) {
  Rec52 rec = {};
  rec.id = 52;
  rec.value = value;
  CopyText(rec.name, name);
  CopyText(rec.tag, tag);
  Send(rec);
}
void CharSend54(uint32_t value, const uint32_t words[CHAR_CAPE_WORDS]) {
  // The field widths differ: the sixth word, words[5], has 2 bytes and the others 1. So 0x10206
  // goes out as 0x0206 there, and 0x101 as 1 in the first.
  SendWords<kDef54>(value, words[0], words[1], words[2], words[3], words[4], words[5], words[6]);
}
void CharSend55(uint32_t agent, uint32_t value) { SendWords<kDef55>(agent, value); }
void CharSend57(uint32_t value) { SendWords<kDef57>(value); }
void CharSend58(uint32_t value) { SendWords<kDef58>(value); }
void CharSend59(const CharPosition& from, const CharPosition& to, uint32_t directionCode) {
  // The plane of the target position is not sent; directionCode stands in the slot where a plane
  // would follow.
  SendWords<kDef59>(Bits(from.x), Bits(from.y), from.plane, Bits(to.x), Bits(to.y), directionCode);
}
void CharSend60(const CharPosition& p) { SendWords<kDef60>(Bits(p.x), Bits(p.y), p.plane); }
void CharSend61(uint32_t agent, uint32_t value) { SendWords<kDef61>(agent, value); }
void CharSend62(float angle, float ratio) { SendWords<kDef62>(Bits(angle), Bits(ratio)); }
void CharSend63(uint32_t agent, uint32_t value) { SendWords<kDef63>(agent, value); }
void CharSend64(uint32_t agent) { SendWords<kDef64>(agent); }
void CharSend65(uint32_t value) { SendWords<kDef65>(value); }
void CharSend66(uint32_t value) { SendWords<kDef66>(value); }
void CharSend67(unsigned bytes, const uint8_t* data) {
  Rec67 rec = {};
  // Exceeding the array is a caller's error and fatal, so code with a length it does not control
  // must check it first, as CharCliSendBlob67 does.
  ASSERTMSG(bytes <= sizeof(rec.data.data), "bytes <= sizeof(message.data)");
  rec.id = 67;
  rec.data.Set(bytes, data);
  Send(rec);
}
void CharSend68(uint32_t a, uint32_t b, uint32_t agent, uint32_t c) {
  // The agent is the third field here, not the first as in most of the agent messages.
  SendWords<kDef68>(a, b, agent, c);
}
void CharSend69(const CharPosition& p) { SendWords<kDef69>(Bits(p.x), Bits(p.y), p.plane); }
void CharSend70(const CharPosition& p) { SendWords<kDef70>(Bits(p.x), Bits(p.y), p.plane); }
void CharSend71(uint32_t agent) { SendWords<kDef71>(agent); }
void CharSendTransaction(uint32_t a, uint32_t b, unsigned giveCount, const uint32_t* giveItems,
                         const uint8_t* giveQuantities, uint32_t c, unsigned recvCount,
                         const uint32_t* recvItems, const uint8_t* recvQuantities) {
  ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
  ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
  // One list is enough to choose message 75. With quantities {3, 4} for two given items and none
  // for three received ones, the wire carries 3, 4 and then 1, 1, 1. Both pointers null means
  // message 72, which has no quantity fields.
  if (giveQuantities || recvQuantities) {
    Rec75 rec = {};
    rec.id = 75;
    rec.a = a;
    rec.b = b;
    rec.give.Set(giveCount, giveItems);
    SetQuantities(&rec.giveQuantities, giveCount, giveQuantities);
    rec.c = c;
    rec.recv.Set(recvCount, recvItems);
    SetQuantities(&rec.recvQuantities, recvCount, recvQuantities);
    Send(rec);
    return;
  }
  Rec72 rec = {};
  rec.id = 72;
  rec.a = a;
  rec.b = b;
  rec.give.Set(giveCount, giveItems);
  rec.c = c;
  rec.recv.Set(recvCount, recvItems);
  Send(rec);
}
void CharSend73(uint32_t value) { SendWords<kDef73>(value); }
void CharSend74(uint32_t a, uint32_t flag, uint32_t b, unsigned giveCount, const uint32_t* giveItems,
                uint32_t c, unsigned recvCount, const uint32_t* recvItems) {
  ASSERTMSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
  ASSERTMSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT, "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
  Rec74 rec = {};
  rec.id = 74;
  rec.a = a;
  // The field is a byte, so a flag such as 0x100 would lose its set bit and read as 0; the
  // reduction keeps every nonzero flag at 1.
  rec.flag = flag ? 1 : 0;
  rec.b = b;
  rec.give.Set(giveCount, giveItems);
  rec.c = c;
  rec.recv.Set(recvCount, recvItems);
  Send(rec);
}
void CharSend76(uint32_t value, const wchar* name) {
  Rec76 rec = {};
  rec.id = 76;
  rec.value = value;
  CopyText(rec.name, name);
  Send(rec);
}
// The middle value has a 2-byte field and the outer two 1 byte each.
void CharSend77(uint32_t a, uint32_t b, uint32_t c) { SendWords<kDef77>(a, b, c); }
void CharSend78(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
  SendWords<kDef78>(agent, a, b, c);
}
void CharSend79(uint32_t agent, uint32_t value) { SendWords<kDef79>(agent, value); }
void CharSend80(uint32_t agent, uint32_t value) { SendWords<kDef80>(agent, value); }
void CharSend81(uint32_t value) { SendWords<kDef81>(value); }
void CharSend83(uint32_t value) { SendWords<kDef83>(value); }
void CharSend84(uint32_t a, uint32_t b) { SendWords<kDef84>(a, b); }
void CharSend85(uint32_t a, uint32_t b) { SendWords<kDef85>(a, b); }
void CharSend86(uint32_t value) { SendWords<kDef86>(value); }
void CharSend87() { SendId<kDef87>(); }
void CharSend88() { SendId<kDef88>(); }
void CharSend89(uint32_t value) { SendWords<kDef89>(value); }
void CharSend90(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
  SendWords<kDef90>(agent, a, b, c);
}
void CharSend91(uint32_t agent, unsigned count, const uint32_t* skills) {
  // A long bar is cut rather than fatal: of 10 skills the first 8 go out. A count of 0 sends an
  // empty list and leaves skills unread.
  if (count > CHAR_MAX_SKILL_BAR) count = CHAR_MAX_SKILL_BAR;
  Rec91 rec = {};
  rec.id = 91;
  rec.agent = agent;
  rec.skills.Set(count, skills);
  Send(rec);
}
void CharSend92(uint32_t agent, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  SendWords<kDef92>(agent, a, b, c, d);
}
void CharSend93(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
  SendWords<kDef93>(agent, a, b, c);
}
void CharSend94(uint32_t a, uint32_t b) { SendWords<kDef94>(a, b); }
void CharSend190(const wchar* text, uint32_t value) {
  Rec190 rec = {};
  rec.id = 190;
  CopyText(rec.text, text);
  rec.value = value;
  Send(rec);
}
// The definition has two agent-id fields, so value travels in an agent slot, not in an integer
// one.
void CharSend191(uint32_t agent, uint32_t value) { SendWords<kDef191>(agent, value); }

// --- the preferences' character blob

void CharCliSendBlob67(unsigned bytes, const uint8_t* data) {
  // Without a controlled character the blob is dropped silently, before its length is looked at.
  if (!CharCliGetContext()->playerControlledChar) return;
  // The preferences build the blob from the player's settings and do not know
  // the message's limit.
  if (bytes > CHAR_MAX_BLOB_BYTES) {
    // This test comes before CharSend67 because the assertion there would end the program. Exactly
    // 256 bytes still pass; 300 are logged and dropped whole, not cut.
    LogMsgA(2, "CharCliSendBlob67 (bytes %u): Blob too large", bytes);
    return;
  }
  CharSend67(bytes, data);
}
