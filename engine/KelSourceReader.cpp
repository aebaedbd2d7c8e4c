/*
 * Reads a source to its real end: at the stated size one more byte is read, and it is carried into
 * the next call if it exists.
 */
#include "engine/KelSourceReader.h"

#include <algorithm>

namespace kelvane {

size_t TKelSourceReader::Read(uint8_t* buffer, size_t room, bool& last) {
  last = FEnded;
  if (FEnded || room == 0) return 0;
  size_t n = 0;
  if (FHasCarry) {
    buffer[n++] = FCarry;
    FHasCarry = false;
  }
  size_t want = room - n;
  const uint64_t at = FTotal + n;
  if (at < FStated) want = size_t(std::min<uint64_t>(want, FStated - at));
  const auto got = size_t(FSource.ReadUpTo(buffer + n, int64_t(want)));
  n += got;
  FTotal += n;
  // A short read ends the source, whatever size it stated.
  if (got < want) {
    FEnded = last = true;
  } else if (FTotal >= FStated) {
    FEnded = last = FSource.ReadUpTo(&FCarry, 1) == 0;
    FHasCarry = !last;
  }
  return n;
}

}  // namespace kelvane
