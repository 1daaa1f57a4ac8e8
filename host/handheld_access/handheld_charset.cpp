#include "host/handheld_access/handheld_charset.h"

#include <stdio.h>

namespace {

// The code points of bytes 0x80-0x9F; 0 marks the five undefined codes.
// Every other byte is the code point of its own number.
const uint16_t kCodePointsOf80To9F[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80-0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 0x88-0x8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90-0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 0x98-0x9F
};

void AppendUtf8(uint32_t codePoint, std::string* out) {
  if (codePoint < 0x80) {
    *out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *out += static_cast<char>(0xC0 | (codePoint >> 6));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *out += static_cast<char>(0xE0 | (codePoint >> 12));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (codePoint >> 18));
    *out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Decodes the UTF-8 character at `at`: its code point in *codePoint and its
// length in bytes, or 0 when the bytes there are no well-formed character
// (a continuation byte first, an overlong form, a surrogate, a code point
// past U+10FFFF, or a sequence cut short).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t* codePoint) {
  uint8_t lead = static_cast<uint8_t>(text[at]);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t smallest = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;  // a continuation byte, C0/C1 (always overlong) or F5-FF
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    uint8_t next = static_cast<uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *codePoint = value;
  return length;
}

// Whether a character may be echoed in a message as itself: not a control
// and not an invisible character that changes how the line around it looks.
bool ShownAsItself(uint32_t codePoint) {
  if (codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) return false;
  if (codePoint >= 0x200B && codePoint <= 0x200F) return false;  // zero-width, direction marks
  if (codePoint >= 0x2028 && codePoint <= 0x202E) return false;  // line breaks, direction overrides
  if (codePoint >= 0x2060 && codePoint <= 0x206F) return false;  // invisible operators, isolates
  if (codePoint == 0xFEFF || (codePoint >= 0xFFF0 && codePoint <= 0xFFFF)) return false;
  if (codePoint >= 0xE0000) return false;  // tags and private use planes
  return true;
}

std::string CodePointText(uint32_t codePoint) {
  char text[16];
  snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(codePoint));
  return text;
}

}  // namespace

uint32_t CodePointOfHandheldByte(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F && kCodePointsOf80To9F[byte - 0x80] != 0) return kCodePointsOf80To9F[byte - 0x80];
  return byte;
}

bool HandheldByteDefined(uint8_t byte) { return !(byte >= 0x80 && byte <= 0x9F && kCodePointsOf80To9F[byte - 0x80] == 0); }

int HandheldByteOfCodePoint(uint32_t codePoint) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
  if (codePoint < 0xA0) return -1;  // C1 controls: 0x80-0x9F are other characters here
  for (int i = 0; i < 32; ++i) {
    if (kCodePointsOf80To9F[i] == codePoint) return 0x80 + i;
  }
  return -1;
}

HandheldTextResult HandheldTextOfUtf8(const std::string& utf8) {
  HandheldTextResult result;
  size_t character = 0;
  for (size_t at = 0; at < utf8.size();) {
    ++character;
    uint32_t codePoint = 0;
    size_t length = DecodeUtf8(utf8, at, &codePoint);
    if (length == 0) {
      char byte[8];
      snprintf(byte, sizeof byte, "0x%02X", static_cast<uint8_t>(utf8[at]));
      result.status = HandheldTextStatus::InvalidUtf8;
      result.text.clear();
      result.problem = "is not UTF-8 text: the byte " + std::string(byte) + " (byte " + std::to_string(at + 1) +
                       ") begins no UTF-8 character; give the text in UTF-8";
      return result;
    }
    int byte = HandheldByteOfCodePoint(codePoint);
    if (byte < 0) {
      std::string shown;
      if (ShownAsItself(codePoint)) shown = " '" + utf8.substr(at, length) + "'";
      result.status = HandheldTextStatus::NotInCharacterSet;
      result.text.clear();
      result.problem = "holds " + CodePointText(codePoint) + shown + " (character " + std::to_string(character) +
                       "), which the handheld's character set (" + kHandheldCharsetName + ") cannot hold";
      return result;
    }
    result.text += static_cast<char>(byte);
    at += length;
  }
  return result;
}

std::string Utf8OfHandheldText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(CodePointOfHandheldByte(static_cast<uint8_t>(c)), &out);
  return out;
}

void AppendEscapedByte(uint8_t byte, std::string* out) {
  char code[8];
  snprintf(code, sizeof code, "\\x%02X", byte);
  *out += code;
}

std::string ReadableHandheldText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || !HandheldByteDefined(byte)) {
      AppendEscapedByte(byte, &out);
    } else {
      AppendUtf8(CodePointOfHandheldByte(byte), &out);
    }
  }
  return out;
}
