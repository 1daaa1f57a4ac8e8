// The download pass (not written yet: it never runs).
#include "passes/download_pass.h"

int RunDownloadPass(SessionObjects* session) { return DownloadNotRun; }
