/*
 * Reads the archive as it stood before an interrupted update, and cannot be written. The bytes
 * before FCut come from the archive file, and the bytes from FCut up to FSize come from the saved
 * stream, starting at FSavedAt. Seek only moves FPosition. Read maps each span onto the stream
 * that holds it. Write and SetSize throw EWriteError.
 */
#include "engine/KelArchiveAsItWas.h"

#include <algorithm>

namespace kelvane {

TKelArchiveAsItWas::TKelArchiveAsItWas(std::unique_ptr<TFileStream> archive, int64_t cut,
                                       std::unique_ptr<TFileStream> saved, int64_t savedAt,
                                       int64_t size)
    : FArchive(std::move(archive)),
      FCut(cut),
      FSaved(std::move(saved)),
      FSavedAt(savedAt),
      FSize(size) {}

// With FCut 100, FSavedAt 40 and FSize 150, a read of 30 bytes from position 90 takes 10 bytes
// from archive positions 90–99. It then takes 20 bytes from saved positions 40–59.
int64_t TKelArchiveAsItWas::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count && FPosition < FSize) {
    const bool before = FPosition < FCut;
    TFileStream& from = before ? *FArchive : *FSaved;
    const int64_t end = before ? FCut : FSize;
    const int64_t want = std::min(count - done, end - FPosition);
    from.SetPosition(before ? FPosition : FPosition - FCut + FSavedAt);
    const int64_t n = from.Read(out + done, want);
    // A short or failed read stops early and returns the bytes done so far.
    if (n <= 0) break;
    done += n;
    FPosition += n;
  }
  return done;
}

int64_t TKelArchiveAsItWas::Write(const void*, int64_t) {
  throw EWriteError(u"An archive read as it was before an interrupted update cannot be written");
}

int64_t TKelArchiveAsItWas::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FSize;
  // Negative results are clamped to 0. A position past FSize is allowed, and Read then returns 0.
  FPosition = std::max<int64_t>(0, base + offset);
  return FPosition;
}

void TKelArchiveAsItWas::SetSize(int64_t) {
  // Resizing is refused by the same exception as writing.
  Write(nullptr, 0);
}

}  // namespace kelvane
