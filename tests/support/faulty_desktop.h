// Fault injection for the desktop services: wraps the native table so that
// the n-th call of any operation fails with a chosen status, once or from
// then on, optionally only for files whose path ends with a given text.
#ifndef KRV_TESTS_SUPPORT_FAULTY_DESKTOP_H
#define KRV_TESTS_SUPPORT_FAULTY_DESKTOP_H

#include <stdint.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/desktop_services.h"

namespace krvtest {

enum class DesktopOp {
  OpenFile, ReadFile, WriteFile, FileSize, RewindFile, SetEndOfFile, FlushFile, CloseFile,
  CopyFile, MoveFile, DeleteFile, ReplaceFile, OpenRegistryKey, QueryRegistryValue, SetRegistryValue,
  CloseRegistryKey, ReadProfileString, ReadLocaleDateOrder, Count
};

// The operation's name as the desktop services table spells it ("OpenFile").
const char* DesktopOpName(DesktopOp operation);

struct DesktopFault {
  DesktopOp operation;
  uint32_t nth = 1;               // the first matching call to fail (1-based)
  DesktopStatus status = DesktopStatus::IoError;   // what the failing call returns
  bool fromThenOn = false;        // fail every matching call from the n-th on
  std::string pathSuffix;         // only calls on paths (or files opened by
                                  // paths) ending with this; empty: all
};

// While alive, the desktop services in use are the wrapped native table.
// A failing closeFile still closes the file; a failing writeFile writes
// nothing.  viewFile counts and fails as ReadFile (a view is a read).
class FaultyDesktop {
 public:
  FaultyDesktop();
  ~FaultyDesktop();
  FaultyDesktop(const FaultyDesktop&) = delete;
  FaultyDesktop& operator=(const FaultyDesktop&) = delete;

  void Add(const DesktopFault& fault);
  // Runs `action` at the `nth` call (1-based, all paths) of `operation`,
  // before the call, which then goes ahead (or fails as planned).
  void RunAtCall(DesktopOp operation, uint32_t nth, std::function<void()> action);
  // Calls of `operation` so far (all paths).
  uint32_t Calls(DesktopOp operation) const;
};

}  // namespace krvtest

// A status in a test's message, as its number.
inline std::ostream& operator<<(std::ostream& out, DesktopStatus status) { return out << static_cast<int>(status); }

#endif
