// Test helpers shared by every test executable.
#pragma once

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
