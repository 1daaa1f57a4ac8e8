/*
 * Escapes the control bytes of user text for one-line messages, byte by byte. A C1 control is
 * recognised by its UTF-8 lead byte 0xC2 followed by 0x80 to 0x9F, and both bytes are escaped.
 */
#include "host/hotsync/home/message_text.h"

#include "host/handheld_access/handheld_charset.h"

std::string MessageText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) {
      AppendEscapedByte(c, &out);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      AppendEscapedByte(c, &out);
      AppendEscapedByte(static_cast<unsigned char>(text[++i]), &out);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
