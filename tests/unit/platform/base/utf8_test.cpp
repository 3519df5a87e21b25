#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/ascii.h"

namespace kv {
namespace {

TEST(Utf8, EncodesAndDecodesEveryLength) {
  for (char32_t ch : {U'A', U'\u00E9', U'\u2500', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string bytes;
    AppendUtf8(bytes, ch);
    const std::size_t expected_length = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
    ASSERT_EQ(bytes.size(), expected_length) << static_cast<unsigned>(ch);
    if (ch < 0x80) continue;  // the decoder takes sequences, not ASCII
    char32_t decoded = 0;
    EXPECT_EQ(DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), decoded),
              static_cast<int>(bytes.size()));
    EXPECT_EQ(decoded, ch);
  }
}

TEST(Utf8, RejectsMalformedSequences) {
  const struct {
    const char* bytes;
    const char* what;
  } cases[] = {
      {"\xC0\xAF", "overlong two bytes"}, {"\xE0\x80\xAF", "overlong three bytes"},
      {"\xED\xA0\x80", "surrogate"},      {"\xF4\x90\x80\x80", "past U+10FFFF"},
      {"\xE2\x94", "cut short"},          {"\xE2\x28\x80", "bad continuation"},
      {"\x80", "continuation as lead"},   {"\xFF", "never a lead"},
  };
  for (const auto& c : cases) {
    const std::string bytes = c.bytes;
    char32_t decoded = 0;
    EXPECT_EQ(DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), decoded), 0)
        << c.what;
  }
}

TEST(Ascii, MapsOnlyAsciiLetters) {
  EXPECT_EQ(AsciiUpper("readme.txt \x82@[`{"), "README.TXT \x82@[`{");
  EXPECT_EQ(AsciiLower("COMMAND.COM \x90@[`{"), "command.com \x90@[`{");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("ReadMe.TXT", "README.txt"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("README.TXT", "README.TX"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));  // 0x40 and 0x60 are not letters
}

}  // namespace
}  // namespace kv
