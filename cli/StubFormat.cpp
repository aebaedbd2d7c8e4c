/*
 * Decides from a file's first bytes whether it is a program this build could use as a stub: ELF on
 * non-Windows builds, PE on Windows, for the same processor. StubFormatProblem tries ELF first,
 * then PE, and hands the bytes to ElfProblem or PeProblem, which check word size, byte order, file
 * type and machine. Each returns an empty string when it accepts, else a phrase for the caller's
 * message.
 */
#include "cli/StubFormat.h"

#include <bit>

namespace kelvane::cli {
namespace {

// The processor this tool was built for, as each format numbers it (0: not
// known here, any is taken).
#if defined(__x86_64__) || defined(_M_X64)
constexpr uint16_t ElfMachine = 62, PeMachine = 0x8664;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr uint16_t ElfMachine = 183, PeMachine = 0xAA64;
#elif defined(__i386__) || defined(_M_IX86)
constexpr uint16_t ElfMachine = 3, PeMachine = 0x14C;
#elif defined(__arm__) || defined(_M_ARM)
constexpr uint16_t ElfMachine = 40, PeMachine = 0x1C4;
#elif defined(__riscv)
constexpr uint16_t ElfMachine = 243, PeMachine = 0x5064;
#else
constexpr uint16_t ElfMachine = 0, PeMachine = 0;
#endif

#ifdef _WIN32
constexpr bool WantsPe = true;
#else
constexpr bool WantsPe = false;
#endif

// Reads two bytes at At, little endian by default: bytes 0x34 0x12 give 0x1234, or 0x3412 when
// Little is false. The caller must already have checked that At+1 is in range.
uint16_t U16(std::span<const uint8_t> b, size_t at, bool little = true) {
  return little ? uint16_t(b[at] | b[at + 1] << 8) : uint16_t(b[at] << 8 | b[at + 1]);
}

uint32_t U32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

bool IsElf(std::span<const uint8_t> b) {
  return b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

// The offset of the "PE\0\0" signature of a PE file; 0 when it is none.
size_t PeSignatureAt(std::span<const uint8_t> b) {
  if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') return 0;
  const uint32_t at = U32(b, 0x3C);
  // The 0x40 minimum leaves room for the DOS header. At most size-24 keeps the signature and the
  // 20-byte file header after it, read up to at+23, inside the buffer. The earlier size check
  // keeps size-24 from wrapping.
  if (at < 0x40 || at > b.size() - 24) return 0;
  return b[at] == 'P' && b[at + 1] == 'E' && b[at + 2] == 0 && b[at + 3] == 0 ? at : 0;
}

std::string ElfProblem(std::span<const uint8_t> b) {
  if (WantsPe) return "a Linux program, not a Windows one";
  if (b.size() < 20) return "a cut-off ELF file";
  // Byte 4 is the ELF class (1: 32-bit, 2: 64-bit) and byte 5 the data encoding (1: little, 2: big
  // endian). Both must match the tool's own word size and byte order.
  const bool is64 = b[4] == 2;
  if (b[4] != 1 && b[4] != 2) return "an ELF file of an unknown class";
  if (is64 != (sizeof(void*) == 8)) return is64 ? "a 64-bit program" : "a 32-bit program";
  const bool little = b[5] == 1;
  if ((b[5] != 1 && b[5] != 2) || little != (std::endian::native == std::endian::little))
    return "a program of another byte order";
  const uint16_t type = U16(b, 16, little);
  if (type != 2 && type != 3) return "an ELF file that is no program (an object or core file)";
  if (ElfMachine != 0 && U16(b, 18, little) != ElfMachine) return "a program for another processor";
  return {};
}

std::string PeProblem(std::span<const uint8_t> b, size_t at) {
  if (!WantsPe) return "a Windows program, not a Linux one";
  if (PeMachine != 0 && U16(b, at + 4) != PeMachine) return "a program for another processor";
  // Characteristics: IMAGE_FILE_EXECUTABLE_IMAGE set, IMAGE_FILE_DLL not.
  const uint16_t characteristics = U16(b, at + 22);
  if (!(characteristics & 0x0002) || (characteristics & 0x2000))
    return "a Windows file that is no program (a library)";
  return {};
}

}  // namespace

std::string StubFormatProblem(std::span<const uint8_t> head) {
  if (IsElf(head)) return ElfProblem(head);
  if (const size_t at = PeSignatureAt(head)) return PeProblem(head, at);
  if (head.empty()) return "an empty file";
  return WantsPe ? "not a Windows program" : "not a Linux program (no ELF file)";
}

}  // namespace kelvane::cli
