/*
 * Keeps an interrupted commit recoverable. Before a commit cuts the archive, the bytes behind the
 * cut go to a tail file whose header ties it to the archive and the commit. A journal records the
 * archive's identity, size and cut position with CRCs, and is flushed together with its folder.
 * Side files sit beside the archive's real path under a prefix built from its inode. On a later
 * open, ScanJournals sorts journals into hot, torn, stale and foreign; RollBackInterruptedCommit
 * checks a hot journal's tail and copies it back over the cut, while OpenArchiveAsItWas presents
 * those same bytes read only.
 */
#include "engine/KelCommitJournal.h"

#include <algorithm>
#include <memory>

#include "coding/KelCrc32.h"
#include "container/KelByteIO.h"
#include "engine/KelArchiveAsItWas.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Random.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

constexpr uint8_t kJournalMagic[8] = {'K', 'E', 'L', 'V', 'J', 'N', 'L', '2'};
// TailHeader writes this, the 16-byte commit id, the device and the inode: 8 + 16 + 8 + 8 = 40
// bytes, which TailBelongs compares as the ranges 0–8, 8–24 and 24–40.
constexpr uint8_t kTailMagic[8] = {'K', 'E', 'L', 'V', 'T', 'A', 'L', '2'};
// A journal names one file; anything larger is not ours.
constexpr int64_t kMaxJournalSize = 64 * 1024;
// GuardCrc32 covers at most this many bytes before the cut: a cut at 10000 covers bytes 0 to
// 10000, a cut at 1 MiB only its last 65536 bytes.
constexpr int64_t kGuardSize = 64 * 1024;
// Buffer size for CommitCopy and StreamCrc32; a smaller count allocates only that many bytes, and
// at least 1.
constexpr int64_t kCopyBlock = 1 << 20;
// Group and other write bits of the entry's Mode, in octal.
constexpr uint32_t kWritableByOthers = 0022;

uint32_t Crc32Of(const uint8_t* bytes, size_t count) {
  uint32_t crc = Crc32Initial;
  UpdateCrc32(crc, bytes, static_cast<int32_t>(count));
  return ~crc;
}

// The commit id in names: its first 8 bytes.
UString IdText(const TKelCommitId& id) {
  // The first 8 id bytes are packed high byte first and shown as 16 hex digits, so a commit's
  // journal and tail names share this text.
  uint64_t first = 0;
  for (int i = 0; i < 8; ++i)
    first = first << 8 | id[static_cast<size_t>(i)];
  return HexText(first, 16);
}

// Makes a name created or removed in Folder durable.
bool FlushFolder(const UString& folder) {
  // An empty folder stands for the root.
  return FlushFile(folder.empty() ? UString(1, PathDelim) : ExcludeBackslash(folder));
}

std::vector<UString> ListNamed(const TKelSideFiles& sides, const UString& suffix) {
  std::vector<UString> paths;
  TSearchRec rec;
  // Hidden entries are included, since every side file name begins with ".kelvane-".
  for (int rc = ListFirst(sides.Folder + sides.Prefix + u"*" + suffix, faHidden | faSysFile, rec);
       rc == 0; rc = ListNext(rec))
    paths.push_back(sides.Folder + rec.Name);
  return paths;
}

// Opens a side file that may be acted on: a regular file (not a link), owned
// by Owner or by this user, that nobody else may write. What is checked is
// the file opened, so nothing can be swapped in between. Null with Why set
// otherwise.
std::unique_ptr<TFileStream> OpenTrusted(const UString& path, uint32_t owner, TDiskEntry& entry,
                                         UString& why) {
  std::unique_ptr<TFileStream> file;
  try {
    file = TFileStream::OpenRegular(path, false);
  } catch (const EStreamError& e) {
    why = e.Message();
    return nullptr;
  }
  if (!ReadHandleEntry(file->Handle(), entry)) {
    why = u"it cannot be read";
    return nullptr;
  }
  // Owner is the archive's owner as Locate found it, so files of the archive's owner and of the
  // current user both pass.
  if (entry.Owner != owner && entry.Owner != CurrentUserId()) {
    why = u"it belongs to another user";
    return nullptr;
  }
  if ((entry.Mode & kWritableByOthers) != 0) {
    why = u"others may write it";
    return nullptr;
  }
  return file;
}

UString Warning(const UString& path, const UString& why) {
  return u"\"" + path + u"\" is not a journal of this archive (" + why + u"); it is left alone";
}

// Layout: magic, 16-byte id, five 64-bit fields, two CRCs, the UTF-8 tail name with its length,
// then a CRC-32 of every byte before it; ParseJournal reads in this same order.
TBytes SerializeJournal(const TKelCommitJournal& j) {
  TBytes bytes;
  bytes.reserve(128);
  TKelByteWriter out(bytes);
  out.Bytes(kJournalMagic);
  out.Bytes(j.CommitId);
  out.U64(j.Archive.Device);
  out.U64(j.Archive.Inode);
  out.U64(static_cast<uint64_t>(j.ArchiveBirth));
  out.U64(static_cast<uint64_t>(j.ArchiveSize));
  out.U64(static_cast<uint64_t>(j.CutPos));
  out.U32(j.GuardCrc);
  out.U32(j.TailCrc);
  const std::string tail = ToUtf8(j.TailFileName);
  out.U32(static_cast<uint32_t>(tail.size()));
  out.Bytes(std::span(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()));
  out.U32(Crc32Of(bytes.data(), bytes.size()));
  return bytes;
}

// False when Bytes is not a whole, well-formed journal.
bool ParseJournal(const TBytes& bytes, TKelCommitJournal& j) {
  // 8 + 16 + 40 + 12 = 76 fixed bytes; with the final CRC, an empty tail name gives an 80-byte
  // journal.
  constexpr size_t kFixed = 8 + 16 + 8 * 5 + 4 * 3;
  if (bytes.size() < kFixed + 4 ||
      !std::equal(kJournalMagic, kJournalMagic + sizeof kJournalMagic, bytes.begin()))
    return false;
  TKelByteReader in(bytes);
  in.Skip(sizeof kJournalMagic);
  const auto id = in.Bytes(16);
  std::copy(id.begin(), id.end(), j.CommitId.begin());
  j.Archive.Device = in.U64();
  j.Archive.Inode = in.U64();
  j.ArchiveBirth = static_cast<int64_t>(in.U64());
  j.ArchiveSize = static_cast<int64_t>(in.U64());
  j.CutPos = static_cast<int64_t>(in.U64());
  j.GuardCrc = in.U32();
  j.TailCrc = in.U32();
  const uint32_t tailLength = in.U32();
  // The name and the final CRC must both fit before the name is read, so an oversized length field
  // fails here.
  if (!in.CanRead(size_t{tailLength} + 4)) return false;
  const std::span<const uint8_t> tail = in.Bytes(tailLength);
  const size_t checked = in.Position();
  // The CRC covers everything up to the end of the name, and any byte after it rejects the
  // journal.
  if (in.U32() != Crc32Of(bytes.data(), checked) || in.Remaining() != 0) return false;
  // A negative cut, or a cut past the recorded size, is refused, so ArchiveSize - CutPos is never
  // negative.
  if (j.CutPos < 0 || j.ArchiveSize < j.CutPos) return false;
  j.TailFileName =
      FromUtf8(std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size()));
  return true;
}

TBytes TailHeader(const TKelCommitId& id, const TFileId& archive) {
  TBytes bytes;
  bytes.reserve(static_cast<size_t>(kTailHeaderSize));
  TKelByteWriter out(bytes);
  out.Bytes(kTailMagic);
  out.Bytes(id);
  out.U64(archive.Device);
  out.U64(archive.Inode);
  return bytes;
}

// The tail file's header says it was saved for Archive, by the commit Id when
// one is given.
bool TailBelongs(TStream& tail, const TFileId& archive, const TKelCommitId* id) {
  TBytes header(static_cast<size_t>(kTailHeaderSize));
  tail.SetPosition(0);
  if (tail.ReadUpTo(header.data(), kTailHeaderSize) != kTailHeaderSize) return false;
  // Without an id, bytes 8–24 are not compared; only the magic and the archive identity are.
  const TBytes ours = TailHeader(id ? *id : TKelCommitId{}, archive);
  const auto same = [&](size_t from, size_t to) {
    return std::equal(header.begin() + from, header.begin() + to, ours.begin() + from);
  };
  // Reading the header leaves the tail positioned at kTailHeaderSize, where its saved bytes begin.
  return same(0, 8) && same(24, 40) && (!id || same(8, 24));
}

[[noreturn]] void CannotRollBack(const UString& archive, const UString& tail) {
  throw EKelInterruptedCommit(u"An interrupted update of \"" + archive +
                              u"\" cannot be rolled back: the data it saved in \"" + tail +
                              u"\" is missing or damaged");
}

// What a look at one journal file found.
enum TJournalVerdict { jvHot, jvTorn, jvForeign, jvStale };

TJournalVerdict ExamineJournal(const TKelSideFiles& sides, const UString& path,
                               TFileStream& archive, TKelCommitJournal& journal, UString& why) {
  TDiskEntry entry;
  // The first failing check wins: trust, then parsing, name, archive identity and guard CRC.
  auto file = OpenTrusted(path, sides.Owner, entry, why);
  if (!file) return jvForeign;
  TBytes bytes;
  try {
    // Only the first kMaxJournalSize bytes are read, however large the file is.
    const int64_t size = std::min(file->Size(), kMaxJournalSize);
    bytes.resize(static_cast<size_t>(size));
    bytes.resize(static_cast<size_t>(file->ReadUpTo(bytes.data(), size)));
  } catch (const EStreamError& e) {
    why = e.Message();
    return jvForeign;
  }
  if (!ParseJournal(bytes, journal)) {
    // Ours and cut short: its commit never touched the archive. Anyone else's
    // is not ours to judge.
    why = u"it is incomplete";
    return entry.Owner == CurrentUserId() ? jvTorn : jvForeign;
  }
  // The name must repeat the id and the inode prefix, so a journal copied or renamed elsewhere is
  // not acted on.
  if (FileNamePart(path) != sides.Prefix + IdText(journal.CommitId) + u".journal") {
    why = u"its name and contents disagree";
    return jvForeign;
  }
  TDiskEntry now;
  // Birth times are compared only when both are known (non-zero); a reused inode with another
  // birth time makes the journal stale.
  if (!SameFileId(journal.Archive, sides.Archive) ||
      (ReadHandleEntry(archive.Handle(), now) && journal.ArchiveBirth != 0 && now.BirthTime != 0 &&
       journal.ArchiveBirth != now.BirthTime)) {
    why = u"it was made for another file";
    return jvStale;
  }
  // Shorter than the cut, or with other bytes just before it, the archive is no longer the one the
  // commit cut.
  if (archive.Size() < journal.CutPos || GuardCrc32(archive, journal.CutPos) != journal.GuardCrc) {
    why = u"the archive was replaced since";
    return jvStale;
  }
  return jvHot;
}

// Removes a tail file of this user when its header ties it to this archive
// (and to Id when given), or when it is shorter than a header: its commit
// died as it made it.
void RemoveOurTail(const TKelSideFiles& sides, const UString& path, const TKelCommitId* id) {
  TDiskEntry entry;
  UString why;
  {
    auto tail = OpenTrusted(path, CurrentUserId(), entry, why);
    if (!tail || entry.Owner != CurrentUserId()) return;
    try {
      // A file shorter than a header is removed without a check, since nothing but its creation
      // was written.
      if (tail->Size() >= kTailHeaderSize && !TailBelongs(*tail, sides.Archive, id)) return;
    } catch (const EStreamError&) {
      return;
    }
  }
  RemoveFile(path);
}

// Opens the bytes the commit of Journal saved, once they prove to be what it
// saved for Archive (as it stands up to the cut). Raises EKelInterruptedCommit
// otherwise.
std::unique_ptr<TFileStream> OpenSavedBytes(const UString& archiveName, const TKelSideFiles& sides,
                                            const TKelCommitJournal& journal,
                                            TFileStream& archive) {
  const UString tailName = sides.Folder + journal.TailFileName;
  // A tail name carrying any separator is refused, so the tail is always looked up inside the
  // archive's own folder.
  const bool plainName = journal.TailFileName == FileNamePart(journal.TailFileName) &&
                         journal.TailFileName.find(u'/') == UString::npos &&
                         journal.TailFileName.find(u'\\') == UString::npos;
  TDiskEntry entry;
  UString why;
  std::unique_ptr<TFileStream> tail;
  if (plainName) tail = OpenTrusted(tailName, sides.Owner, entry, why);
  if (!tail) CannotRollBack(archiveName, tailName);
  // Example: size 1000 and cut 600 need a tail of exactly kTailHeaderSize + 400 bytes.
  const int64_t saved = journal.ArchiveSize - journal.CutPos;
  // StreamCrc32 reads from where TailBelongs stopped, so the CRC covers only the saved bytes; the
  // guard is checked again because the archive may have changed since the scan.
  if (!TailBelongs(*tail, journal.Archive, &journal.CommitId) ||
      tail->Size() != kTailHeaderSize + saved || StreamCrc32(*tail, saved) != journal.TailCrc ||
      archive.Size() < journal.CutPos || GuardCrc32(archive, journal.CutPos) != journal.GuardCrc)
    CannotRollBack(archiveName, tailName);
  return tail;
}

// Looks at the journals of the archive Sides locates, open as Archive.
TKelJournalScan ScanJournals(const TKelSideFiles& sides, TFileStream& archive, bool Tidy) {
  TKelJournalScan scan;
  for (const UString& path : sides.Journals()) {
    TKelCommitJournal journal;
    UString why;
    switch (ExamineJournal(sides, path, archive, journal, why)) {
      case jvHot:
        // Only the first hot journal found is kept; any later ones are skipped without a warning.
        if (!scan.Hot) {
          scan.Hot = true;
          scan.Found = journal;
          scan.JournalPath = path;
        }
        break;
      case jvTorn:
        if (Tidy) {
          // Its name carries the commit id; the tail's header must agree.
          const UString id = FileNamePart(path).substr(sides.Prefix.size(), 16);
          const UString tail = sides.Folder + sides.Prefix + id + u".tail";
          // The tail is removed only once the journal is gone and its folder flushed, never
          // leaving a journal without its tail.
          if (RemoveFile(path)) {
            FlushFolder(sides.Folder);
            RemoveOurTail(sides, tail, nullptr);
          }
        }
        break;
      case jvStale:
        scan.Warnings.push_back(u"\"" + path + u"\" is a stale journal (" + why +
                                u"); it is left alone");
        break;
      case jvForeign:
        scan.Warnings.push_back(Warning(path, why));
        break;
    }
  }
  return scan;
}

}  // namespace

bool TKelSideFiles::Locate(const UString& ArchiveFileName) {
  // Links are resolved first, so the side files live beside the file itself, not beside the link.
  const UString real = RealFilePath(ArchiveFileName);
  if (real.empty()) return false;
  // The identity of the file as an open handle tells it, the same way every
  // other check here asks.
  TDiskEntry entry;
  try {
    if (!ReadHandleEntry(TFileStream::OpenRegular(real, false)->Handle(), entry)) return false;
  } catch (const EStreamError&) {
    return false;
  }
  Folder = DirectoryPart(real);
  Archive = entry.Id;
  Owner = entry.Owner;
  // Side file names carry the inode, so several archives in one folder keep their journals apart.
  Prefix = u".kelvane-" + HexText(entry.Id.Inode, 16) + u"-";
  return true;
}

UString TKelSideFiles::JournalPath(const TKelCommitId& Id) const {
  return Folder + Prefix + IdText(Id) + u".journal";
}

UString TKelSideFiles::TailPath(const TKelCommitId& Id) const {
  return Folder + Prefix + IdText(Id) + u".tail";
}

std::vector<UString> TKelSideFiles::Journals() const {
  return ListNamed(*this, u".journal");
}

std::vector<UString> TKelSideFiles::Tails() const {
  return ListNamed(*this, u".tail");
}

bool SameFileId(const TFileId& A, const TFileId& B) {
  // A zero device is taken as unknown and matches any device; the inode must always match.
  return A.Inode == B.Inode && (A.Device == B.Device || A.Device == 0 || B.Device == 0);
}

TKelCommitId NewCommitId() {
  TKelCommitId id;
  RandomBytes(id.data(), id.size());
  return id;
}

uint32_t GuardCrc32(TStream& Archive, int64_t CutPos) {
  // Leaves Archive positioned at CutPos.
  const int64_t from = std::max<int64_t>(0, CutPos - kGuardSize);
  Archive.SetPosition(from);
  return StreamCrc32(Archive, CutPos - from);
}

std::unique_ptr<TFileStream> CreateCommitTail(const UString& Path,
                                              const TKelCommitJournal& Journal) {
  // The saved bytes follow this header; OpenSavedBytes and RestoreArchiveTail skip it by starting
  // at kTailHeaderSize.
  auto tail = TFileStream::CreatePrivate(Path);
  const TBytes header = TailHeader(Journal.CommitId, Journal.Archive);
  CommitWrite(*tail, header.data(), static_cast<int64_t>(header.size()));
  return tail;
}

void WriteCommitJournal(const TKelSideFiles& Sides, const TKelCommitJournal& Journal) {
  const TBytes bytes = SerializeJournal(Journal);
  const UString name = Sides.JournalPath(Journal.CommitId);
  // On failure the file is removed only when this call created it.
  bool created = false;
  try {
    auto file = TFileStream::CreatePrivate(name);
    created = true;
    CommitWrite(*file, bytes.data(), static_cast<int64_t>(bytes.size()));
    if (!file->Flush()) throw EWriteError(u"Cannot flush \"" + name + u"\" to the disk");
    // Without its name on the disk, the journal could be gone after a power
    // loss while the archive is cut.
    if (!FlushFolder(Sides.Folder))
      throw EWriteError(u"Cannot flush the folder of \"" + name + u"\" to the disk");
  } catch (...) {
    if (created) RemoveFile(name);
    throw;
  }
}

bool RemoveCommitJournal(const TKelSideFiles& Sides, const TKelCommitId& Id) {
  const UString name = Sides.JournalPath(Id);
  // A journal already missing counts as removed; false only when it still exists.
  if (!RemoveFile(name) && IsFile(name)) return false;
  FlushFolder(Sides.Folder);
  return true;
}

TKelJournalScan ScanCommitJournals(const UString& ArchiveFileName, bool Tidy) {
  TKelSideFiles sides;
  // An archive that cannot be located or opened yields an empty scan: no hot journal, no warnings.
  if (!sides.Locate(ArchiveFileName)) return {};
  std::unique_ptr<TFileStream> archive;
  try {
    archive = TFileStream::OpenRegular(RealFilePath(ArchiveFileName), false);
  } catch (const EStreamError&) {
    return {};
  }
  return ScanJournals(sides, *archive, Tidy);
}

bool HasCommitJournal(const UString& ArchiveFileName) {
  TKelSideFiles sides;
  // Any file with the journal suffix counts, including stale and foreign ones.
  return sides.Locate(ArchiveFileName) && !sides.Journals().empty();
}

void RemoveOrphanedCommitTails(const UString& ArchiveFileName) {
  TKelSideFiles sides;
  if (!sides.Locate(ArchiveFileName)) return;
  const std::vector<UString> tails = sides.Tails();
  if (tails.empty()) return;
  const std::vector<UString> journals = sides.Journals();
  try {
    // A commit in progress holds the archive: then this fails.
    const TFileStream archive(ArchiveFileName, fmOpenReadWrite | fmShareExclusive);
    for (const UString& tail : tails) {
      // Drops ".tail" (5 characters) to get the journal name the tail's commit would have used.
      const UString journal = tail.substr(0, tail.size() - 5) + u".journal";
      if (std::find(journals.begin(), journals.end(), journal) == journals.end())
        RemoveOurTail(sides, tail, nullptr);
    }
  } catch (const EStreamError&) {
  }
}

void RaiseDiskFull(TStream& Stream) {
  auto* file = dynamic_cast<TFileStream*>(&Stream);
  if (!file)
    throw EWriteError(u"Cannot write to the archive's stream: it took only part of the data");
  throw EWriteError(u"Cannot write \"" + file->FileName() + u"\": the disk is full");
}

void CommitWrite(TStream& Stream, const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  // Streams may take part of a buffer: the loop writes on until all is taken, and a write of zero
  // or less counts as a full disk.
  while (Count > 0) {
    const int64_t n = Stream.Write(p, Count);
    if (n <= 0) RaiseDiskFull(Stream);
    p += n;
    Count -= n;
  }
}

void CommitCopy(TStream& Stream, TStream& Source, int64_t Count) {
  TBytes buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 1, kCopyBlock)));
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buffer.size()));
    // ReadBuffer is asked for exactly n bytes on each pass.
    Source.ReadBuffer(buffer.data(), n);
    CommitWrite(Stream, buffer.data(), n);
    Count -= n;
  }
}

uint32_t StreamCrc32(TStream& Source, int64_t Count) {
  TBytes buffer(static_cast<size_t>(std::clamp<int64_t>(Count, 1, kCopyBlock)));
  uint32_t crc = Crc32Initial;
  while (Count > 0) {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(buffer.size()));
    Source.ReadBuffer(buffer.data(), n);
    UpdateCrc32(crc, buffer.data(), static_cast<int32_t>(n));
    Count -= n;
  }
  return ~crc;
}

void RestoreArchiveTail(TStream& Archive, TStream& Tail, const TKelCommitJournal& Journal) {
  // Truncating to the cut first drops whatever the interrupted commit wrote past it. Example: size
  // 1000, cut 600: cut to 600, copy 400 saved bytes, size 1000 again.
  Archive.SetSize(Journal.CutPos);
  Archive.SetPosition(Journal.CutPos);
  Tail.SetPosition(kTailHeaderSize);
  const int64_t count = Journal.ArchiveSize - Journal.CutPos;
  if (count > 0) CommitCopy(Archive, Tail, count);
  // Setting the size again keeps the recorded length even when the stream grew differently while
  // copying.
  Archive.SetSize(Journal.ArchiveSize);
  if (auto* file = dynamic_cast<TFileStream*>(&Archive); file && !file->Flush())
    throw EWriteError(u"Cannot flush \"" + file->FileName() + u"\" to the disk");
}

bool RollBackInterruptedCommit(const UString& ArchiveFileName, std::vector<UString>* Warnings) {
  TKelSideFiles sides;
  if (!sides.Locate(ArchiveFileName) || sides.Journals().empty()) return false;
  // Held alone throughout: a commit in progress holds the archive, and its
  // journal and tail file are not ours to undo or remove (this raises then).
  TFileStream archive(RealFilePath(ArchiveFileName), fmOpenReadWrite | fmShareExclusive);
  TKelJournalScan scan = ScanJournals(sides, archive, true);
  // Warnings are handed over even when no hot journal is found.
  if (Warnings) Warnings->insert(Warnings->end(), scan.Warnings.begin(), scan.Warnings.end());
  if (!scan.Hot) return false;
  const TKelCommitJournal& journal = scan.Found;
  TDiskEntry opened;
  if (!ReadHandleEntry(archive.Handle(), opened) || !SameFileId(opened.Id, journal.Archive))
    return false;  // replaced since it was located: its own next opening looks again
  const UString tailName = sides.Folder + journal.TailFileName;
  std::unique_ptr<TFileStream> tail = OpenSavedBytes(ArchiveFileName, sides, journal, archive);
  // The archive is restored and flushed before the journal goes, so a crash here leaves the
  // journal to run the rollback again.
  RestoreArchiveTail(archive, *tail, journal);
  // The journal goes first: a tail file without a journal is never read.
  if (!RemoveCommitJournal(sides, journal.CommitId))
    throw EWriteError(u"Cannot remove \"" + scan.JournalPath + u"\"");
  // The tail is closed before its file is removed.
  tail.reset();
  RemoveFile(tailName);
  return true;
}

// Reads the archive as it was without writing it or holding it exclusively; the journal comes from
// the caller, such as a hot one ScanCommitJournals found.
std::unique_ptr<TStream> OpenArchiveAsItWas(const UString& ArchiveFileName,
                                            const TKelCommitJournal& Journal) {
  TKelSideFiles sides;
  if (!sides.Locate(ArchiveFileName))
    throw EFOpenError(u"Cannot open file \"" + ArchiveFileName + u"\"");
  auto archive = TFileStream::OpenRegular(RealFilePath(ArchiveFileName), false);
  // The same checks as the rollback apply, so a missing or damaged tail raises
  // EKelInterruptedCommit here too.
  auto saved = OpenSavedBytes(ArchiveFileName, sides, Journal, *archive);
  return std::make_unique<TKelArchiveAsItWas>(std::move(archive), Journal.CutPos, std::move(saved),
                                              kTailHeaderSize, Journal.ArchiveSize);
}

}  // namespace kelvane
