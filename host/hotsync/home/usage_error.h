// The one-line error of the `hotsync` command for bad input (exit status 2).
#ifndef KRV_HOST_HOTSYNC_HOME_USAGE_ERROR_H
#define KRV_HOST_HOTSYNC_HOME_USAGE_ERROR_H

#include <stdexcept>
#include <string>

#include "host/hotsync/home/message_text.h"

// Thrown for bad input; main() prints "hotsync: <what>" and exits 2.  The
// message usually echoes what the user gave (an option's value, a file name
// or a line), so it is kept as MessageText makes it: control characters
// escaped, one line whatever the input held.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& what) : std::runtime_error(MessageText(what)) {}
};


#endif
