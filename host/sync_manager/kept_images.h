// The check of the handheld folder before a session, and the images of the
// sound databases it keeps so that each file is read once per process:
// the first OpenDatabase of a database in the next connection takes the
// image the check read instead of reading the file again.  Internal to
// libsync20.
//
// An image stands for its file only while the file is the one that was read:
// same size, device, file number and times (FileIdentity).  The check keeps
// no image of a file modified so shortly before the read that a later
// change could leave those the same, and an open whose file no longer
// matches reads the file afresh.  A change log left beside the file is not
// touched by the check: the open replays it, over the kept image as over a
// file read then.  Images not opened are freed when the next connection
// ends, when another folder is chosen, when a device takes the operations
// over, and when the folder is checked again.  The images kept hold at most
// 8 MB of files together; a file past that is read again at its open.
#ifndef KRV_HOST_SYNC_MANAGER_KEPT_IMAGES_H
#define KRV_HOST_SYNC_MANAGER_KEPT_IMAGES_H

#include <memory>
#include <string>

#include "host/sync_manager/handheld_state.h"
#include "host/sync_manager/virtual_handheld.h"

// Reads every NAME.pdb of `folder` as OpenDatabase loads it, without
// replaying a change log or changing any file; calls report(NAME, reason,
// context) for each that cannot be read or is not a sound .pdb (reason:
// "PATH: what is wrong", PATH the folder's listing of the file) and keeps
// the images of the others, replacing those kept before.  Returns 0, or
// VirtualHandheldNoFolder when the folder cannot be listed (the last error
// "FOLDER: why"; nothing is kept then).
int32_t CheckFolderAndKeepImages(const char* folder, VirtualHandheldDamageReport report, void* context);
// The kept image of database `name`, when it was kept for the folder in use
// and the file at `path` is still the one it was read from; else null.
// Either way the image is no longer kept.
std::shared_ptr<LoadedDatabase> TakeKeptImage(const std::string& name, const std::string& path);
// Frees every kept image.
void ForgetKeptImages();

#endif
