// The character messages the client sends (ids 12..96 without 43, 190 and 191):
// their send definitions, registered on channel 0 with the character client's
// slot, and one sender per message that packs its fields and hands them to the
// game connection. Internal to the character client: its operations decide when
// to send and with what. Without a game connection a sender drops its message,
// as the message layer drops one before the connection is keyed.
#pragma once

#include <cstdint>

#include "base/rtl/types.h"
#include "net/msg/msgchannel.h"

// A map position as the senders take it: x and y go into a two-word field, the
// plane into the field after it.
struct CharPosition {
  float x, y;
  uint32_t plane;
};
// A knot of a drawing (message 41).
struct CharKnot {
  int32_t x, y;
};

constexpr unsigned CHAR_SEND_ROWS = 86;
constexpr unsigned CHAR_MAX_ATTRIB_CHANGES = 16;     // message 14's lists
constexpr unsigned CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
constexpr unsigned CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
constexpr unsigned CHAR_MAX_GUILD_SERVICE_ITEMS = 4;  // message 50
constexpr unsigned CHAR_MAX_BLOB_BYTES = 256;         // message 67
constexpr unsigned CHAR_MAX_SKILL_BAR = 8;            // message 91
constexpr unsigned CHAR_CAPE_WORDS = 7;               // message 54

// The 86 send rows, in id order.
const MsgSendRow* CharSendGetRows();

void CharSend12(uint32_t agent, uint32_t sequence, uint32_t attrib);
void CharSend13(uint32_t agent, uint32_t sequence, uint32_t attrib);
// count is cut to 16; the same count goes before each list.
void CharSend14(uint32_t agent, unsigned count, const uint32_t* attribs, const uint32_t* levels);
void CharSend15(uint32_t value);
void CharSend16(uint32_t value);
void CharSend17();
void CharSend18(uint32_t value, uint32_t flag);
void CharSend19(uint32_t agent, uint32_t mode);
void CharSend20(uint32_t agent, uint32_t target);
void CharSend21(uint32_t agent);
void CharSend23(uint32_t agent, uint32_t slot);
void CharSend24(uint32_t agent, const CharPosition& position);
void CharSend25(const CharPosition& position);
void CharSend26(uint32_t agent, uint32_t a, uint32_t b, uint32_t target);
void CharSend27(uint32_t agent, uint32_t a, uint32_t b);
void CharSend28(uint32_t value);
void CharSend29(uint32_t value);
void CharSend30(uint32_t value);
void CharSend31(uint32_t agent, uint32_t value);
void CharSend32(uint32_t agent, uint32_t value);
void CharSend33(uint32_t value, uint32_t agent);
void CharSend34(uint32_t agent, uint32_t value);
void CharSend35(uint32_t agent, uint32_t a, uint32_t b);
void CharSend36(uint32_t agent, uint32_t value);
void CharSend37(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
// Message 38 has no fields and no sender: its operation sends the bare id.
void CharSendCancel38();
void CharSend39(uint32_t value);
// At most 16 knots (fatal otherwise); each travels as (y << 16) | (x & 0xFFFF).
void CharSend41(uint32_t value, unsigned knotCount, const CharKnot* knots);
void CharSend42(uint32_t value, uint32_t flag);
void CharSend44();
void CharSend45(uint32_t value);
void CharSend46(uint32_t value);
void CharSend47(uint32_t agent, uint32_t value);
void CharSend48(uint32_t value);
void CharSend49(uint32_t agent);
// first fills field 2 and second field 1; at most 4 items (fatal otherwise).
void CharSend50(uint32_t first, uint32_t second, unsigned itemCount, const uint32_t* items);
void CharSend51(uint32_t a, uint32_t b, uint32_t c);
// Texts are cut to 31 and 5 characters.
void CharSend52(uint32_t value, const wchar* name, const wchar* tag);
// The seven words go to fields 2..8; the layer writes each field's width.
void CharSend54(uint32_t value, const uint32_t words[CHAR_CAPE_WORDS]);
void CharSend55(uint32_t agent, uint32_t value);
void CharSend57(uint32_t value);
void CharSend58(uint32_t value);
void CharSend59(const CharPosition& from, const CharPosition& to, uint32_t directionCode);
void CharSend60(const CharPosition& position);
void CharSend61(uint32_t agent, uint32_t value);
void CharSend62(float angle, float ratio);
void CharSend63(uint32_t agent, uint32_t value);
void CharSend64(uint32_t agent);
void CharSend65(uint32_t value);
void CharSend66(uint32_t value);
// At most 256 bytes (fatal otherwise).
void CharSend67(unsigned bytes, const uint8_t* data);
void CharSend68(uint32_t a, uint32_t b, uint32_t agent, uint32_t c);
void CharSend69(const CharPosition& position);
void CharSend70(const CharPosition& position);
void CharSend71(uint32_t agent);
// Messages 72 and 75: 75 when either quantity list is given (a missing list
// sends quantity 1 per item), else 72. Each count at most 16 (fatal otherwise).
void CharSendTransaction(uint32_t a, uint32_t b, unsigned giveCount, const uint32_t* giveItems,
                         const uint8_t* giveQuantities, uint32_t c, unsigned recvCount,
                         const uint32_t* recvItems, const uint8_t* recvQuantities);
void CharSend73(uint32_t value);
// The flag travels as 0 or 1; each count at most 16 (fatal otherwise).
void CharSend74(uint32_t a, uint32_t flag, uint32_t b, unsigned giveCount, const uint32_t* giveItems,
                uint32_t c, unsigned recvCount, const uint32_t* recvItems);
// The text is cut to 121 characters.
void CharSend76(uint32_t value, const wchar* name);
void CharSend77(uint32_t a, uint32_t b, uint32_t c);
void CharSend78(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void CharSend79(uint32_t agent, uint32_t value);
void CharSend80(uint32_t agent, uint32_t value);
void CharSend81(uint32_t value);
void CharSend83(uint32_t value);
void CharSend84(uint32_t a, uint32_t b);
void CharSend85(uint32_t a, uint32_t b);
void CharSend86(uint32_t value);
void CharSend87();
void CharSend88();
void CharSend89(uint32_t value);
void CharSend90(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
// count is cut to 8.
void CharSend91(uint32_t agent, unsigned count, const uint32_t* skills);
void CharSend92(uint32_t agent, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
void CharSend93(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void CharSend94(uint32_t a, uint32_t b);
// The text is cut to 31 characters.
void CharSend190(const wchar* text, uint32_t value);
void CharSend191(uint32_t agent, uint32_t value);
