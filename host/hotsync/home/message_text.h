// Text from the user (an option's value, a name, a file name, a line of a
// file) as the `hotsync` command echoes it in a message: control characters
// are written as \xNN, so that an escape sequence never reaches the
// terminal and every message stays one line.
#ifndef KRV_HOST_HOTSYNC_HOME_MESSAGE_TEXT_H
#define KRV_HOST_HOTSYNC_HOME_MESSAGE_TEXT_H

#include <string>

// `text` with every byte below 32 and 127 written as \xNN (a backslash
// followed by two upper-case hex digits), and the C1 controls of UTF-8
// (U+0080 to U+009F, bytes C2 80 to C2 9F) as \xC2\xNN.  Every other byte
// (UTF-8 letters included) stays as it is.
std::string MessageText(const std::string& text);

#endif
