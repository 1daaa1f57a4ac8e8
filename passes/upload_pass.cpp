// The upload pass (not written yet: it opens nothing and reports no database).
#include "passes/upload_pass.h"

int RunUploadPass(SessionObjects* session) { return UploadDatabaseNotOpened; }
