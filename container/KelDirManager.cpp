/*
 * Finds an archive's end record, with its Zip64 locator and record, and reads the central
 * directory it describes into CDir; when that fails it rebuilds the directory from the local
 * headers instead. LoadDir drives the reading: FindEndRecord picks a record (IsValidEndRecord,
 * EndRecordFit), the Zip64 readers move EndPos back, and ReadItems reads the headers.
 * CheckDistinctLocalHeaders, CheckCompressedSizes, DetectStub and ApplyStubOffset then check the
 * result and adjust it. All of these read FCompressedStream, which OpenVolumeForRead replaces with
 * the host's stream of each volume. DirectoryDamaged leaves its detail in FDamage for LoadDir's
 * handler, and a new archive gets its executable stub from the constructor.
 */
#include "container/KelDirManager.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "container/KelExcept.h"
#include "container/KelLocalRecordCheck.h"
#include "container/KelNames.h"
#include "container/KelStreamReader.h"

namespace kelvane {
namespace {

// Message numbers of the EKelException errors raised below.
constexpr int kErrNoZip64EndRecord = 40;
constexpr int kErrSfxStubTooLarge = 47;
constexpr int kErrDamaged = 57;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// Fits a volume number from the end records into the range of TKelVolumeNumberInfo: a disk count
// of 0 gives lastDisk -1, which stays -1, and 0x100000000 becomes 2147483647.
int32_t ClampVolumeNumber(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, -1, std::numeric_limits<int32_t>::max()));
}

// Stops at the largest value instead of wrapping, so a sum of huge sizes still exceeds the
// stream's size: (max - 1) + 5 gives max, not 3.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

}  // namespace

// A stream other than the host's archive stream is read as a single whole, and OpenVolumeForRead
// never swaps it. A new archive starts on the first volume with the stub, if any, already written.
TKelDirManager::TKelDirManager(TStream* Stream, bool bCreate, TKelArchiveHost* Arc)
    : FCompressedStream(Stream), FCreate(bCreate), FArc(Arc) {
  // Every method reaches the host through FArc, so a null host is refused here rather than on
  // first use.
  if (!Arc) throw Exception("A directory manager needs the archiver that owns it");
  FIsCustomStream = Stream != Arc->ArchiveStream();
  ResetDir();
  if (bCreate) {
    Arc->CurrentVolumeInfo().SetFirstVolume(true);
    if (!Arc->SFXStub().empty()) CopySFXStub();
  }
}

TKelDirManager::~TKelDirManager() = default;

bool TKelDirManager::Corrupted() const {
  return FArc->OpenCorruptedArchives();
}

void TKelDirManager::ResetDir() {
  CDir.SetCount(0);
  CentralDirEnd = TKelZipCentralDirEnd();
  CentralDirEnd.signature = KelCentralDirEndSig;
  CentralDirEnd.diskNumber = 0;
  CentralDirEnd.startDiskNumber = 0;
}

// Truncates the archive stream and writes the stub file at offset 0, recording its length in
// StubSize. With volumes the stub must fit the first volume: a 1500-byte stub with a 1000-byte
// first volume raises 47. A volume size of -1 means no limit.
void TKelDirManager::CopySFXStub() {
  TFileStream stub(FArc->SFXStub(), fmOpenRead | fmShareDenyNone);
  const int64_t stubSize = stub.Size();
  if (FArc->SpanningMode() != smNone) {
    TKelVolumeNumberInfo first;
    first.SetFirstVolume(true);
    const int64_t limit = FArc->SpanningOptions().GetVolumeSize(first);
    if (limit != -1 && limit < stubSize)
      throw EKelException(kErrSfxStubTooLarge, FArc->ArchiverComponent());
  }
  FCompressedStream->SetSize(0);
  FCompressedStream->SetPosition(0);
  if (stubSize > 0) FCompressedStream->CopyFrom(stub, 0);
  StubSize = stubSize;
}

// Checks that the record at P lies inside the stream and agrees with itself. The start disk is not
// after this disk, entries on this disk do not exceed the total, and the comment fits after the
// record. When the directory is on this volume, its size and offset must leave it before the
// record. With a 22-byte record at P=1000, q is 1022, so a size of 100 needs an offset below 922.
// 0xFFFFFFFF values stand in the Zip64 record and are not checked here.
bool TKelDirManager::IsValidEndRecord(int64_t P) {
  TStream& stream = *FCompressedStream;
  TKelPositionKeeper keep(stream);
  const int64_t size = stream.Size();
  if (P < 0 || size - P < static_cast<int64_t>(TKelZipCentralDirEnd::Size)) return false;
  TKelZipCentralDirEnd e;
  stream.SetPosition(P);
  ReadRecord(stream, e);
  const int64_t q = P + static_cast<int64_t>(TKelZipCentralDirEnd::Size);
  if (e.startDiskNumber > e.diskNumber || e.entriesOnDisk > e.entriesCentralDir) return false;
  // A directory that begins on an earlier volume is not bounded by the bytes
  // of this one.
  const bool dirHere = e.startDiskNumber == e.diskNumber;
  if (dirHere && e.centralDirSize != KelZip64Escape32 && !(int64_t{e.centralDirSize} < q))
    return false;
  if (dirHere && e.offsetStartDir != KelZip64Escape32 &&
      !(int64_t{e.offsetStartDir} < q - int64_t{e.centralDirSize}))
    return false;
  return size - q >= int64_t{e.commentLength};
}

// Scores a valid record from 0 to 3: 2 when the record and its comment end exactly at the stream's
// end, plus 1 when a directory is evidently there. Evidence is a start disk other than this one,
// or a Zip64 locator pointing at a Zip64 end signature. It is also a size of 0 with no entries, or
// a central header signature directly before the record. A lookalike inside stored data usually
// scores 0; a true last record scores 3.
int TKelDirManager::EndRecordFit(int64_t P, const TKelZipCentralDirEnd& Record) {
  TStream& stream = *FCompressedStream;
  TKelPositionKeeper keep(stream);
  const int64_t size = stream.Size();
  const int64_t end = P + static_cast<int64_t>(TKelZipCentralDirEnd::Size) + Record.commentLength;
  const int reachesEnd = end == size ? 1 : 0;
  auto signatureAt = [&](int64_t at, uint32_t signature) {
    if (at < 0 || size - at < 4) return false;
    std::array<uint8_t, 4> bytes;
    ReadAt(stream, at, bytes.data(), 4);
    return TKelByteReader(bytes).U32() == signature;
  };
  bool directory = false;
  constexpr auto locatorSize = static_cast<int64_t>(TKelZip64CentralDirEndLocator::Size);
  if (Record.startDiskNumber != Record.diskNumber) {
    directory = true;
  } else if (P >= locatorSize && signatureAt(P - locatorSize, KelZip64CentralDirEndLocatorSig)) {
    TKelZip64CentralDirEndLocator locator;
    stream.SetPosition(P - locatorSize);
    ReadRecord(stream, locator);
    directory =
        locator.offsetStartDirEnd <= static_cast<uint64_t>(kInt64Max) &&
        signatureAt(static_cast<int64_t>(locator.offsetStartDirEnd), KelZip64CentralDirEndSig);
  } else if (Record.entriesCentralDir == 0) {
    directory = Record.centralDirSize == 0;
  } else {
    directory = int64_t{Record.centralDirSize} <= P &&
                signatureAt(P - int64_t{Record.centralDirSize}, KelCentralFileHeaderSig);
  }
  return reachesEnd * 2 + (directory ? 1 : 0);
}

// Reads the last EndRecordSearchWindow bytes once and walks them from the end for Signature. The
// outputs are cleared first, so a failed search leaves no record or comment behind.
// FEndSignatureSeen reports signature bytes found even when no record passed, and LoadDir words
// its message by it.
bool TKelDirManager::FindEndRecord(TKelZipCentralDirEnd& Record, int64_t& Position,
                                   uint32_t Signature) {
  Position = -1;
  ArchiveComment.clear();
  Record = TKelZipCentralDirEnd();
  FEndSignatureSeen = false;
  TStream& stream = *FCompressedStream;
  TKelPositionKeeper keep(stream);
  const int64_t size = stream.Size();
  const int64_t window = std::min(size, EndRecordSearchWindow);
  if (window < 4) return false;
  const int64_t base = size - window;
  TBytes tail(static_cast<size_t>(window));
  ReadAt(stream, base, tail.data(), window);
  // The signature's lowest byte comes first in the file, so s0 is compared at i - 3 and s3 at i.
  const uint8_t s0 = Signature & 0xFF, s1 = (Signature >> 8) & 0xFF, s2 = (Signature >> 16) & 0xFF,
                s3 = Signature >> 24;
  int bestFit = -1;
  // i stops at 3 so that i - 3, the record's first byte, stays inside tail.
  for (int64_t i = window - 1; i >= 3; --i) {
    if (tail[i] != s3 || tail[i - 1] != s2 || tail[i - 2] != s1 || tail[i - 3] != s0) continue;
    FEndSignatureSeen = true;
    const int64_t p = base + i - 3;
    if (!IsValidEndRecord(p)) continue;
    TKelZipCentralDirEnd candidate;
    // IsValidEndRecord has shown that the whole record lies before the stream's end, and so inside
    // tail.
    candidate.Read(std::span<const uint8_t>(tail).subspan(static_cast<size_t>(i - 3)));
    // The nearest to the end of those that fit best.
    const int fit = EndRecordFit(p, candidate);
    // Only a strictly better score replaces the choice, and the walk runs backwards, so among
    // equal scores the one nearest the end wins.
    if (fit > bestFit) {
      bestFit = fit;
      Position = p;
    }
  }
  if (Position < 0) return false;
  // A valid record and its comment lie inside the window.
  const auto at = static_cast<size_t>(Position - base);
  Record.Read(std::span<const uint8_t>(tail).subspan(at));
  if (Record.commentLength > 0)
    ArchiveComment.assign(reinterpret_cast<const char*>(tail.data() + at + Record.Size),
                          Record.commentLength);
  return true;
}

// The locator must stand right before the end record. When its signature matches, EndPos moves
// back over it, toward where the directory ends.
bool TKelDirManager::ReadZip64Locator(int64_t& EndPos) {
  constexpr auto size = static_cast<int64_t>(TKelZip64CentralDirEndLocator::Size);
  if (EndPos <= size) return false;
  TKelPositionKeeper keep(*FCompressedStream);
  FCompressedStream->SetPosition(EndPos - size);
  ReadRecord(*FCompressedStream, Zip64CentralDirEndLocator);
  if (Zip64CentralDirEndLocator.signature != KelZip64CentralDirEndLocatorSig) return false;
  EndPos -= size;
  return true;
}

// Reads the Zip64 end record where the locator points and, on a match, lowers EndPos by the
// record's fixed size.
bool TKelDirManager::ReadZip64EndRecord(int64_t& EndPos) {
  constexpr auto size = static_cast<int64_t>(TKelZip64CentralDirEnd::Size);
  if (EndPos <= size) return false;
  TStream& stream = *FCompressedStream;
  TKelPositionKeeper keep(stream);
  const uint64_t at = Zip64CentralDirEndLocator.offsetStartDirEnd;
  const int64_t streamSize = stream.Size();
  // A locator pointing outside the stream finds no record, the same as one
  // pointing at other bytes.
  if (streamSize < size || at > static_cast<uint64_t>(streamSize - size)) return false;
  stream.SetPosition(static_cast<int64_t>(at));
  ReadRecord(stream, Zip64CentralDirEnd);
  if (Zip64CentralDirEnd.signature != KelZip64CentralDirEndSig) return false;
  EndPos -= size;
  return true;
}

// Always searches, which fills CentralDirEnd and ArchiveComment. With OpenCorruptedArchives the
// answer is true even when nothing was found.
bool TKelDirManager::HasCentralDirEnd() {
  int64_t position = -1;
  const bool found = FindEndRecord(CentralDirEnd, position, KelCentralDirEndSig);
  return Corrupted() || found;
}

// Reads only item 0: a nonzero stored offset for it counts as a stub in front.
bool TKelDirManager::IsSFXArchive() const {
  return CDir.Count() > 0 && CDir.GetItemPtr(0).CentralDir.relOffsetLH != 0;
}

// Only item 0's flag is looked at.
bool TKelDirManager::IsEncrypted() const {
  return CDir.Count() > 0 && (CDir.GetItemPtr(0).CentralDir.genPurposeFlag & KelFlagEncrypted);
}

// The host may free the previous stream when it switches volumes, so the pointer is taken anew
// each time.
void TKelDirManager::OpenVolumeForRead(const TKelVolumeNumberInfo& Info) {
  if (FIsCustomStream) return;
  FArc->OpenVolume(Info);
  FCompressedStream = FArc->ArchiveStream();
}

// Resets all results of an earlier load before searching, so a failed load leaves no items, stub
// or recovery from the last one.
void TKelDirManager::LoadDir() {
  TKelVolumeNumberInfo volume;
  ResetDir();
  StubSize = 0;
  Recovery = TKelDirRecovery();
  DirectoryDisagreement.clear();
  FDamage.clear();

  TKelZipCentralDirEnd e;
  int64_t endPos = -1;
  if (!FindEndRecord(e, endPos, KelCentralDirEndSig)) {
    Recover(false, rcNoEndRecord,
            FEndSignatureSeen
                ? "an end record signature is there, but its record does not fit "
                  "the file"
                : "no end record signature in the last " +
                      std::to_string(std::min(FCompressedStream->Size(), EndRecordSearchWindow)) +
                      " bytes");
    return;
  }
  CentralDirEnd = e;
  // A locator without its Zip64 record is not recovered: the error is raised outside the handler
  // below.
  FZip64 = ReadZip64Locator(endPos);
  if (FZip64 && !ReadZip64EndRecord(endPos)) throw EKelException(kErrNoZip64EndRecord, nullptr);
  // An escaped entry count with no Zip64 records to resolve it cannot be read, so the directory is
  // rebuilt.
  if (!FZip64 && e.entriesCentralDir == KelZip64Escape16) {
    Recover(true, rcNoZip64Records, "");
    return;
  }

  // Escaped disk numbers come from the Zip64 records: diskNumber 0xFFFF with totalNumberOfDisks 3
  // gives lastDisk 2. Without Zip64 both are 0.
  const int64_t startDisk = e.startDiskNumber != KelZip64Escape16 ? e.startDiskNumber
                            : FZip64 ? int64_t{Zip64CentralDirEnd.startDiskNumber}
                                     : 0;
  const int64_t lastDisk = e.diskNumber != KelZip64Escape16 ? e.diskNumber
                           : FZip64 ? int64_t{Zip64CentralDirEndLocator.totalNumberOfDisks} - 1
                                    : 0;
  volume.SetLastVolumeNumber(ClampVolumeNumber(lastDisk));
  volume.SetVolumeNumber(ClampVolumeNumber(startDisk));
  const bool spanning = FArc->SpanningMode() != smNone;
  if (spanning) OpenVolumeForRead(volume);

  try {
    // The directory is found from its size, counted back from the records that
    // follow it, so that bytes in front of the archive do not matter; with
    // volumes the offset is taken, as it counts from the start of its volume.
    const uint64_t storedOffset = FZip64 ? Zip64CentralDirEnd.offsetStartDir : e.offsetStartDir;
    const uint64_t dirSize = FZip64 ? Zip64CentralDirEnd.centralDirSize : e.centralDirSize;
    const uint64_t count = FZip64 ? Zip64CentralDirEnd.entriesCentralDir : e.entriesCentralDir;
    int64_t dirStart = -1;
    // For example, with EndPos 5000 and a 1200-byte directory, reading starts at 3800 even if the
    // stored offset says 3000 because an 800-byte stub stands in front.
    if (spanning && storedOffset <= static_cast<uint64_t>(kInt64Max))
      dirStart = static_cast<int64_t>(storedOffset);
    else if (!spanning && dirSize <= static_cast<uint64_t>(endPos))
      dirStart = endPos - static_cast<int64_t>(dirSize);
    if (dirStart < 0)
      DirectoryDamaged("its size of " + std::to_string(dirSize) +
                       " bytes is larger than what stands before the end record");
    ReadItems(count, dirStart, endPos, lastDisk, volume);
  } catch (const EFileReadError&) {
    // The medium failed, not the archive: nothing to rebuild.
    throw;
  } catch (const std::exception& error) {
    // Without OpenCorruptedArchives every error passes on. Otherwise the detail from
    // DirectoryDamaged, when there is one, explains the rebuild.
    if (!Corrupted()) throw;
    Recover(true, rcUnreadableDirectory, FDamage.empty() ? error.what() : FDamage);
    return;
  }
  // Not damage but a contradiction between the directory and the local
  // headers: a rebuild from the local headers would only take one side of it.
  CheckDistinctLocalHeaders();

  // A single stream must hold at least the sum of all compressed sizes.
  if (!Corrupted() && !spanning) CheckCompressedSizes();
  // Stubs are looked for only in archives of one volume.
  if (lastDisk == 0) {
    DetectStub(endPos);
    if (!OffsetsIncludeStub()) ApplyStubOffset();
  }
}

// Reads Count central headers with their names, extra areas and comments from DirStart on, moving
// to later volumes when spanning. CDir holds exactly the items read in full, even when reading
// fails.
void TKelDirManager::ReadItems(uint64_t ItemCount, int64_t DirStart, int64_t DirEnd,
                               int64_t LastDisk, TKelVolumeNumberInfo& Volume) {
  const bool spanning = FArc->SpanningMode() != smNone;
  const bool oem = FArc->OEMFileNames();
  const uint16_t codePage = FArc->NameCodePage();
  constexpr auto headerSize = static_cast<int64_t>(TKelZipCentralDir::Size);
  // The directory ends where the records behind it begin, on the volume that
  // holds them; reading on would take those records, or a comment, for items.
  auto limitOf = [&](TStream& stream) {
    const int64_t size = stream.Size();
    // On the last volume, or on a single stream, reading stops at DirEnd; earlier volumes are read
    // to their end.
    return !spanning || Volume.VolumeNumber() == LastDisk ? std::min(size, DirEnd) : size;
  };
  // CDir counts in int32_t, so a larger count is damage.
  if (ItemCount > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    DirectoryDamaged("it counts " + std::to_string(ItemCount) + " items, more than can be read");
  const auto count = static_cast<int32_t>(ItemCount);
  int64_t limit = limitOf(*FCompressedStream);
  if (DirStart > limit) DirectoryDamaged("it starts beyond the end of its volume");
  TKelBoundedReader reader(*FCompressedStream, DirStart, limit);
  CentralDirOffset = DirStart;
  // Room for the items the bytes can hold, not for what a count claims; a
  // directory over several volumes grows as it is read.
  CDir.SetCount(static_cast<int32_t>(std::min<int64_t>(count, (limit - DirStart) / headerSize)));

  constexpr const char* shortDir =
      "The central directory ends before all the items its end record announces";
  int32_t done = 0;
  try {
    TBytes bytes;
    for (int32_t i = 0; i < count; ++i) {
      // Fewer bytes than a header left means the directory goes on at the start of the next
      // volume. A custom stream keeps its reader.
      if (spanning && reader.Remaining() < headerSize) {
        Volume.SetVolumeNumber(Volume.VolumeNumber() + 1);
        OpenVolumeForRead(Volume);
        if (!FIsCustomStream)
          reader = TKelBoundedReader(*FCompressedStream, 0, limitOf(*FCompressedStream));
      }
      // Taken after a possible volume change, so the offset belongs to the volume where the first
      // header really stands.
      if (i == 0) CentralDirOffset = reader.Position();
      // Grows past the first estimate one item at a time, as bytes prove there are more.
      if (i >= CDir.Count()) CDir.SetCount(i + 1);
      TDirItem& item = CDir.GetItemPtr(i);
      std::array<uint8_t, TKelZipCentralDir::Size> header;
      reader.Read(header.data(), header.size(), shortDir);
      item.CentralDir.Read(header);
      // A directory found at the wrong place must not turn other bytes into items.
      if (item.CentralDir.signature != KelCentralFileHeaderSig)
        DirectoryDamaged("central header " + std::to_string(i + 1) + " of " +
                         std::to_string(count) + " has no signature");
      const TKelZipCentralDir& cd = item.CentralDir;
      // The encryption algorithm starts as classic for these versions; a 0x9901 block in the extra
      // area may change it.
      if ((cd.genPurposeFlag & KelFlagEncrypted) && cd.extractVersion < KelVersionApart)
        item.KelEncryptionAlgorithm = caPkzipClassic;
      item.CompressionMethod = cd.compMethod;

      AnsiString name(cd.nameLength, '\0');
      reader.Read(name.data(), name.size(), shortDir);
      // The name from the bytes is set first; an extra field may replace it. Both go through CDir
      // so the name index follows.
      CDir.SetItemName(i, ItemNameFromBytes(name, cd, oem, codePage));
      // Set after the first SetItemName and before any renaming from an extra field, which clears
      // the flag again. It is never set while a code page is configured.
      item.NameInHostUtf8 = codePage == 0 && IsHostUtf8Name(name, cd);

      if (cd.extraLength > 0) {
        bytes.resize(cd.extraLength);
        reader.Read(bytes.data(), bytes.size(), shortDir);
        item.ExtraAreaCut = !ExtraBlocksFit(bytes);
        if (auto extraName = item.ReadExtraFields(bytes, name)) CDir.SetItemName(i, *extraName);
      }
      if (cd.commentLength > 0) {
        AnsiString comment(cd.commentLength, '\0');
        reader.Read(comment.data(), comment.size(), shortDir);
        item.SetComment(std::move(comment));
      }
      // Counts only complete items: on any error CDir is cut back to them, so no half-read item
      // remains.
      done = i + 1;
    }
    // Records that end before the directory does: a length in one of them is
    // wrong, and the reading of the others may be too.
    if (const int64_t gap = reader.Remaining(); !spanning && gap > 0)
      DirectoryDisagreement = "its records end " + std::to_string(gap) + " byte" +
                              (gap == 1 ? "" : "s") +
                              " before the directory does (a record's comment or extra length "
                              "is wrong)";
  } catch (...) {
    CDir.SetCount(done);
    throw;
  }
  CDir.SetCount(done);
}

namespace {

// The same central record listed twice: as other readers do, both are items.
bool SameRecord(const TDirItem& a, const TDirItem& b) {
  // Every field read from the record takes part, so two places are the same only when the whole
  // record was repeated.
  return a.CentralDir == b.CentralDir && a.Name == b.Name && a.ExtraFields == b.ExtraFields &&
         a.Comment() == b.Comment();
}

}  // namespace

// Raises 57 when two items name the same disk and local header offset but differ. Places are first
// packed into one sorted key: disk 2 at offset 0x1000 becomes 2 << 48 | 0x1000. The key needs
// disks below 65536 and offsets below 2^48.
void TKelDirManager::CheckDistinctLocalHeaders() const {
  // Disk and offset as one 64-bit key while they fit (every archive below
  // 256 TiB a volume): half the memory of pairs, on top of a large directory.
  constexpr int kOffsetBits = 48;
  std::vector<uint64_t> keys;
  keys.reserve(static_cast<size_t>(CDir.Count()));
  for (int32_t i = 0; i < CDir.Count(); ++i) {
    const TDirItem& item = CDir.GetItemPtr(i);
    const uint64_t disk = item.DiskNumberStart(), offset = item.LocalHeaderOffset();
    if (disk >> (64 - kOffsetBits) || offset >> kOffsetBits) {
      // Emptying the keys makes the size test below fail, sending every archive with an oversized
      // place to the pair check.
      keys.clear();
      break;
    }
    keys.push_back(disk << kOffsetBits | offset);
  }
  // Zero items pass here, as do places that are all distinct.
  if (static_cast<int32_t>(keys.size()) == CDir.Count()) {
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) == keys.end()) return;
  }
  // Some share a place (or the places do not fit a key): each group must be
  // one record repeated.
  std::vector<std::tuple<uint32_t, uint64_t, int32_t>> places;
  places.reserve(static_cast<size_t>(CDir.Count()));
  for (int32_t i = 0; i < CDir.Count(); ++i) {
    const TDirItem& item = CDir.GetItemPtr(i);
    places.emplace_back(item.DiskNumberStart(), item.LocalHeaderOffset(), i);
  }
  // Sorting by disk, offset and index puts items that share a place next to each other.
  std::sort(places.begin(), places.end());
  for (size_t k = 1; k < places.size(); ++k) {
    const auto& [disk, offset, index] = places[k];
    const auto& [previousDisk, previousOffset, previous] = places[k - 1];
    if (disk == previousDisk && offset == previousOffset &&
        !SameRecord(CDir.GetItemPtr(index), CDir.GetItemPtr(previous)))
      throw EKelException(kErrDamaged, nullptr);
  }
}

// Raises 44 when the archive has volumes. Otherwise it drops every item read, rebuilds from the
// local headers, and sets CentralDirOffset to the stream's size. Cause and Detail say why.
void TKelDirManager::Recover(bool EndRecordFound, TKelRecoveryCause Cause, std::string Detail) {
  CDir.SetCount(0);
  if (FArc->SpanningMode() != smNone) throw EKelException(44, nullptr);
  RecoverDirectory(EndRecordFound);
  CentralDirOffset = FCompressedStream->Size();
  Recovery.Cause = Cause;
  Recovery.Detail = std::move(Detail);
}

// Never returns. The detail waits in FDamage for LoadDir's handler, which reports it when it
// rebuilds.
void TKelDirManager::DirectoryDamaged(std::string Detail) {
  FDamage = std::move(Detail);
  throw EKelException(kErrDamaged, nullptr);
}

// For example, a 10000-byte stream whose items claim 6000 and 5000 compressed bytes raises 57.
void TKelDirManager::CheckCompressedSizes() {
  uint64_t total = 0;
  for (int32_t i = 0; i < CDir.Count(); ++i)
    total = SaturatingAdd(total, CDir.GetItemPtr(i).CompressedSize());
  if (static_cast<uint64_t>(FCompressedStream->Size()) < total)
    throw EKelException(kErrDamaged, nullptr);
}

// With no items, everything before the end records counts as stub. Otherwise it scans forward from
// item 0's stored offset for a local header that matches item 0. With offset 0 and the header at
// 800, StubSize becomes 800. When nothing matches, StubSize stays as LoadDir reset it.
void TKelDirManager::DetectStub(int64_t EndPos) {
  // The items read, rather than the end record's count: the two differ only in
  // a damaged archive, and only the items can be looked at.
  if (CDir.Count() == 0) {
    StubSize = EndPos;
    return;
  }
  const uint64_t stored = CDir.GetItemPtr(0).LocalHeaderOffset();
  const int64_t size = FCompressedStream->Size();
  if (stored >= static_cast<uint64_t>(size)) return;
  TScanWindow window;
  // The increment moves the scan past a signature that did not match.
  for (auto s = static_cast<int64_t>(stored); s < size; ++s) {
    s = ScanFor(s, KelLocalFileHeaderSig, StubSearchWindow, &window);
    if (s < 0) return;
    if (MatchesFirstItem(s)) {
      StubSize = s;
      return;
    }
  }
}

// A local header at S must fit in the stream with its name. At offset 0 any signature is accepted,
// since there is no stub. Elsewhere its CRC, version, method, time, date and sizes must equal item
// 0's central record.
bool TKelDirManager::MatchesFirstItem(int64_t S) {
  TStream& stream = *FCompressedStream;
  TKelPositionKeeper keep(stream);
  const int64_t size = stream.Size();
  if (S < 0 || size - S < static_cast<int64_t>(TKelZipLocalFileHeader::Size)) return false;
  TKelZipLocalFileHeader l;
  stream.SetPosition(S);
  ReadRecord(stream, l);
  if (size - S - static_cast<int64_t>(TKelZipLocalFileHeader::Size) < l.nameLength) return false;
  if (l.signature != KelLocalFileHeaderSig) return false;
  if (S == 0) return true;
  const TKelZipCentralDir& f = CDir.GetItemPtr(0).CentralDir;
  return l.crc32 == f.crc32 && l.extractVersion == f.extractVersion &&
         l.compMethod == f.compMethod && l.lastModTime == f.lastModTime &&
         l.lastModDate == f.lastModDate && l.compSize == f.compSize && l.unCompSize == f.unCompSize;
}

// A lighter test than MatchesFirstItem: only the signature, method, time, date and name length are
// compared with the item's central record.
bool TKelDirManager::IsLocalHeaderOf(uint64_t At, const TDirItem& Item) const {
  TStream& stream = *FCompressedStream;
  TKelPositionKeeper keep(stream);
  constexpr auto headerSize = static_cast<uint64_t>(TKelZipLocalFileHeader::Size);
  const auto size = static_cast<uint64_t>(stream.Size());
  if (At > size || size - At < headerSize) return false;
  TKelZipLocalFileHeader l;
  stream.SetPosition(static_cast<int64_t>(At));
  ReadRecord(stream, l);
  const TKelZipCentralDir& cd = Item.CentralDir;
  return l.signature == KelLocalFileHeaderSig && l.compMethod == cd.compMethod &&
         l.lastModTime == cd.lastModTime && l.lastModDate == cd.lastModDate &&
         l.nameLength == cd.nameLength;
}

// The first item with compressed data decides. If its header stands at the stored offset, the
// offsets already count the stub. If it stands at offset + StubSize, they do not. Failing both, an
// offset of at least StubSize counts it. Stub 800, stored offset 0 and the header at 800 give
// false, so 800 is added. With no such item, or no stub, nothing is shifted.
bool TKelDirManager::OffsetsIncludeStub() const {
  for (int32_t i = 0; i < CDir.Count(); ++i) {
    const TDirItem& item = CDir.GetItemPtr(i);
    if (item.CompressedSize() == 0) continue;
    // Where the item's own header stands decides. Item 0, by which the stub
    // was measured, may be a folder whose offset an earlier writer left
    // unshifted while it shifted those of the files.
    const uint64_t offset = item.LocalHeaderOffset();
    const auto stub = static_cast<uint64_t>(StubSize);
    if (stub > 0 && IsLocalHeaderOf(offset, item)) return true;
    if (stub > 0 && offset <= std::numeric_limits<uint64_t>::max() - stub &&
        IsLocalHeaderOf(offset + stub, item))
      return false;
    return offset >= stub;
  }
  return true;
}

// Folders too: each has its local header like any item, and an offset left
// inside the stub would make other readers reject the archive once the
// directory is written back, and an update copy stub bytes as the folder.
void TKelDirManager::ApplyStubOffset() {
  // An offset that would pass 64 bits is left as it was.
  for (int32_t i = 0; i < CDir.Count(); ++i)
    CDir.GetItemPtr(i).ShiftLocalHeaderOffset(static_cast<uint64_t>(StubSize));
}

// Appends another directory's items. The own items' tags are cleared first, so only items still
// tagged after Append are shifted. They move by CentralDirOffset: with 5000, an added offset of 0
// becomes 5000.
void TKelDirManager::MergeWith(const TKelDirManager& DMHandleToAdd) {
  CDir.ClearTags();
  CDir.Append(DMHandleToAdd.CDir);
  for (int32_t i = 0; i < CDir.Count(); ++i) {
    TDirItem& item = CDir.GetItemPtr(i);
    if (!item.Tagged) continue;
    item.Tagged = false;
    item.ShiftLocalHeaderOffset(static_cast<uint64_t>(CentralDirOffset));
  }
}

}  // namespace kelvane
