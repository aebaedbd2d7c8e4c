/*
 * Checks TKelOptions in four ways: the values a fresh object starts with; that Assign copies every
 * option from another TKelOptions except the share mode; that Assign from an object of another
 * kind throws EConvertError and keeps the earlier values; and which sharing bits of a file mode
 * each TKelFileShareMode gives.
 */
#include "engine/KelOptions.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(TKelOptions, Defaults) {
  const TKelOptions o;
  EXPECT_EQ(o.StorePath(), spRelativePath);
  EXPECT_TRUE(o.Recurse());
  EXPECT_EQ(o.ShareMode(), smShareDenyNone);
  EXPECT_EQ(o.OverwriteMode(), omAlways);
  EXPECT_TRUE(o.CreateDirs());
  EXPECT_TRUE(o.ReplaceReadOnly());
  EXPECT_TRUE(o.SetAttributes());
  EXPECT_EQ(o.SearchAttr(), 0x28BF);
  EXPECT_TRUE(o.FlushBuffers());
  EXPECT_TRUE(o.OEMFileNames());
  EXPECT_FALSE(o.FollowLinks());
  EXPECT_FALSE(o.RepairKeepsDamaged());
}

TEST(TKelOptions, AssignCopiesEverythingButShareMode) {
  TKelOptions source;
  source.SetStorePath(spFullPathWithDrive);
  source.SetRecurse(false);
  source.SetShareMode(smShareExclusive);
  source.SetOverwriteMode(omIfOlder);
  source.SetCreateDirs(false);
  source.SetReplaceReadOnly(false);
  source.SetSetAttributes(false);
  source.SetSearchAttr(0x0010);
  source.SetFlushBuffers(false);
  source.SetOEMFileNames(false);
  source.SetFollowLinks(true);
  source.SetRepairKeepsDamaged(true);

  TKelOptions dest;
  // The destination's share mode differs from both the default and the source's, so a copied or
  // reset share mode would show.
  dest.SetShareMode(smShareDenyRead);
  dest.Assign(source);
  EXPECT_EQ(dest.StorePath(), spFullPathWithDrive);
  EXPECT_FALSE(dest.Recurse());
  EXPECT_EQ(dest.ShareMode(), smShareDenyRead);
  EXPECT_EQ(dest.OverwriteMode(), omIfOlder);
  EXPECT_FALSE(dest.CreateDirs());
  EXPECT_FALSE(dest.ReplaceReadOnly());
  EXPECT_FALSE(dest.SetAttributes());
  EXPECT_EQ(dest.SearchAttr(), 0x0010);
  EXPECT_FALSE(dest.FlushBuffers());
  EXPECT_FALSE(dest.OEMFileNames());
  EXPECT_TRUE(dest.FollowLinks());
  EXPECT_TRUE(dest.RepairKeepsDamaged());
}

TEST(TKelOptions, AssignFromAnotherKindIsRefused) {
  TKelOptions o;
  // This value differs from the default, so a partial Assign before the throw would show.
  o.SetRecurse(false);
  const TStringList list{u"*.txt"};
  EXPECT_THROW(o.Assign(list), EConvertError);
  EXPECT_FALSE(o.Recurse());
}

TEST(TKelFileShareMode, MapsToSharingBitsOfTheFileMode) {
  // The bits step by 0x10 per mode, from 0 for smShareCompat to 0x40 for smShareDenyNone. A
  // failing case prints the mode's number.
  const std::pair<TKelFileShareMode, uint16_t> cases[] = {
      {smShareCompat, 0x0000},   {smShareExclusive, 0x0010}, {smShareDenyWrite, 0x0020},
      {smShareDenyRead, 0x0030}, {smShareDenyNone, 0x0040},
  };
  for (const auto& [mode, bits] : cases)
    EXPECT_EQ(FileShareModeBits(mode), bits) << int(mode);
}

}  // namespace
}  // namespace kelvane
