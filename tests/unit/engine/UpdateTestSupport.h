// Helpers shared by the update tests: file bytes, sample data, and what an
// archive holds by content.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "engine/KelCommitJournal.h"
#include "engine/Kelvane.h"
#include "names/Paths.h"
#include "platform/FileSystem.h"
#include "platform/UnixFiles.h"

namespace kelvane::test {

using TContents = std::map<UString, std::string>;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The names of the entries of a folder, sorted.
inline std::vector<std::string> FileNamesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every item of an open archive by name, with its extracted data.
inline TContents ContentsOf(TKelvane& reader) {
  TContents out;
  reader.Options().SetRecurse(true);
  TKelArchiveItem f;
  for (bool more = reader.FindFirst(u"*.*", f, KelAllItemsAttr, u""); more;
       more = reader.FindNext(f)) {
    const UString name = f.StoredPath + f.FileName;
    TMemoryStream s;
    reader.ExtractToStream(name, s);
    out[name] = std::string(s.Bytes().begin(), s.Bytes().end());
  }
  return out;
}

// Leaves what a commit of the archive at Path (Native: the same path) that cut
// it at CutPos leaves when it dies: the saved bytes, the journal, and the
// archive cut with Leftover behind. Returns the journal's path.
inline UString LeaveInterruptedCommit(const UString& path, const std::string& native,
                                      int64_t cutPos, const std::string& leftover) {
  const std::string before = ReadAll(native);
  TKelSideFiles sides;
  if (!sides.Locate(path)) throw Exception(u"no archive to interrupt");
  TKelCommitJournal j;
  j.CommitId = NewCommitId();
  j.Archive = sides.Archive;
  TDiskEntry entry;
  if (ReadHandleEntry(TFileStream::OpenRegular(RealFilePath(path), false)->Handle(), entry))
    j.ArchiveBirth = entry.BirthTime;
  j.ArchiveSize = static_cast<int64_t>(before.size());
  j.CutPos = cutPos;
  TMemoryStream m;
  m.WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
  j.GuardCrc = GuardCrc32(m, cutPos);
  m.SetPosition(cutPos);
  j.TailCrc = StreamCrc32(m, j.ArchiveSize - cutPos);
  {
    auto tail = CreateCommitTail(sides.TailPath(j.CommitId), j);
    tail->WriteBuffer(before.data() + cutPos, j.ArchiveSize - cutPos);
  }
  j.TailFileName = FileNamePart(sides.TailPath(j.CommitId));
  WriteCommitJournal(sides, j);
  WriteAll(native, before.substr(0, static_cast<size_t>(cutPos)) + leftover);
  return sides.JournalPath(j.CommitId);
}

}  // namespace kelvane::test
