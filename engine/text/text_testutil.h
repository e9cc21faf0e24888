// Test helpers of the text service: an event context per test, a log reader,
// a record packer and writer (the same cipher path as the decoder), and string
// files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/text/textint.h"

using Words = std::vector<unsigned>;
using Texts = std::vector<std::u16string>;

Words W(const wchar* coded);

// Runs the text service until `done` holds and says whether it did. The file
// layer reads on its own threads, so each step gives it a moment; a loaded
// machine gets 30 seconds.
bool TextPumpUntil(const std::function<bool()>& done);

// Whether every string file a decode waits for has been read, or was polled
// and cannot be opened (it never arrives), and nothing is left to serve.
bool TextIsSettled();
// Runs the text service, and `step` after each update, until it is settled
// (twice in a row); false when 30 seconds pass first.
bool TextPumpUntilSettled(const std::function<void()>& step = {});

// Each test runs in an event context of its own, with its own text context.
class TextFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  struct PropContext* m_context = nullptr;
};

// The log lines written while the reader is open.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::u16string> Lines();
  // How many lines contain text.
  unsigned Count(const std::u16string& text);

 private:
  struct LogQueue* m_reader;
  std::vector<std::u16string> m_seen;
};

// --- records: {u16 byte count, u16 base, u8 bits, u8 0} then the data

std::string RecordRaw(unsigned count, unsigned base, unsigned bits, const std::string& data);
// Text as UTF-16 code units (base 0, 16 bits).
std::string RecordUtf16(const std::u16string& text, uint64_t key = 0);
// Writes the string files holding texts into folder: "<n>.dat" for each file
// index n (1024 ids a file) any text falls in, every id of the file a UTF-16
// record (the empty text where texts has none).
void WriteStringFiles(const std::string& folder, const std::map<uint32_t, std::u16string>& texts);
// Text packed at bits per character: table characters as 1..31, others as
// base + index - 32; the terminator is the zero padding.
std::string RecordPacked(const std::u16string& text, unsigned bits, unsigned base,
                         uint64_t key = 0);

// The words of a coded string value (key: at least two words).
Words ValueWords(uint64_t value, bool key);
std::u16string Coded(const Words& words);

// The slot tags of templates ("%name%"), slots 1..9.
extern const std::u16string kSlotTag[10];

// String files of 4 strings each, in a fresh folder, registered for a language.
class TextFiles : public TextFixture {
 protected:
  static constexpr uint32_t kStrings = 4;
  void SetUp() override;
  // Writes file `index` of the language from its records (ids index*4 ..).
  std::string WriteFile(uint32_t language, uint32_t index, const std::vector<std::string>& records);
  // Registers count files of the language (written or not).
  void Register(uint32_t language, uint32_t count);
  std::string FilePath(uint32_t language, uint32_t index) const;
  // Decodes, then updates the cache in 10 ms steps until a result arrives (or
  // a bound passes); returns the results so far.
  Texts Decode(const std::u16string& coded);
  // Updates until pred holds (bounded); false when it never did.
  template <class Pred>
  bool UpdateUntil(Pred pred) {
    for (int i = 0; i < 5000; ++i) {
      if (pred()) return true;
      Pump();
    }
    return pred();
  }
  void Pump();

  static void Collect(uintptr_t param, const wchar* text) {
    reinterpret_cast<Texts*>(param)->push_back(text);
  }

  std::string m_dir;
  Texts m_results;
};
