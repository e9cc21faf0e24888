/*
 * Checks address parsing, printing, comparison and number reading against literal expected values.
 * A table drives the parser with a default port of 6112, so a row that expects 6112 shows that the
 * text named no port. The later tests build their addresses through the same parser, so a parser
 * failure shows up there as well.
 */
#include "base/os/addr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

TEST(Addr, FromStringTable) {
  struct Case {
    const char16_t* text;
    bool ok;
    uint32_t host;  // host order
    unsigned port;
  } cases[] = {
      {u"10.0.0.1:80", true, 0x0A000001, 80},
      {u"10.0.0.1", true, 0x0A000001, 6112},
      {u"10.1", true, 0x0A010000, 6112},
      {u"10", true, 0x0A000000, 6112},
      {u" \t10.0.0.1", true, 0x0A000001, 6112},
      {u"10.0.0.1 trailing words", true, 0x0A000001, 6112},
      {u"0x0A.010.0.0x1", true, 0x0A080001, 6112},  // hexadecimal and octal parts
      {u"127.0.0.1:0x1F90", true, 0x7F000001, 8080},
      {u"1.2.3.4:65535", true, 0x01020304, 65535},
      {u"1.2.3.4.5", false, 0, 0},
      {u"256.1.1.1", false, 0, 0},
      {u"0.0.0.0", false, 0, 0},
      {u"0.0.0.0:80", false, 0, 0},
      {u"10.0.0.1:0", false, 0, 0},
      {u"10.0.0.1:70000", false, 0, 0},
      {u"10.0.0.1:", false, 0, 0},
      {u"10.0.0.1:80x", false, 0, 0},
      {u"10..1", false, 0, 0},
      {u"10.", false, 0, 0},
      {u"x10.0.0.1", false, 0, 0},
      {u"08.1.1.1", false, 0, 0},  // 8 is no octal digit
      {u"-1.2.3.4", false, 0, 0},
      {u"", false, 0, 0},
  };
  for (const Case& c : cases) {
    NetAddress address;
    // A non-zero fill shows that the parser itself clears the trailing bytes.
    memset(&address, 0xCC, sizeof(address));
    bool ok = AddrFromString(&address, c.text, 6112);
    std::u16string text(c.text);
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(ok, c.ok);
    // For refused texts only the result is checked; their host and port columns are fillers.
    if (!ok) continue;
    EXPECT_EQ(address.family, NET_FAMILY_IPV4);
    EXPECT_EQ(ntohl(address.address), c.host);
    EXPECT_EQ(AddrGetPort(&address), c.port);
    for (uint8_t byte : address.zero) EXPECT_EQ(byte, 0);
  }
  NetAddress address;
  // The default port passes the same range check as a written one, so 0 is refused.
  EXPECT_FALSE(AddrFromString(&address, u"10.0.0.1", 0));  // no port at all
}

TEST(Addr, FormatAndPort) {
  NetAddress address;
  ASSERT_TRUE(AddrFromString(&address, u"10.0.0.1", 6112));
  wchar text[32];
  AddrFormat(&address, text, arrsize(text), ADDR_FORMAT_HOST_PORT);
  EXPECT_EQ(std::u16string(text), u"10.0.0.1:6112");
  AddrFormat(&address, text, arrsize(text), ADDR_FORMAT_HOST);
  EXPECT_EQ(std::u16string(text), u"10.0.0.1");
  // Five characters hold "10.0" and the terminator.
  AddrFormat(&address, text, 5, ADDR_FORMAT_HOST);  // bounded and terminated
  EXPECT_EQ(std::u16string(text), u"10.0");
  AddrSetPort(80, &address);
  EXPECT_EQ(AddrGetPort(&address), 80u);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
  // Port 80 is 0x0050, so the high byte 0 comes first in memory.
  EXPECT_EQ(bytes[2], 0);  // network order
  EXPECT_EQ(bytes[3], 80);
  EXPECT_EQ(bytes[4], 10);
  // Format 2 is one past the last entry. The assertion ends the process, so it runs in a child
  // process.
  EXPECT_EXIT(AddrFormat(&address, text, arrsize(text), 2), testing::ExitedWithCode(1), "");
}

TEST(Addr, CompareAndEqualHost) {
  NetAddress a, b, c;
  ASSERT_TRUE(AddrFromString(&a, u"10.0.0.1:80", 1));
  ASSERT_TRUE(AddrFromString(&b, u"10.0.0.1:81", 1));
  ASSERT_TRUE(AddrFromString(&c, u"10.0.0.2:80", 1));
  EXPECT_EQ(AddrCompare(&a, &a), 0);
  // Only the opposite signs are checked, since which address comes first depends on the machine's
  // byte order.
  EXPECT_EQ(AddrCompare(&a, &b), -AddrCompare(&b, &a));
  EXPECT_NE(AddrCompare(&a, &b), 0);
  EXPECT_NE(AddrCompare(&a, &c), 0);
  EXPECT_TRUE(AddrEqualHost(&a, &b));
  EXPECT_FALSE(AddrEqualHost(&a, &c));
}

TEST(Addr, ReadNumberSaturates) {
  uint32_t value;
  const wchar* text = u"99999999999x";
  // Eleven nines exceed 32 bits, yet the digits are all consumed and the result points at the x.
  EXPECT_EQ(AddrReadNumber(text, &value), text + 11);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  text = u"0x10";
  AddrReadNumber(text, &value);
  EXPECT_EQ(value, 16u);
  text = u"017";
  AddrReadNumber(text, &value);
  EXPECT_EQ(value, 15u);
}
