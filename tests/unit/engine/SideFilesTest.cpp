// What lies beside an archive under the names of a commit's side files is
// taken on proof, never on its name: planted journals, links and files of
// another user, stale journals, and journals reached through other names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "UpdateTestSupport.h"
#include "engine/KelCommitJournal.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(P("shared"));
    Make(u"shared/data.zip", {{u"a.txt", "aaa"}, {u"b.txt", Noise(4000, 1)}});
    FBefore = ReadAll(P("shared/data.zip"));
    // A folder only its owner may enter, as root's own files are.
    fs::create_directories(P("private"));
    WriteAll(P("private/secret"), "secret");
    fs::permissions(P("private"), fs::perms::owner_all);
  }

  std::string P(const std::string& name) const { return FDir.NativePath(name); }
  UString U(const std::string& name) const { return FromUtf8(P(name)); }

  void Make(const UString& name, const TContents& items) {
    TKelvane a(nullptr);
    a.SetFileName(FDir.Path(name));
    a.OpenArchive();
    a.BeginUpdate();
    for (const auto& [item, data] : items)
      a.AddFromBuffer(item, data.data(), static_cast<int32_t>(data.size()), faArchive, 0);
    a.EndUpdate();
  }

  // The prefix of the side files of the archive at Name.
  std::string SidePrefix(const std::string& name) const {
    TKelSideFiles sides;
    EXPECT_TRUE(sides.Locate(U(name)));
    return ToUtf8(sides.Folder + sides.Prefix);
  }

  // Adds an item to the archive at Name; returns the opening's warnings.
  std::vector<UString> AddTo(const std::string& name) {
    TKelvane a(nullptr);
    a.SetFileName(U(name));
    a.OpenArchive();
    const std::vector<UString> warnings = a.OpenWarnings();
    a.AddFromString(u"new.txt", u"new", faArchive, 0);
    a.CloseArchive();
    return warnings;
  }

  TContents Read(const std::string& name) {
    TKelvane reader(nullptr);
    reader.SetFileName(U(name));
    reader.OpenArchive(fmOpenRead | fmShareDenyNone);
    return ContentsOf(reader);
  }

  TempDir FDir;
  std::string FBefore;
};

// A well-formed journal of the archive whose saved data is somebody else's
// file, or that somebody else could have written.
TEST_F(SideFilesTest, APlantedJournalNeverDeletesOrWritesAnything) {
  const UString journal =
      LeaveInterruptedCommit(U("shared/data.zip"), P("shared/data.zip"), 0, "PK\x03\x04half");
  const std::string tail = ToUtf8(journal.substr(0, journal.size() - 8)) + ".tail";
  const std::string cut = ReadAll(P("shared/data.zip"));
  const std::string journalBytes = ReadAll(ToUtf8(journal));
  const std::string tailBytes = ReadAll(tail);
  const auto rewriteJournal = [&](const UString& tailName) {
    TKelSideFiles sides;
    ASSERT_TRUE(sides.Locate(U("shared/data.zip")));
    TKelCommitJournal j;
    j.CommitId = NewCommitId();
    j.Archive = sides.Archive;
    j.ArchiveSize = static_cast<int64_t>(FBefore.size());
    j.GuardCrc = GuardCrc32(*TFileStream::OpenRegular(U("shared/data.zip"), false), 0);
    j.TailFileName = tailName;
    fs::remove(ToUtf8(journal));
    WriteCommitJournal(sides, j);
  };
  struct TCase {
    const char* Name;
    bool NeedsSecondUser;
    std::function<void()> Plant;
  } cases[] = {
      {"saved data that is a link to another file", false,
       [&] {
         fs::remove(tail);
         fs::create_symlink(P("private/secret"), tail);
       }},
      {"saved data named by a path", false, [&] { rewriteJournal(U("private/secret")); }},
      {"saved data named by a path out of the folder", false,
       [&] { rewriteJournal(u"../private/secret"); }},
      {"journal of another user", true,
       [&] { ASSERT_EQ(chown(ToUtf8(journal).c_str(), kOtherUser, kOtherUser), 0); }},
      {"journal others may write", false,
       [&] { fs::permissions(ToUtf8(journal), fs::perms::all); }},
  };
  for (const TCase& c : cases) {
    if (c.NeedsSecondUser && geteuid() != 0) continue;  // a second user needs root
    SCOPED_TRACE(c.Name);
    for (const auto& entry : fs::directory_iterator(P("shared")))
      fs::remove(entry.path());
    WriteAll(ToUtf8(journal), journalBytes);
    WriteAll(tail, tailBytes);
    WriteAll(P("shared/data.zip"), cut);
    c.Plant();
    const std::vector<std::string> planted = FileNamesIn(P("shared"));
    std::vector<std::string> contents;
    for (const std::string& name : planted)
      contents.push_back(ReadAll(P("shared/" + name)));
    TKelvane a(nullptr);
    a.SetFileName(U("shared/data.zip"));
    try {
      a.OpenArchive();
    } catch (const Exception&) {  // the saved data is not to be had: nothing to open
    }
    EXPECT_FALSE(a.RolledBackInterruptedCommit());
    a.CloseArchive();
    EXPECT_EQ(ReadAll(P("private/secret")), "secret");
    EXPECT_EQ(FileNamesIn(P("shared")), planted);
    for (size_t i = 0; i < planted.size(); ++i)
      EXPECT_EQ(ReadAll(P("shared/" + planted[i])), contents[i]) << planted[i];
  }
}

TEST_F(SideFilesTest, PlantedLinksAndTheUsersOwnFilesAreLeftAloneAndNamed) {
  const std::string prefix = SidePrefix("shared/data.zip");
  fs::create_symlink(P("private/journal"), prefix + "0000000000000000.journal");
  fs::create_symlink(P("private/tail"), prefix + "0000000000000000.tail");
  // Names an earlier version used, and a user's own files of such names.
  WriteAll(P("shared/data.zip-journal"), "mine");
  WriteAll(P("shared/data.zip-tail"), "mine too");
  const std::vector<UString> warnings = AddTo("shared/data.zip");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find(u"not a regular file"), UString::npos) << ToUtf8(warnings[0]);
  EXPECT_FALSE(fs::exists(P("private/journal")));
  EXPECT_FALSE(fs::exists(P("private/tail")));
  EXPECT_TRUE(fs::is_symlink(prefix + "0000000000000000.journal"));
  EXPECT_TRUE(fs::is_symlink(prefix + "0000000000000000.tail"));
  EXPECT_EQ(ReadAll(P("shared/data.zip-journal")), "mine");
  EXPECT_EQ(ReadAll(P("shared/data.zip-tail")), "mine too");
  EXPECT_EQ(Read("shared/data.zip").count(u"new.txt"), 1u);
}

TEST_F(SideFilesTest, AJournalIsAppliedOnlyToTheFileItWasMadeFor) {
  const UString journal = LeaveInterruptedCommit(U("shared/data.zip"), P("shared/data.zip"), 10,
                                                 "garbage after the cut");
  // The same file, its bytes before the cut changed since: not what the journal saw.
  std::string changed = ReadAll(P("shared/data.zip"));
  changed[5] ^= 1;
  WriteAll(P("shared/data.zip"), changed);
  {
    TKelvane a(nullptr);
    a.SetFileName(U("shared/data.zip"));
    a.SetOpenCorruptedArchives(true);
    try {
      a.OpenArchive();
    } catch (const Exception&) {  // what it holds is the user's own business
    }
    ASSERT_EQ(a.OpenWarnings().size(), 1u);
    EXPECT_NE(a.OpenWarnings()[0].find(u"stale"), UString::npos);
  }
  EXPECT_EQ(ReadAll(P("shared/data.zip")), changed);
  EXPECT_TRUE(fs::exists(ToUtf8(journal)));

  // Another archive put in its place: the journal is not its journal.
  Make(u"shared/other.zip", {{u"o.txt", "other"}});
  fs::rename(P("shared/other.zip"), P("shared/data.zip"));
  const std::string replaced = ReadAll(P("shared/data.zip"));
  AddTo("shared/data.zip");
  EXPECT_EQ(Read("shared/data.zip"), (TContents{{u"o.txt", "other"}, {u"new.txt", "new"}}));
  EXPECT_TRUE(fs::exists(ToUtf8(journal)));
}

// The journal lies beside the real file, whatever name the commit used, and
// is found from any name of it.
TEST_F(SideFilesTest, ACommitThroughALinkOrAfterAMoveIsRolledBackFromAnyName) {
  fs::create_directories(P("elsewhere"));
  fs::create_symlink(P("shared/data.zip"), P("elsewhere/link.zip"));
  struct TCase {
    const char* Name;
    std::string CommitThrough, OpenAs;
  } cases[] = {
      {"through a link, opened by its name", "elsewhere/link.zip", "shared/data.zip"},
      {"by its name, opened through a link", "shared/data.zip", "elsewhere/link.zip"},
      {"moved in its folder", "shared/data.zip", "shared/moved.zip"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    LeaveInterruptedCommit(U(c.CommitThrough), P(c.CommitThrough), 0, "cut");
    EXPECT_TRUE(fs::is_empty(P("elsewhere")) || fs::is_symlink(P("elsewhere/link.zip")));
    if (c.OpenAs == "shared/moved.zip") fs::rename(P("shared/data.zip"), P("shared/moved.zip"));
    // From another working folder too: nothing of the journal is relative to it.
    const fs::path cwd = fs::current_path();
    fs::current_path(P("private"));
    TKelvane a(nullptr);
    a.SetFileName(U(c.OpenAs));
    a.OpenArchive();
    fs::current_path(cwd);
    EXPECT_TRUE(a.RolledBackInterruptedCommit());
    a.CloseArchive();
    EXPECT_EQ(ReadAll(P(c.OpenAs)), FBefore);
    if (c.OpenAs == "shared/moved.zip") fs::rename(P("shared/moved.zip"), P("shared/data.zip"));
    EXPECT_EQ(FileNamesIn(P("shared")), std::vector<std::string>{"data.zip"});
  }
}

// A reader that may not write the archive's folder cannot roll an interrupted
// commit back: it reads the archive as it was, through the saved bytes.
TEST_F(SideFilesTest, AReaderWhoMayNotRollBackReadsTheArchiveAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user (run as root)";
  const TContents before = Read("shared/data.zip");
  const UString journal =
      LeaveInterruptedCommit(U("shared/data.zip"), P("shared/data.zip"), 0, "PK\x03\x04half");
  const std::string tail = ToUtf8(journal.substr(0, journal.size() - 8)) + ".tail";
  // Readable by others, as a group's shared archive is.
  fs::permissions(ToUtf8(journal), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
  fs::permissions(tail, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  fs::permissions(FDir.Root(), fs::perms::all);
  const std::string cut = ReadAll(P("shared/data.zip"));
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 1;
    if (setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0) {
      try {
        TKelvane reader(nullptr);
        reader.SetFileName(U("shared/data.zip"));
        reader.OpenArchive(fmOpenRead | fmShareDenyNone);
        const bool named = reader.OpenWarnings().size() == 1 &&
                           reader.OpenWarnings()[0].find(u"as it was") != UString::npos;
        code = ContentsOf(reader) == before && named ? 0 : 2;
      } catch (...) {
        code = 3;
      }
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadAll(P("shared/data.zip")), cut);
  EXPECT_TRUE(fs::exists(ToUtf8(journal)));
  EXPECT_EQ(Read("shared/data.zip"), before);  // the owner rolls it back
}

}  // namespace
}  // namespace kelvane
