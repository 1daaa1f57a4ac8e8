// The number scanner: the "%d" fields of the transfer file and the unsigned
// numbers of the conduit's own record lines, over one digit loop.
#include <gtest/gtest.h>

#include <string>

#include "formats/decimal_scan.h"

namespace {

// ScanUnsigned skips spaces only and takes no sign. In base 16 it accepts only lower-case digits.
// It refuses a value that would pass 64 bits rather than wrapping it. On failure it leaves both
// the position and the value as they were.
TEST(ScanUnsigned, Table) {
  struct Case {
    std::string text;
    uint32_t base;
    bool found;
    uint64_t value;
    uint32_t end;  // where the position stands after it
    const char* why;
  } cases[] = {
      {"123 x", 10, true, 123, 3, "digits up to the first other character"},
      {"   42", 10, true, 42, 5, "spaces before it are passed over"},
      {"\t42", 10, false, 0, 0, "only spaces, not TABs"},
      {"+5", 10, false, 0, 0, "no sign"},
      {"-5", 10, false, 0, 0, "no sign"},
      {"", 10, false, 0, 0, "no digit"},
      {"0000abcd\r\n", 16, true, 0xabcd, 8, "hexadecimal, leading zeros"},
      {"ABCD", 16, false, 0, 0, "lower-case hexadecimal digits only"},
      {"abc", 10, false, 0, 0, "letters are no decimal digits"},
      {"9999999999999999999", 10, true, 9999999999999999999ull, 19, "19 decimal digits fit"},
      {"10000000000000000000", 10, false, 0, 0, "20 decimal digits are refused, not wrapped"},
      {"ffffffffffffffff", 16, true, 0xffffffffffffffffull, 16, "16 hexadecimal digits fit"},
      {"1ffffffffffffffff", 16, false, 0, 0, "17 hexadecimal digits are refused"},
  };
  for (const Case& c : cases) {
    uint32_t at = 0;
    // Starting at 7 tells an untouched value apart from a written 0.
    uint64_t value = 7;
    EXPECT_EQ(c.found, ScanUnsigned(c.text.c_str(), static_cast<uint32_t>(c.text.size()), &at, c.base, &value))
        << c.why;
    EXPECT_EQ(c.found ? c.value : 7u, value) << c.why << ": left unchanged when not found";
    // On success the position stands just past the last digit: "   42" ends at 5, after three
    // spaces and two digits.
    EXPECT_EQ(c.found ? c.end : 0u, at) << c.why;
  }
  // The length bounds it as a NUL would.
  uint32_t at = 0;
  uint64_t value = 0;
  // A length of 3 stops the scan after "123", even though more digits follow.
  EXPECT_TRUE(ScanUnsigned("12345", 3, &at, 10, &value));
  EXPECT_EQ(123u, value);
}

// Unlike ScanUnsigned, ScanDecimal passes over TABs and takes a sign. It clamps values out of
// range to INT32_MAX or INT32_MIN instead of refusing them.
TEST(ScanDecimal, SaturatesAndTakesASign) {
  struct Case {
    const char* text;
    int found;
    int32_t value;
    const char* why;
  } cases[] = {
      {" \t-17x", 1, -17, "white space and a sign"},
      {"+2147483647", 1, INT32_MAX, "the largest"},
      {"2147483648", 1, INT32_MAX, "one past saturates"},
      {"-2147483648", 1, INT32_MIN, "the smallest"},
      {"-99999999999999999999999", 1, INT32_MIN, "any run of digits ends in a defined value"},
      {"- 5", 0, 0, "no digit right after the sign"},
  };
  for (const Case& c : cases) {
    uint32_t at = 0;
    int32_t value = 0;
    // The largest length leaves the end of the C string to bound the scan.
    EXPECT_EQ(c.found, ScanDecimal(c.text, UINT32_MAX, &at, &value)) << c.why;
    EXPECT_EQ(c.value, value) << c.why;
  }
}

}  // namespace
