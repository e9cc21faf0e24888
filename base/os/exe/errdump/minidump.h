// Constants of the public minidump container format, as far as "Crash.dmp"
// uses them (shared by the writer and the tests that read dumps back).
#pragma once

#include <cstdint>

constexpr uint32_t MD_SIGNATURE = 0x504D444D;  // "MDMP"
constexpr uint32_t MD_VERSION = 0x0000A793;

constexpr uint32_t MD_HEADER_SIZE = 32;
constexpr uint32_t MD_DIRECTORY_ENTRY_SIZE = 12;
constexpr uint32_t MD_SYSTEM_INFO_SIZE = 56;
constexpr uint32_t MD_THREAD_SIZE = 48;
constexpr uint32_t MD_MODULE_SIZE = 108;
constexpr uint32_t MD_MEMORY_DESCRIPTOR_SIZE = 16;
constexpr uint32_t MD_EXCEPTION_STREAM_SIZE = 168;
constexpr uint32_t MD_CONTEXT_AMD64_SIZE = 1232;
constexpr uint32_t MD_MISC_INFO_SIZE = 24;
constexpr uint64_t MD_TYPE_WITH_INDIRECTLY_REFERENCED_MEMORY = 0x40;
constexpr uint32_t MD_MISC1_PROCESS_ID = 1;
constexpr uint32_t MD_CV_SIGNATURE_ELF_BUILD_ID = 0x4270454C;  // "BpEL" and the build id

enum : uint32_t {
  MD_STREAM_THREAD_LIST = 3,
  MD_STREAM_MODULE_LIST = 4,
  MD_STREAM_MEMORY_LIST = 5,
  MD_STREAM_EXCEPTION = 6,
  MD_STREAM_SYSTEM_INFO = 7,
  MD_STREAM_MISC_INFO = 15,
};

constexpr uint16_t MD_CPU_ARCHITECTURE_AMD64 = 9;
constexpr uint32_t MD_OS_LINUX = 0x8201;

constexpr uint32_t MD_CONTEXT_AMD64 = 0x00100000;
constexpr uint32_t MD_CONTEXT_CONTROL = MD_CONTEXT_AMD64 | 0x1;
constexpr uint32_t MD_CONTEXT_INTEGER = MD_CONTEXT_AMD64 | 0x2;
constexpr uint32_t MD_CONTEXT_SEGMENTS = MD_CONTEXT_AMD64 | 0x4;
constexpr uint32_t MD_CONTEXT_FLOATING_POINT = MD_CONTEXT_AMD64 | 0x8;

// Offsets inside the x86-64 context record.
enum : uint32_t {
  MD_CONTEXT_OFFSET_FLAGS = 0x30,
  MD_CONTEXT_OFFSET_RSP = 0x98,
  MD_CONTEXT_OFFSET_RIP = 0xF8,
};
