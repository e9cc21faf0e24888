// The composite tests' fixture: a temporary default archive; the tables are
// freed after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/rtl/file.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "testing/testdir.h"

class CpsArchiveTest : public testing::Test {
 protected:
  void SetUp() override {
    unsigned error = 0;
    const std::string dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    // On failure this leaves SetUp before a null default is set; the test body is skipped, but
    // TearDown still runs with m_archive null.
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
  }
  void TearDown() override {
    CompositeDataFree();
    // The default is cleared before the archive closes, so it never refers to a closed handle.
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }
  static void Parse(const CpsTestData& data) {
    const std::vector<uint8_t> bytes = CpsTestBuild(data);
    // A failed parse ends only this helper; the calling test carries on.
    ASSERT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));
  }
  HArchive m_archive = nullptr;
};
