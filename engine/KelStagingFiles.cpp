#include "engine/KelStagingFiles.h"

#include "coding/KelCrc32.h"
#include "engine/KelCommitJournal.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/UnixFiles.h"

namespace kelvane {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegular = 0100000;

UString Hex(uint64_t value, int digits) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  UString text(static_cast<size_t>(digits), u'0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = kDigits[value & 15];
  return text;
}

// "<real folder of Target>/.kelvane-tmp-<tag>-": where Target's staging files go.
UString StagingPrefix(const UString& target) {
  const UString real = RealFilePath(target);
  const UString full = real.empty() ? FullPath(target) : real;
  const std::string name = ToUtf8(FileNamePart(full));
  uint32_t crc = Crc32Initial;
  UpdateCrc32(crc, reinterpret_cast<const uint8_t*>(name.data()),
              static_cast<int32_t>(name.size()));
  return DirectoryPart(full) + u".kelvane-tmp-" + Hex(~crc, 8) + u"-";
}

}  // namespace

std::unique_ptr<TFileStream> CreateStagingFile(const UString& Target, const UString& Kind,
                                               bool Private) {
  const UString prefix = StagingPrefix(Target);
  for (int attempt = 0;; ++attempt) {
    uint64_t random = 0;
    RandomBytes(&random, sizeof random);
    const UString name = prefix + Hex(random, 16) + u"." + Kind;
    try {
      auto file = TFileStream::CreateHeld(name, Private);
      // A journal named for this file's inode was made for a file that is
      // gone: this one must never be taken for it.
      TKelSideFiles sides;
      if (attempt < 8 && sides.Locate(name) && !sides.Journals().empty()) {
        auto other = CreateStagingFile(Target, Kind, Private);
        file.reset();
        RemoveFile(name);
        return other;
      }
      return file;
    } catch (const EFCreateError&) {
      // Taken already (by chance, or planted): another name. Anything else
      // fails the same way every time.
      if (attempt >= 8 || GetAttributes(name) < 0) throw;
    }
  }
}

void RemoveStaleStagingFiles(const UString& Target) {
  const UString prefix = StagingPrefix(Target);
  const UString folder = DirectoryPart(prefix);
  TSearchRec rec;
  for (int rc = ListFirst(prefix + u"*", faHidden | faSysFile, rec); rc == 0; rc = ListNext(rec)) {
    const UString path = folder + rec.Name;
    TDiskEntry entry;
    if (!ReadDiskEntry(path, false, entry) || entry.IsLink) continue;
    bool unheld = false;
    try {
      // Whoever made it holds it while it works: then this fails.
      const TFileStream probe(path, fmOpenReadWrite | fmShareExclusive);
      TDiskEntry opened;
      unheld = ReadHandleEntry(probe.Handle(), opened) && (opened.Mode & kTypeMask) == kRegular &&
               opened.Owner == CurrentUserId();
    } catch (const EStreamError&) {
    }
    if (unheld) RemoveFile(path);
  }
}

}  // namespace kelvane
