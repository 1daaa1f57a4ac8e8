// A model of the disk under a power cut, for the sweeps.  In the session's
// process it watches every call that makes something durable: the desktop's
// fsync of a file or a folder (through the POSIX backend's system-call
// table) and the virtual handheld's flushes of its files and folders.  It
// keeps what the disk holds for sure: at the start, the whole home; then a
// file's bytes as they are at each flush of that file, and a folder's names
// (which file each names) as they are at each flush of that folder.  At the
// chosen durable call it cuts the power before the call is made: it writes
// that image of the home (a file never flushed is there empty, a rename or
// a removal whose folder was not flushed is undone, bytes written since a
// file's last flush are gone) into another folder and ends the process.
//
// A file is told from another by its file number and birth time, so a number
// reused after a removal is a new file.  Folders are those of the home at
// the start; sessions make and remove none.
#ifndef KRV_TESTS_SWEEPS_POWER_CUT_MODEL_H
#define KRV_TESTS_SWEEPS_POWER_CUT_MODEL_H

#include <stdint.h>

#include <string>
#include <vector>

namespace krvsweep {

// The exit status of a process whose power the model cut.
constexpr int kPowerCutExitStatus = 79;

// Starts the model over the home at `root`, as it is now on the disk.  With
// `cutAt` nonzero the `cutAt`-th durable call from now cuts the power: the
// image goes to the new folder `image` and the process ends with
// kPowerCutExitStatus.  With 0 it only counts.  Installs itself in the
// system-call table in use (after any fault plan, which it calls through)
// and as the virtual handheld's flush watch.
void StartPowerCutModel(const std::string& root, uint32_t cutAt, const std::string& image);
// Durable calls seen since the model started, and what each flushed ("file
// user/Download.pos", "folder user"), relative to the root.
uint32_t PowerCutDurableCalls();
const std::vector<std::string>& PowerCutDurableTargets();

}  // namespace krvsweep

#endif
