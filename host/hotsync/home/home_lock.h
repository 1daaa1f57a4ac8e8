// The home's lock as the `hotsync` commands hold it: every command that
// reads or changes a home holds it for its work (platform/home_lock.h says
// what the lock is).  A command that finds the home in use waits up to
// --wait seconds, then refuses with "home in use by process N (COMMAND)".
// Taking a home also removes what a stopped command left of the small
// settings files it writes through a temporary (*.conf.tmp).
#ifndef KRV_HOST_HOTSYNC_HOME_HOME_LOCK_H
#define KRV_HOST_HOTSYNC_HOME_HOME_LOCK_H

#include <string>

#include "host/hotsync/home/home.h"
#include "platform/home_lock.h"

// How long a command waits for a home in use, unless --wait says.
constexpr int kDefaultHomeWaitSeconds = 5;

// The home's lock, released when the object goes.
class HeldHome {
 public:
  HeldHome() = default;
  ~HeldHome() { Release(); }
  HeldHome(const HeldHome&) = delete;
  HeldHome& operator=(const HeldHome&) = delete;

  // Takes the lock of `home` (which must be a home: RequireHome) for
  // `command` ("hotsync sync"), waiting up to `waitSeconds`.  Throws
  // UsageError when the home is in use after the wait ("home in use by
  // process N (COMMAND)") or its lock file cannot be had.
  void Take(const HomeLayout& home, const std::string& command, int waitSeconds);
  // The same without throwing: returns false with the message in *refusal.
  [[nodiscard]] bool TryTake(const HomeLayout& home, const std::string& command, int waitSeconds,
                             std::string* refusal);
  void Release();
  bool held() const { return lock_.handle != -1; }

 private:
  HomeLock lock_;
};

#endif
