// Problem lines for desktop files: one HotSync log line that says what
// failed and, from the desktop status, why and what the user can do.  A full
// disk, a read-only disk, a refused permission, a folder (or other non-file)
// where a file should be and a file held by another program each get their
// own words; "make room on the disk" is said for a full disk only.  Any other
// status adds no words.
#ifndef KRV_PASSES_DESKTOP_PROBLEM_H
#define KRV_PASSES_DESKTOP_PROBLEM_H

#include <stdint.h>

#include "platform/desktop_services.h"

// Room for any line DescribeDesktopProblem builds from the passes' texts.
constexpr uint32_t DesktopProblemSize = 512;

// The words for `status` ("" for a status without its own words).
const char* DesktopProblemWords(DesktopStatus status);

// Writes "<problem>; <words>; <tail>" into `out` (`size` bytes, always
// NUL-terminated, cut to fit), leaving out the words when the status has
// none and the tail when it is null or empty.
void DescribeDesktopProblem(char* out, uint32_t size, const char* problem, DesktopStatus status, const char* tail);

#endif
