/*
 * Builds string files byte by byte, feeds them to the text service and drives its clock by hand
 * until decodes finish. RecordUtf16 and RecordPacked both pass their data through Cipher and then
 * RecordRaw, and the records are joined into files that TextUpdate reads back. The fixture makes
 * its own context current first, because the text calls work on the current one. Files must be
 * registered before a decode asks for one of their ids.
 */
#include "engine/text/text_testutil.h"

#include <chrono>
#include <set>
#include <thread>

#include "base/crypt/crypt.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "testing/testdir.h"

// The closing 0 is copied too, so expected word lists must end with 0 as well.
Words W(const wchar* coded) {
  Words words;
  for (;; ++coded) {
    words.push_back(*coded);
    if (!*coded) return words;
  }
}

void TextFixture::SetUp() {
  m_context = PropContextCreate(0);
  PropContextSet(m_context);
}

void TextFixture::TearDown() {
  // Detached before it is destroyed, so the thread is not left with a dead context as its current
  // one.
  PropContextSet(nullptr);
  PropContextDestroy(m_context);
}

LogCapture::LogCapture() : m_reader(LogQueueCreate(0)) {}
LogCapture::~LogCapture() { LogQueueDestroy(m_reader); }

// Reading drains the queue, so lines are kept in m_seen and a later call returns the earlier ones
// again, followed by the new.
std::vector<std::u16string> LogCapture::Lines() {
  int severity;
  while (const wchar* line = LogQueueNext(m_reader, &severity)) m_seen.push_back(line);
  return m_seen;
}

unsigned LogCapture::Count(const std::u16string& text) {
  unsigned count = 0;
  // A line counts once however often it holds the text.
  for (const std::u16string& line : Lines()) count += line.find(text) != std::u16string::npos;
  return count;
}

namespace {

std::string Cipher(const std::string& data, uint64_t key) {
  // Key 0 means plain data. RC4 is a stream cipher, so otherwise the length stays the same.
  if (!key || data.empty()) return data;
  uint8_t keyBytes[8];
  // Low byte first on any host: key 0x0102 gives the bytes 02 01 00 and so on.
  for (int i = 0; i < 8; ++i) keyBytes[i] = uint8_t(key >> (8 * i));
  uint8_t derived[CRYPT_DERIVED_KEY_BYTES];
  CryptDeriveKey(CRYPT_ALG_RC4, 0, 8, keyBytes, derived);
  HCryptKey cipher = CryptKeyCreate(CRYPT_ALG_RC4, sizeof(derived), derived);
  std::string out(data.size(), '\0');
  CryptKeyProcess(cipher, out.data(), uint32_t(data.size()), data.data());
  HandleClose(cipher);
  return out;
}

}  // namespace

// The count is written as given and not derived from data, so a test can build a header that
// disagrees with its contents.
std::string RecordRaw(unsigned count, unsigned base, unsigned bits, const std::string& data) {
  std::string record;
  record += char(count & 0xFF);
  record += char(count >> 8);
  record += char(base & 0xFF);
  record += char(base >> 8);
  record += char(bits);
  record += '\0';
  return record + data;
}

std::string RecordUtf16(const std::u16string& text, uint64_t key) {
  std::string data;
  for (char16_t ch : text) {
    data += char(ch & 0xFF);
    data += char(ch >> 8);
  }
  data = Cipher(data, key);
  // The count covers the 6 header bytes: two characters give 10, the empty text gives 6. It has to
  // fit 16 bits, which limits a text to 32764 characters.
  return RecordRaw(unsigned(6 + data.size()), 0, 16, data);
}

void WriteStringFiles(const std::string& folder, const std::map<uint32_t, std::u16string>& texts) {
  constexpr uint32_t kStringsPerFile = 1024;
  std::set<uint32_t> files;
  for (const auto& [id, text] : texts) files.insert(id / kStringsPerFile);
  for (uint32_t file : files) {
    std::string records;
    // Ids without a text still need a record, because the reader finds each record by adding up
    // the byte counts before it; a gap would shift all later ids.
    for (uint32_t i = 0; i < kStringsPerFile; ++i) {
      const auto found = texts.find(file * kStringsPerFile + i);
      records += RecordUtf16(found == texts.end() ? u"" : found->second);
    }
    TestWriteFile(folder + "/" + std::to_string(file) + ".dat", records);
  }
}

std::string RecordPacked(const std::u16string& text, unsigned bits, unsigned base, uint64_t key) {
  const wchar* table = TextGetPackTable();
  std::vector<uint8_t> bytes;
  uint64_t bitPos = 0;
  // Appends an index lowest bit first, running across byte boundaries. At 5 bits, indices 1 and 2
  // set bits 0 and 6, giving the bytes 41 00.
  auto put = [&](uint32_t index) {
    for (unsigned b = 0; b < bits; ++b, ++bitPos) {
      if (bitPos / 8 >= bytes.size()) bytes.push_back(0);
      if ((index >> b) & 1) bytes[bitPos / 8] |= uint8_t(1 << (bitPos % 8));
    }
  };
  for (char16_t ch : text) {
    uint32_t index = 0;
    for (unsigned i = 0; i < TEXT_PACK_TABLE_SIZE; ++i)
      if (table[i] == ch) index = i + 1;
    // Index 0 means the table had no match. With base 0x400, character 0x405 becomes 5 + 32 = 37,
    // which needs at least 6 bits.
    if (!index) index = uint32_t(uint16_t(ch - base)) + 32;
    EXPECT_LT(index, 1u << bits) << "character cannot be packed";
    put(index);
  }
  std::string data(bytes.begin(), bytes.end());
  data = Cipher(data, key);
  return RecordRaw(unsigned(6 + data.size()), base, bits, data);
}

// Splits the value into digits of radix 0x7F00, highest first, with the more bit on all but the
// last. 0x7F05 has digits 1 and 5 and gives 0x8101, 0x0105; value 0 still gives one word, 0x0100.
Words ValueWords(uint64_t value, bool key) {
  Words digits;
  do {
    digits.insert(digits.begin(), unsigned(value % WORD_DIGIT_RADIX));
    value /= WORD_DIGIT_RADIX;
  } while (value);
  // A short key gets a leading zero digit: key 5 becomes 0x8100, 0x0105.
  if (key && digits.size() < 2) digits.insert(digits.begin(), 0);
  Words words;
  for (size_t i = 0; i < digits.size(); ++i)
    words.push_back(digits[i] + WORD_VALUE_BASE + (i + 1 < digits.size() ? WORD_BIT_MORE : 0));
  return words;
}

std::u16string Coded(const Words& words) {
  std::u16string coded;
  for (unsigned word : words) coded += char16_t(word);
  return coded;  // the caller's words end with 0; c_str() adds one more
}

// Five-character tag names whose hashes select the slots (found with
// texttags.py; the test of the constants checks them).
const std::u16string kSlotTag[10] = {
    u"",
    u"%GIIB\u1934%",
    u"%KDOC\u7713%",
    u"%NEMC\u25e5%",
    u"%CFCO\uc3d6%",
    u"%IPMF\u709b%",
    u"%EOEF\u2863%",
    u"%SDBA\u25d5%",
    u"%SDBB\u3e35%",
    u"%SDBC\u3395%",
};

void TextFiles::SetUp() {
  TextFixture::SetUp();
  // The counter gives each test a new folder name, so no test reads files left by an earlier one.
  static int s_folder = 0;
  m_dir = TestMakeDir("text" + std::to_string(++s_folder));
  // Sets the strings per file, which Register needs, and a callback that does nothing, since
  // polling asserts that one is set when a path yields a file id.
  TextSetDownloadFunc([](uint32_t) {}, kStrings);
}

std::string TextFiles::FilePath(uint32_t language, uint32_t index) const {
  return m_dir + "/lang" + std::to_string(language) + "_" + std::to_string(index) + ".dat";
}

std::string TextFiles::WriteFile(uint32_t language, uint32_t index,
                                 const std::vector<std::string>& records) {
  std::string content;
  for (const std::string& record : records) content += record;
  TestWriteFile(FilePath(language, index), content);
  return FilePath(language, index);
}

void TextFiles::Register(uint32_t language, uint32_t count) {
  std::vector<std::u16string> paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(TestWidePath(FilePath(language, i)));
  std::vector<const wchar*> pointers;
  // Pointers are taken only once paths is complete, as growing it could move the strings.
  for (const std::u16string& path : paths) pointers.push_back(path.c_str());
  TextSetLanguageFiles(language, count, pointers.data());
}

void TextFiles::Pump() {
  TextUpdate(10);
  // The file layer reads asynchronously: give it a moment.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

Texts TextFiles::Decode(const std::u16string& coded) {
  // Results accumulate over a test, and one may arrive before TextDecode returns, so the count is
  // taken first.
  size_t before = m_results.size();
  TextDecode(coded.c_str(), Collect, reinterpret_cast<uintptr_t>(&m_results));
  UpdateUntil([&] { return m_results.size() > before; });
  return Texts(m_results.begin() + long(before), m_results.end());
}

bool TextPumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The condition is tested before the first update, so one that already holds costs no step.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    TextUpdate(10);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

bool TextIsSettled() {
  const StringCache& cache = TextGetContext()->cache;
  if (cache.ready.Head()) return false;
  // A pending file that was polled and could not be opened never arrives (a
  // test registers only the files it writes); one not polled yet, or open and
  // still being read, does.
  for (const StringFileRecord* file = cache.pending.Head(); file; file = cache.pending.Next(file))
    if (!file->pollTime || file->file) return false;
  return true;
}

bool TextPumpUntilSettled(const std::function<void()>& step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Settled twice in a row: a result served in the first step may start
  // decodes of its own (a layout that measures a new caption).
  for (int quiet = 0; quiet < 2;) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    TextUpdate(10);
    // Runs before the settled check, so that decodes it starts are seen; an empty function would
    // throw if called.
    if (step) step();
    if (TextIsSettled()) {
      ++quiet;
    } else {
      quiet = 0;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  return true;
}
