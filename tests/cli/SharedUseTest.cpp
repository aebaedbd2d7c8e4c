// An archive read by one run while another changes it: the reader keeps the
// archive it opened, the writer waits for it a while, then says why it stops.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PeerTools.h"
#include "WriteSupport.h"

namespace kelvane::test {
namespace {

TEST(CliSharedUse, AWriterNeverRewritesAnArchiveUnderItsReader) {
  TempDir dir;
  const auto P = [&](const std::string& name) { return dir.NativePath(name); };
  // More -v output than the pipe holds: the reader cannot end while the
  // test does not read.
  const auto item = [](int i) {
    return "tree/file_with_a_long_name_to_fill_the_pipe_" + std::to_string(i);
  };
  for (int i = 0; i < 300; ++i)
    WriteFile(P("work/" + item(i)), Noise(1000, i));
  ASSERT_EQ(RunCli({"add", "r.zip", "tree"}, P("work")).Status, 0);
  const std::string before = ReadWhole(P("work/r.zip"));

  TPipedCli reader({"extract", "r.zip", "-d", "out", "-v"}, P("work"), P("reader.err"));
  ASSERT_TRUE(reader.ReadLine());  // it has the archive open and is extracting
  // A writer while the reader stays: it waits, then changes nothing.
  const TCliRun refused = RunCli({"delete", "r.zip", item(1)}, P("work"));
  EXPECT_NE(refused.Status, 0);
  EXPECT_NE(refused.Err.find("in use by another process"), std::string::npos) << refused.Err;
  EXPECT_EQ(ReadWhole(P("work/r.zip")), before);

  // A writer that comes while the reader still reads goes on once it is done.
  TPipedCli writer({"delete", "r.zip", item(1)}, P("work"), P("writer.err"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(reader.Wait(), 0) << ReadWhole(P("reader.err"));
  EXPECT_EQ(writer.Wait(), 0) << ReadWhole(P("writer.err"));
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(ReadWhole(P("work/out/" + item(i))), Noise(1000, i)) << i;
  EXPECT_NE(RunCli({"list", "r.zip"}, P("work")).Out.find(" 299 files"), std::string::npos);
}

}  // namespace
}  // namespace kelvane::test
