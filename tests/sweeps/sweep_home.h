// The homes the sweeps run sessions on: one prepared home per kind of
// session, laid out as the `hotsync` command lays a home out, with a few
// hundred entries on the handheld, a desktop log set up for the automerge
// and the transfer files the kind needs.  Trials copy a prepared home and
// never change it.
#ifndef KRV_TESTS_SWEEPS_SWEEP_HOME_H
#define KRV_TESTS_SWEEPS_SWEEP_HOME_H

#include <stdint.h>

#include <string>
#include <vector>

namespace krvsweep {

// HardResetDownloadWaiting: a hard reset while "Download.dat" waits; the
// trials go on with ordinary sessions (RecoveryShapes).
// SynchronizeIni and SynchronizeRegistry are Synchronize sessions whose
// desktop log is named by windows/KRVWIN.INI or by registry.reg instead of
// "MergeLog.txt", so that the reads of each settings file are swept.
enum class SessionKind {
  Synchronize,
  UploadAll,
  FullDownload,
  HardResetRestore,
  NothingChanged,
  HardResetDownloadWaiting,
  SynchronizeIni,
  SynchronizeRegistry
};

// The session a kind runs: the action and the reset state handed to the
// conduit.
struct SessionShape {
  int32_t syncType = 0;
  uint32_t resetState = 0;
};

const char* KindName(SessionKind kind);
SessionShape ShapeOf(SessionKind kind);
// The sessions that follow a kind's session in a trial, and in the
// reference after its clean session: the same session once more, or for a
// hard reset with "Download.dat" waiting two ordinary synchronize sessions.
std::vector<SessionShape> RecoveryShapes(SessionKind kind);

// Paths of a home rooted at `root`.
struct HomePaths {
  std::string root;
  std::string Handheld() const { return root + "/handheld"; }
  std::string User() const { return root + "/user/"; }  // with its separator, as the conduit gets it
  std::string UserFile(const std::string& name) const { return User() + name; }
  std::string DesktopLog() const { return root + "/desktop/Season.DAT"; }
};

// Lays out the prepared home of `kind` in the empty folder `root`.
// Throws std::runtime_error when the handheld cannot be seeded.
void BuildHome(SessionKind kind, const std::string& root);

// Copies the home at `from` into the new folder `to` (which must not exist)
// and points the setting that names the desktop log ("MergeLog.txt",
// KRVWIN.INI or registry.reg), if it has one, at the copy's own desktop log.
void CopyHome(const std::string& from, const std::string& to);

}  // namespace krvsweep

#endif
