// An item's source read to its end, whatever size it stated when it was
// opened: files in /proc state 0, and a file being written grows or shrinks
// while it is read. Each read says whether its bytes are the last ones, so
// that a compressor can finish its stream with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Stream.h"

namespace kelvane {

class TKelSourceReader {
 public:
  TKelSourceReader(TStream& source, uint64_t statedSize) : FSource(source), FStated(statedSize) {}

  // Up to Room bytes (at least 1) into Buffer; Last tells that the source
  // ends after them. Reads stop at the stated size, where one byte more
  // tells whether the source ends there: a source of the size it stated
  // ends with a full read.
  size_t Read(uint8_t* buffer, size_t room, bool& last);
  // Bytes handed out so far.
  uint64_t Total() const { return FTotal; }
  uint64_t Stated() const { return FStated; }
  bool Ended() const { return FEnded; }

 private:
  TStream& FSource;
  uint64_t FStated;
  uint64_t FTotal = 0;
  uint8_t FCarry = 0;  // the byte read to see whether the source goes on
  bool FHasCarry = false;
  bool FEnded = false;
};

}  // namespace kelvane
