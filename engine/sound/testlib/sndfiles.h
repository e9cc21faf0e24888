// The sound tests' files: MP3 streams from the writer and files in a folder
// of the test's own (the fixtures of the sounds and of the sound API).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sound/mp3/testlib/mp3writer.h"
#include "testing/testdir.h"

class SndFilesTest : public testing::Test {
 protected:
  // Makes the test's folder.
  void MakeDir() { dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name()); }
  static std::string Mp3(const Mp3GenOptions& o, int frames) {
    const std::vector<uint8_t> mp3 = Mp3GenStream(21, o, frames);
    return std::string(mp3.begin(), mp3.end());
  }
  void Write(const std::string& name, const std::string& content) {
    TestWriteFile(dir + "/" + name, content);
  }
  std::u16string Path(const std::string& name) { return TestWidePath(dir + "/" + name); }

  std::string dir;
};
