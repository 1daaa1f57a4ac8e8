// A home for download benchmarks: a temporary folder with the virtual
// handheld's folder and a user folder, a prepared handheld (KRVLog with a
// sports list and a number of entry records) kept as a template, and a
// prepared download file, so that every run of the pass starts from the
// same state without rebuilding it.
#ifndef KRV_BENCH_SUPPORT_DOWNLOAD_FIXTURE_H
#define KRV_BENCH_SUPPORT_DOWNLOAD_FIXTURE_H

#include <stdint.h>

#include <string>

namespace krvbench {

// The text of a download file of `entries` entry lines (month-first dates
// spread over the years, sport letters R, B and S in turn), CR LF ends; with
// `header`, a sports, routes and keywords header first.
std::string DownloadFileText(uint32_t entries, bool header);

class DownloadHome {
 public:
  // Makes the folders and prepares a handheld holding `handheldEntries`
  // entry records and a download file of `downloadEntries` entries.
  DownloadHome(uint32_t handheldEntries, uint32_t downloadEntries, bool header);
  ~DownloadHome();
  DownloadHome(const DownloadHome&) = delete;
  DownloadHome& operator=(const DownloadHome&) = delete;

  // Puts the prepared handheld and download file back in place.
  void Reset();
  // Runs the download pass as the session driver would for `syncType`
  // (connect, the pass, close, disconnect, release).  Returns the number of
  // log lines it added; throws when the pass did not run.
  uint32_t RunDownload(int32_t syncType);
  // The handheld's share of a full download alone: the Sync Manager calls
  // it makes (connect, open, purge, one append per line of the download
  // file with the line's bytes as the record, close, disconnect), without
  // the pass.  Returns the number of records written.
  uint32_t WriteRecordsOnly();
  // Copies the download file to another file of the user folder: the
  // baseline the pass is measured against.
  void PlainCopy();

  uint64_t DownloadBytes() const { return downloadText_.size(); }

 private:
  std::string root_;
  std::string handheld_;
  std::string user_;
  std::string downloadText_;
  std::string templateLog_;  // the prepared KRVLog.pdb
};

}  // namespace krvbench

#endif
