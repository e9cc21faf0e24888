// Test helpers shared by every test executable.
#pragma once

#include <functional>
#include <string>

// The temporary folder this test process uses as its data folder (UTF-8 path,
// no trailing slash). Created fresh for each process and removed at exit.
const std::string& TestDataDir();

// A fresh, empty sub-folder of the data folder for one test.
std::string TestMakeDir(const std::string& name);

// The system's (wide, full) form of an OS path.
std::u16string TestWidePath(const std::string& osPath);
// Writes a whole OS file (created or truncated), failing the test on error.
void TestWriteFile(const std::string& path, const std::string& content);
// The whole content of an OS file, or "<missing>" when it cannot be opened.
std::string TestReadFile(const std::string& path);

// Polls `done` every millisecond until it holds (true) or `ms` milliseconds
// have passed (false, after one last look). For conditions another thread
// makes true; the time limit only bounds a failing test.
bool TestWaitUntil(const std::function<bool()>& done, unsigned ms = 20000);

// The crash log "Zentharo.log" of the test's data folder ("" while there is none).
std::string TestReadCrashLog();

// Runs a statement that must fail an assertion in a child process (a death
// test) and checks that the report text the child appended contains `text`.
#define EXPECT_ASSERTS(statement, text)                      \
  do {                                                       \
    size_t before = TestReadCrashLog().size();               \
    EXPECT_EXIT(statement, testing::ExitedWithCode(1), "");  \
    std::string added = TestReadCrashLog().substr(before);   \
    EXPECT_NE(added.find(text), std::string::npos) << added; \
  } while (0)
