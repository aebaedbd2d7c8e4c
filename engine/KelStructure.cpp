// Damage that reading goes past but a change must not make permanent: local
// headers that are missing or disagree with the directory, and items whose
// bytes run into the next item or into the directory. Reading keeps taking
// the directory's word for them; a commit would copy them on as they are.
#include <algorithm>
#include <memory>
#include <vector>

#include "container/KelDirManager.h"
#include "container/KelLocalRecordCheck.h"
#include "engine/Kelvane.h"
#include "platform/FileReader.h"

namespace kelvane {
namespace {

constexpr int NativeArchiveDamaged = 48;
// Room read behind each local header for its name and extra area: one read
// takes the whole header of nearly every item.
constexpr size_t kHeaderReadAhead = 512;

// Reads Count bytes at At, through a descriptor of its own when the archive
// is a file (no seek per item), else through the stream.
class THeaderReader {
 public:
  explicit THeaderReader(TStream& stream) : FStream(stream) {
    if (auto* file = dynamic_cast<TFileStream*>(&stream)) {
      FReader = std::make_unique<TFileReader>(file->Handle());
      if (!FReader->Valid()) FReader.reset();
    }
  }
  int64_t Read(uint64_t at, uint8_t* buffer, size_t count) {
    if (FReader) return FReader->ReadAt(static_cast<int64_t>(at), buffer, int64_t(count));
    FStream.SetPosition(static_cast<int64_t>(at));
    return FStream.ReadUpTo(buffer, static_cast<int64_t>(count));
  }

 private:
  TStream& FStream;
  std::unique_ptr<TFileReader> FReader;
};

std::string Quoted(const UString& name) {
  return "\"" + ToUtf8(name) + "\"";
}

}  // namespace

std::string TKelBaseArchiver::StructureDamage() {
  CheckActive();
  TKelDirManager& dm = *DMHandle;
  // Volumes are never rewritten, and a new archive holds what this run wrote.
  if (FSpanningMode != smNone || dm.IsNewArchive()) return {};
  if (dm.StructureDamage) return *dm.StructureDamage;
  if (!dm.DirectoryDisagreement.empty()) {
    dm.StructureDamage = "the central directory " + dm.DirectoryDisagreement;
    return *dm.StructureDamage;
  }

  const TKelDirArray& dir = dm.CDir;
  struct TExtent {
    uint64_t Start = 0;
    uint64_t End = 0;  // where the item's data ends (a data descriptor follows)
    int32_t Index = 0;
  };
  std::vector<TExtent> extents;
  extents.reserve(static_cast<size_t>(dir.Count()));
  THeaderReader reader(*FCompressedStream);
  std::vector<uint8_t> bytes;
  std::string damage;
  for (int32_t i = 0; i < dir.Count() && damage.empty(); ++i) {
    const TDirItem& item = dir.GetItemPtr(i);
    const uint64_t at = item.LocalHeaderOffset();
    bytes.resize(TKelZipLocalFileHeader::Size + item.CentralDir.nameLength + kHeaderReadAhead);
    int64_t got = reader.Read(at, bytes.data(), bytes.size());
    TKelZipLocalFileHeader local;
    if (got < int64_t(TKelZipLocalFileHeader::Size) || !local.Read(bytes) ||
        local.signature != KelLocalFileHeaderSig) {
      damage = Quoted(item.Name) + " has no local header where the directory points";
      break;
    }
    const size_t headerSize = TKelZipLocalFileHeader::Size + local.nameLength + local.extraLength;
    if (static_cast<size_t>(got) < headerSize) {
      bytes.resize(headerSize);
      got = reader.Read(at, bytes.data(), headerSize);
      if (got < int64_t(headerSize)) {
        damage = Quoted(item.Name) + "'s local header runs past the end of the archive";
        break;
      }
    }
    const std::span<const uint8_t> extra =
        std::span<const uint8_t>(bytes).subspan(headerSize - local.extraLength, local.extraLength);
    const TKelLocalMismatch mismatch = CheckLocalHeader(local, extra, item).Mismatch;
    if (mismatch != lmNone) {
      damage = Quoted(item.Name) + "'s local header differs from the directory in its " +
               LocalMismatchText(mismatch);
      break;
    }
    extents.push_back({at, at + headerSize + item.CompressedSize(), i});
  }
  // Sorted by where they stand, each item must end before the next begins,
  // and the last before the directory.
  std::sort(extents.begin(), extents.end(),
            [](const TExtent& a, const TExtent& b) { return a.Start < b.Start; });
  // One record listed twice (the directory's reading allows no other sharing)
  // is one extent.
  extents.erase(std::unique(extents.begin(), extents.end(),
                            [](const TExtent& a, const TExtent& b) { return a.Start == b.Start; }),
                extents.end());
  for (size_t k = 0; k < extents.size() && damage.empty(); ++k) {
    const TDirItem& item = dir.GetItemPtr(extents[k].Index);
    if (k + 1 < extents.size() && extents[k].End > extents[k + 1].Start)
      damage = Quoted(item.Name) + " overlaps " + Quoted(dir.GetItemPtr(extents[k + 1].Index).Name);
    else if (k + 1 == extents.size() && extents[k].End > uint64_t(dm.CentralDirOffset))
      damage = Quoted(item.Name) + " runs into the central directory";
  }
  dm.StructureDamage = damage;
  return damage;
}

std::string TKelBaseArchiver::DirectoryDisagreement() const {
  return DMHandle && FActive ? DMHandle->DirectoryDisagreement : std::string();
}

void TKelBaseArchiver::RefuseDamagedStructure() {
  const std::string damage = StructureDamage();
  if (damage.empty()) return;
  EKelException error(NativeArchiveDamaged, this);
  error.SetMessage(u"The archive \"" + FFileName + u"\" is damaged (structure invalid: " +
                   FromUtf8(damage) + u")");
  throw error;
}

}  // namespace kelvane
