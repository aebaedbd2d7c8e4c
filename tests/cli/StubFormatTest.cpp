// Which files may be self-extractor stubs: programs of this build's system and
// processor only, told by their headers.
#include "cli/StubFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane::cli {
namespace {

using Bytes = std::vector<uint8_t>;

#ifdef _WIN32
// This chooses which column of each case below is expected, WindowsTakes or LinuxTakes.
constexpr bool OnWindows = true;
#else
constexpr bool OnWindows = false;
#endif

#if defined(__x86_64__) || defined(_M_X64)
// On an x86_64 build the first line applies; on any other build the values swap, so "Here" is
// always this build's processor and "Other" is the other one.
constexpr uint16_t ElfHere = 62, PeHere = 0x8664, ElfOther = 183, PeOther = 0xAA64;
#else
constexpr uint16_t ElfHere = 183, PeHere = 0xAA64, ElfOther = 62, PeOther = 0x8664;
#endif

// An ELF header: class (1 32-bit, 2 64-bit), type, machine; little-endian.
Bytes Elf(uint8_t elfClass, uint16_t type, uint16_t machine) {
  // Byte 5 is set to 1 for the little-endian order named above. Only the low byte of the type is
  // written, since every type used here fits in it; the machine goes into bytes 18 and 19, low
  // byte first.
  Bytes b(64, 0);
  b[0] = 0x7F, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = elfClass, b[5] = 1, b[6] = 1;
  b[16] = uint8_t(type), b[18] = uint8_t(machine), b[19] = uint8_t(machine >> 8);
  return b;
}

// A PE file's headers: "MZ", the offset of "PE\0\0", machine, characteristics.
Bytes Pe(uint16_t machine, uint16_t characteristics) {
  // Offset 0x3C holds 0x80, where "PE\0\0" starts. The machine sits 4 bytes after that signature
  // and the characteristics sit 22 bytes after it, at 0x96.
  Bytes b(0x80 + 24, 0);
  b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x80;
  b[0x80] = 'P', b[0x81] = 'E';
  b[0x84] = uint8_t(machine), b[0x85] = uint8_t(machine >> 8);
  b[0x96] = uint8_t(characteristics), b[0x97] = uint8_t(characteristics >> 8);
  return b;
}

Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(StubFormat, OnlyAProgramOfThisSystemAndProcessorServes) {
  // A build with 8-byte pointers expects ELF class 2, and any other expects 1; "other" is the
  // class that must be refused.
  const uint8_t native = sizeof(void*) == 8 ? 2 : 1, other = native == 2 ? 1 : 2;
  const struct {
    const char* What;
    Bytes Head;
    bool LinuxTakes, WindowsTakes;
  } cases[] = {
      {"an ELF program", Elf(native, 2, ElfHere), true, false},
      {"an ELF position-independent program", Elf(native, 3, ElfHere), true, false},
      {"an ELF program of the other class", Elf(other, 2, ElfHere), false, false},
      {"an ELF program for another processor", Elf(native, 3, ElfOther), false, false},
      {"an ELF object file", Elf(native, 1, ElfHere), false, false},
      {"an ELF header cut short", Bytes{0x7F, 'E', 'L', 'F', native}, false, false},
      {"a PE program", Pe(PeHere, 0x0022), false, true},
      {"a PE library", Pe(PeHere, 0x2022), false, false},
      {"a PE program for another processor", Pe(PeOther, 0x0022), false, false},
      {"an MZ header without PE", Bytes(0x80, 'M'), false, false},
      {"a host name", Text("myhost\n"), false, false},
      {"a script", Text("#!/bin/sh\necho hi\n"), false, false},
      {"an empty file", Bytes{}, false, false},
  };
  // An empty problem string means the header is accepted. Otherwise the message is printed when a
  // case fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string problem = StubFormatProblem(c.Head);
    EXPECT_EQ(problem.empty(), OnWindows ? c.WindowsTakes : c.LinuxTakes) << problem;
  }
}

}  // namespace
}  // namespace kelvane::cli
