// Truncated and lying archives, each built from records and read with
// OpenCorruptedArchives off and on: an engine error, a stream read error or
// the items of a rebuild, never a crash, an overrun or an unbounded allocation
// (the suite runs under AddressSanitizer).
#include <functional>

#include "DirManagerTestSupport.h"

namespace kelvane::test {
namespace {

// What a load gives: items (by name), an engine error, or a stream read error.
struct TExpect {
  // Nonzero means the load must fail with exactly this engine error; ExpectOutcome checks it
  // first, so a nonzero value makes the other two fields irrelevant.
  int Native = 0;
  // Only looked at when Native is 0: the load must end in a stream read error, whatever message it
  // carries.
  bool StreamError = false;
  // Expected item names in directory order, compared whole, and only when Native is 0 and
  // StreamError is false; an empty vector means a successful load with no items, as
  // end_record_only expects.
  std::vector<std::string> Names;
};
// Each helper fills exactly one of the three outcomes, so a table row can never ask for an error
// and items at once.
TExpect Items(std::vector<std::string> names) {
  return {0, false, std::move(names)};
}
TExpect Error(int native) {
  return {native, false, {}};
}
TExpect ReadError() {
  return {0, true, {}};
}

// The names of Base's two items, which most rows expect when the directory is still readable or is
// rebuilt from the local headers.
const std::vector<std::string> kBoth = {"a.txt", "b.txt"};

// The two-item archive most rows start from; its recorded offsets (Central, Local, DirStart,
// EndPos, DirEnd) are what the mutators patch.
TTestArchive Base() {
  return BuildArchive({Entry("a.txt", "first item data\n"), Entry("b.txt", "second\n")});
}

// One table row; Build runs inside the test, so each test instance gets fresh bytes from the same
// recipe.
struct TMalformed {
  const char* Label;
  std::function<TBytes()> Build;
  TExpect Strict;     // OpenCorruptedArchives off
  TExpect Corrupted;  // OpenCorruptedArchives on
};

// Found by gtest through argument lookup, so failure output shows the row's label instead of a
// dump of the whole struct.
void PrintTo(const TMalformed& c, std::ostream* os) {
  *os << c.Label;
}

// The change patches Base's bytes in place through its recorded offsets; only the bytes are
// returned, so offsets the change makes stale are never used again.
TBytes Mutated(const std::function<void(TTestArchive&)>& change) {
  TTestArchive a = Base();
  change(a);
  return a.Bytes;
}

// Archive A with item Hidden left out of its directory; its local records stay.
TBytes Unlisted(TTestArchive a, size_t hidden) {
  // [from, to) is exactly the hidden item's central record: it ends where the next record starts,
  // or at DirEnd when the hidden item is the last one listed.
  const auto from = static_cast<size_t>(a.Central[hidden]);
  const auto to =
      static_cast<size_t>(hidden + 1 < a.Central.size() ? a.Central[hidden + 1] : a.DirEnd);
  // EndPos was recorded before the erase, so the end record now sits earlier by the removed
  // length; if EndPos were 200 and the record spanned 120..171, the end record would start at 149.
  const size_t end = static_cast<size_t>(a.EndPos) - (to - from);
  TBytes& b = a.Bytes;
  b.erase(b.begin() + static_cast<std::ptrdiff_t>(from),
          b.begin() + static_cast<std::ptrdiff_t>(to));
  // Both 16-bit counts drop by one and DirSize shrinks by the removed length, so the end record
  // agrees with the shortened directory and only the leftover local records show the item;
  // DirOffset stays because nothing before the directory moved.
  const uint64_t count = Get(b, end + eocdf::Entries, 2) - 1;
  PutU16(b, end + eocdf::EntriesOnDisk, count);
  PutU16(b, end + eocdf::Entries, count);
  PutU32(b, end + eocdf::DirSize, Get(b, end + eocdf::DirSize, 4) - (to - from));
  return b;
}

// Builds the archive from the given items and options, then removes the central record of item
// number hidden.
TBytes Unlisting(const std::vector<TTestItem>& items, size_t hidden,
                 const TTestArchiveOptions& opt = {}) {
  return Unlisted(BuildArchive(items, opt), hidden);
}

// The same two items as Base, but with Zip64 end records, so Zip64EndPos and LocatorPos are
// meaningful to the change.
TBytes Zip64Mutated(const std::function<void(TTestArchive&)>& change) {
  TTestArchive a = BuildArchive({Entry("a.txt", "first item data\n"), Entry("b.txt", "second\n")},
                                Opt().WithZip64(true));
  change(a);
  return a.Bytes;
}

// Built once on the first call; ValuesIn and the test bodies read the same table.
const std::vector<TMalformed>& Cases() {
  static const std::vector<TMalformed> cases = {
      // ---- Cut short
      {"cut_inside_the_directory",
       [] { return Mutated([](TTestArchive& a) { a.Bytes.resize(a.DirStart + 30); }); },
       Items(kBoth), Items(kBoth)},
      {"cut_inside_the_last_items_data",
       [] { return Mutated([](TTestArchive& a) { a.Bytes.resize(a.Local[1] + 36); }); },
       Items(kBoth), Items(kBoth)},
      {"cut_inside_the_first_local_header",
       [] { return Mutated([](TTestArchive& a) { a.Bytes.resize(20); }); }, Error(35), Error(35)},
      {"empty_stream", [] { return TBytes(); }, Error(35), Error(35)},
      {"no_signature_at_all", [] { return TBytes(5000, 0x5A); }, Error(35), Error(35)},
      {"end_record_only", [] { return BuildArchive({}).Bytes; }, Items({}), Items({})},

      // ---- Counts and sizes that lie
      {"more_entries_than_the_directory_holds",
       [] {
         // Five records are claimed while the directory holds two: the strict read must end in a
         // stream read error, and the rebuild must still find both items.
         return Mutated([](TTestArchive& a) {
           PutU16(a.Bytes, a.EndPos + eocdf::Entries, 5);
           PutU16(a.Bytes, a.EndPos + eocdf::EntriesOnDisk, 5);
         });
       },
       ReadError(), Items(kBoth)},
      {"zip64_count_of_a_billion",  // bounded by the bytes, not by the count
       [] {
         // In the Zip64 end record the two 8-byte entry counts sit 24 and 32 bytes after its
         // signature, as the ZIP format lays them out.
         return Zip64Mutated([](TTestArchive& a) {
           PutU64(a.Bytes, a.Zip64EndPos + 24, 1000000000);
           PutU64(a.Bytes, a.Zip64EndPos + 32, 1000000000);
         });
       },
       ReadError(), Items(kBoth)},
      {"zip64_count_beyond_any_array",
       [] {
         // Two to the fortieth entries: unlike the billion above, the strict outcome expected here
         // is engine error 57 rather than a read error.
         return Zip64Mutated([](TTestArchive& a) {
           PutU64(a.Bytes, a.Zip64EndPos + 24, uint64_t{1} << 40);
           PutU64(a.Bytes, a.Zip64EndPos + 32, uint64_t{1} << 40);
         });
       },
       Error(57), Items(kBoth)},
      {"entries_0xFFFF_without_zip64_records",
       [] {
         // 0xFFFF is the value the ZIP format uses to defer the 16-bit counts to Zip64 records;
         // with none present, both modes must still list the two items.
         return Mutated([](TTestArchive& a) {
           PutU16(a.Bytes, a.EndPos + eocdf::Entries, 0xFFFF);
           PutU16(a.Bytes, a.EndPos + eocdf::EntriesOnDisk, 0xFFFF);
         });
       },
       Items(kBoth), Items(kBoth)},
      {"directory_size_reaching_past_the_end_record",  // the record is not valid
       [] {
         // 9999 is far more than the bytes in front of the end record.
         return Mutated([](TTestArchive& a) { PutU32(a.Bytes, a.EndPos + eocdf::DirSize, 9999); });
       },
       Items(kBoth), Items(kBoth)},
      {"directory_size_too_small",  // the directory is looked for at the wrong place
       [] {
         return Mutated([](TTestArchive& a) {
           // Ten bytes less than the directory really spans; for a 100-byte directory the field
           // would say 90.
           PutU32(a.Bytes, a.EndPos + eocdf::DirSize, a.EndPos - a.DirStart - 10);
         });
       },
       Error(57), Items(kBoth)},
      {"directory_size_too_large_into_item_data",
       [] {
         return Mutated([](TTestArchive& a) {
           // Seven bytes more than the directory spans, so the claimed span reaches back into the
           // last item's data.
           PutU32(a.Bytes, a.EndPos + eocdf::DirSize, a.EndPos - a.DirStart + 7);
         });
       },
       Error(57), Items(kBoth)},
      {"directory_offset_past_its_end",  // the record is not valid
       [] {
         // 5000 lies past the end of this small archive.
         return Mutated(
             [](TTestArchive& a) { PutU32(a.Bytes, a.EndPos + eocdf::DirOffset, 5000); });
       },
       Items(kBoth), Items(kBoth)},
      {"comment_length_beyond_the_stream",  // the record is not valid
       [] {
         // The end record is the last thing in the stream, so a one-byte comment would need a byte
         // that is not there.
         return Mutated(
             [](TTestArchive& a) { PutU16(a.Bytes, a.EndPos + eocdf::CommentLength, 1); });
       },
       Items(kBoth), Items(kBoth)},
      {"start_disk_after_the_last_disk",  // the record is not valid
       [] {
         // The directory is said to start on disk 1, while the record's other disk fields stay as
         // built.
         return Mutated([](TTestArchive& a) { PutU16(a.Bytes, a.EndPos + eocdf::StartDisk, 1); });
       },
       Items(kBoth), Items(kBoth)},
      {"compressed_size_beyond_the_stream",
       [] {
         // Item a's compressed size is set to ten million, far past the stream: an error when
         // strict, both items when rebuilt.
         return Mutated(
             [](TTestArchive& a) { PutU32(a.Bytes, a.Central[0] + cdf::CompSize, 10000000); });
       },
       Error(57), Items(kBoth)},
      {"zip64_compressed_sizes_adding_past_2_to_the_64",
       [] {
         // The 32-bit compressed sizes are set to 0xFFFFFFFF, so the single 8-byte Zip64 value,
         // 2^64 - 2, stands for each; their sum is 2^65 - 4, which wraps to 2^64 - 4 in 64-bit
         // arithmetic.
         TTestItem a = Entry("a.txt", "x"), b = Entry("b.txt", "y");
         a.CentralExtra = ExtraBlock(KelZip64ExtraId, Le64(~uint64_t{0} - 1));
         b.CentralExtra = ExtraBlock(KelZip64ExtraId, Le64(~uint64_t{0} - 1));
         TTestArchive t = BuildArchive({a, b});
         PutU32(t.Bytes, t.Central[0] + cdf::CompSize, 0xFFFFFFFF);
         PutU32(t.Bytes, t.Central[1] + cdf::CompSize, 0xFFFFFFFF);
         return t.Bytes;
       },
       Error(57), Items(kBoth)},

      // ---- Variable parts that overrun
      {"extra_block_longer_than_its_area",  // the block is cut, the item kept
       [] {
         TTestItem a = Entry("a.txt", "x");
         a.CentralExtra = std::string(
             "\xFE\xCA\x64\x00"
             "abcd",
             8);  // claims 100 bytes
         // Only item a carries the overlong extra area; b is built normally, and both names must
         // come through.
         return BuildArchive({a, Entry("b.txt", "y")}).Bytes;
       },
       Items(kBoth), Items(kBoth)},
      {"extra_area_of_three_bytes",
       [] {
         TTestItem a = Entry("a.txt", "x");
         // Three bytes are fewer than the four-byte id and length header a single extra block
         // needs.
         a.CentralExtra = std::string("\x01\x00\x08", 3);
         return BuildArchive({a, Entry("b.txt", "y")}).Bytes;
       },
       Items(kBoth), Items(kBoth)},
      {"extra_length_past_the_directory",
       [] {
         // An extra length of 60000 on item a runs far past the directory: a read error when
         // strict, both items when rebuilt.
         return Mutated(
             [](TTestArchive& a) { PutU16(a.Bytes, a.Central[0] + cdf::ExtraLength, 60000); });
       },
       ReadError(), Items(kBoth)},
      {"name_length_past_the_directory",
       [] {
         // The last record's name length claims 65535 bytes, more than remain in the stream.
         return Mutated(
             [](TTestArchive& a) { PutU16(a.Bytes, a.Central[1] + cdf::NameLength, 0xFFFF); });
       },
       ReadError(), Items(kBoth)},
      {"item_comment_length_past_the_directory",
       [] {
         // The last record's comment length of 300 claims more bytes than the directory and end
         // record hold after it.
         return Mutated(
             [](TTestArchive& a) { PutU16(a.Bytes, a.Central[1] + cdf::CommentLength, 300); });
       },
       ReadError(), Items(kBoth)},
      {"name_with_a_zero_byte",  // kept whole: what makes disk paths deals with it
       [] { return BuildArchive({Entry(std::string("a\0b.txt", 7), "x")}).Bytes; },
       Items({std::string("a\0b.txt", 7)}), Items({std::string("a\0b.txt", 7)})},
      {"two_items_without_a_name",
       [] {
         // Only the central names are emptied; the local headers keep a.txt and b.txt, which the
         // rebuild then lists.
         TTestItem a = Entry("a.txt", "x"), b = Entry("b.txt", "y");
         a.CentralName = "";
         b.CentralName = "";
         return BuildArchive({a, b}).Bytes;
       },
       Error(59), Items(kBoth)},

      // ---- The directory and the local headers disagree on the items: no
      // rebuild, which would take the local headers' side.
      {"two_items_at_one_local_header",  // one item's bytes read as two
       [] {
         // Item b's central record now points at item a's local header, so two different records
         // claim one local header.
         return Mutated(
             [](TTestArchive& a) { PutU32(a.Bytes, a.Central[1] + cdf::Offset, a.Local[0]); });
       },
       Error(57), Error(57)},
      {"one_record_listed_twice",  // two items of one name, as other readers list them
       [] {
         // The first central record (Central[0] up to Central[1]) is copied and inserted right
         // behind itself, giving records a, a, b that point at two local headers between them.
         TTestArchive a = Base();
         TBytes& b = a.Bytes;
         const auto from = static_cast<std::ptrdiff_t>(a.Central[0]);
         const auto to = static_cast<std::ptrdiff_t>(a.Central[1]);
         const TBytes record(b.begin() + from, b.begin() + to);
         b.insert(b.begin() + to, record.begin(), record.end());
         // The inserted bytes push the end record back by the record's length; the counts become 3
         // and DirSize grows by the same amount.
         const size_t end = static_cast<size_t>(a.EndPos) + record.size();
         PutU16(b, end + eocdf::EntriesOnDisk, 3);
         PutU16(b, end + eocdf::Entries, 3);
         PutU32(b, end + eocdf::DirSize, Get(b, end + eocdf::DirSize, 4) + record.size());
         return b;
       },
       Items({"a.txt", "a.txt", "b.txt"}), Items({"a.txt", "a.txt", "b.txt"})},

      // ---- Records the directory does not list, before it: left alone, as
      // other readers leave them; the directory decides what the items are.
      {"item_behind_the_last_not_listed",
       [] {
         // Item 1's central record is removed, so its local header and data remain between a's
         // data and the directory.
         return Unlisting({Entry("a.txt", "x"), Entry("b.txt", "y")}, 1);
       },
       Items({"a.txt"}), Items({"a.txt"})},
      {"item_behind_the_last_ones_descriptor_not_listed",
       [] {
         TTestItem a = Entry("a.txt", "x");
         // With a data descriptor behind a's data, the unlisted local header starts after the
         // descriptor rather than right after the data.
         a.Descriptor = true;
         a.Flag = KelFlagDataDescriptor;
         return Unlisting({a, Entry("b.txt", "y")}, 1);
       },
       Items({"a.txt"}), Items({"a.txt"})},
      {"unlisted_header_running_into_the_directory",
       [] {
         TTestArchive a = BuildArchive({Entry("a.txt", "x"), Entry("b.txt", "y")});
         // Offset 26 in a local header is its 16-bit name length in the ZIP layout; 0xFFFF makes
         // the unlisted header's name run through the directory and past the stream's end.
         PutU16(a.Bytes, a.Local[1] + 26, 0xFFFF);  // the local name length
         return Unlisted(a, 1);
       },
       Items({"a.txt"}), Items({"a.txt"})},
      {"item_between_listed_ones_not_listed",
       [] {
         // The middle item is removed, so unlisted records sit between two listed items.
         return Unlisting({Entry("a.txt", "x"), Entry("b.txt", "y"), Entry("c.txt", "z")}, 1);
       },
       Items({"a.txt", "c.txt"}), Items({"a.txt", "c.txt"})},
      {"unlisted_item_behind_a_stub",
       [] {
         // A two-byte stub precedes the first local header, shifting every local record by two
         // bytes.
         return Unlisting({Entry("a.txt", "x"), Entry("b.txt", "y")}, 1, Opt().WithStub("MZ"));
       },
       Items({"a.txt"}), Items({"a.txt"})},

      // ---- Records that are not where they are said to be
      {"central_header_signature_damaged",
       [] { return Mutated([](TTestArchive& a) { PutU32(a.Bytes, a.Central[1], 0x01014B50); }); },
       Error(57), Items(kBoth)},
      {"valid_end_record_copied_into_the_comment",  // only comment: its directory is elsewhere
       [] {
         // Everything from EndPos to the stream's end, the whole end record, is copied.
         TTestArchive a = Base();
         const TBytes end(a.Bytes.begin() + a.EndPos, a.Bytes.end());
         // The original end record's comment length is set to the copy's size, so the copy becomes
         // its comment and the stream ends with a second record.
         PutU16(a.Bytes, a.EndPos + eocdf::CommentLength, end.size());
         a.Bytes.insert(a.Bytes.end(), end.begin(), end.end());
         return a.Bytes;
       },
       Items(kBoth), Items(kBoth)},
      {"zip64_locator_without_a_zip64_end_record",
       [] { return Zip64Mutated([](TTestArchive& a) { PutU32(a.Bytes, a.Zip64EndPos, 0); }); },
       Error(40), Error(40)},
      {"zip64_locator_pointing_beyond_the_stream",
       [] {
         // The Zip64 locator holds the Zip64 end record's 8-byte offset 8 bytes after its
         // signature; two to the sixty-second lies far beyond the stream.
         return Zip64Mutated(
             [](TTestArchive& a) { PutU64(a.Bytes, a.LocatorPos + 8, uint64_t{1} << 62); });
       },
       Error(40), Error(40)},
      {"zip64_directory_larger_than_what_precedes_it",
       [] {
         // Forty bytes into the Zip64 end record is its 8-byte directory size; two to the fiftieth
         // exceeds everything in front of it.
         return Zip64Mutated(
             [](TTestArchive& a) { PutU64(a.Bytes, a.Zip64EndPos + 40, uint64_t{1} << 50); });
       },
       Error(57), Items(kBoth)},
      {"first_local_header_offset_beyond_the_stream",  // nothing to measure
       [] {
         // Item a's local header offset is set to 0x7FFFFFFF, past the stream.
         return Mutated(
             [](TTestArchive& a) { PutU32(a.Bytes, a.Central[0] + cdf::Offset, 0x7FFFFFFF); });
       },
       Items(kBoth), Items(kBoth)},
  };
  return cases;
}

// Exactly one branch runs per expectation, in the order Native, StreamError, items; ASSERT_TRUE
// returns only from this helper, so a failed first mode still lets the caller check the second.
void ExpectOutcome(const TLoadOutcome& got, const TExpect& want, const std::string& label) {
  SCOPED_TRACE(label);
  if (want.Native != 0) {
    EXPECT_EQ(got.Native, want.Native) << got.Message;
  } else if (want.StreamError) {
    // If the load succeeded instead, "loaded" is printed in place of the message.
    EXPECT_TRUE(got.StreamError) << (got.Ok ? "loaded" : got.Message);
  } else {
    ASSERT_TRUE(got.Ok) << got.Message;
    EXPECT_EQ(got.Names, want.Names);
  }
}

// An empty fixture, there only to carry the table row as the test parameter.
class MalformedArchive : public ::testing::TestWithParam<TMalformed> {};

TEST_P(MalformedArchive, FailsClearlyOrIsRebuilt) {
  const TMalformed& c = GetParam();
  // Built once, so both modes read the very same bytes.
  const TBytes bytes = c.Build();
  ExpectOutcome(TryLoad(bytes, false), c.Strict, "OpenCorruptedArchives off");
  ExpectOutcome(TryLoad(bytes, true), c.Corrupted, "OpenCorruptedArchives on");
}

// Test names come from the labels, which therefore must stay unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, MalformedArchive, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Label); });

// Every prefix of an archive (as a download cut short leaves it) loads, fails
// with an engine or read error, or rebuilds; none reads out of bounds.
TEST(MalformedArchiveCuts, EveryPrefixOfAnArchiveIsHandled) {
  // Item 1 gets an empty Zip64 extra block and item 2 an item comment; with the archive comment
  // and Zip64 records, the prefixes cut through every kind of variable part.
  std::vector<TTestItem> items = NumberedItems(3);
  items[1].CentralExtra = ExtraBlock(KelZip64ExtraId, "");
  items[2].Comment = "c";
  const TTestArchive a = BuildArchive(items, Opt().WithComment("archive").WithZip64());
  // n runs from 0, the empty stream, up to and including the full length; each prefix is a fresh
  // copy, so no read can reach the bytes after it.
  for (size_t n = 0; n <= a.Bytes.size(); ++n) {
    const TBytes cut(a.Bytes.begin(), a.Bytes.begin() + static_cast<ptrdiff_t>(n));
    for (bool corrupted : {false, true}) {
      const TLoadOutcome out = TryLoad(cut, corrupted);
      // Any of the three outcomes passes for a prefix; only the complete archive must also list
      // all three items.
      EXPECT_TRUE(out.Ok || out.Native > 0 || out.StreamError) << n << ": " << out.Message;
      if (n == a.Bytes.size()) {
        EXPECT_EQ(out.Names.size(), 3u);
      }
    }
  }
}

}  // namespace
}  // namespace kelvane::test
