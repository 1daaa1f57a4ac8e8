// The host's queries: the name and information answers behind the
// GetConduitName and GetConduitInfo exports.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "conduit/conduit_info.h"

namespace {

// Output buffers are filled with this byte, so any byte still holding it after a call was not
// written.
const unsigned char kUntouched = 0xAB;

// withRequest, withOutput and withOutputSize choose whether the call gets the real pointer or null
// for the request, the output buffer and its size.
struct InfoCase {
  const char* why;
  int32_t kind;
  bool withRequest;
  uint32_t requestVersion;
  uint32_t requestSize;
  bool withOutput;
  bool withOutputSize;
  uint32_t outputSize;
  int32_t expected;
  std::string expectedOutput;  // bytes of output after the call (its first outputSize)
};

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Untouched(size_t n) { return std::string(n, static_cast<char>(kUntouched)); }

// The cases follow the order of the checks. A null output gives 4209 before a null size gives
// 4215, and both come before an unknown kind gives 4208. Kind 0 then needs a request (4212) of
// version 1 and size 80 (4213). It copies the name cut to outputSize - 1 and zeroes the rest.
// Kinds 1 and 2 write four bytes and fail with 4211 at sizes 0, 2 and 8.
TEST(GetConduitInfo, AnswersEachRequestInTheOrderOfItsChecks) {
  const InfoCase cases[] = {
      {"null output, kind 0", 0, true, 1, 80, false, true, 16, 4209, ""},
      {"null output, kind 1", 1, false, 0, 0, false, true, 4, 4209, ""},
      {"null output, kind 2", 2, false, 0, 0, false, true, 4, 4209, ""},
      {"null output beats an unknown kind", 7, false, 0, 0, false, true, 4, 4209, ""},
      {"null output and null size", 7, false, 0, 0, false, false, 0, 4209, ""},
      {"null size, kind 0", 0, true, 1, 80, true, false, 16, 4215, Untouched(16)},
      {"null size, kind 1", 1, false, 0, 0, true, false, 4, 4215, Untouched(4)},
      {"null size, kind 2", 2, false, 0, 0, true, false, 4, 4215, Untouched(4)},
      {"null size beats an unknown kind", 7, false, 0, 0, true, false, 4, 4215, Untouched(4)},
      {"unknown kind 7", 7, true, 1, 80, true, true, 4, 4208, Untouched(4)},
      {"unknown kind -1", -1, false, 0, 0, true, true, 4, 4208, Untouched(4)},
      {"unknown kind 3", 3, false, 0, 0, true, true, 4, 4208, Untouched(4)},
      {"kind 0 without a request", 0, false, 0, 0, true, true, 16, 4212, Untouched(16)},
      {"kind 0, request size 81", 0, true, 1, 81, true, true, 16, 4213, Untouched(16)},
      {"kind 0, request version 2", 0, true, 2, 80, true, true, 16, 4213, Untouched(16)},
      {"kind 0, request version 0", 0, true, 0, 80, true, true, 16, 4213, Untouched(16)},
      {"kind 0: name, zero to the end", 0, true, 1, 80, true, true, 10,
       0, std::string("Korvalo\0\0\0", 10)},
      {"kind 0: exactly room for the name", 0, true, 1, 80, true, true, 8,
       0, std::string("Korvalo\0", 8)},
      {"kind 0: name cut to size - 1", 0, true, 1, 80, true, true, 4, 0, std::string("Kor\0", 4)},
      {"kind 0: size 1 gets only the NUL", 0, true, 1, 80, true, true, 1, 0, std::string("\0", 1)},
      {"kind 0: size 0 writes nothing", 0, true, 1, 80, true, true, 0, 0, ""},
      {"kind 1: 1280", 1, false, 0, 0, true, true, 4, 0, Bytes({0x00, 0x05, 0, 0})},
      {"kind 1 ignores a bad request", 1, true, 9, 9, true, true, 4, 0, Bytes({0x00, 0x05, 0, 0})},
      {"kind 2: upload (2)", 2, false, 0, 0, true, true, 4, 0, Bytes({2, 0, 0, 0})},
      {"kind 1, size 8: untouched", 1, false, 0, 0, true, true, 8, 4211, Untouched(8)},
      {"kind 2, size 2: untouched", 2, false, 0, 0, true, true, 2, 4211, Untouched(2)},
      {"kind 1, size 0", 1, false, 0, 0, true, true, 0, 4211, ""},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.why);
    // The request is built from the case even when withRequest is false; in that case the call
    // gets null instead.
    ConduitInfoRequest request = {c.requestVersion, c.requestSize};
    // 32 bytes exceed every outputSize in the table (at most 16), so there is always an untouched
    // tail left to check.
    unsigned char output[32];
    memset(output, kUntouched, sizeof output);
    uint32_t size = c.outputSize;
    int32_t result = AnswerConduitInfo(c.kind, c.withRequest ? &request : nullptr,
                                    c.withOutput ? output : nullptr, c.withOutputSize ? &size : nullptr);
    EXPECT_EQ(c.expected, result);
    // The size goes in through a pointer but must come back unchanged on every path, success or
    // failure.
    EXPECT_EQ(c.outputSize, size) << "the output size is never changed";
    // With a null output there is no buffer to inspect.
    if (!c.withOutput) continue;
    size_t shown = c.outputSize;
    EXPECT_EQ(c.expectedOutput, std::string(reinterpret_cast<char*>(output), shown));
    // Nothing is written past the output size.
    EXPECT_EQ(Untouched(sizeof output - shown), std::string(reinterpret_cast<char*>(output) + shown,
                                                            sizeof output - shown));
  }
}

// FillConduitName returns 0 for every length, 0 included. Like kind 0 above, it copies at most
// length - 1 characters, then a NUL, and zeroes up to length. For example, length 7 gives "Korval"
// followed by a NUL.
TEST(GetConduitName, FillsTheBufferAndHoldsItsLength) {
  struct Case {
    const char* why;
    uint16_t length;
    std::string expected;
  } cases[] = {
      {"longer buffer: zero to its end", 12, std::string("Korvalo\0\0\0\0\0", 12)},
      {"exactly name and NUL", 8, std::string("Korvalo\0", 8)},
      {"one short: cut, NUL-terminated", 7, std::string("Korval\0", 7)},
      {"shorter buffer", 3, std::string("Ko\0", 3)},
      {"length 1: only the NUL", 1, std::string("\0", 1)},
      {"length 0: nothing written", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    char buffer[20];
    memset(buffer, kUntouched, sizeof buffer);
    EXPECT_EQ(0, FillConduitName(buffer, c.length));
    EXPECT_EQ(c.expected, std::string(buffer, c.length));
    // Bytes past length keep the fill byte, so nothing is written beyond the buffer's stated
    // length.
    EXPECT_EQ(Untouched(sizeof buffer - c.length), std::string(buffer + c.length, sizeof buffer - c.length));
  }
}

}  // namespace
