/*
 * Makes message text printable on one line by writing control bytes as \xNN: bytes below 32 and
 * 127, and the two-byte UTF-8 forms of C1 controls (0xC2 then 0x80 to 0x9F).
 */
#include "host/hotsync/message_text.h"

#include <stdio.h>

namespace {

void AppendEscaped(unsigned char byte, std::string* out) {
  char code[8];
  snprintf(code, sizeof code, "\\x%02X", byte);
  *out += code;
}

}  // namespace

std::string MessageText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) {
      AppendEscaped(c, &out);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendEscaped(c, &out);
      // Both bytes are escaped and ++i skips the second, so C2 85 becomes \xC2\x85.
      AppendEscaped(static_cast<unsigned char>(text[++i]), &out);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
