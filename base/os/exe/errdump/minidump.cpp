// "Crash.dmp": a minidump in the public container format, written by our own
// code so that standard tools can open it. Streams: system information, the
// reporting thread (context and stack memory), the modules from
// /proc/self/maps (with their ELF build ids as CodeView records), a memory
// list (the stack, the code around the instruction pointer and the blocks that
// registers and stack words point at), the process id and, for a fault, the
// exception.
//
// Everything is written field by field, little-endian; the work area is mapped
// from the system, so the writer never touches the heap.
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/os/exe/errdump/errfmt.h"
#include "base/os/exe/errdump/errpriv.h"
#include "base/os/exe/errdump/minidump.h"
#include "base/os/osutf.h"

namespace {

constexpr size_t kMaxModules = 1024;
constexpr size_t kNameUnits = 128 * 1024;  // UTF-16 units for every module name
constexpr size_t kMaxStack = 64 * 1024;
constexpr size_t kRedZone = 128;           // below the stack pointer, used by leaf code
constexpr size_t kCodeBytes = 256;         // around the instruction pointer
// Memory that registers and stack words point at: aligned blocks, as many as
// fit, holding at least the first kReferencedBytes from where a value points
// (an object starts at its pointer and may run past the end of a block).
constexpr size_t kBlockBytes = 256;
constexpr size_t kMaxBlocks = 256;
constexpr size_t kReferencedBytes = 128;

struct Module {
  uint64_t base;
  uint64_t end;
  uint32_t nameStart;  // in names[]
  uint32_t nameUnits;
  uint32_t nameRva;
  uint8_t buildId[32];  // the ELF build id, for symbol look-up by standard tools
  uint32_t buildIdBytes;
  uint32_t cvRva;
};

// The writer's work area, mapped for one dump.
struct Work {
  Module modules[kMaxModules];
  size_t moduleCount;
  wchar names[kNameUnits];
  size_t nameUsed;
  uint8_t stack[kMaxStack];
  size_t stackBytes;
  uint64_t stackStart;
  uint8_t code[kCodeBytes];
  size_t codeBytes;
  uint64_t blockStart[kMaxBlocks];
  uint8_t blockData[kMaxBlocks][kBlockBytes];
  size_t blockCount;
  uint64_t codeStart;
  char lastPath[4096];  // UTF-8 path of the last module
  char line[8192];
  char buffer[8192];
};

// Sequential little-endian output with its own buffer.
class Writer {
 public:
  explicit Writer(int fd, char* buffer, size_t capacity)
      : m_fd(fd), m_buffer(buffer), m_capacity(capacity) {}
  void U8(uint8_t v) { Byte(char(v)); }
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    U16(uint16_t(v));
    U16(uint16_t(v >> 16));
  }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  void Bytes(const void* data, size_t bytes) {
    const char* p = static_cast<const char*>(data);
    for (size_t i = 0; i < bytes; ++i) Byte(p[i]);
  }
  void Zeros(size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) Byte(0);
  }
  // Pads with zeros up to an absolute file position.
  void PadTo(uint64_t position) {
    while (m_position < position) Byte(0);
  }
  uint64_t Position() const { return m_position; }
  bool Finish() {
    Flush();
    return m_ok;
  }

 private:
  void Byte(char c) {
    if (m_used == m_capacity) Flush();
    m_buffer[m_used++] = c;
    ++m_position;
  }
  void Flush() {
    size_t done = 0;
    while (m_ok && done < m_used) {
      ssize_t n = write(m_fd, m_buffer + done, m_used - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) m_ok = false;
      else done += size_t(n);
    }
    m_used = 0;
  }
  int m_fd;
  char* m_buffer;
  size_t m_capacity;
  size_t m_used = 0;
  uint64_t m_position = 0;
  bool m_ok = true;
};

uint64_t Align(uint64_t value, uint64_t to) { return (value + to - 1) & ~(to - 1); }

uint64_t ParseHex(const char*& p) {
  uint64_t v = 0;
  for (;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + uint64_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16 + uint64_t(c - 'A' + 10);
    else return v;
  }
}

void SkipField(const char*& p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
void AddMapping(Work& w, const char* line) {
  const char* p = line;
  uint64_t start = ParseHex(p);
  if (*p != '-') return;
  ++p;
  uint64_t end = ParseHex(p);
  while (*p == ' ') ++p;
  SkipField(p);  // perms
  uint64_t offset = ParseHex(p);
  while (*p == ' ') ++p;
  SkipField(p);  // device
  SkipField(p);  // inode
  if (*p != '/') return;  // only files are modules
  const char* path = p;
  if (w.moduleCount) {
    Module& last = w.modules[w.moduleCount - 1];
    // Later mappings of the same file extend the module.
    if (strcmp(w.lastPath, path) == 0) {
      if (end > last.end) last.end = end;
      return;
    }
  }
  if (offset != 0 || w.moduleCount == kMaxModules) return;
  size_t units = OsUtf8ToUtf16(nullptr, 0, path);
  size_t pathBytes = strlen(path);
  if (w.nameUsed + units + 1 > kNameUnits || pathBytes >= sizeof(w.lastPath)) return;
  memcpy(w.lastPath, path, pathBytes + 1);
  OsUtf8ToUtf16(w.names + w.nameUsed, units + 1, path);
  Module& m = w.modules[w.moduleCount++];
  m.base = start;
  m.end = end;
  m.nameStart = uint32_t(w.nameUsed);
  m.nameUnits = uint32_t(units);
  w.nameUsed += units + 1;
}

// The build id note of an ELF module mapped at `base`, read through the kernel.
uint32_t ReadBuildId(uint64_t base, uint8_t* id, uint32_t capacity) {
  Elf64_Ehdr header;
  if (!ErrReadMemory(uintptr_t(base), &header, sizeof(header)) ||
      memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum > 128)
    return 0;
  Elf64_Phdr programs[128];
  if (!ErrReadMemory(uintptr_t(base + header.e_phoff), programs,
                     header.e_phnum * sizeof(Elf64_Phdr)))
    return 0;
  uint64_t lowest = ~uint64_t(0);
  for (unsigned i = 0; i < header.e_phnum; ++i)
    if (programs[i].p_type == PT_LOAD && programs[i].p_vaddr < lowest) lowest = programs[i].p_vaddr;
  if (lowest == ~uint64_t(0)) return 0;
  uint64_t bias = base - (lowest & ~uint64_t(4095));
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    if (programs[i].p_type != PT_NOTE) continue;
    uint8_t notes[1024];
    uint64_t size = programs[i].p_filesz < sizeof(notes) ? programs[i].p_filesz : sizeof(notes);
    if (!ErrReadMemory(uintptr_t(bias + programs[i].p_vaddr), notes, size_t(size))) continue;
    for (uint64_t at = 0; at + 12 <= size;) {
      uint32_t nameBytes, descBytes, type;
      memcpy(&nameBytes, notes + at, 4);
      memcpy(&descBytes, notes + at + 4, 4);
      memcpy(&type, notes + at + 8, 4);
      uint64_t name = at + 12;
      uint64_t desc = name + ((uint64_t(nameBytes) + 3) & ~uint64_t(3));
      uint64_t next = desc + ((uint64_t(descBytes) + 3) & ~uint64_t(3));
      if (next > size) break;
      if (type == NT_GNU_BUILD_ID && nameBytes == 4 && memcmp(notes + name, "GNU", 4) == 0 &&
          descBytes <= capacity) {
        memcpy(id, notes + desc, descBytes);
        return descBytes;
      }
      at = next;
    }
  }
  return 0;
}

void ReadModules(Work& w) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t lineUsed = 0;
  bool overlong = false;
  for (;;) {
    ssize_t n = read(fd, w.buffer, sizeof(w.buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      char c = w.buffer[i];
      if (c == '\n') {
        w.line[lineUsed] = 0;
        if (!overlong) AddMapping(w, w.line);
        lineUsed = 0;
        overlong = false;
      } else if (lineUsed + 1 < sizeof(w.line)) {
        w.line[lineUsed++] = c;
      } else {
        overlong = true;
      }
    }
  }
  close(fd);
  for (size_t i = 0; i < w.moduleCount; ++i)
    w.modules[i].buildIdBytes =
        ReadBuildId(w.modules[i].base, w.modules[i].buildId, sizeof(w.modules[i].buildId));
}

bool Overlaps(uint64_t start, uint64_t end, uint64_t otherStart, uint64_t otherEnd) {
  return start < otherEnd && otherStart < end;
}

// Adds one aligned block of readable memory not yet in the dump (the stack and
// the code bytes are there already).
void AddBlock(Work& w, uint64_t start) {
  uint64_t end = start + kBlockBytes;
  if (w.blockCount == kMaxBlocks) return;
  if (w.stackBytes && Overlaps(start, end, w.stackStart, w.stackStart + w.stackBytes)) return;
  if (w.codeBytes && Overlaps(start, end, w.codeStart, w.codeStart + w.codeBytes)) return;
  for (size_t i = 0; i < w.blockCount; ++i)
    if (w.blockStart[i] == start) return;
  if (!ErrReadMemory(uintptr_t(start), w.blockData[w.blockCount], kBlockBytes)) return;
  w.blockStart[w.blockCount++] = start;
}

// Adds the blocks that hold what a value points at.
void AddReferenced(Work& w, uint64_t value) {
  if (value < 0x10000 || value > UINT64_MAX - kReferencedBytes) return;  // no pointers
  // By block count: the block after the last one may wrap around to 0.
  uint64_t first = value & ~uint64_t(kBlockBytes - 1);
  uint64_t last = (value + kReferencedBytes - 1) & ~uint64_t(kBlockBytes - 1);
  for (uint64_t n = 0; n <= (last - first) / kBlockBytes; ++n) AddBlock(w, first + n * kBlockBytes);
}

// Blocks one after the other in memory, added in that order, lie one after the
// other in the file too: one memory range each run.
size_t BlockRun(const Work& w, size_t first) {
  size_t n = 1;
  while (first + n < w.blockCount &&
         w.blockStart[first + n] == w.blockStart[first + n - 1] + kBlockBytes)
    ++n;
  return n;
}

// The 1232-byte x86-64 thread context record.
void WriteContext(Writer& out, const ErrCpuContext& c) {
  uint64_t start = out.Position();
  out.Zeros(6 * 8);  // P1Home..P6Home
  out.U32(MD_CONTEXT_AMD64 | MD_CONTEXT_CONTROL | MD_CONTEXT_INTEGER | MD_CONTEXT_SEGMENTS |
          (c.hasFpu ? MD_CONTEXT_FLOATING_POINT : 0));
  uint32_t mxcsr = 0;
  if (c.hasFpu) memcpy(&mxcsr, c.fpu + 24, 4);
  out.U32(mxcsr);
  out.U16(c.cs);
  out.U16(c.ds);
  out.U16(c.es);
  out.U16(c.fs);
  out.U16(c.gs);
  out.U16(c.ss);
  out.U32(uint32_t(c.eflags));
  out.Zeros(6 * 8);  // debug registers
  const uint64_t registers[] = {c.rax, c.rcx, c.rdx, c.rbx, c.rsp, c.rbp, c.rsi, c.rdi,
                                c.r8,  c.r9,  c.r10, c.r11, c.r12, c.r13, c.r14, c.r15, c.rip};
  for (uint64_t r : registers) out.U64(r);
  if (c.hasFpu)
    out.Bytes(c.fpu, 512);
  else
    out.Zeros(512);
  out.PadTo(start + MD_CONTEXT_AMD64_SIZE);
}

void WriteString(Writer& out, const wchar* text, size_t units) {
  out.U32(uint32_t(units * 2));
  for (size_t i = 0; i < units; ++i) out.U16(text[i]);
  out.U16(0);
}

}  // namespace

bool ErrWriteMinidump(const char* path, const ErrCpuContext& context, const ErrFault* fault) {
  void* mapped = mmap(nullptr, sizeof(Work), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  Work& w = *static_cast<Work*>(mapped);

  // Gather: modules, the thread's stack from just below the stack pointer, the
  // code around the instruction pointer.
  ReadModules(w);
  w.stackStart = (context.rsp - kRedZone) & ~uint64_t(15);
  size_t stackWanted = kMaxStack;
  uintptr_t low, high;
  size_t guard;
  if (ErrGetThreadStack(&low, &high, &guard) && w.stackStart >= low && w.stackStart < high &&
      high - w.stackStart < stackWanted)
    stackWanted = size_t(high - w.stackStart);
  w.stackBytes = ErrReadMemoryPrefix(uintptr_t(w.stackStart), w.stack, stackWanted);
  w.codeStart = context.rip - kCodeBytes / 2;
  w.codeBytes = ErrReadMemory(uintptr_t(w.codeStart), w.code, kCodeBytes) ? kCodeBytes : 0;
  // Indirectly referenced memory: what the registers, then the stack words,
  // point at.
  const uint64_t registers[] = {context.rax, context.rbx, context.rcx, context.rdx,
                                context.rsi, context.rdi, context.rbp, context.r8,
                                context.r9,  context.r10, context.r11, context.r12,
                                context.r13, context.r14, context.r15};
  w.blockCount = 0;
  for (uint64_t value : registers) AddReferenced(w, value);
  for (size_t at = 0; at + 8 <= w.stackBytes; at += 8) {
    uint64_t value;
    memcpy(&value, w.stack + at, 8);
    AddReferenced(w, value);
  }

  utsname system{};
  uname(&system);
  char description[512];
  ErrFormat(description, sizeof(description), "%s %s %s %s", system.sysname, system.release,
            system.version, system.machine);
  wchar descriptionWide[512];
  size_t descriptionUnits = OsUtf8ToUtf16(descriptionWide, 512, description);
  if (descriptionUnits > 511) descriptionUnits = 511;
  unsigned version[3] = {0, 0, 0};
  {
    const char* p = system.release;
    for (int i = 0; i < 3; ++i) {
      while (*p >= '0' && *p <= '9') version[i] = version[i] * 10 + unsigned(*p++ - '0');
      if (*p != '.') break;
      ++p;
    }
  }

  // Layout.
  const uint32_t streamCount = fault ? 6 : 5;
  uint64_t at = MD_HEADER_SIZE + uint64_t(streamCount) * MD_DIRECTORY_ENTRY_SIZE;
  const uint64_t systemInfoRva = at = Align(at, 8);
  at += MD_SYSTEM_INFO_SIZE;
  const uint64_t descriptionRva = at = Align(at, 4);
  at += 4 + descriptionUnits * 2 + 2;
  const uint64_t threadListRva = at = Align(at, 8);
  const uint64_t threadListSize = 4 + MD_THREAD_SIZE;
  at += threadListSize;
  const uint64_t contextRva = at = Align(at, 16);
  at += MD_CONTEXT_AMD64_SIZE;
  const uint64_t stackRva = at = Align(at, 16);
  at += w.stackBytes;
  const uint64_t codeRva = at = Align(at, 16);
  at += w.codeBytes;
  const uint64_t blocksRva = at = Align(at, 16);
  at += w.blockCount * kBlockBytes;
  const uint64_t moduleListRva = at = Align(at, 8);
  const uint64_t moduleListSize = 4 + w.moduleCount * MD_MODULE_SIZE;
  at += moduleListSize;
  for (size_t i = 0; i < w.moduleCount; ++i) {
    at = Align(at, 4);
    w.modules[i].nameRva = uint32_t(at);
    at += 4 + w.modules[i].nameUnits * 2 + 2;
  }
  for (size_t i = 0; i < w.moduleCount; ++i) {
    if (!w.modules[i].buildIdBytes) continue;
    at = Align(at, 4);
    w.modules[i].cvRva = uint32_t(at);
    at += 4 + w.modules[i].buildIdBytes;
  }
  uint32_t blockRuns = 0;
  for (size_t i = 0; i < w.blockCount; i += BlockRun(w, i)) ++blockRuns;
  const uint32_t memoryCount = (w.stackBytes ? 1 : 0) + (w.codeBytes ? 1 : 0) + blockRuns;
  const uint64_t memoryListRva = at = Align(at, 8);
  const uint64_t memoryListSize = 4 + memoryCount * MD_MEMORY_DESCRIPTOR_SIZE;
  at += memoryListSize;
  const uint64_t miscInfoRva = at = Align(at, 8);
  at += MD_MISC_INFO_SIZE;
  const uint64_t exceptionRva = at = Align(at, 8);
  at += fault ? MD_EXCEPTION_STREAM_SIZE : 0;
  if (at > 0xFFFFFFFFu) {
    munmap(mapped, sizeof(Work));
    return false;
  }

  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    munmap(mapped, sizeof(Work));
    return false;
  }
  Writer out(fd, w.buffer, sizeof(w.buffer));

  // Header and stream directory.
  out.U32(MD_SIGNATURE);
  out.U32(MD_VERSION);
  out.U32(streamCount);
  out.U32(MD_HEADER_SIZE);
  out.U32(0);  // checksum
  out.U32(uint32_t(time(nullptr)));
  out.U64(MD_TYPE_WITH_INDIRECTLY_REFERENCED_MEMORY);
  auto entry = [&](uint32_t type, uint64_t size, uint64_t rva) {
    out.U32(type);
    out.U32(uint32_t(size));
    out.U32(uint32_t(rva));
  };
  entry(MD_STREAM_SYSTEM_INFO, MD_SYSTEM_INFO_SIZE, systemInfoRva);
  entry(MD_STREAM_THREAD_LIST, threadListSize, threadListRva);
  entry(MD_STREAM_MODULE_LIST, moduleListSize, moduleListRva);
  entry(MD_STREAM_MEMORY_LIST, memoryListSize, memoryListRva);
  entry(MD_STREAM_MISC_INFO, MD_MISC_INFO_SIZE, miscInfoRva);
  if (fault) entry(MD_STREAM_EXCEPTION, MD_EXCEPTION_STREAM_SIZE, exceptionRva);

  // System information.
  const ErrProcessInfo& info = ErrGetProcessInfo();
  uint32_t signature = info.cpuSignature;
  uint32_t family = (signature >> 8) & 15;
  uint32_t model = (signature >> 4) & 15;
  if (family == 15) family += (signature >> 20) & 0xFF;
  if (family >= 6) model |= ((signature >> 16) & 15) << 4;
  out.PadTo(systemInfoRva);
  out.U16(MD_CPU_ARCHITECTURE_AMD64);
  out.U16(uint16_t(family));
  out.U16(uint16_t(model << 8 | (signature & 15)));
  out.U8(uint8_t(info.processors > 255 ? 255 : info.processors));
  out.U8(1);  // product type: workstation
  out.U32(version[0]);
  out.U32(version[1]);
  out.U32(version[2]);
  out.U32(MD_OS_LINUX);
  out.U32(uint32_t(descriptionRva));
  out.U16(0);  // suite mask
  out.U16(0);
  out.Bytes(info.cpuVendor, 12);
  out.U32(signature);
  out.U32(info.cpuFeatures);
  out.U32(0);  // extended features
  out.PadTo(descriptionRva);
  WriteString(out, descriptionWide, descriptionUnits);

  // The reporting thread.
  out.PadTo(threadListRva);
  out.U32(1);
  out.U32(ErrThreadId());
  out.U32(0);  // suspend count
  out.U32(0);  // priority class
  out.U32(0);  // priority
  out.U64(uint64_t(pthread_self()));  // the thread block
  out.U64(w.stackStart);
  out.U32(uint32_t(w.stackBytes));
  out.U32(uint32_t(w.stackBytes ? stackRva : 0));
  out.U32(MD_CONTEXT_AMD64_SIZE);
  out.U32(uint32_t(contextRva));
  out.PadTo(contextRva);
  WriteContext(out, context);
  out.PadTo(stackRva);
  out.Bytes(w.stack, w.stackBytes);
  out.PadTo(codeRva);
  out.Bytes(w.code, w.codeBytes);
  out.PadTo(blocksRva);
  for (size_t i = 0; i < w.blockCount; ++i) out.Bytes(w.blockData[i], kBlockBytes);

  // Modules.
  out.PadTo(moduleListRva);
  out.U32(uint32_t(w.moduleCount));
  for (size_t i = 0; i < w.moduleCount; ++i) {
    const Module& m = w.modules[i];
    out.U64(m.base);
    out.U32(uint32_t(m.end - m.base));
    out.U32(0);  // checksum
    out.U32(0);  // time stamp
    out.U32(m.nameRva);
    out.Zeros(13 * 4);  // version information
    out.U32(m.buildIdBytes ? 4 + m.buildIdBytes : 0);  // CodeView record: the build id
    out.U32(m.buildIdBytes ? m.cvRva : 0);
    out.Zeros(8);       // misc record
    out.Zeros(16);      // reserved
  }
  for (size_t i = 0; i < w.moduleCount; ++i) {
    out.PadTo(w.modules[i].nameRva);
    WriteString(out, w.names + w.modules[i].nameStart, w.modules[i].nameUnits);
  }
  for (size_t i = 0; i < w.moduleCount; ++i) {
    if (!w.modules[i].buildIdBytes) continue;
    out.PadTo(w.modules[i].cvRva);
    out.U32(MD_CV_SIGNATURE_ELF_BUILD_ID);
    out.Bytes(w.modules[i].buildId, w.modules[i].buildIdBytes);
  }

  // Memory list: the stack and the code bytes.
  out.PadTo(memoryListRva);
  out.U32(memoryCount);
  if (w.stackBytes) {
    out.U64(w.stackStart);
    out.U32(uint32_t(w.stackBytes));
    out.U32(uint32_t(stackRva));
  }
  if (w.codeBytes) {
    out.U64(w.codeStart);
    out.U32(uint32_t(w.codeBytes));
    out.U32(uint32_t(codeRva));
  }
  for (size_t i = 0; i < w.blockCount; i += BlockRun(w, i)) {
    out.U64(w.blockStart[i]);
    out.U32(uint32_t(BlockRun(w, i) * kBlockBytes));
    out.U32(uint32_t(blocksRva + i * kBlockBytes));
  }

  // The process id.
  out.PadTo(miscInfoRva);
  out.U32(MD_MISC_INFO_SIZE);
  out.U32(MD_MISC1_PROCESS_ID);
  out.U32(uint32_t(getpid()));
  out.Zeros(12);  // creation, user and kernel times: not given

  // The exception.
  if (fault) {
    out.PadTo(exceptionRva);
    out.U32(ErrThreadId());
    out.U32(0);
    // A Linux dump names the signal as the code, its si_code as the flags and
    // the fault address as the address, as the readers of such dumps expect
    // (they take the code for a signal number). The report's exception code,
    // the access (1 written, 0 read) and the fault address follow as the
    // three parameters.
    out.U32(uint32_t(fault->signal));
    out.U32(uint32_t(fault->signalCode));
    out.U64(0);  // nested record
    out.U64(uint64_t(fault->address));
    out.U32(3);
    out.U32(0);
    out.U64(fault->code);
    out.U64(fault->write ? 1 : 0);
    out.U64(uint64_t(fault->address));
    out.Zeros(12 * 8);
    out.U32(MD_CONTEXT_AMD64_SIZE);
    out.U32(uint32_t(contextRva));
  }

  bool ok = out.Finish();
  close(fd);
  munmap(mapped, sizeof(Work));
  return ok;
}
