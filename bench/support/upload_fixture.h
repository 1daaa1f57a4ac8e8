// A home for upload benchmarks: a virtual handheld whose KRVLog holds a
// training log of a chosen size (every entry marked as changed), seeded once,
// and a user folder that receives "PalmLog.dat".  Runs the upload pass alone,
// between the connection and the end of the session, and leaves the
// handheld's database as it found it, so that every run sees the same marks.
#ifndef KRV_BENCH_SUPPORT_UPLOAD_FIXTURE_H
#define KRV_BENCH_SUPPORT_UPLOAD_FIXTURE_H

#include <stdint.h>

#include <string>

#include "passes/upload_pass.h"

namespace krvbench {

// A header block with two sports (R and B), day-first dates and two
// keywords.
std::string LogHeaderBlock();
// Makes KRVLog in the virtual handheld's folder in use: the header block,
// `routes` routes, then `entries` entry records dated over 30 years, every
// record marked as changed.  Throws when it cannot.
void SeedChangedLog(uint32_t entries, uint32_t routes);

class UploadHome {
 public:
  // Seeds KRVLog with a header block, `routes` routes and `entries` entry
  // records, every one marked as changed.
  UploadHome(uint32_t entries, uint32_t routes);
  ~UploadHome();
  UploadHome(const UploadHome&) = delete;
  UploadHome& operator=(const UploadHome&) = delete;

  // Runs one upload (syncType 0 incremental, 2 full).  The database is
  // dropped without being written back, so its change marks stay.  Returns
  // the pass's outcome; *uploadedCount receives the entry lines written.
  UploadOutcome RunUpload(int32_t syncType, uint32_t* uploadedCount);

  // The virtual handheld's share of a full upload: opens KRVLog and reads
  // every record by index, writing nothing.  Returns the records read.
  uint32_t ReadAllRecords();

  std::string UploadFile() const { return user_ + "PalmLog.dat"; }
  std::string Folder() const { return root_; }

 private:
  std::string root_;
  std::string handheld_;
  std::string user_;
};

}  // namespace krvbench

#endif
