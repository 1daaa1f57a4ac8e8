// The handheld's character set, Windows-1252, and the terminal's UTF-8.
//
// The handheld, its databases and the transfer files hold text as 8-bit
// characters of the handheld's character set: Windows-1252 for Western
// languages.  Bytes 0x00-0x7F are ASCII and 0xA0-0xFF are U+00A0-U+00FF, as
// in ISO 8859-1; 0x80-0x9F hold 27 further characters (0x80 the euro sign,
// 0x97 the em dash, 0x93 and 0x94 the curly double quotes ...), and the five
// codes 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for no character.
//
// The host converts here, and only here, between that and the UTF-8 its
// user types and reads: text given for the handheld is converted to its
// bytes (a character it cannot hold, or bytes that are not UTF-8, are
// refused, never replaced), and the handheld's bytes are shown as UTF-8.
// Desktop files are never converted: they hold what the conduit writes.
#ifndef KRV_HOST_HANDHELD_ACCESS_HANDHELD_CHARSET_H
#define KRV_HOST_HANDHELD_ACCESS_HANDHELD_CHARSET_H

#include <stdint.h>

#include <string>

// The name of the character set, as messages give it.
constexpr const char* kHandheldCharsetName = "Windows-1252";

// The Unicode code point of a handheld byte.  An undefined code (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) gives the code point of the same number (the C1
// control U+0081 ...), so that no byte is lost on its way to UTF-8; see
// HandheldByteDefined.
[[nodiscard]] uint32_t CodePointOfHandheldByte(uint8_t byte);

// Whether a handheld byte stands for a character (false for the five
// undefined codes).
[[nodiscard]] bool HandheldByteDefined(uint8_t byte);

// The handheld byte of a Unicode code point, or -1 when the character set
// has none (the C1 controls U+0080-U+009F among them, undefined codes
// included: no text a user types maps onto them).
[[nodiscard]] int HandheldByteOfCodePoint(uint32_t codePoint);

enum class HandheldTextStatus {
  Converted,          // every character has its byte
  InvalidUtf8,        // the text is not UTF-8 (a stray, overlong, surrogate or cut-short sequence)
  NotInCharacterSet,  // a character the handheld cannot hold
};

struct HandheldTextResult {
  HandheldTextStatus status = HandheldTextStatus::Converted;
  std::string text;     // the handheld's bytes when Converted, else empty
  std::string problem;  // when not Converted: what is wrong, one line meant to follow the
                        // name of the text ("the entry " + problem)
};

// Converts UTF-8 text to the handheld's bytes.  The first character that
// cannot be converted stops it: `problem` names it by its position
// (counted in characters from 1) and its code point, with the character
// itself where it is printable, e.g. "holds U+2603 '☃' (character 12),
// which the handheld's character set (Windows-1252) cannot hold".
[[nodiscard]] HandheldTextResult HandheldTextOfUtf8(const std::string& utf8);

// The handheld's bytes as UTF-8, each byte its code point as
// CodePointOfHandheldByte gives it: always valid UTF-8.
[[nodiscard]] std::string Utf8OfHandheldText(const std::string& bytes);

// The same for a terminal or a message: control characters (bytes below
// 0x20 and 0x7F) and the undefined codes are written \xNN, never raw.
[[nodiscard]] std::string ReadableHandheldText(const std::string& bytes);

// Appends `byte` as \xNN (a backslash, an x and two upper-case hex digits):
// how every text the host shows writes a byte it does not show as it is.
void AppendEscapedByte(uint8_t byte, std::string* out);

#endif
