#include "engine/KelStagingFiles.h"

#include <vector>

#include "coding/KelCrc32.h"
#include "engine/KelCommitJournal.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Random.h"
#include "platform/Text.h"
#include "platform/UnixFiles.h"

namespace kelvane {
namespace {

constexpr uint32_t kTypeMask = 0170000;
constexpr uint32_t kRegular = 0100000;

// "<real folder of Target>/.kelvane-tmp-<tag>-": where Target's staging files
// go. Resolve false keeps Target's folder as named.
UString StagingPrefix(const UString& target, bool resolve = true) {
  const UString real = resolve ? RealFilePath(target) : UString();
  const UString full = real.empty() ? FullPath(target) : real;
  const std::string name = ToUtf8(FileNamePart(full));
  uint32_t crc = Crc32Initial;
  UpdateCrc32(crc, reinterpret_cast<const uint8_t*>(name.data()),
              static_cast<int32_t>(name.size()));
  return DirectoryPart(full) + u".kelvane-tmp-" + HexText(~crc, 8) + u"-";
}

// A journal named for a file's inode was made for a file that is gone: a new
// file with that inode must never be taken for it.
bool InodeHasJournal(const UString& path) {
  TKelSideFiles sides;
  return sides.Locate(path) && !sides.Journals().empty();
}

// "<Prefix><random>.<Kind>" made by Create; another name while one is taken
// (by chance, or planted). Anything else fails the same way every time.
template <class TCreate>
std::unique_ptr<TFileStream> CreateUnderFreeName(const UString& prefix, const UString& kind,
                                                 const TCreate& create) {
  for (int attempt = 0;; ++attempt) {
    uint64_t random = 0;
    RandomBytes(&random, sizeof random);
    const UString name = prefix + HexText(random, 16) + u"." + kind;
    try {
      return create(name);
    } catch (const EFCreateError&) {
      if (attempt >= 8 || GetAttributes(name) < 0) throw;
    }
  }
}

}  // namespace

std::unique_ptr<TFileStream> CreateStagingFile(const UString& Target, const UString& Kind,
                                               bool Private) {
  const UString prefix = StagingPrefix(Target);
  const auto create = [Private](const UString& name) {
    return TFileStream::CreateHeld(name, Private);
  };
  // Files whose inode a journal names stay open until another is found, so
  // that the next one cannot get the same inode.
  std::vector<std::unique_ptr<TFileStream>> passed;
  std::unique_ptr<TFileStream> file = CreateUnderFreeName(prefix, Kind, create);
  for (int tries = 0; tries < 8 && InodeHasJournal(file->FileName()); ++tries) {
    passed.push_back(std::move(file));
    file = CreateUnderFreeName(prefix, Kind, create);
  }
  for (auto& other : passed) {
    const UString name = other->FileName();
    other.reset();
    RemoveFile(name);
  }
  return file;
}

std::unique_ptr<TFileStream> CreateReplacementFile(const UString& Target) {
  return CreateUnderFreeName(StagingPrefix(Target, false), u"part",
                             [](const UString& name) { return TFileStream::CreateNew(name); });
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
