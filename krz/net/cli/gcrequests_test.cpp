// The request kinds of the authentication server against a loopback server:
// what each sends, the reply fields it keeps, its result record and its effects
// on the account state, on success, on a server failure and on cancellation.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/rtl/str.h"
#include "testing/peers/fakeauthsrv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcauthcmd.h"
#include "krz/net/cli/gcresults.h"
#include "krz/net/cli/gctest_util.h"
#include "net/gamelib/gmcrypt.h"
#include "net/msg/msgtest_util.h"
#include "net/services/vlkencrypt/vlkencrypt.h"

namespace {

// Reads a zero-terminated UTF-16 text field of at most `chars` characters out of a record. The
// bounds check comes before each read, so an offset past the end gives an empty text instead of a
// failure. An expectation of u"" therefore holds for a record that is too short as well.
std::u16string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t chars) {
  std::u16string text;
  for (size_t n = 0; n < chars && offset + 2 * n + 1 < bytes.size(); ++n) {
    char16_t c;
    // Copied through memcpy because a byte vector gives no promise that the offset is aligned for
    // a char16_t.
    memcpy(&c, bytes.data() + offset + 2 * n, 2);
    if (!c) break;
    text += c;
  }
  return text;
}

// The two ids share no byte value, so a check against one of them fails if the other was stored or
// sent in its place.
const uint8_t kIdent[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kOther[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                            0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
// Filler for pointer arguments of replies whose contents the tests do not look at.
const uint8_t kBlank[200] = {};

// The length is compared first, so a short record gives false and memcmp never reads past its end.
bool Equal(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* expected, size_t n) {
  return bytes.size() >= offset + n && !memcmp(bytes.data() + offset, expected, n);
}

class GcRequestTest : public NetCliTest {
 protected:
  GcRequestTest() : NetCliTest("gcrequests") {}
  // Hides the base method of the same name, hence the qualified call. The logout comes after the
  // base call and goes through the harness, like the other account calls in these tests.
  void ConnectAndGreet(FakeAuthServer& server) {
    NetCliTest::ConnectAndGreet(server);
    // The account state is process-wide: start each test from an empty one.
    m_harness->Run([] { GcApiLogout(); });
  }
};

// The three endings that each table row is run through, in this order: completion with 0,
// completion with 75, and a cancel call without any completion. SCOPED_TRACE prints the mode as
// its number, 0 to 2.
enum Mode { kSuccess, kServerFailure, kCancelled };

// One row of the table. The loop runs create, waits for message, sends the replies if there are
// some, ends the request as the mode says, then compares the posted record with code and bytes
// before it calls check and effects. Null functions are skipped.
struct KindCase {
  const char* name;
  // Used only to cancel. Different messages can share it: the free and the paid rename are both
  // 0x13 but send 42 and 55.
  uint32_t kindNumber;
  std::function<void()> create;
  uint32_t message;
  // The kind's own replies before the completion.
  std::function<void(FakeAuthServer&, uint32_t id)> replies;
  // Not unique to a row: store details, store open and store account all post
  // GC_RESULT_CODE_STORE, with records of 8, 4 and 8 bytes. The loop therefore counts posts per
  // code.
  uint32_t code;
  // Size of the whole record, including the result in its first four bytes. It is the same in all
  // three modes, so a failed or cancelled request also posts a full record.
  size_t bytes;
  // Checks of the message sent and the posted record; effects run on the
  // context's thread after the post.
  std::function<void(const FakeMsg& sent, const HarnessPost& post, Mode mode)> check;
  std::function<void(Mode mode)> effects;
  // The kind's replies end it: on success no message 3 follows; the failure and
  // cancel modes then run without the replies.
  bool endsByReply = false;
};

// Built once, on the first call. In the messages sent, the request id is at offset 4 and the
// kind's own fields start at 8. In the posted records the result is at 0 and the fields start at
// 4. For example, 260 bytes are the result plus two names of 64 two-byte characters.
const std::vector<KindCase>& Cases() {
  static const std::vector<KindCase> cases = {
      {"change e-mail", 0x02,
       [] {
         // The name and the kind are set inside create because the logout after each mode wipes
         // them, and the expected proof is computed from this name.
         GcApiSetAccountName(u"me@example.org");
         GcApiSetAccountKind(2);
         GcApiChangeEmail(u"new@example.org", u"secret");
       },
       5, nullptr, GC_RESULT_CODE_CHANGE_EMAIL, 260,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         uint8_t current[20], proof[20], next[20];
         // The proof takes two steps: a digest of the current address and password, then a digest
         // of that with two numbers. The client's number is read back from the message at 8, since
         // the test can't predict it, and 77 is the number that the greeting carries.
         GmCredentialDigest(u"me@example.org", u"secret", current);
         GmChallengeDigest(sent.U32(8), 77, current, proof);
         // The address is part of the digest, so a new address needs a new digest even though the
         // password stays the same.
         GmCredentialDigest(u"new@example.org", u"secret", next);
         EXPECT_TRUE(Equal(sent.record, 12, proof, 20));
         EXPECT_TRUE(Equal(sent.record, 32, next, 20));
         EXPECT_EQ(TextAt(sent.record, 52, 64), u"new@example.org");
         // Checked in every mode: the record names both addresses even when the change failed or
         // was cancelled.
         EXPECT_EQ(TextAt(post.data, 4, 64), u"me@example.org");
         EXPECT_EQ(TextAt(post.data, 132, 64), u"new@example.org");
       },
       [](Mode mode) {
         // The account name moves to the new address on success only. The other two endings must
         // leave the old one.
         wchar name[64];
         GcApiGetAccountName(name, 64);
         EXPECT_EQ(std::u16string(name), mode == kSuccess ? u"new@example.org" : u"me@example.org");
       }},
      {"change e-mail of another account kind", 0x02,
       [] {
         GcApiSetAccountName(u"me@example.org");
         // This row differs from the one above in the account kind, 1 instead of 2, and in asking
         // for the address that is already current. The name must then be the same after every
         // ending.
         GcApiSetAccountKind(1);
         GcApiChangeEmail(u"me@example.org", u"secret");
       },
       5, nullptr, GC_RESULT_CODE_CHANGE_EMAIL, 260,
       [](const FakeMsg& sent, const HarnessPost&, Mode) {
         EXPECT_EQ(TextAt(sent.record, 52, 64), u"");  // equal to the current name
       },
       [](Mode) {
         wchar name[64];
         GcApiGetAccountName(name, 64);
         EXPECT_EQ(std::u16string(name), u"me@example.org");
       }},
      {"change password", 0x05,
       [] {
         GcApiSetAccountName(u"me@example.org");
         GcApiChangePassword(u"old", u"new");
       },
       25, nullptr, GC_RESULT_CODE_CHANGE_PASSWORD, 132,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         uint8_t oldDigest[20], proof[20], newDigest[20];
         // Both digests use the unchanged address. The old password is only sent inside the
         // challenge proof at 12, while the new one goes as its plain credential digest at 32.
         GmCredentialDigest(u"me@example.org", u"old", oldDigest);
         GmChallengeDigest(sent.U32(8), 77, oldDigest, proof);
         GmCredentialDigest(u"me@example.org", u"new", newDigest);
         EXPECT_TRUE(Equal(sent.record, 12, proof, 20));
         EXPECT_TRUE(Equal(sent.record, 32, newDigest, 20));
         EXPECT_EQ(TextAt(post.data, 4, 64), u"me@example.org");
       },
       nullptr},
      {"play character", 0x11,
       [] {
         // The name is made current before the request, and no id is set. The effects check can so
         // tell an id taken from the reply from one that was there before.
         GcApiSetCharacterName(u"Hero");
         GcApiPlayCharacter(u"Hero");
       },
       10,
       [](FakeAuthServer& server, uint32_t id) {
         // Only the fourth pointer carries something to look for. The others point to zero bytes
         // so that the message has something to read for each field.
         server.Send({17, id, 0, 0, PtrOf(kBlank), PtrOf(kBlank), PtrOf(kBlank), PtrOf(kOther), 0,
                      0, PtrOf(kBlank), 0, 0});
       },
       GC_RESULT_CODE_PLAY_CHARACTER, 88,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 8, 20), u"Hero");
         EXPECT_EQ(TextAt(post.data, 4, 20), u"Hero");
         // Holds in all modes, because the reply is handled before the request ends and its id is
         // kept in the record at once.
         EXPECT_TRUE(Equal(post.data, 44, kOther, 16));
       },
       [](Mode mode) {
         uint8_t id[16];
         GcApiGetCharacterId(id);
         uint8_t zero[16] = {};
         // Unlike the record, the account state takes the id only on success. After a failure or a
         // cancel it is still zero, although the reply did arrive.
         EXPECT_EQ(0, memcmp(id, mode == kSuccess ? kOther : zero, 16));
       }},
      {"create character", 0x12,
       [] { GcApiCreateCharacter(u"Newbie", kIdent, 5, "\1\2\3\4\5"); }, 9, nullptr,
       GC_RESULT_CODE_CREATE_CHARACTER, 112,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 8, 20), u"Newbie");
         // The message has the name at 8 (40 bytes), the size at 48 and the data at 52. The posted
         // record has the size first, at 4, then the name at 8 and the data at 48.
         EXPECT_EQ(sent.U32(48), 5u);
         EXPECT_TRUE(Equal(sent.record, 52, reinterpret_cast<const uint8_t*>("\1\2\3\4\5"), 5));
         EXPECT_EQ(post.U32(4), 5u);
         EXPECT_EQ(TextAt(post.data, 8, 20), u"Newbie");
         EXPECT_TRUE(Equal(post.data, 48, reinterpret_cast<const uint8_t*>("\1\2\3\4\5"), 5));
       },
       [](Mode mode) {
         GcCharacter c;
         // A failed or cancelled creation must leave no entry behind, so the lookup is expected to
         // show zero summary bytes.
         GcApiFindCharacter(u"Newbie", &c);
         EXPECT_EQ(c.summaryBytes, mode == kSuccess ? 5u : 0u);
         if (mode == kSuccess) {
           // This kind has no reply of its own, so the id in the list can only be the one passed
           // to the call.
           EXPECT_EQ(0, memcmp(c.id, kIdent, 16));
         }
       }},
      {"district counts", 0x0E, [] { GcApiRequestDistrictCounts(4, 5, 6); }, 11,
       [](FakeAuthServer& server, uint32_t id) { server.Send({26, id, 3, 2, 30, 11, 7, 0, 5}); },
       GC_RESULT_CODE_DISTRICT_COUNTS, 64,
       [](const FakeMsg& sent, const HarnessPost& post, Mode mode) {
         EXPECT_EQ(sent.U32(8), 4u);
         EXPECT_EQ(sent.U32(16), 6u);
         EXPECT_EQ(post.U32(12), 6u);
         // The reply is withheld in the other two modes, since it would end the request with
         // success. There are no counts to check then.
         if (mode != kSuccess) return;
         EXPECT_EQ(post.U32(16), 42u);  // every count is added, index 11 too
         // The reply lists three pairs of index and count: (2, 30), (11, 7) and (0, 5), which add
         // up to 42. The counts are stored by index from offset 20, not in the order of arrival.
         // The record of 64 bytes has room for indexes 0 to 10, so index 11 shows in the total
         // only.
         EXPECT_EQ(post.U32(20 + 4 * 2), 30u);
         EXPECT_EQ(post.U32(20 + 4 * 0), 5u);
       },
       nullptr, true},
      {"store details", 0x1E,
       [] {
         const uint32_t values[5] = {1, 2, 3, 4, 5};
         // The first and the last text mark the two ends of the block. Each text has a field of
         // fixed width, so a wrong width anywhere between them would move the last one away from
         // its expected place.
         const wchar* texts[16] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h",
                                   u"i", u"j", u"k", u"l", u"m", u"n", u"o", u"last"};
         GcApiStoreSendDetails(values, texts);
       },
       31, [](FakeAuthServer& server, uint32_t id) { server.Send({28, id, 808}); },
       GC_RESULT_CODE_STORE, 8,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(sent.U32(8), 1u);
         EXPECT_EQ(sent.U32(24), 5u);
         // The texts start at 28: five values of four bytes follow the offset 8.
         EXPECT_EQ(TextAt(sent.record, 28, 64), u"a");
         // The last text follows 64+16+256+32+28+28+32+32+28+4+32+4+28+12+20 characters.
         EXPECT_EQ(TextAt(sent.record, 28 + 2 * 616, 64), u"last");
         EXPECT_EQ(post.U32(4), 808u);
       },
       nullptr},
      {"purchase by phone", 0x21, [] { GcApiStorePurchasePhone(7, 8, 9, u"+31200000000"); }, 51,
       [](FakeAuthServer& server, uint32_t id) {
         // The floats travel as their bit patterns in the 32-bit arguments. All values differ, so
         // a swapped field shows up in the checks below.
         server.Send({30, id, 11, 22, 33, std::bit_cast<uint32_t>(1.5f),
                      std::bit_cast<uint32_t>(2.5f), std::bit_cast<uint32_t>(3.5f),
                      std::bit_cast<uint32_t>(4.5f), std::bit_cast<uint32_t>(5.5f)});
       },
       GC_RESULT_CODE_PURCHASE_PHONE, 36,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(sent.U32(16), 9u);
         EXPECT_EQ(TextAt(sent.record, 20, 18), u"+31200000000");
         // The record keeps the three whole numbers in another order than the reply: 11, 22, 33
         // arrive and 11, 33, 22 are stored at 4, 8 and 12.
         EXPECT_EQ(post.U32(4), 11u);
         EXPECT_EQ(post.U32(8), 33u);
         EXPECT_EQ(post.U32(12), 22u);
         EXPECT_EQ(std::bit_cast<float>(post.U32(16)), 1.5f);
         EXPECT_EQ(std::bit_cast<float>(post.U32(24)), -3.5f);  // sign inverted
         EXPECT_EQ(std::bit_cast<float>(post.U32(32)), 5.5f);
       },
       nullptr},
      {"price cart", 0x23,
       [] {
         const uint32_t ids[2] = {100, 200}, quantities[2] = {1, 3};
         GcApiStorePriceCart(2, ids, quantities);
       },
       43,
       [](FakeAuthServer& server, uint32_t id) {
         // Two replies fill one record: message 30 gives the amounts and message 31 the two lists.
         // The negative float comes out as 2.0 because its sign is inverted, as in the phone
         // purchase.
         server.Send({30, id, 11, 22, 33, 0, 0, std::bit_cast<uint32_t>(-2.0f), 0, 0});
         const uint32_t first[2] = {5, 6}, second[2] = {7, 8};
         server.Send({31, id, 2, PtrOf(first), 2, PtrOf(second)});
       },
       GC_RESULT_CODE_PRICE_CART, 168,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(sent.U32(8), 2u);
         EXPECT_EQ(sent.U32(12), 100u);
         EXPECT_EQ(sent.U32(16), 200u);
         // Each list has a count and then a fixed area of 512 bytes, which is 128 entries of four
         // bytes. The second count is thus at 12 + 512 = 524 whatever the number of items, and the
         // second quantity at 532.
         EXPECT_EQ(sent.U32(12 + 512), 2u);
         EXPECT_EQ(sent.U32(16 + 512 + 4), 3u);
         EXPECT_EQ(post.U32(4), 11u);
         EXPECT_EQ(post.U32(8), 33u);
         // The phone purchase keeps the reply's second number, 22, at this offset. Here the same
         // reply leaves it zero.
         EXPECT_EQ(post.U32(12), 0u);
         EXPECT_EQ(std::bit_cast<float>(post.U32(24)), 2.0f);
         EXPECT_EQ(post.U32(36), 2u);
         // The lists share one count at 36 and have 64 bytes each, 16 entries: the second from 40,
         // the first from 104. That ends at 168, the size of the record.
         EXPECT_EQ(post.U32(40), 7u);       // second list first
         EXPECT_EQ(post.U32(40 + 64), 5u);  // then the first
       },
       nullptr},
      {"validation", 0x03, [] { GcApiRequestValidation(); }, 23, nullptr,
       GC_RESULT_CODE_VALIDATION, 4, nullptr, nullptr},
      {"password reset", 0x04, [] { GcApiRequestPasswordReset(u"someone@example.org"); }, 24,
       nullptr, GC_RESULT_CODE_PASSWORD_RESET, 132,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 8, 64), u"someone@example.org");
         EXPECT_EQ(TextAt(post.data, 4, 64), u"someone@example.org");
       },
       nullptr},
      {"delete character", 0x0C, [] { GcApiDeleteCharacter(u"Gone"); }, 7, nullptr,
       GC_RESULT_CODE_DELETE_CHARACTER, 44,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 8, 20), u"Gone");
         EXPECT_EQ(TextAt(post.data, 4, 20), u"Gone");
       },
       [](Mode mode) {
         // The list is empty before the call, as each mode ends with a logout, so an entry found
         // here was made by the completion of this request.
         GcCharacter c;
         GcApiFindCharacter(u"Gone", &c);
         // Added when absent, with status 3600, on success only.
         EXPECT_EQ(c.status, mode == kSuccess ? 3600u : 0u);
       }},
      {"rename", 0x13, [] { GcApiRenameCharacter(u"Old", u"New"); }, 42, nullptr,
       GC_RESULT_CODE_RENAME, 84,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 8, 20), u"Old");
         EXPECT_EQ(TextAt(sent.record, 48, 20), u"New");
         // The record has the new name first and the old one after it, the reverse of the message.
         EXPECT_EQ(TextAt(post.data, 4, 20), u"New");
         EXPECT_EQ(TextAt(post.data, 44, 20), u"Old");
       },
       [](Mode mode) {
         GcCharacter c;
         GcApiFindCharacter(u"New", &c);
         // The name is copied as 40 raw bytes, 20 characters, so that TextAt can read it like a
         // record field. No entry may exist under the new name unless the rename succeeded.
         EXPECT_EQ(TextAt(std::vector<uint8_t>((uint8_t*)c.name, (uint8_t*)c.name + 40), 0, 20),
                   mode == kSuccess ? u"New" : u"");
       }},
      {"paid rename", 0x13, [] { GcApiRenameCharacterPaid(u"Old", u"Paid"); }, 55, nullptr,
       GC_RESULT_CODE_RENAME_PAID, 84,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         // The field offsets are those of the free rename. Only the message and the result code
         // differ.
         EXPECT_EQ(TextAt(sent.record, 48, 20), u"Paid");
         EXPECT_EQ(TextAt(post.data, 44, 20), u"Old");
       },
       nullptr},
      {"add friend", 0x16, [] { GcApiAddFriend(u"Me", u"pal", 2); }, 26,
       [](FakeAuthServer& server, uint32_t id) { server.Send({4, id, PtrOf(u"Pal")}); },
       GC_RESULT_CODE_ADD_FRIEND, 104,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(sent.U32(8), 2u);
         EXPECT_EQ(TextAt(sent.record, 12, 20), u"Me");
         EXPECT_EQ(TextAt(sent.record, 52, 20), u"pal");
         // The number passed to the call comes back at 4. The two names have 40 bytes each, at 24
         // and 64, which gives the 104 bytes of the record.
         EXPECT_EQ(post.U32(4), 2u);
         EXPECT_EQ(TextAt(post.data, 24, 20), u"Me");
         EXPECT_EQ(TextAt(post.data, 64, 20), u"Pal");  // the server's spelling
       },
       nullptr},
      {"add friend by id, empty text kept out", 0x16,
       [] { GcApiAddFriendById(kIdent, u"Known", 1); }, 12,
       [](FakeAuthServer& server, uint32_t id) { server.Send({4, id, PtrOf(u"")}); },
       GC_RESULT_CODE_ADD_FRIEND, 104,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(0, memcmp(sent.record.data() + 12, kIdent, 16));
         EXPECT_EQ(0, memcmp(post.data.data() + 8, kIdent, 16));
         // The empty text of the reply must not overwrite the name that the caller gave. Updating
         // a friend, below, has the opposite rule and takes even an empty text.
         EXPECT_EQ(TextAt(post.data, 64, 20), u"Known");
       },
       nullptr},
      {"update friend", 0x18, [] { GcApiUpdateFriend(kIdent, u"Before"); }, 27,
       [](FakeAuthServer& server, uint32_t id) { server.Send({4, id, PtrOf(u"")}); },
       GC_RESULT_CODE_UPDATE_FRIEND, 60,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 24, 20), u"Before");
         EXPECT_EQ(0, memcmp(post.data.data() + 4, kIdent, 16));
         EXPECT_EQ(TextAt(post.data, 20, 20), u"");  // any text replaces the name
       },
       nullptr},
      {"login code", 0x26, [] { GcApiSendLoginCode(u"ABCDEFGHIJKL"); }, 50, nullptr,
       GC_RESULT_CODE_LOGIN_CODE, 4,
       [](const FakeMsg& sent, const HarnessPost&, Mode) {
         // The field has ten characters including the closing zero, so nine of the twelve letters
         // are sent.
         EXPECT_EQ(TextAt(sent.record, 8, 10), u"ABCDEFGHI");  // bounded copy
       },
       nullptr},
      {"store open", 0x1C, [] { GcApiStoreOpen(17); }, 29, nullptr, GC_RESULT_CODE_STORE, 4,
       [](const FakeMsg& sent, const HarnessPost&, Mode) { EXPECT_EQ(sent.U32(8), 17u); },
       nullptr},
      {"store account", 0x1F, [] { GcApiStoreSendAccount(u"buyer", u"NL"); }, 36,
       [](FakeAuthServer& server, uint32_t id) { server.Send({28, id, 4242}); },
       GC_RESULT_CODE_STORE, 8,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(TextAt(sent.record, 8, 64), u"buyer");
         EXPECT_EQ(TextAt(sent.record, 136, 16), u"NL");
         EXPECT_EQ(post.U32(4), 4242u);
       },
       nullptr},
      {"store item", 0x22, [] { GcApiStoreGetItem(5, 6); }, 52,
       [](FakeAuthServer& server, uint32_t id) {
         // The three texts land in fields of 4, 20 and 16 characters at 12, 20 and 60, which ends
         // at 92, the size of the record.
         server.Send({36, id, 99, std::bit_cast<uint32_t>(2.5f), PtrOf(u"EU"),
                      PtrOf(u"Shield"), PtrOf(u"Gear")});
       },
       GC_RESULT_CODE_STORE_ITEM, 92,
       [](const FakeMsg& sent, const HarnessPost& post, Mode) {
         EXPECT_EQ(sent.U32(8), 5u);
         EXPECT_EQ(sent.U32(12), 6u);
         EXPECT_EQ(post.U32(4), 99u);
         EXPECT_EQ(std::bit_cast<float>(post.U32(8)), 2.5f);
         EXPECT_EQ(TextAt(post.data, 12, 4), u"EU");
         EXPECT_EQ(TextAt(post.data, 20, 20), u"Shield");
         EXPECT_EQ(TextAt(post.data, 60, 16), u"Gear");
       },
       nullptr},
      {"store end", 0x24, [] { GcApiStoreEnd(); }, 45, nullptr, GC_RESULT_CODE_STORE_END, 4,
       nullptr, nullptr},
      {"create account", 0x00, [] { GcApiCreateAccount(u"new@example.org", u"secret1"); },
       GC_AUTH_MSG_CREATE_ACCOUNT, nullptr, GC_RESULT_CODE_CREATE_ACCOUNT, 4,
       [](const FakeMsg& sent, const HarnessPost&, Mode) {
         // {id, 0, digest of (address, password), address, "", ""}.
         uint8_t digest[20];
         GmCredentialDigest(u"new@example.org", u"secret1", digest);
         EXPECT_EQ(sent.U32(8), 0u);
         EXPECT_TRUE(Equal(sent.record, 12, digest, 20));
         EXPECT_EQ(TextAt(sent.record, 32, 64), u"new@example.org");
         EXPECT_EQ(TextAt(sent.record, 160, 20), u"");
         EXPECT_EQ(TextAt(sent.record, 200, 20), u"");
         // The two empty texts also read as empty when their fields are absent. The size settles
         // it: 200 + 2 * 20 = 240.
         EXPECT_EQ(sent.record.size(), 240u);
       },
       nullptr},
      {"store count", 0x25, [] { GcApiStoreGetCount(); }, 53,
       [](FakeAuthServer& server, uint32_t id) { server.Send({38, id, 12}); },
       GC_RESULT_CODE_STORE_COUNT, 8,
       [](const FakeMsg&, const HarnessPost& post, Mode) { EXPECT_EQ(post.U32(4), 12u); },
       nullptr},
  };
  return cases;
}

// Runs the whole table over one connection. As messages and posts pile up during the run, each
// wait names how many of its kind must have been seen, so that a result of an earlier row can't be
// taken for the current one.
TEST_F(GcRequestTest, EveryKindSendsKeepsItsRepliesAndPostsItsRecord) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  std::map<uint32_t, size_t> postsSeen;
  std::map<uint32_t, size_t> sentSeen;
  for (const KindCase& c : Cases()) {
    for (Mode mode : {kSuccess, kServerFailure, kCancelled}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
      m_harness->Run([&] { c.create(); });
      FakeMsg sent;
      // Counted per message and not per row. Message 5 belongs to two rows, so the second row
      // starts with its fourth one.
      size_t nth = ++sentSeen[c.message];
      ASSERT_TRUE(server.WaitFor(c.message, nth, &sent));
      uint32_t id = sent.U32(4);
      // For a kind that ends by its reply, sending the reply would complete the request before it
      // could be failed or cancelled.
      bool withReplies = c.replies && (!c.endsByReply || mode == kSuccess);
      if (withReplies) c.replies(server, id);
      if (mode == kCancelled) {
        // Cancelled after its replies: the fields filled so far are posted.
        if (withReplies) {
          // A greeting behind the replies shows that they were handled.
          size_t greetings = m_harness->Posts(GC_NOTICE_GREETING).size();
          server.Send({1, 77, 5, 0, 0});
          ASSERT_TRUE(m_harness->WaitPosts(GC_NOTICE_GREETING, greetings + 1));
        }
        // Cancels by kind number, and the server sends no completion. The post must come from the
        // client alone.
        m_harness->Run([&] { GcApiCancelRequests(c.kindNumber); });
      } else if (!(c.endsByReply && mode == kSuccess)) {
        // Message 3 completes a request with a result. It is left out where the reply has already
        // ended the request.
        server.Send({3, id, mode == kSuccess ? 0u : 75u});
      }
      HarnessPost post = WaitPost(c.code, ++postsSeen[c.code]);
      EXPECT_EQ(post.data.size(), c.bytes);
      // The cancel result is cast because the record is read as unsigned 32-bit values.
      uint32_t expected = mode == kSuccess ? 0 : mode == kServerFailure ? 75u : uint32_t(GC_RESULT_CANCELLED);
      EXPECT_EQ(post.U32(0), expected);
      if (c.check) c.check(sent, post, mode);
      // Comes after the post has been seen and before the logout, which would wipe the state that
      // is checked here.
      if (c.effects) m_harness->Run([&] { c.effects(mode); });
      // Reset the effects for the next mode.
      m_harness->Run([] { GcApiLogout(); });
    }
  }
}

TEST(GcCreateAccount, MessageIdAndPasswordLength) {
  // The server knows account creation as client message 4.
  EXPECT_EQ(GC_AUTH_MSG_CREATE_ACCOUNT, 4u);
  EXPECT_EQ(GC_RESULT_CODE_CREATE_ACCOUNT, 13u);
  // The limit is between six and seven characters: "123456" is refused and "1234567" accepted. A
  // null password counts as too short.
  const struct {
    const char16_t* password;
    bool longEnough;
  } cases[] = {{nullptr, false}, {u"", false}, {u"123456", false}, {u"1234567", true},
               {u"a much longer password", true}};
  // Null is handled apart in the failure text, since a string can't be built from a null range.
  for (const auto& c : cases)
    EXPECT_EQ(GcApiPasswordIsLongEnough(c.password), c.longEnough)
        << (c.password ? std::string(c.password, c.password + StrLen(c.password)) : "null");
}

TEST_F(GcRequestTest, CreatingAnAccountCancelsThePendingRequestsFirst) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  m_harness->Run([] { GcApiStoreGetCount(); });
  FakeMsg count;
  // Waiting for the message makes sure that the first request is really out, and gives the id
  // needed for its late completion.
  ASSERT_TRUE(server.WaitFor(53, 1, &count));
  m_harness->Run([] { GcApiCreateAccount(u"new@example.org", u"secret1"); });
  // The waiting request ends as cancelled before the creation is sent.
  HarnessPost cancelled = WaitPost(GC_RESULT_CODE_STORE_COUNT, 1);
  EXPECT_EQ(cancelled.U32(0), uint32_t(GC_RESULT_CANCELLED));
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(GC_AUTH_MSG_CREATE_ACCOUNT, 1, &sent));
  // A late completion of the cancelled request changes nothing.
  server.Send({3, count.U32(4), 0});
  // Sent second on the same connection, so once its result is posted the late completion has been
  // handled too. The count at the end can then prove that it caused no second post.
  server.Send({3, sent.U32(4), 0});
  HarnessPost created = WaitPost(GC_RESULT_CODE_CREATE_ACCOUNT, 1);
  EXPECT_EQ(created.U32(0), 0u);
  EXPECT_EQ(m_harness->Posts(GC_RESULT_CODE_STORE_COUNT).size(), 1u);
}

TEST_F(GcRequestTest, DeletingTheCurrentCharacterClearsItBeforeTheReply) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  // Both the name and the id are set, so that the check can show that deleting the current
  // character clears the two together.
  m_harness->Run([] {
    GcApiSetCharacterName(u"Hero");
    GcApiSetCharacterId(kIdent);
    GcApiDeleteCharacter(u"Hero");
  });
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(7, 1, &sent));
  // Runs before the server has answered, so the clearing must be done by the call and not by the
  // completion.
  m_harness->Run([] {
    wchar name[20];
    uint8_t id[16];
    GcApiGetCharacterName(name, 20);
    GcApiGetCharacterId(id);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(id[0], 0);
  });
  // Taken before the completion is sent, so that a login state posted earlier does not satisfy the
  // wait.
  size_t loginStates = m_harness->Posts(GC_NOTICE_LOGIN_STATE).size();
  server.Send({3, sent.U32(4), 0});
  WaitPost(GC_RESULT_CODE_DELETE_CHARACTER, 1);
  // The cleared character changes the login state: it is posted after the result.
  EXPECT_TRUE(m_harness->WaitPosts(GC_NOTICE_LOGIN_STATE, loginStates + 1));
}

TEST_F(GcRequestTest, RenamingAnAbsentCharacterAddsIt) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  m_harness->Run([] {
    // Gives a pointer to the list entry, which is added as the list is empty. The value marks the
    // entry, to show that the rename leaves it alone.
    GcCharacter* c = GcApiEditCharacter(u"Kept");
    c->value = 7;
    GcApiRenameCharacter(u"Absent", u"Fresh");
  });
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(42, 1, &sent));
  server.Send({3, sent.U32(4), 0});
  WaitPost(GC_RESULT_CODE_RENAME, 1);
  m_harness->Run([] {
    GcCharacter first, second, third;
    // The new entry goes behind the existing one: "Kept" at 0, "Fresh" at 1 and nothing at 2.
    EXPECT_TRUE(GcApiGetCharacter(0, &first));
    EXPECT_TRUE(GcApiGetCharacter(1, &second));
    EXPECT_FALSE(GcApiGetCharacter(2, &third));
    EXPECT_EQ(first.value, 7u);
    EXPECT_EQ(StrCmp(reinterpret_cast<const wchar*>(second.name), u"Fresh"), 0);
  });
}

TEST_F(GcRequestTest, TheCatalogueKeepsEntriesAndEndsWithResultTenAtThe129th) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  struct Variant {
    std::function<void()> create;
    uint32_t message;
    unsigned entries;
    uint32_t result;
  };
  // The sizes are a short list, exactly the 128 entries that the record holds, and one more. Only
  // the last ends with the overflow result.
  const Variant variants[] = {
      {[] { GcApiStoreGetCatalog(); }, 39, 3, 0},
      {[] { GcApiStoreGetCatalogAlt(); }, 48, 128, 0},
      {[] { GcApiStoreGetCatalog(); }, 39, 129, GC_RESULT_LIST_OVERFLOW},
  };
  // One counter is enough for the posts, as both messages lead to the same result code. The
  // messages are counted by number because 39 is sent twice.
  size_t posts = 0;
  std::map<uint32_t, size_t> sentSeen;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.entries);
    m_harness->Run(v.create);
    FakeMsg sent;
    ASSERT_TRUE(server.WaitFor(v.message, ++sentSeen[v.message], &sent));
    uint32_t id = sent.U32(4);
    for (unsigned n = 0; n < v.entries; ++n) {
      float vec[3][4];
      // Gives each component a value of its own: k / 4 picks the vector and k % 4 the component.
      // For entry 2 and k = 5 that is 2 + 1.25 = 3.25. Steps of a quarter are exact in a float, so
      // the check can compare for equality.
      for (unsigned k = 0; k < 12; ++k) vec[k / 4][k % 4] = float(n) + 0.25f * float(k);
      std::u16string name = u"Item" + std::u16string(1, char16_t(u'A' + n % 26));
      server.Send({35, id, 1000 + n, PtrOf(vec[0]), PtrOf(vec[1]), PtrOf(vec[2]),
                   PtrOf(name.c_str())});
    }
    // Message 29 ends the list and brings two more numbers, which are checked only where the list
    // did not overflow.
    server.Send({29, id, 21, 31});
    HarnessPost post = WaitPost(GC_RESULT_CODE_CATALOG, ++posts);
    // The size must match before the bytes are copied into the structure.
    ASSERT_EQ(post.data.size(), sizeof(GcResultCatalog));
    GcResultCatalog rec;
    memcpy(&rec, post.data.data(), sizeof(rec));
    EXPECT_EQ(rec.result, v.result);
    EXPECT_EQ(rec.count, v.entries > 128 ? 128u : v.entries);
    // For both 128 and 129 entries the last value kept is 1000 + 127 = 1127. The entry too many is
    // not stored, and the ones before it stay valid.
    EXPECT_EQ(rec.values[rec.count - 1], 1000 + rec.count - 1);
    // The record is ordered by component first and entry second, so index 5 is k from the loop
    // above and index 2 is the entry.
    EXPECT_EQ(rec.vectors[5][2], 2.0f + 1.25f);  // vector 2 component 1 of entry 2
    EXPECT_EQ(StrCmp(reinterpret_cast<const wchar*>(rec.names[1]), u"ItemB"), 0);
    if (v.result == 0) {
      EXPECT_EQ(rec.third, 31u);
      EXPECT_EQ(rec.second, 21u);
    }
  }
}

TEST_F(GcRequestTest, TheGameServerRequestPicksItsMessageAndKeepsMessageNine) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  m_harness->Run([] { GcApiSetTerritory(9); });
  struct Case {
    int32_t gameType;
    int32_t territory;
    uint32_t message;
    uint32_t territorySent;
  };
  // Types 2 and 34 go out as message 37, types 3 and -30 as message 41. A territory of -3 is
  // replaced by the current one, 9, while 4 is sent as given.
  const Case cases[] = {
      {2, 4, 37, 4}, {34, -3, 37, 9}, {3, 4, 41, 4}, {-30, -3, 41, 9},
  };
  size_t posts = 0;
  std::map<uint32_t, size_t> sentSeen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gameType);
    m_harness->Run([&] {
      // The previous case has changed the territory: after the first one it is 4, and the second
      // needs 9 again.
      GcApiSetTerritory(9);
      GcApiRequestGameServer(c.gameType, 70, 2, c.territory, u"Hero", kIdent, kOther, 55);
      // The character is current at once.
      wchar name[20];
      uint8_t id[16];
      GcApiGetCharacterName(name, 20);
      GcApiGetCharacterId(id);
      EXPECT_EQ(std::u16string(name), u"Hero");
      EXPECT_EQ(0, memcmp(id, kIdent, 16));
    });
    FakeMsg sent;
    ASSERT_TRUE(server.WaitFor(c.message, ++sentSeen[c.message], &sent));
    EXPECT_EQ(sent.U32(8), uint32_t(c.gameType));
    EXPECT_EQ(sent.U32(12), 70u);
    EXPECT_EQ(sent.U32(16), 2u);
    EXPECT_EQ(sent.U32(20), c.territorySent);
    // The layouts part at offset 24: message 37 has the 16 bytes of the second id there, message
    // 41 the last number of the call.
    if (c.message == 37) {
      EXPECT_TRUE(Equal(sent.record, 24, kOther, 16));
    } else {
      EXPECT_EQ(sent.U32(24), 55u);
    }
    NetAddress address{2, 0x3412, 0x0100007F, {}};
    size_t loginStates = m_harness->Posts(GC_NOTICE_LOGIN_STATE).size();
    // Message 9 both fills the record and ends the request, so no message 3 follows.
    server.Send({9, sent.U32(4), 101, 102, PtrOf(&address), 103});
    HarnessPost post = WaitPost(GC_RESULT_CODE_GAME_SERVER, ++posts);
    ASSERT_EQ(post.data.size(), 84u);
    EXPECT_EQ(post.U32(0), 0u);
    EXPECT_EQ(post.U32(4), 101u);
    EXPECT_EQ(post.U32(8), 102u);
    EXPECT_EQ(post.U32(16), c.territorySent);
    // The record takes this number from the call, so it is 55 even where message 37 was sent
    // without it.
    EXPECT_EQ(post.U32(20), 55u);
    EXPECT_TRUE(Equal(post.data, 24, kIdent, 16));
    // The address is passed on as 24 unchanged bytes from 56, and the last number follows at 80.
    EXPECT_TRUE(Equal(post.data, 56, reinterpret_cast<const uint8_t*>(&address), 24));
    EXPECT_EQ(post.U32(80), 103u);
    EXPECT_TRUE(m_harness->WaitPosts(GC_NOTICE_LOGIN_STATE, loginStates + 1));
    // The territory that was sent becomes the current one: 4 or, for the cases with -3, still 9.
    m_harness->Run([&] { EXPECT_EQ(GcApiGetTerritory(), int32_t(c.territorySent)); });
  }
  // A new game-server request cancels the waiting one.
  m_harness->Run([] {
    // Both calls are made in one run without a server answer between them, so the first request is
    // still waiting when the second starts.
    GcApiRequestGameServer(3, 1, 1, 1, u"Hero", kIdent, kOther, 0);
    GcApiRequestReturnServer();
  });
  HarnessPost cancelled = WaitPost(GC_RESULT_CODE_GAME_SERVER, ++posts);
  EXPECT_EQ(cancelled.U32(0), uint32_t(GC_RESULT_CANCELLED));
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(41, sentSeen[41] + 1, &sent));
  // The return request: game type 11, map 0, district 0, the current territory.
  auto all = server.Received(41);
  const FakeMsg& last = all.back();
  EXPECT_EQ(last.U32(8), 11u);
  EXPECT_EQ(last.U32(12), 0u);
}

TEST_F(GcRequestTest, UnequalPriceListsAreRefusedAndTheConnectionDrops) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  const uint32_t ids[1] = {100}, quantities[1] = {1};
  m_harness->Run([&] { GcApiStorePriceCart(1, ids, quantities); });
  FakeMsg sent;
  ASSERT_TRUE(server.WaitFor(43, 1, &sent));
  const uint32_t first[2] = {5, 6}, second[3] = {7, 8, 9};
  // Each list has its own count, 2 and 3, but the record has only one for both. The client must
  // end the request as lost, keep a count of zero and close the connection.
  server.Send({31, sent.U32(4), 2, PtrOf(first), 3, PtrOf(second)});
  HarnessPost post = WaitPost(GC_RESULT_CODE_PRICE_CART, 1);
  EXPECT_EQ(post.U32(0), uint32_t(GC_RESULT_LOST));
  EXPECT_EQ(post.U32(36), 0u);
  EXPECT_TRUE(server.WaitClientClosed());
}

// The card block under a key pair of the test's own, made by OpenSSL.
class GcPurchaseCardTest : public GcRequestTest {
 protected:
  // Runs once for the suite, since generating an RSA key is slow. The tests share the pair: the
  // client gets the public half and the test keeps the private one to open the block.
  static void SetUpTestSuite() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    ASSERT_TRUE(ctx);
    ASSERT_EQ(EVP_PKEY_keygen_init(ctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 2048), 1);
    ASSERT_EQ(EVP_PKEY_generate(ctx, &s_key), 1);
    EVP_PKEY_CTX_free(ctx);
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    // OpenSSL allocates the numbers when the pointers are null, and the caller then has to free
    // them.
    ASSERT_EQ(EVP_PKEY_get_bn_param(s_key, OSSL_PKEY_PARAM_RSA_N, &n), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(s_key, OSSL_PKEY_PARAM_RSA_E, &e), 1);
    // Written with the lowest byte first and padded with zeros to the fixed size. The function
    // returns the number of bytes written, or -1 if the number does not fit.
    ASSERT_EQ(BN_bn2lebinpad(n, s_modulus, VLK_KEY_BYTES), int(VLK_KEY_BYTES));
    ASSERT_EQ(BN_bn2lebinpad(e, s_exponent, VLK_EXPONENT_BYTES), int(VLK_EXPONENT_BYTES));
    BN_free(n);
    BN_free(e);
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(s_key);
    // Freeing a null key does nothing, so this also works when the set-up stopped before a key was
    // made.
    s_key = nullptr;
  }
  void SetUp() override {
    GcRequestTest::SetUp();
    // Installed for each test, because TearDown resets the key after each one.
    ASSERT_TRUE(VlkSetPublicKey(VLK_KEY_BYTES, s_modulus, VLK_EXPONENT_BYTES, s_exponent));
  }
  void TearDown() override {
    VlkResetPublicKey();
    GcRequestTest::TearDown();
  }
  // Opens a block with the private key and OAEP padding. If that fails it returns a marker text,
  // which no expected card text equals, so that the comparison fails and shows why.
  static std::string Decrypt(const uint8_t* block) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(s_key, nullptr);
    EXPECT_EQ(EVP_PKEY_decrypt_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING), 1);
    // Tells OpenSSL the room in the buffer and comes back as the length of the plain text, to
    // which the string is then cut.
    size_t size = VLK_KEY_BYTES;
    std::string out(size, 0);
    int ok = EVP_PKEY_decrypt(ctx, reinterpret_cast<uint8_t*>(out.data()), &size, block,
                              VLK_KEY_BYTES);
    EVP_PKEY_CTX_free(ctx);
    if (ok != 1) return "<not decrypted>";
    out.resize(size);
    return out;
  }
  static EVP_PKEY* s_key;
  static uint8_t s_modulus[VLK_KEY_BYTES];
  static uint8_t s_exponent[VLK_EXPONENT_BYTES];
};
EVP_PKEY* GcPurchaseCardTest::s_key;
uint8_t GcPurchaseCardTest::s_modulus[VLK_KEY_BYTES];
uint8_t GcPurchaseCardTest::s_exponent[VLK_EXPONENT_BYTES];

TEST_F(GcPurchaseCardTest, TheCardGoesOnlyAsTheBlockAndTheDateGetsItsZero) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  struct Case {
    const char16_t* date;
    const char16_t* sent;
  };
  // A month of one digit gets a zero in front and one of two digits is left alone. "01/2025" has
  // seven characters, so with its closing zero it just fills the field of eight.
  const Case cases[] = {{u"1/25", u"01/25"}, {u"12/25", u"12/25"}, {u"1/2025", u"01/2025"}};
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    std::u16string number = u"1234567812345678", code = u"123";
    const uint32_t ids[2] = {100, 200}, quantities[2] = {1, 3};
    const uint32_t values[5] = {1, 2, 3, 4, 5};
    // The texts used for the block are 5, the number, and 13, the code. Text 7 is the date. The
    // rest are numbered so that each field shows which text it came from.
    const wchar* texts[14] = {u"t0",    u"t1", u"t2", u"t3", u"t4", number.c_str(), u"t6",
                              c.date,   u"t8", u"t9", u"t10", u"t11", u"t12", code.c_str()};
    m_harness->Run([&] { GcApiStorePurchaseCard(2, ids, quantities, values, texts); });
    // The caller's buffers may go at once.
    number.assign(number.size(), u'X');
    code.assign(code.size(), u'X');
    FakeMsg sent;
    ASSERT_TRUE(server.WaitFor(54, ++n, &sent));
    // The last field read below is at 1636 and four bytes long, so 1640 bytes are needed.
    ASSERT_GE(sent.record.size(), 1640u);
    EXPECT_EQ(sent.U32(8), 1u);
    // The plain text is one byte per character: the number, a colon and the code. The block has
    // 256 bytes from 28, and the last four digits follow it at 284 as readable text.
    EXPECT_EQ(Decrypt(sent.record.data() + 28), "1234567812345678:123");
    EXPECT_EQ(TextAt(sent.record, 284, 32), u"5678");
    EXPECT_EQ(TextAt(sent.record, 348, 64), u"t0");
    EXPECT_EQ(TextAt(sent.record, 676, 12), u"t6");
    EXPECT_EQ(TextAt(sent.record, 700, 8), c.sent);
    EXPECT_EQ(TextAt(sent.record, 716, 32), u"t8");
    EXPECT_EQ(TextAt(sent.record, 1092, 10), u"t12");
    // The cart has the same form as in the price request: a count, then 512 bytes of entries. The
    // ids start at 1116, the second count is at 1116 + 512 = 1628 and the quantities start at
    // 1632.
    EXPECT_EQ(sent.U32(1112), 2u);
    EXPECT_EQ(sent.U32(1120), 200u);
    EXPECT_EQ(sent.U32(1628), 2u);
    EXPECT_EQ(sent.U32(1636), 3u);
    // Neither the number nor the code appears in the clear in the message.
    std::u16string wire(sent.record.size() / 2, 0);
    // Searched as UTF-16, the form of the other texts. Eight digits are looked for because the
    // last four alone are in the message on purpose.
    memcpy(wire.data(), sent.record.data(), wire.size() * 2);
    EXPECT_EQ(wire.find(u"12345678"), std::u16string::npos);
    server.Send({28, sent.U32(4), 4});
    server.Send({3, sent.U32(4), 0});
    HarnessPost post = WaitPost(GC_RESULT_CODE_PURCHASE_CARD, n);
    EXPECT_EQ(post.data.size(), 36u);
    EXPECT_EQ(post.U32(4), 4u);
  }
}

class GcAuthDataTest : public GcRequestTest {};

TEST_F(GcAuthDataTest, UploadsInChunksAndResendsAfterAFailedUpload) {
  FakeAuthServer server;
  ConnectAndGreet(server);
  std::vector<uint8_t> blob(1100);
  for (size_t n = 0; n < blob.size(); ++n) blob[n] = uint8_t(n * 7);
  // Starts as true, so that the refusal must come from the call.
  bool accepted = true;
  m_harness->Run([&] { accepted = GcApiSetAuthData(uint32_t(blob.size()), blob.data()); });
  EXPECT_FALSE(accepted) << "the server's copy is still pending";
  // Supplies the server's copy that the call above was waiting for. From here on new data is
  // accepted.
  m_harness->Run([&] { GcApiStoreAuthData(blob.data(), 10); });

  struct Step {
    const char* name;
    uint32_t bytes;
    uint32_t serverResult;       // answer to the upload, if one goes out
    std::vector<uint32_t> chunks;  // sizes of the message-32 chunks; empty: nothing sent
  };
  // An upload goes out only when the blob differs from the last one that succeeded. 1100 bytes
  // make 512 + 512 + 76. After the result 75 the same data is sent again, and once that succeeds
  // an equal blob sends nothing.
  const Step steps[] = {
      {"1100 bytes", 1100, 0, {512, 512, 76}},
      {"equal blob", 1100, 0, {}},
      {"empty blob", 0, 0, {0}},
      {"new data, upload fails", 1100, 75, {512, 512, 76}},
      {"same data after the failure", 1100, 0, {512, 512, 76}},
      {"equal again", 1100, 0, {}},
  };
  size_t totals = 0, chunksSeen = 0, results = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The changed byte stays changed for the remaining steps, which need the same data as the
    // failed upload.
    if (std::string(step.name) == "new data, upload fails") blob[3] ^= 0xFF;
    bool ok = false;
    m_harness->Run([&] { ok = GcApiSetAuthData(step.bytes, blob.data()); });
    EXPECT_TRUE(ok);
    // Accepted without a message. The empty run lets the context take a turn, and the total count
    // after the loop shows that nothing was sent.
    if (step.chunks.empty()) {
      m_harness->Run([] {});
      continue;
    }
    FakeMsg total;
    ASSERT_TRUE(server.WaitFor(33, ++totals, &total));
    EXPECT_EQ(total.U32(8), step.bytes);
    // Chunks are counted over all steps, so those of this step are the last ones received. In the
    // failing step the count goes from 4 to 7 and its chunks have the indexes 4 to 6.
    chunksSeen += step.chunks.size();
    ASSERT_TRUE(server.WaitFor(32, chunksSeen));
    auto chunks = server.Received(32);
    size_t offset = 0;
    for (size_t n = 0; n < step.chunks.size(); ++n) {
      const FakeMsg& chunk = chunks[chunksSeen - step.chunks.size() + n];
      // The chunks carry the id of the total, which ties them to one upload. The completion below
      // answers that id as well.
      EXPECT_EQ(chunk.U32(4), total.U32(4));
      ASSERT_EQ(chunk.U32(8), step.chunks[n]);
      EXPECT_EQ(0, memcmp(chunk.record.data() + 12, blob.data() + offset, step.chunks[n]));
      offset += step.chunks[n];
    }
    server.Send({3, total.U32(4), step.serverResult});
    HarnessPost post = WaitPost(GC_RESULT_CODE_AUTH_DATA, ++results);
    EXPECT_EQ(post.data.size(), 4u);
    EXPECT_EQ(post.U32(0), step.serverResult);
  }
  // Four of the six steps upload. Another total would mean that an equal blob was sent after all.
  EXPECT_EQ(server.Received(33).size(), totals);
  m_harness->Run([&] {
    TArray<uint8_t> copy;
    GcApiGetAuthData(&copy);
    // The size is asserted first so that the comparison can't read past a shorter copy.
    ASSERT_EQ(copy.Count(), 1100u);
    EXPECT_EQ(0, memcmp(copy.Data(), blob.data(), 1100));
  });
}

}  // namespace
