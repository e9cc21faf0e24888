// Test helpers shared by every test executable.
#pragma once

#include <string>

// The temporary folder this test process uses as its data folder (UTF-8 path,
// no trailing slash). Created fresh for each process and removed at exit.
const std::string& TestDataDir();

// A fresh, empty sub-folder of the data folder for one test.
std::string TestMakeDir(const std::string& name);
