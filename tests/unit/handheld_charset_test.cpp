// The handheld's character set (Windows-1252) against UTF-8: every byte
// 0x80-0xFF both ways, the undefined codes, characters it cannot hold and
// text that is not UTF-8.
#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

#include "host/handheld_access/handheld_charset.h"

namespace {

// Bytes 0x80-0x9F as Windows-1252 defines them (nullptr: undefined).
const char* const kRow80To9F[32] = {
    "€", nullptr, "‚", "ƒ", "„", "…", "†", "‡",
    "ˆ", "‰", "Š", "‹", "Œ", nullptr, "Ž", nullptr,
    nullptr, "‘", "’", "“", "”", "•", "–", "—",
    "˜", "™", "š", "›", "œ", nullptr, "ž", "Ÿ",
};

// Builds a one-byte string; values above 0x7F are stored as the same byte.
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// The UTF-8 of a code point below U+0800.
std::string TwoByteUtf8(uint32_t codePoint) {
  // The lead byte 110xxxxx takes the high bits and 10xxxxxx takes the low six. For example, U+00E9
  // gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9.
  return Byte(0xC0 | static_cast<int>(codePoint >> 6)) + Byte(0x80 | static_cast<int>(codePoint & 0x3F));
}

TEST(HandheldCharset, EveryHighByteRoundTripsThroughUtf8) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    std::string expected;
    // Below 0xA0 the table above gives the expected character; from 0xA0 up, the code point equals
    // the byte.
    if (byte < 0xA0) {
      const char* character = kRow80To9F[byte - 0x80];
      EXPECT_EQ(character != nullptr, HandheldByteDefined(static_cast<uint8_t>(byte)));
      if (character == nullptr) continue;  // the undefined codes: below
      expected = character;
    } else {
      expected = TwoByteUtf8(static_cast<uint32_t>(byte));  // U+00A0-U+00FF, as in ISO 8859-1
    }
    EXPECT_EQ(expected, Utf8OfHandheldText(Byte(byte)));
    EXPECT_EQ(expected, ReadableHandheldText(Byte(byte)));
    // The code point maps back to the same byte, so the mappings in both directions agree.
    EXPECT_EQ(byte, HandheldByteOfCodePoint(CodePointOfHandheldByte(static_cast<uint8_t>(byte))));
    // The UTF-8 text must also encode back to the single byte, with no problem text.
    HandheldTextResult back = HandheldTextOfUtf8(expected);
    EXPECT_EQ(HandheldTextStatus::Converted, back.status) << back.problem;
    EXPECT_EQ(Byte(byte), back.text);
  }
  // A whole line, ASCII among them, both ways.
  std::string all;
  // One string of every defined byte from 0x20 up, DEL left out, must survive the trip to UTF-8
  // and back unchanged.
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte != 0x7F && HandheldByteDefined(static_cast<uint8_t>(byte))) all += Byte(byte);
  }
  HandheldTextResult back = HandheldTextOfUtf8(Utf8OfHandheldText(all));
  EXPECT_EQ(HandheldTextStatus::Converted, back.status) << back.problem;
  EXPECT_EQ(all, back.text);
  // Here 0xFC, 0x97 and 0xF6 are ü, the em dash and ö.
  EXPECT_EQ("Müggelsee — schön", Utf8OfHandheldText("M\xFCggelsee \x97 sch\xF6n"));
}

TEST(HandheldCharset, TheUndefinedCodesAreShownButNeverTyped) {
  // These are the five codes the table leaves undefined.
  for (int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    SCOPED_TRACE(byte);
    EXPECT_FALSE(HandheldByteDefined(static_cast<uint8_t>(byte)));
    // Valid UTF-8 that keeps the byte: the C1 control of its number.
    EXPECT_EQ(TwoByteUtf8(static_cast<uint32_t>(byte)), Utf8OfHandheldText(Byte(byte)));
    char escaped[8];
    snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    // The readable form shows an undefined byte as a backslash-x escape in upper-case hex, between
    // the ordinary letters.
    EXPECT_EQ(std::string("a") + escaped + "b", ReadableHandheldText("a" + Byte(byte) + "b"));
    // No code point maps back to an undefined byte, not even the C1 number it is shown as.
    EXPECT_EQ(-1, HandheldByteOfCodePoint(static_cast<uint32_t>(byte)));
    EXPECT_EQ(HandheldTextStatus::NotInCharacterSet,
              HandheldTextOfUtf8(TwoByteUtf8(static_cast<uint32_t>(byte))).status);
  }
  // The readable form escapes controls below 0x20 and DEL as well, while Utf8OfHandheldText on the
  // next line passes them through unchanged.
  EXPECT_EQ("tab\\x09 esc\\x1B del\\x7F", ReadableHandheldText("tab\t esc\x1B del\x7F"));
  EXPECT_EQ("tab\t esc\x1B", Utf8OfHandheldText("tab\t esc\x1B"));
}

TEST(HandheldCharset, ACharacterOutsideTheSetIsRefusedByName) {
  struct Case {
    const char* reason;
    std::string text;
    std::string problem;
  };
  // Positions count characters, not bytes. In "snow ☃!" the snowman is character 6; in "€→←" the €
  // is held, so the arrow at position 2 is named. Characters that show nothing visible, like
  // U+0085 and U+202E, are named by number only.
  const Case cases[] = {
      {"a snowman after five characters", "snow ☃!",
       "holds U+2603 '☃' (character 6), which the handheld's character set (Windows-1252) cannot hold"},
      {"a Latin letter just past Latin-1", "Ā", "holds U+0100 'Ā' (character 1), which the handheld's character set (Windows-1252) cannot hold"},
      {"a four-byte character", "ok 😀", "holds U+1F600 '😀' (character 4), which the handheld's character set (Windows-1252) cannot hold"},
      {"a C1 control is named, not echoed", "a\xC2\x85", "holds U+0085 (character 2), which the handheld's character set (Windows-1252) cannot hold"},
      {"a direction override is named, not echoed", "x\xE2\x80\xAEy",
       "holds U+202E (character 2), which the handheld's character set (Windows-1252) cannot hold"},
      {"the first of two is named", "€→←", "holds U+2192 '→' (character 2), which the handheld's character set (Windows-1252) cannot hold"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    HandheldTextResult result = HandheldTextOfUtf8(c.text);
    EXPECT_EQ(HandheldTextStatus::NotInCharacterSet, result.status);
    // A refused text gives no partial result.
    EXPECT_EQ("", result.text);
    EXPECT_EQ(c.problem, result.problem);
  }
}

TEST(HandheldCharset, BytesThatAreNotUtf8AreRefused) {
  struct Case {
    const char* reason;
    std::string text;
    std::string byte;  // what the problem names: "0xNN (byte N)"
  };
  // Here positions count bytes. In "ü" followed by 0xFF, the ü takes bytes 1-2, so 0xFF is byte 3.
  // A sequence cut short is named by its lead byte, not by the byte that cuts it.
  const Case cases[] = {
      {"a Windows-1252 byte as typed on a Latin-1 terminal", "sch\xF6n", "0xF6 (byte 4)"},
      {"a lone continuation byte", "a\x80", "0x80 (byte 2)"},
      {"an overlong two-byte slash", "\xC0\xAF", "0xC0 (byte 1)"},
      {"an overlong two-byte letter", "\xC1\xBF", "0xC1 (byte 1)"},
      {"an overlong three-byte form", "ab\xE0\x80\xAF", "0xE0 (byte 3)"},
      {"an overlong four-byte form", "\xF0\x80\x80\xAF", "0xF0 (byte 1)"},
      {"a high surrogate", "\xED\xA0\x80", "0xED (byte 1)"},
      {"a low surrogate", "x\xED\xBF\xBF", "0xED (byte 2)"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "0xF4 (byte 1)"},
      {"a lead byte that starts nothing", "\xF8\x88\x80\x80\x80", "0xF8 (byte 1)"},
      {"cut short at the end", "M\xC3", "0xC3 (byte 2)"},
      {"three bytes cut to two", "\xE2\x80", "0xE2 (byte 1)"},
      {"cut short by an ASCII letter", "\xE2\x80z", "0xE2 (byte 1)"},
      {"valid UTF-8 first, then a stray byte", "ü\xFF", "0xFF (byte 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    HandheldTextResult result = HandheldTextOfUtf8(c.text);
    EXPECT_EQ(HandheldTextStatus::InvalidUtf8, result.status);
    EXPECT_EQ("", result.text);
    EXPECT_EQ("is not UTF-8 text: the byte " + c.byte + " begins no UTF-8 character; give the text in UTF-8",
              result.problem);
  }
  // The edges that are sound.
  for (const char* sound : {"\xC2\x80", "\xEF\xBF\xBD", "\xED\x9F\xBF", "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", ""}) {
    HandheldTextStatus status = HandheldTextOfUtf8(sound).status;
    EXPECT_NE(HandheldTextStatus::InvalidUtf8, status) << sound;
  }
}

}  // namespace
