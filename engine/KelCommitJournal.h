// The journal of a commit in progress.
//
// A commit rewrites the archive in place from its first changed item on. Before
// the archive is cut, the bytes from the cut to the end are saved to a tail
// file and flushed, then this journal is written and flushed beside the archive.
// Only then is the archive touched. The journal goes once the new archive is
// complete and flushed. Whoever finds a journal of the archive next puts the
// saved bytes back, so an interrupted commit leaves exactly the old archive.
//
// Both side files live in the folder of the archive's real file (links
// resolved), under ".kelvane-<inode>-<commit id>.journal" and "...tail": found
// from any name of the archive, created new (never through a link) with mode
// 0600, and named with a random part nobody can plant ahead. Nothing is taken
// on its name alone: a journal is honoured only when it is a regular file of
// the archive's owner or of this user that no one else may write, well formed
// (magic, checksum), made for this very archive (device, inode, the bytes
// before the cut, a length at least the cut) and naming saved data beside it
// that carries the same commit id. Anything else is reported and left alone.
#pragma once

#include <array>
#include <vector>

#include "platform/Stream.h"
#include "platform/Types.h"
#include "platform/UnixFiles.h"

namespace kelvane {

using TKelCommitId = std::array<uint8_t, 16>;

struct TKelCommitJournal {
  TKelCommitId CommitId{};
  TFileId Archive;           // the archive's device and inode
  int64_t ArchiveBirth = 0;  // when the archive's file was made; 0 when the system does not say
  int64_t ArchiveSize = 0;   // the archive's size before the commit
  int64_t CutPos = 0;        // where the commit cut it
  uint32_t GuardCrc = 0;     // CRC-32 of the bytes just before CutPos, which no commit touches
  UString TailFileName;      // the saved bytes: a name in the journal's own folder
  uint32_t TailCrc = 0;      // CRC-32 of the saved bytes (CutPos to ArchiveSize)
};

// Bytes at the start of a tail file ahead of the saved data: magic, commit id,
// the archive's identity.
inline constexpr int64_t kTailHeaderSize = 40;

// Where the side files of one archive live.
struct TKelSideFiles {
  UString Folder;  // of the archive's real file
  UString Prefix;  // ".kelvane-<inode>-"
  TFileId Archive;
  uint32_t Owner = 0;

  // Locates the real file of ArchiveFileName. False when it is missing.
  bool Locate(const UString& ArchiveFileName);
  UString JournalPath(const TKelCommitId& Id) const;
  UString TailPath(const TKelCommitId& Id) const;
  // Paths of every file in Folder named like a journal (or a tail) of this archive.
  std::vector<UString> Journals() const;
  std::vector<UString> Tails() const;
};

// A and B are the same file: the same inode on the same device. A device of 0
// counts as unknown (some systems give none for handles opened for writing).
bool SameFileId(const TFileId& A, const TFileId& B);

TKelCommitId NewCommitId();
// The CRC-32 of up to 64 KiB just before CutPos of Archive.
uint32_t GuardCrc32(TStream& Archive, int64_t CutPos);

// Creates the tail file (new, mode 0600) and writes its header.
std::unique_ptr<TFileStream> CreateCommitTail(const UString& Path,
                                              const TKelCommitJournal& Journal);

// Writes the journal (new, mode 0600) beside the archive, flushes it and the
// folder that holds it. On failure (also of a flush: the archive may only be
// cut once the journal is sure to be found) removes what it wrote and raises
// (EFCreateError, EWriteError).
void WriteCommitJournal(const TKelSideFiles& Sides, const TKelCommitJournal& Journal);
// Removes the journal and makes the removal durable. False when it stays.
bool RemoveCommitJournal(const TKelSideFiles& Sides, const TKelCommitId& Id);

// What a look at the archive's side files found.
struct TKelJournalScan {
  bool Hot = false;         // a journal of an interrupted commit of this archive
  TKelCommitJournal Found;  // that journal
  UString JournalPath;
  std::vector<UString> Warnings;  // side files that failed a check, left alone
};
// Looks for a journal of ArchiveFileName; reads none of the archive's bytes
// beyond the guard. A journal of this user that was cut short (its commit
// never cut the archive) is removed with its tail when Tidy.
TKelJournalScan ScanCommitJournals(const UString& ArchiveFileName, bool Tidy);
// There is a file named like a journal of this archive.
bool HasCommitJournal(const UString& ArchiveFileName);

// Removes tail files of this user for this archive that no journal names: a
// commit stopped before its journal was written, or after the journal went,
// leaves them unread. Left alone while anyone holds the archive open: its
// commit may still need them.
void RemoveOrphanedCommitTails(const UString& ArchiveFileName);

// Write and copy of the commit. A short write, which only a full medium gives,
// raises EWriteError naming Stream's file, where the stream's own error names
// neither the file nor the reason.
void CommitWrite(TStream& Stream, const void* Buffer, int64_t Count);
void CommitCopy(TStream& Stream, TStream& Source, int64_t Count);
[[noreturn]] void RaiseDiskFull(TStream& Stream);

// CRC-32 (the ZIP value) of Count bytes of Source from its position.
uint32_t StreamCrc32(TStream& Source, int64_t Count);

// Puts the saved bytes back: Archive is cut at Journal.CutPos, Tail (from its
// saved data) copied behind, and the result flushed when Archive is a file.
// Raises what the streams raise.
void RestoreArchiveTail(TStream& Archive, TStream& Tail, const TKelCommitJournal& Journal);

// Completes the roll-back of an interrupted commit of ArchiveFileName, if there
// was one: the archive is restored byte for byte, then the journal and the
// tail file are removed. True when an archive was restored. Warnings, when
// given, receive the side files that failed a check (left alone). Raises
// EKelInterruptedCommit when the saved bytes are missing or damaged (nothing
// is changed then), EFOpenError while anyone holds the archive open (a commit
// may be in progress; nothing is changed), and the file layer's errors.
bool RollBackInterruptedCommit(const UString& ArchiveFileName,
                               std::vector<UString>* Warnings = nullptr);

// The archive as it was before the interrupted commit of Journal (found hot by
// ScanCommitJournals), read through the bytes it saved, for a reader that may
// not roll it back. Raises EKelInterruptedCommit when the saved bytes are
// missing or damaged, and the file layer's errors.
std::unique_ptr<TStream> OpenArchiveAsItWas(const UString& ArchiveFileName,
                                            const TKelCommitJournal& Journal);

// An interrupted commit that cannot be rolled back here: a read-only opening,
// or saved bytes that are gone.
class EKelInterruptedCommit : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace kelvane
