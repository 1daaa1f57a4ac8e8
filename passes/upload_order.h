// The uploaded entries in date order, for the automerge.
//
// The merge takes the uploaded lines in the order of their file and only
// decides line by line whether the desktop's or the upload's goes next, so
// an upload out of date order would leave the desktop log out of order.  The
// handheld delivers its changed records in record order, which is not the
// entries' date order, so the upload is put in order first: by DateKey,
// stable (lines of one key keep their order in the upload).
//
// Memory stays bounded: an upload in order is only read, holding nothing;
// otherwise only an index of 20 bytes per line (key, place,
// length, position) is held whole; the lines themselves are carried in windows of at
// most UploadOrderWindowBytes, one pass over the upload per window.  An
// upload already in order is left alone and nothing is written, so its
// merge is the same as ever, byte for byte.
#ifndef KRV_PASSES_UPLOAD_ORDER_H
#define KRV_PASSES_UPLOAD_ORDER_H

#include <stdint.h>

#include "platform/desktop_services.h"

// The most line bytes held at once while the ordered copy is written.
constexpr uint32_t UploadOrderWindowBytes = 1u << 20;

enum class UploadOrder {
  InOrder,   // the upload is in date order already; nothing written
  Ordered,   // `orderedPath` holds the upload's lines in date order, flushed
  ReadFailed,  // the upload could not be read whole; `orderedPath` is removed
  WriteFailed  // `orderedPath` could not be written (or memory was short); it is removed
};

// Reads the upload at `uploadsPath` and, unless its lines are in date order
// (keys by MakeDateKey with `dayFirstDates`), writes them in that order to
// `orderedPath`, replacing any file there.  *status receives the desktop
// status of a failed read or write (DesktopStatus::IoError when memory was short).
[[nodiscard]] UploadOrder OrderUploadsByDate(const char* uploadsPath, const char* orderedPath, uint8_t dayFirstDates,
                                             DesktopStatus* status);

#endif
