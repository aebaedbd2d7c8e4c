// An archive whose commit was interrupted, read as it was before the commit:
// its own bytes up to the cut, then the bytes the commit saved. For a reader
// that may not roll the commit back (the archive's folder is not its own).
#pragma once

#include <memory>

#include "platform/Stream.h"

namespace kelvane {

class TKelArchiveAsItWas : public TStream {
 public:
  // Archive holds the bytes before Cut; Saved holds the rest from SavedAt on,
  // Size bytes in all. Both are read only.
  TKelArchiveAsItWas(std::unique_ptr<TFileStream> archive, int64_t cut,
                     std::unique_ptr<TFileStream> saved, int64_t savedAt, int64_t size);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  void SetSize(int64_t newSize) override;

 private:
  std::unique_ptr<TFileStream> FArchive;
  int64_t FCut;
  std::unique_ptr<TFileStream> FSaved;
  int64_t FSavedAt;
  int64_t FSize;
  int64_t FPosition = 0;
};

}  // namespace kelvane
