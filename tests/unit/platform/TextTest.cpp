// UTF-8 <-> UTF-16: text that is not UTF-8 (a Linux file name of another
// encoding) survives the round trip as the same bytes.
#include <gtest/gtest.h>

#include "platform/Text.h"

namespace kelvane {
namespace {

TEST(Text, BytesThatAreNotUtf8ComeBackAsTheSameBytes) {
  const std::string cases[] = {
      "caf\xE9.txt",           // a Latin-1 byte
      "\xC3",                  // a cut sequence
      "\xC0\xAF",              // an overlong form
      "\xED\xA0\x80",          // an encoded surrogate
      "\xF4\x90\x80\x80",      // beyond U+10FFFF
      "ok \xC3\xA9 \xFF end",  // valid and invalid side by side
      "\x80\x80\x80",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const UString text = FromUtf8(bytes);
    EXPECT_TRUE(HasByteEscapes(text));
    EXPECT_EQ(ToUtf8(text), bytes);
  }
  EXPECT_EQ(FromUtf8("caf\xE9"), u"caf\xDCE9");
}

TEST(Text, WellFormedTextHasNoByteEscapes) {
  // U+10080 is written with the low surrogate DC80: paired, it is no escape.
  for (const UString& text : {UString(u"caf\u00E9"), UString(u"\U00010080"), UString(u"")}) {
    EXPECT_FALSE(HasByteEscapes(text));
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text);
  }
  // A lone surrogate that is no byte escape still becomes U+FFFD.
  EXPECT_EQ(ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ToUtf8(u"a\xDC20z"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace kelvane
