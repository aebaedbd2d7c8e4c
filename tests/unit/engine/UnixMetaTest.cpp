// Unix metadata: files added on Linux keep their mode, their UTC time and
// their links; items made on Unix hosts come back with their permission bits
// (never setuid, setgid or sticky) and UTC times; a link is created only when
// it leads to a place inside the destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "DecodeTestSupport.h"
#include "ExtractTestSupport.h"
#include "container/KelByteIO.h"
#include "container/KelDirManager.h"
#include "container/KelUnixFields.h"
#include "platform/DosTime.h"
#include "platform/FileSystem.h"
#include "unit/platform/TimeZone.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;
using test::ReadText;
using test::WriteText;
using Lines = std::vector<std::string>;

// 2021-03-04 05:06:07 UTC: an odd second, which a DOS time cannot hold.
constexpr int64_t kTime = 1614834367;

// Exposes the protected AddOneFile and DMHandle of the archiver bases, so the tests can add single
// disk files and look items up in the central directory held in memory.
class TUnixProbe : public TKelvane {
 public:
  using TKelBaseArchiver::AddOneFile;
  using TKelBaseArchiver::DMHandle;
  using TKelvane::TKelvane;
  // Looks an item up by its stored name. A missing name fails the test, and the index is clamped
  // to 0 so GetItemPtr is never given -1.
  const TDirItem& Item(const UString& name) {
    int32_t i = -1;
    EXPECT_TRUE(DMHandle->CDir.FileExists(name, i)) << ToUtf8(name);
    return DMHandle->CDir.GetItemPtr(std::max(i, 0));
  }
};

// Uses lstat so a link reports its own mode and time, not those of what it leads to. A failing
// call fails the test and returns a zeroed stat.
struct stat Lstat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets the access and modification times to Time with zero nanoseconds. AT_SYMLINK_NOFOLLOW makes
// a link take the time itself rather than passing it to its target, which MakeTree needs for its
// links.
void SetTime(const std::string& path, int64_t time) {
  const struct timespec times[2] = {{time, 0}, {time, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The error_code overload makes a path that is not a link give an empty string instead of
// throwing.
std::string LinkTarget(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// Every link below Root leads to Root or below it.
void ExpectEveryLinkInside(const fs::path& root) {
  // Root is made canonical so that the prefix check below compares resolved paths on both sides.
  const fs::path top = fs::canonical(root);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_symlink()) continue;
    // weakly_canonical resolves the link and any links on its way, and keeps a missing tail as
    // text. A dangling link such as gone -> nowhere therefore still yields a path under Root.
    const fs::path to = fs::weakly_canonical(e.path());
    // The link is inside when every component of top matches the start of the resolved path, so
    // mismatch stops at top.end(). For example, box/dest/link -> run.sh resolves to
    // box/dest/run.sh and passes.
    EXPECT_EQ(std::mismatch(top.begin(), top.end(), to.begin(), to.end()).first, top.end())
        << e.path() << " leads to " << to;
  }
}

class UnixMeta : public test::TimeZoneTest {
 protected:
  void SetUp() override {
    test::TimeZoneTest::SetUp();
    // box/dest is the extraction target and src/sub the source tree. Keeping src beside dest lets
    // a link such as ../x point outside dest.
    fs::create_directories(FDir.Root() / "box" / "dest");
    fs::create_directories(FDir.Root() / "src" / "sub");
    // Each failure is recorded as the item name plus the native error code, with the message kept
    // apart, so tests can compare the exact list and order of failed items.
    FArchiver.SetOnProcessFileFailure([this](TKelBaseArchiver*, const UString& name,
                                             TKelProcessOperation, int32_t native, int32_t,
                                             const UString& message, TKelAction&) {
      FFailures.push_back(ToUtf8(name) + " " + std::to_string(native));
      FMessages.push_back(ToUtf8(message));
    });
  }

  std::string Src(const std::string& name) const { return FDir.NativePath("src/" + name); }
  // With no name this gives the destination folder itself; otherwise the name is joined on with a
  // slash.
  std::string Dest(const std::string& name = {}) const {
    return FDir.NativePath("box/dest") + (name.empty() ? "" : "/" + name);
  }

  // A script, files with other modes, a folder, links inside, outside, to a
  // folder and to nothing; every entry has the time kTime.
  void MakeTree() {
    WriteText(Src("run.sh"), "#!/bin/sh\necho hi\n");
    WriteText(Src("ro.txt"), "read only");
    WriteText(Src("priv.txt"), "private");
    WriteText(Src(".hidden"), "hidden");
    WriteText(Src("sub/a.txt"), "in a folder");
    ::chmod(Src("run.sh").c_str(), 0755);
    ::chmod(Src("ro.txt").c_str(), 0444);
    ::chmod(Src("priv.txt").c_str(), 0600);
    ::chmod(Src(".hidden").c_str(), 0644);
    ::chmod(Src("sub/a.txt").c_str(), 0644);
    // Every target is relative except abs. link and sublink stay inside the source tree, up climbs
    // out of it, and gone names nothing that exists.
    fs::create_symlink("run.sh", Src("link"));
    fs::create_symlink("sub", Src("sublink"));
    fs::create_symlink("../x", Src("up"));
    fs::create_symlink("/etc/passwd", Src("abs"));
    fs::create_symlink("nowhere", Src("gone"));
    for (const char* name : {"run.sh", "ro.txt", "priv.txt", ".hidden", "sub/a.txt", "link",
                             "sublink", "up", "abs", "gone"})
      SetTime(Src(name), kTime);
  }

  // Names are added relative to src/, so they are stored as in sub/a.txt. All of them commit in
  // one update, then the archive is reopened read-only for Item, LocalTime and Data. A negative
  // AddOneFile result fails the test.
  void AddFromDisk(const std::vector<std::string>& names) {
    FArchiver.SetFileName(FDir.Path(u"data.zip"));
    FArchiver.OpenArchive();
    FArchiver.BeginUpdate();
    for (const std::string& name : names)
      EXPECT_GE(FArchiver.AddOneFile(FromUtf8(Src(name)), FDir.Path(u"src/"), 0, 0, true), 0);
    FArchiver.EndUpdate();
    FArchiver.CloseArchive();
    FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  }

  // The modification time in the local header's extended timestamp field.
  std::optional<int64_t> LocalTime(const TDirItem& item) {
    // Reads the local header straight from the file. The name length sits at offsets 26-27 and the
    // extra length at 28-29, both little-endian, and the extra data starts after the 30-byte fixed
    // header and the name.
    const std::string bytes = ReadText(FDir.NativePath("data.zip"));
    const size_t at = static_cast<size_t>(item.LocalHeaderOffset());
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const size_t nameLength = p[26] | (p[27] << 8), extraLength = p[28] | (p[29] << 8);
    TKelExtraFields fields;
    ParseExtraFields({p + 30 + nameLength, extraLength}, fields);
    return ItemUnixMTime(fields);
  }

  // Extracts into memory, so file contents and stored link targets can be checked without touching
  // the disk.
  std::string Data(const UString& name) {
    TMemoryStream s;
    FArchiver.ExtractToStream(name, s);
    return std::string(s.Bytes().begin(), s.Bytes().end());
  }

  void Extract() {
    FArchiver.SetBaseDir(FromUtf8(Dest()));
    // Extracts every item into box/dest, whatever its attributes.
    FArchiver.ExtractFiles(u"*.*", KelAllItemsAttr, u"");
  }

  test::TempDir FDir;
  TUnixProbe FArchiver{nullptr};
  Lines FFailures, FMessages;
};

TEST_F(UnixMeta, ATreeAddedOnLinuxKeepsModesUtcTimesAndLinks) {
  MakeTree();
  AddFromDisk({"run.sh", "ro.txt", "priv.txt", ".hidden", "sub/", "sub/a.txt", "link", "sublink",
               "up", "abs", "gone"});
  // Each expected attribute holds the Unix mode in its high 16 bits and DOS attributes in the low
  // 16. 0x81ED is 0100755 for run.sh and 0xA1FF is 0120777 for a link; the low 0x20, 0x21 and 0x22
  // add read-only and hidden to archive.
  const struct {
    UString Name;
    uint32_t Attr;
    std::string Data;  // of a link: its target
  } items[] = {
      {u"run.sh", 0x81ED0020, "#!/bin/sh\necho hi\n"},
      {u"ro.txt", 0x81240021, "read only"},
      {u"priv.txt", 0x81800020, "private"},
      {u".hidden", 0x81A40022, "hidden"},
      {u"sub/a.txt", 0x81A40020, "in a folder"},
      {u"link", 0xA1FF0020, "run.sh"},
      {u"sublink", 0xA1FF0020, "sub"},  // the link, not the folder
      {u"up", 0xA1FF0020, "../x"},
      {u"abs", 0xA1FF0020, "/etc/passwd"},
      {u"gone", 0xA1FF0020, "nowhere"},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(ToUtf8(c.Name));
    const TDirItem& item = FArchiver.Item(c.Name);
    // In 0x0314 the high byte 3 marks a Unix host and the low byte is version 20.
    EXPECT_EQ(item.CentralDir.versionMadeBy, 0x0314);
    EXPECT_EQ(item.CentralDir.externalAttr, c.Attr);
    EXPECT_EQ(ItemUnixMTime(item.ExtraFields), kTime);
    // The UTC time must be present in the local extra field as well as the central one.
    EXPECT_EQ(LocalTime(item), kTime);
    // The DOS time is the same instant in local time (CET here), to 2 seconds.
    const auto dos = static_cast<int32_t>((uint32_t{item.CentralDir.lastModDate} << 16) |
                                          item.CentralDir.lastModTime);
    // kTime ends at 07 seconds, but a DOS time keeps only even seconds, so it reads back as 06,
    // one second earlier.
    EXPECT_EQ(DosDateTimeToTime(dos), kTime - 1);
    EXPECT_EQ(Data(c.Name), c.Data);
  }
  // A folder's high half equals its whole lstat mode, type bits included. Its low half holds only
  // the directory attribute 0x10.
  EXPECT_EQ(FArchiver.Item(u"sub/").CentralDir.externalAttr >> 16, Lstat(Src("sub")).st_mode);
  EXPECT_EQ(FArchiver.Item(u"sub/").CentralDir.externalAttr & 0xFFFF, 0x10u);

  Extract();
  // Only up (../x) and abs (/etc/passwd) leave the destination. gone leads to a name inside it, so
  // it is created even though that name does not exist.
  EXPECT_EQ(FFailures, (Lines{"up 19", "abs 19"}));
  ASSERT_EQ(FMessages.size(), 2u);
  EXPECT_EQ(FMessages[0], "Cannot create file \"" + Dest("up") +
                              "\": the link leads to \"../x\", outside the destination "
                              "folder - Native error: 00019");
  EXPECT_NE(FMessages[1].find("\"/etc/passwd\""), std::string::npos) << FMessages[1];
  // up and abs are absent, and sublink appears only as a link, not as a folder with contents.
  EXPECT_EQ(test::TreeOf(Dest()), (Lines{".hidden", "gone", "link", "priv.txt", "ro.txt", "run.sh",
                                         "sub/", "sub/a.txt", "sublink"}));
  // Modes must come back exactly, type bits included, so extraction must not let the umask narrow
  // them.
  const std::map<std::string, mode_t> modes = {{"run.sh", 0100755},
                                               {"ro.txt", 0100444},
                                               {"priv.txt", 0100600},
                                               {".hidden", 0100644},
                                               {"sub/a.txt", 0100644}};
  for (const auto& [name, mode] : modes) {
    const struct stat st = Lstat(Dest(name));
    EXPECT_EQ(st.st_mode, mode) << name;
    EXPECT_EQ(st.st_mtime, kTime) << name;
    EXPECT_EQ(ReadText(Dest(name)), ReadText(Src(name))) << name;
  }
  // Created links keep their targets and their own times, which are set without following the
  // links.
  for (const char* name : {"link", "sublink", "gone"}) {
    EXPECT_EQ(LinkTarget(Dest(name)), LinkTarget(Src(name))) << name;
    EXPECT_EQ(Lstat(Dest(name)).st_mtime, kTime) << name;
  }
  ExpectEveryLinkInside(Dest());
}

TEST_F(UnixMeta, FollowingLinksStoresWhatTheyLeadTo) {
  MakeTree();
  // With FollowLinks each link is stored as what it leads to. zmAlways is also set, which changes
  // the made-by version.
  FArchiver.Options().SetFollowLinks(true);
  FArchiver.SetZip64Mode(zmAlways);
  AddFromDisk({"link", "sublink", "gone"});
  // link takes the mode 0100755 and the data of run.sh.
  EXPECT_EQ(FArchiver.Item(u"link").CentralDir.externalAttr, 0x81ED0020u);
  EXPECT_EQ(Data(u"link"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(FArchiver.Item(u"link").CentralDir.versionMadeBy, 0x032D);  // Zip64: version 4.5
  // sublink becomes a folder entry. The mask keeps the type nibble (0x4 for a folder) and the DOS
  // half with 0x10, and leaves the permission bits unchecked.
  EXPECT_EQ(FArchiver.Item(u"sublink/").CentralDir.externalAttr & 0xF000FFFF, 0x40000010u);
  // A link that leads nowhere can only be stored as itself.
  EXPECT_EQ(FArchiver.Item(u"gone").CentralDir.externalAttr, 0xA1FF0020u);
  EXPECT_EQ(Data(u"gone"), "nowhere");
}

// Items from memory are Unix items too (other Unix tools read their names as
// the flags say only then), with the mode a new file gets; they have no time
// of their own to keep.
TEST_F(UnixMeta, StreamItemsAreUnixItemsWithADefaultMode) {
  FArchiver.SetFileName(FDir.Path(u"data.zip"));
  FArchiver.OpenArchive();
  // No BeginUpdate is used here, so each AddFromString stands on its own.
  FArchiver.AddFromString(u"s.txt", u"text", faArchive, 0);
  FArchiver.AddFromString(u"ro.txt", u"text", faArchive | faReadOnly, 0);
  EXPECT_EQ(FArchiver.Item(u"s.txt").CentralDir.versionMadeBy >> 8, KelHostUnix);
  // A plain item gets 0100644. faReadOnly removes every write bit, giving 0100444 and a low half
  // of 0x21.
  EXPECT_EQ(FArchiver.Item(u"s.txt").CentralDir.externalAttr, (0100644u << 16) | 0x20u);
  EXPECT_EQ(FArchiver.Item(u"ro.txt").CentralDir.externalAttr, (0100444u << 16) | 0x21u);
  // No timestamp extra field is written for items made from memory.
  EXPECT_TRUE(FArchiver.Item(u"s.txt").ExtraFields.empty());
}

// A file item of another Unix tool: its mode in the high half, host 3.
test::TTestEntry UnixEntry(std::string name, std::string data, uint32_t mode,
                           std::vector<uint8_t> centralExtra = {}) {
  return test::TTestEntry(std::move(name), std::move(data), 0)
      .WithCentral([mode](TKelZipCentralDir& cd) {
        // Host 3 goes in the high byte and version 30 in the low byte. Only the high half of
        // externalAttr is set, so the DOS half is 0.
        cd.versionMadeBy = 0x031E;
        cd.externalAttr = mode << 16;
      })
      .WithCentralExtra(std::move(centralExtra));
}

std::vector<uint8_t> Timestamp(int64_t time) {
  // Builds an extended timestamp extra field: the tag 0x5455 low byte first, a data size of 5, a
  // flags byte, then the low 32 bits of Time in little-endian order.
  return {0x55,
          0x54,
          5,
          0,
          0x03,
          uint8_t(time),
          uint8_t(time >> 8),
          uint8_t(time >> 16),
          uint8_t(time >> 24)};
}

TEST_F(UnixMeta, ItemsOfOtherUnixToolsComeBackWithPermissionsAndUtcTimes) {
  // dosTime has host 0 and no extra field, so it has no mode and its only time is the DOS time.
  test::TTestEntry dosTime("dostime.txt", "dos", 0);
  test::TTestEntry dosHost("doshost.txt", "dos host", 0);
  dosHost.WithCentral([](TKelZipCentralDir& cd) {
    // versionMadeBy 20 has host byte 0, so the mode placed in the high half must be ignored and
    // only the read-only bit 0x01 counts.
    cd.versionMadeBy = 20;
    cd.externalAttr = (0100755u << 16) | 0x01;  // the high half means nothing from DOS
  });
  // Only suid.sh carries a timestamp field. The setuid, setgid and sticky bits each appear once,
  // so the dropping of each one can be seen.
  const test::TBuiltZip zip = test::BuildZip({
      UnixEntry("suid.sh", "setuid", 0104755, Timestamp(kTime)),
      UnixEntry("setgid.txt", "setgid", 0102750),
      UnixEntry("sticky.txt", "sticky", 0101604),
      UnixEntry("none.txt", "no permissions", 0100000),
      dosTime,
      dosHost,
  });
  WriteText(FDir.NativePath("data.zip"), test::AsText(zip.Archive));
  FArchiver.SetFileName(FDir.Path(u"data.zip"));
  FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  Extract();
  // No item fails, even though three of them carry special bits.
  EXPECT_TRUE(FFailures.empty());
  const struct {
    std::string Name;
    mode_t Mode;
  } cases[] = {
      {"suid.sh", 0100755},  {"setgid.txt", 0100750},  {"sticky.txt", 0100604},
      {"none.txt", 0100000}, {"dostime.txt", 0100644}, {"doshost.txt", 0100444},
  };
  for (const auto& c : cases) {
    // Only the umask-free bits are compared for items that carry no mode.
    const mode_t mode = Lstat(Dest(c.Name)).st_mode;
    // Masking 022 makes the check hold for a umask of either 0 or 022. The read-only attribute of
    // doshost.txt gives 0100444, and dostime.txt gets 0100644.
    EXPECT_EQ(c.Name.find("dos") == 0 ? mode & ~mode_t(022) : mode, c.Mode) << c.Name;
  }
  EXPECT_EQ(Lstat(Dest("suid.sh")).st_mtime, kTime);
  // Without the field the DOS time is read as local time.
  EXPECT_EQ(Lstat(Dest("dostime.txt")).st_mtime, DosDateTimeToTime(0x58B16DB0));

  // Without SetAttributes no mode is given.
  fs::remove_all(Dest());
  // With attributes off, none.txt must not receive its stored mode 0100000, so the owner keeps
  // some read or write bit from the default creation mode.
  FArchiver.Options().SetSetAttributes(false);
  Extract();
  EXPECT_NE(Lstat(Dest("none.txt")).st_mode & 0600, 0u);
}

TEST_F(UnixMeta, LinksOfOtherToolsAreCreatedOnlyWhenTheyStayInside) {
  // Each link item is a Unix entry with mode 0120777 and time kTime, and its data is its target.
  const auto link = [](std::string name, std::string target) {
    return UnixEntry(std::move(name), std::move(target), 0120777, Timestamp(kTime));
  };
  // The target of secret must be decrypted before the link can be made, so a password is set
  // before extracting.
  test::TTestEntry encrypted = link("secret", "f.txt");
  encrypted.Crypto = test::tcPkzip;
  encrypted.WithPassword("pw");
  // climb is listed after here, and later before soon. Both must still fail, because each leads
  // out once the links it passes through are in place.
  const test::TBuiltZip zip = test::BuildZip({
      UnixEntry("f.txt", "file", 0100644),
      link("ok", "f.txt"),
      link("d/up", "../f.txt"),
      encrypted,
      link("here", "."),
      // Each of these would leave the destination, now or once a later link exists.
      link("climb", "here/here/../.."),
      link("later", "soon/../../x"),
      link("soon", "."),
      link("abs", "/etc/passwd"),
      link("out", "../../outside"),
      link("long", std::string(5000, 'a')),
      link("empty", ""),
      // Nothing is written through a link, even one made by the archive.
      UnixEntry("here/x.txt", "through", 0100644),
      // A link with a DOS host is only a file that holds a name.
      test::TTestEntry("doslink", "f.txt", 0).WithCentral([](TKelZipCentralDir& cd) {
        cd.externalAttr = (0120777u << 16) | 0x20;
      }),
  });
  WriteText(FDir.NativePath("data.zip"), test::AsText(zip.Archive));
  fs::create_directories(FDir.Root() / "outside");
  FArchiver.SetFileName(FDir.Path(u"data.zip"));
  FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  FArchiver.SetPassword("pw");
  Extract();
  // Every link that leads out fails with 19, including the empty and the 5000-character targets.
  // here/x.txt fails with 20 because its folder, here, is a link. doslink does not fail.
  EXPECT_EQ(FFailures, (Lines{"climb 19", "later 19", "abs 19", "out 19", "long 19", "empty 19",
                              "here/x.txt 20"}));
  // Index 4 is long, the fifth entry in the failure order.
  EXPECT_NE(FMessages[4].find("the link's target is too long"), std::string::npos) << FMessages[4];
  EXPECT_EQ(test::TreeOf(Dest()),
            (Lines{"d/", "d/up", "doslink", "f.txt", "here", "ok", "secret", "soon"}));
  EXPECT_EQ(LinkTarget(Dest("ok")), "f.txt");
  // From d/, ../f.txt resolves back to f.txt, so reading through the link gives the file's data.
  EXPECT_EQ(ReadText(Dest("d/up")), "file");
  EXPECT_EQ(ReadText(Dest("secret")), "file");
  EXPECT_EQ(ReadText(Dest("doslink")), "f.txt");
  EXPECT_FALSE(fs::is_symlink(Dest("doslink")));
  EXPECT_EQ(Lstat(Dest("ok")).st_mtime, kTime);
  // The target of out, ../../outside, names this folder, so it must stay empty.
  EXPECT_TRUE(fs::is_empty(FDir.Root() / "outside"));
  ExpectEveryLinkInside(Dest());
}

TEST_F(UnixMeta, ALinkReplacesWhatIsInItsPlaceAsTheOverwriteModeSays) {
  const test::TBuiltZip zip = test::BuildZip({
      UnixEntry("f.txt", "file", 0100644),
      UnixEntry("was-file", "f.txt", 0120777),
      UnixEntry("was-link", "f.txt", 0120777),
  });
  WriteText(FDir.NativePath("data.zip"), test::AsText(zip.Archive));
  FArchiver.SetFileName(FDir.Path(u"data.zip"));
  FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  // Both modes start from the same planted state: a plain file and a link to elsewhere, at the
  // names where the archive puts its links.
  for (const TKelOverwriteMode mode : {omNever, omAlways}) {
    SCOPED_TRACE(int(mode));
    fs::remove_all(Dest());
    fs::create_directories(Dest());
    fs::create_directories(FDir.Root() / "elsewhere");
    WriteText(Dest("was-file"), "mine");
    fs::create_symlink(FDir.Root() / "elsewhere", Dest("was-link"));
    FArchiver.Options().SetOverwriteMode(mode);
    Extract();
    // Keeping an existing item under omNever does not count as a failure.
    EXPECT_TRUE(FFailures.empty());
    if (mode == omNever) {
      EXPECT_EQ(ReadText(Dest("was-file")), "mine");
      EXPECT_EQ(LinkTarget(Dest("was-link")), (FDir.Root() / "elsewhere").string());
    } else {
      // omAlways replaces the file and the planted link themselves with new links to f.txt.
      EXPECT_EQ(LinkTarget(Dest("was-file")), "f.txt");
      EXPECT_EQ(LinkTarget(Dest("was-link")), "f.txt");
    }
    // In neither mode is anything written through the planted link.
    EXPECT_TRUE(fs::is_empty(FDir.Root() / "elsewhere"));
  }
}

// Folder modes and times are set once their contents are written: a mode
// without write permission does not stop them, and their writing does not
// move the time. A folder that was there keeps its own unless the overwrite
// mode is omAlways.
TEST_F(UnixMeta, FoldersComeBackWithModesAndTimesOnceFilled) {
  // Folder times are 2 seconds apart so each one can be told apart. ro and ro/sub have no write
  // permission, yet they must still receive their contents first.
  const test::TBuiltZip zip = test::BuildZip({
      UnixEntry("priv/", "", 040700, Timestamp(kTime)),
      UnixEntry("priv/f.txt", "private", 0100600),
      UnixEntry("ro/", "", 040555, Timestamp(kTime + 2)),
      UnixEntry("ro/sub/", "", 040500, Timestamp(kTime + 4)),
      UnixEntry("ro/sub/g.txt", "read only", 0100444),
      UnixEntry("there/", "", 040700, Timestamp(kTime + 6)),
      UnixEntry("there/h.txt", "h", 0100644),
      // A DOS folder has no mode to give, only its time.
      test::TTestEntry("dos/", "", 0),
  });
  WriteText(FDir.NativePath("data.zip"), test::AsText(zip.Archive));
  FArchiver.SetFileName(FDir.Path(u"data.zip"));
  FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  for (const TKelOverwriteMode mode : {omNever, omAlways}) {
    SCOPED_TRACE(int(mode));
    // Folders left by the previous round may be 0555 or 0500, so owner permissions are added back
    // before remove_all can delete their contents.
    if (fs::exists(Dest())) {
      for (const auto& e : fs::recursive_directory_iterator(Dest()))
        if (e.is_directory())
          fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(Dest());
    }
    // there already exists with mode 0751, to show that omNever keeps the mode of a folder that
    // was already present.
    fs::create_directories(Dest("there"));
    ::chmod(Dest("there").c_str(), 0751);
    FArchiver.Options().SetOverwriteMode(mode);
    Extract();
    EXPECT_TRUE(FFailures.empty()) << FMessages.front();
    EXPECT_EQ(ReadText(Dest("ro/sub/g.txt")), "read only");
    const struct {
      std::string Name;
      mode_t Mode;
      int64_t Time;
    } cases[] = {
        {"priv", 040700, kTime},
        {"ro", 040555, kTime + 2},
        {"ro/sub", 040500, kTime + 4},
        {"there", mode == omAlways ? mode_t(040700) : mode_t(040751), kTime + 6},
    };
    for (const auto& c : cases) {
      const struct stat st = Lstat(Dest(c.Name));
      EXPECT_EQ(st.st_mode, c.Mode) << c.Name;
      // The time of there is checked only under omAlways; under omNever the folder keeps whatever
      // time it has.
      if (c.Name != "there" || mode == omAlways) {
        EXPECT_EQ(st.st_mtime, c.Time) << c.Name;
      }
    }
    // The DOS folder's time is its DOS date and time read as local time.
    EXPECT_EQ(Lstat(Dest("dos")).st_mtime, DosDateTimeToTime(0x58B16DB0));
  }
  // The last round leaves folders without write permission, so they are opened again to let the
  // temporary folder be removed.
  for (const auto& e : fs::recursive_directory_iterator(Dest()))
    if (e.is_directory()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
}

// Nothing reached through a link planted in the destination is changed.
TEST_F(UnixMeta, AFolderLinkInTheDestinationIsNotFollowed) {
  // Both folders would have to be made inside planted, which the test turns into a link to
  // outside.
  const test::TBuiltZip zip = test::BuildZip({
      UnixEntry("planted/", "", 040700, Timestamp(kTime)),
      UnixEntry("planted/in/", "", 040700, Timestamp(kTime)),
  });
  WriteText(FDir.NativePath("data.zip"), test::AsText(zip.Archive));
  const fs::path outside = FDir.Root() / "outside";
  fs::create_directories(outside / "in");
  ::chmod(outside.c_str(), 0755);
  ::chmod((outside / "in").c_str(), 0755);
  // outside and outside/in get a time and mode unlike the stored ones, so any change made through
  // the link would show.
  SetTime(outside.string(), kTime - 100);
  SetTime((outside / "in").string(), kTime - 100);
  fs::create_symlink(outside, Dest("planted"));
  FArchiver.SetFileName(FDir.Path(u"data.zip"));
  FArchiver.OpenArchive(fmOpenRead | fmShareDenyNone);
  Extract();
  // Both items fail with 20, the same code as here/x.txt above, and outside keeps its mode and
  // time.
  EXPECT_EQ(FFailures, (Lines{"planted/ 20", "planted/in/ 20"}));
  for (const fs::path& p : {outside, outside / "in"}) {
    EXPECT_EQ(Lstat(p.string()).st_mode, mode_t(040755)) << p;
    EXPECT_EQ(Lstat(p.string()).st_mtime, kTime - 100) << p;
  }
  // The walk itself refuses a link on the way, however it came there.
  EXPECT_FALSE(SetFolderModeAndTime(FromUtf8(Dest()), u"planted/in", 0700, kTime));
  EXPECT_FALSE(SetFolderModeAndTime(FromUtf8(Dest()), u"planted", 0700, kTime));
  EXPECT_EQ(Lstat((outside / "in").string()).st_mode, mode_t(040755));
  EXPECT_EQ(Lstat(outside.string()).st_mode, mode_t(040755));
}

}  // namespace
}  // namespace kelvane
