// The one-line error of the `hotsync` command for bad input (exit status 2).
#ifndef KRV_HOST_HOTSYNC_USAGE_ERROR_H
#define KRV_HOST_HOTSYNC_USAGE_ERROR_H

#include <stdexcept>
#include <string>

// Thrown for bad input; main() prints "hotsync: <what>" and exits 2.
struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& what) : std::runtime_error(what) {}
};


#endif
