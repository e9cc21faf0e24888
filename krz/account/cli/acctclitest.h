// Test helpers of the account client (tests only): a fixture with a fresh
// module context per test, the keyed channel-0 connection to deliver account
// messages through, a recorder of the client's notices and a builder of
// messages on the wire.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "krz/account/acctcli.h"
#include "krz/char/testlib/charwire.h"
#include "krz/char/testlib/chartest.h"

// One message as the server writes it: a 16-bit id, then the fields.
class AccountMsg {
 public:
  explicit AccountMsg(uint16_t id) { Int(2, id); }
  AccountMsg& Int(unsigned bytes, uint32_t value) {
    for (unsigned n = 0; n < bytes; ++n) m_bytes.push_back(uint8_t(value >> (8 * n)));
    return *this;
  }
  // A 16-bit element count and the words (a variable data field).
  AccountMsg& Words(const std::vector<uint32_t>& words) {
    Int(2, uint32_t(words.size()));
    for (uint32_t word : words) Int(4, word);
    return *this;
  }
  // An 8-bit item count and one 32-bit word per item.
  AccountMsg& List(const std::vector<uint32_t>& words) {
    Int(1, uint32_t(words.size()));
    for (uint32_t word : words) Int(4, word);
    return *this;
  }
  AccountMsg& Text(const std::u16string& text) {
    Int(2, uint32_t(text.size()));
    for (char16_t ch : text) Int(2, ch);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

class AccountCliTest : public CharTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Delivers the messages; the connection must go on receiving.
  void Deliver(std::initializer_list<AccountMsg> messages);
  // The account notices since the last call: "<code hex> <payload>".
  std::vector<std::string> AccountNotices();
  // Everything the client holds, as text (counters, flags, unlocks, skills).
  static std::string State();
  std::unique_ptr<CharWire> m_wire;
};
