/*
 * Keeps one registered barrier and its context in file statics, and turns a nonzero barrier result
 * into EIO.
 */
#include "platform/posix/posix_flush_barrier.h"

#include <errno.h>

static PosixFlushBarrier registered;
static void* registeredContext;

extern "C" void PosixSetFlushBarrier(PosixFlushBarrier barrier, void* context) {
  registered = barrier;
  registeredContext = context;
}

int PosixRunFlushBarrier(void) {
  if (registered == nullptr || registered(registeredContext) == 0) return 0;
  errno = EIO;
  return -1;
}
