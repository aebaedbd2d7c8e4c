/*
 * Unit tests for TKelDirArray, a growable array of TDirItem entries with a name index that
 * FileExists consults. Items are added in two steps, SetCount then SetItemName, and renames,
 * deletions, shrinking and copies must keep the index in step with the items. Case folding in
 * lookups follows NamesIgnoreCase and touches only A-Z. Bad indexes raise EKelException with a
 * native error number that depends on the method called. The last test checks the index against a
 * plain vector model over hundreds of random renames and deletions.
 */
#include <gtest/gtest.h>

#include "NativeError.h"
#include "container/KelDirArray.h"
#include "container/KelExcept.h"
#include "names/NameText.h"
#include "platform/Text.h"

namespace kelvane {
namespace {

using test::NativeErrorOf;

// Adds one item the way the directory reader does: count first, then the name.
int32_t AddNamed(TKelDirArray& dir, const UString& name) {
  // SetItemName raises native error 1 at Count or beyond, so the slot has to exist before it can
  // be named.
  const int32_t index = dir.Count();
  dir.SetCount(index + 1);
  dir.SetItemName(index, name);
  return index;
}

int32_t Lookup(const TKelDirArray& dir, const UString& name) {
  // Starting at -2 shows whether FileExists wrote the result: a miss sets -1, and found must agree
  // with itemNo >= 0.
  int32_t itemNo = -2;
  const bool found = dir.FileExists(name, itemNo);
  EXPECT_EQ(found, itemNo >= 0);
  return itemNo;
}

// Names differing only by case are two items on Linux; the Windows build
// ignores the case of A-Z (and only of A-Z).
TEST(DirArray, LookupIgnoresCaseOfAsciiLettersOnlyWhereNamesDo) {
  TKelDirArray dir;
  AddNamed(dir, u"dir/file.txt");
  AddNamed(dir, u"\u00C4rger.txt");
  EXPECT_EQ(Lookup(dir, u"DIR/File.TXT"), NamesIgnoreCase ? 0 : -1);
  EXPECT_EQ(Lookup(dir, u"\u00C4RGER.TXT"), NamesIgnoreCase ? 1 : -1);
  EXPECT_EQ(Lookup(dir, u"dir/file.txt"), 0);
  // The lowercase form of a non-ASCII letter is never folded to match, even where NamesIgnoreCase
  // is true.
  EXPECT_EQ(Lookup(dir, u"\u00E4rger.txt"), -1);
  EXPECT_EQ(dir.GetItem(0).Name, u"dir/file.txt") << "the item keeps its own spelling";
}

TEST(DirArray, SameNameTwiceFindsTheOneAddedLast) {
  TKelDirArray dir;
  AddNamed(dir, u"a.txt");
  // On case-ignoring builds the uppercase spelling counts as the same name, so both branches add a
  // duplicate.
  AddNamed(dir, NamesIgnoreCase ? u"A.TXT" : u"a.txt");
  EXPECT_EQ(Lookup(dir, u"a.txt"), 1);
  // Renaming the first of the two is a rename of that item, not an index fault.
  dir.SetItemName(0, u"b.txt");
  EXPECT_EQ(Lookup(dir, u"b.txt"), 0);
  EXPECT_EQ(Lookup(dir, u"a.txt"), 1);
}

TEST(DirArray, CapacityGrowsByADoublingStepCappedAt10000) {
  TKelDirArray dir;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 35001; ++i) {
    // With a count that grows by one each time, capacity steps up by 2000, 4000, 8000 and then
    // 10000 at most. At i == 1000 the count is 1001, which is past the first 1000 slots, so the
    // second step to 3000 has already happened.
    dir.SetCount(dir.Count() + 1);
    if (capacities.empty() || capacities.back() != dir.AllocItemCount())
      capacities.push_back(dir.AllocItemCount());
    if (i == 1000) {
      EXPECT_EQ(capacities, (std::vector<int32_t>{1000, 3000}));
    }
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{1000, 3000, 7000, 15000, 25000, 35000, 45000}));
  EXPECT_EQ(dir.AllocBy, 10000);
}

TEST(DirArray, OneLargeCountIsAllocatedExactly) {
  TKelDirArray dir;
  // A single large request is met exactly rather than rounded up to a step, and the step stays at
  // 1000.
  dir.SetCount(65535);
  EXPECT_EQ(dir.AllocItemCount(), 65535);
  EXPECT_EQ(dir.AllocBy, 1000);
  dir.SetCount(10);
  EXPECT_EQ(dir.AllocItemCount(), 65535) << "the storage never shrinks but to 0";
  // Only a count of 0 frees the storage, and it also resets the growth step to 1000.
  dir.SetCount(0);
  EXPECT_EQ(dir.AllocItemCount(), 0);
  EXPECT_EQ(dir.AllocBy, 1000);
  EXPECT_EQ(NativeErrorOf([&] { dir.SetCount(-1); }), 1);
}

TEST(DirArray, ItemsEnteringTheCountStartEmpty) {
  TKelDirArray dir;
  AddNamed(dir, u"x");
  TDirItem& item = dir.GetItemPtr(0);
  item.Tagged = item.Modified = true;
  item.KelEncryptionAlgorithm = caAES_256;
  item.ExtraFields.push_back({0xCAFE, {1}});
  item.CentralDir.crc32 = 7;
  // Taking the count down to 0 and back up gives slot 0 default values for every field set above.
  dir.SetCount(0);
  dir.SetCount(1);
  const TDirItem fresh = dir.GetItem(0);
  EXPECT_TRUE(fresh.Name.empty());
  EXPECT_FALSE(fresh.Tagged || fresh.Modified);
  EXPECT_EQ(fresh.KelEncryptionAlgorithm, caPkzipClassic);
  EXPECT_TRUE(fresh.ExtraFields.empty());
  EXPECT_EQ(fresh.CentralDir, TKelZipCentralDir());
}

TEST(DirArray, ShrinkingTheCountForgetsTheNamesThatLeave) {
  TKelDirArray dir;
  for (const char16_t* n : {u"a", u"b", u"c"})
    AddNamed(dir, n);
  // Dropping the count takes the names of the removed items out of the index.
  dir.SetCount(1);
  EXPECT_EQ(Lookup(dir, u"c"), -1);
  EXPECT_EQ(Lookup(dir, u"a"), 0);
  dir.SetCount(3);
  EXPECT_TRUE(dir.GetItem(2).Name.empty());
  dir.SetItemName(1, u"b2");
  EXPECT_EQ(Lookup(dir, u"b2"), 1);
}

TEST(DirArray, DeleteMovesLaterItemsDownAndTheirNamesWithThem) {
  TKelDirArray dir;
  for (const char16_t* n : {u"one", u"two", u"three"})
    AddNamed(dir, n);
  dir.DeleteItem(0);
  EXPECT_EQ(dir.Count(), 2);
  EXPECT_EQ(Lookup(dir, u"two"), 0);
  EXPECT_EQ(Lookup(dir, u"three"), 1);
  EXPECT_EQ(Lookup(dir, u"one"), -1);
  EXPECT_EQ(dir.GetItem(1).Name, u"three");
  // Regrowing the count after a delete must not bring back the name or data of the item that moved
  // down.
  dir.SetCount(3);
  EXPECT_TRUE(dir.GetItem(2).Name.empty()) << "the freed slot keeps nothing of the moved item";
}

// Alive counts live instances, so the test can see when the array destroys a stream.
class TCountedStream : public TMemoryStream {
 public:
  TCountedStream() { ++Alive; }
  ~TCountedStream() override { --Alive; }
  static inline int Alive = 0;
};

TEST(DirArray, DeletingAnItemReleasesTheStreamItOwns) {
  TKelDirArray dir;
  AddNamed(dir, u"from-stream");
  // With true as the second argument, the item takes the stream, and DeleteItem destroys it.
  dir.GetItemPtr(0).SetStream(new TCountedStream, true);
  EXPECT_EQ(TCountedStream::Alive, 1);
  dir.DeleteItem(0);
  EXPECT_EQ(TCountedStream::Alive, 0);
}

TEST(DirArray, BadIndexesRaiseTheirNativeErrors) {
  TKelDirArray dir;
  AddNamed(dir, u"only");
  struct TCase {
    const char* what;
    std::function<void()> call;
    int native;
  };
  // Each method has its own native number: 1 for the setters, 2 for GetItem, 3 for GetItemPtr and
  // 4 for DeleteItem.
  const TCase cases[] = {
      {"SetItem(Count)", [&] { dir.SetItem(1, TDirItem()); }, 1},
      {"SetItem(-1)", [&] { dir.SetItem(-1, TDirItem()); }, 1},
      {"SetItemName(Count)", [&] { dir.SetItemName(1, u"x"); }, 1},
      {"GetItem(Count)", [&] { dir.GetItem(1); }, 2},
      {"GetItem(-1)", [&] { dir.GetItem(-1); }, 2},
      {"GetItemPtr(Count)", [&] { dir.GetItemPtr(1); }, 3},
      {"DeleteItem(Count)", [&] { dir.DeleteItem(1); }, 4},
      {"DeleteItem(-1)", [&] { dir.DeleteItem(-1); }, 4},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(NativeErrorOf(c.call), c.native) << c.what;
  // The failed calls leave both the count and the index unchanged.
  EXPECT_EQ(dir.Count(), 1);
  EXPECT_EQ(Lookup(dir, u"only"), 0);

  try {
    dir.GetItem(1);
    FAIL();
  } catch (const EKelException& e) {
    // ErrorCode is 1 for an out-of-bounds index, while the native number (2 here) is zero-padded
    // to five digits in the message.
    EXPECT_EQ(e.ErrorCode, 1);
    EXPECT_EQ(e.Message(), u"Index out of bounds - Native error: 00002");
  }
}

TEST(DirArray, SetItemBeyondTheIndexedItemsRaises58AndChangesNothing) {
  TKelDirArray dir;
  dir.SetCount(2);
  TDirItem item;
  item.Name = u"second";
  // No item is in the index yet, so setting item 1 ahead of item 0 raises 58. Both the item and
  // the index stay as they were.
  EXPECT_EQ(NativeErrorOf([&] { dir.SetItem(1, item); }), 58);
  EXPECT_TRUE(dir.GetItem(1).Name.empty());
  EXPECT_EQ(dir.ItemNamesList().Count(), 0);
  // Once item 0 is in the index with its empty name, item 1 is the next one and can be set.
  dir.SetItem(0, TDirItem());
  dir.SetItem(1, item);
  EXPECT_EQ(Lookup(dir, u"second"), 1);
}

TEST(DirArray, NameIndexedElsewhereRaises59AndChangesNothing) {
  // A new item's current name is empty; an earlier item with an empty name holds
  // that entry, so the new item's own entry is not where it should be.
  TKelDirArray dir;
  dir.SetCount(2);
  dir.SetItemName(0, u"");
  EXPECT_EQ(NativeErrorOf([&] { dir.SetItemName(1, u"x"); }), 59);
  EXPECT_TRUE(dir.GetItem(1).Name.empty());
  EXPECT_EQ(dir.ItemNamesList().Count(), 1);
  EXPECT_EQ(Lookup(dir, u"x"), -1);
}

TEST(DirArray, SetItemReplacesTheNameInTheIndex) {
  TKelDirArray dir;
  AddNamed(dir, u"old.txt");
  AddNamed(dir, u"keep.txt");
  TDirItem item;
  item.Name = u"New.txt";
  dir.SetItem(0, item);
  EXPECT_EQ(Lookup(dir, u"old.txt"), -1);
  EXPECT_EQ(Lookup(dir, u"New.txt"), 0);
  EXPECT_EQ(Lookup(dir, u"keep.txt"), 1);
}

TEST(DirArray, AssignAndAppendCopyItemsAndNeverShareTheirData) {
  TKelDirArray source;
  AddNamed(source, u"a");
  AddNamed(source, u"b");
  source.GetItemPtr(0).ExtraFields.push_back({0xCAFE, {1, 2}});
  source.GetItemPtr(1).Tagged = true;

  TKelDirArray copy;
  AddNamed(copy, u"gone");
  // Assign drops the array's own items, "gone" included, and Append adds copies after them, so the
  // second "a" sits at index 2.
  copy.Assign(source);
  copy.Append(source);
  EXPECT_EQ(copy.Count(), 4);
  EXPECT_EQ(Lookup(copy, u"gone"), -1);
  EXPECT_EQ(Lookup(copy, u"a"), 2);
  EXPECT_EQ(copy.GetItem(3).Name, u"b");
  EXPECT_TRUE(copy.GetItem(3).Tagged);

  // The extra-field bytes are copied, not shared, so a change in the source does not reach either
  // copy.
  source.GetItemPtr(0).ExtraFields[0].pData[0] = 99;
  EXPECT_EQ(copy.GetItem(0).ExtraFields[0].pData[0], 1);
  EXPECT_EQ(copy.GetItem(2).ExtraFields[0].pData[0], 1);

  copy.Assign(copy);  // a copy of itself changes nothing
  EXPECT_EQ(copy.Count(), 4);
  copy.ClearTags();
  for (int32_t i = 0; i < copy.Count(); ++i)
    EXPECT_FALSE(copy.GetItem(i).Tagged);
}

TEST(DirArray, ClearEmptiesItemsAndIndexButKeepsCapacity) {
  TKelDirArray dir;
  for (const char16_t* n : {u"a", u"b"})
    AddNamed(dir, n);
  // Two items fit in the first 1000-slot step, and Clear keeps that allocation.
  const int32_t capacity = dir.AllocItemCount();
  dir.Clear();
  EXPECT_EQ(dir.Count(), 0);
  EXPECT_EQ(dir.AllocItemCount(), capacity);
  EXPECT_EQ(Lookup(dir, u"a"), -1);
  EXPECT_EQ(Lookup(dir, u"b"), -1);
  AddNamed(dir, u"b");
  EXPECT_EQ(Lookup(dir, u"b"), 0);
}

// Many names in a small table share runs of slots: renames take entries out of
// the middle of runs, deletions renumber every item behind them. After each
// step every name must lead to its item, and names no item has to none.
TEST(DirArray, LookupsFollowRenamesAndDeletionsOfManyItems) {
  TKelDirArray dir;
  std::vector<UString> model;
  // The names contain non-ASCII letters, so on case-ignoring builds only the ASCII part of each
  // name is folded.
  auto nameOf = [](int n) { return u"Folder/\u00E9l\u00E8ve " + FromUtf8(std::to_string(n)); };
  for (int i = 0; i < 3000; ++i) {
    model.push_back(nameOf(i));
    AddNamed(dir, model.back());
  }
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    // A linear congruential generator with a fixed seed makes every run take the same steps.
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 400; ++step) {
    const auto i = static_cast<int32_t>(next(static_cast<uint32_t>(model.size())));
    // One step in five deletes (80 of 400) and the rest rename, so 3000 items end as 2920.
    if (step % 5 == 4) {
      dir.DeleteItem(i);
      model.erase(model.begin() + i);
    } else {
      model[i] = nameOf(10000 + step);
      dir.SetItemName(i, model[i]);
    }
    // The full check runs every 50th step, from step 0 to step 350.
    if (step % 50 != 0) continue;
    ASSERT_EQ(dir.Count(), static_cast<int32_t>(model.size()));
    for (int32_t k = 0; k < dir.Count(); ++k)
      ASSERT_EQ(Lookup(dir, NamesIgnoreCase ? LowerCaseAscii(model[k]) : model[k]), k) << step;
  }
  for (int32_t k = 0; k < dir.Count(); ++k)
    ASSERT_EQ(Lookup(dir, model[k]), k);
  int found = 0;
  // The range 0 to 10399 covers every original name and every rename name (10000 + step). Names
  // never repeat, so exactly Count of them are found.
  for (int n = 0; n < 10400; ++n)
    found += Lookup(dir, nameOf(n)) >= 0;
  EXPECT_EQ(found, dir.Count()) << "no name leads to an item that does not have it";
}

}  // namespace
}  // namespace kelvane
