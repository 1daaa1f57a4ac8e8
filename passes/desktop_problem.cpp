// Problem lines for desktop files.
#include "passes/desktop_problem.h"

#include <stdio.h>

#include "platform/desktop_services.h"

// Turns a status into its advice words. Each of the five named statuses gets its own sentence.
// Every other status, Ok included, gets the empty string, which DescribeDesktopProblem reads as
// "no words".
const char* DesktopProblemWords(DesktopStatus status) {
  switch (status) {
    case DesktopStatus::NoSpace:
      return "the disk is full: make room on the disk and HotSync again";
    case DesktopStatus::ReadOnly:
      return "the disk is read-only: make it writable and HotSync again";
    case DesktopStatus::Denied:
      return "permission refused: let this user write in the folder and HotSync again";
    case DesktopStatus::NotRegular:
      return "a folder stands where a file should be: move it away and HotSync again";
    case DesktopStatus::Sharing:
      return "another program holds the file: close it and HotSync again";
    default:
      return "";
  }
}

void DescribeDesktopProblem(char* out, uint32_t size, const char* problem, DesktopStatus status, const char* tail) {
  // A null or zero-size buffer gets nothing written, since snprintf would have no room even for
  // the NUL.
  if (out == nullptr || size == 0) return;
  const char* words = DesktopProblemWords(status);
  bool hasTail = tail != nullptr && tail[0] != '\0';
  // Each "; " is written only when the part after it is non-empty. For example, problem "P" with
  // status Ok and tail "automerge aborted" gives "P; automerge aborted".
  snprintf(out, size, "%s%s%s%s%s", problem, words[0] != '\0' ? "; " : "", words, hasTail ? "; " : "",
           hasTail ? tail : "");
}
