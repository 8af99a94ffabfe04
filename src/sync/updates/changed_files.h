#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "published/file_manifest.h"
#include "sync/records/verified_files.h"

namespace drovanta {

// What a manifest changes in an installation directory, told from the record of its last
// verification and a look at each file.
struct ChangedFiles {
  Manifest entries;         // to download, in the manifest's order
  std::uint64_t bytes = 0;  // the sum of their sizes
  // The record brought up to date: the manifest's names only, and the new identity of every
  // file that had changed on disk but was found by its MD5 to be as listed.
  VerifiedFiles record;
  bool record_changed = false;  // `record` differs from the record read
  bool stopped = false;         // the stop came first: nothing here is complete
};

// An entry is to download when the record has no MD5 for its name or another one (new or
// changed on the server), or when its file is missing. A file whose identity differs from the
// recorded one (or that has none recorded) is read and checked by its MD5; every other file is
// only looked at, never read.
ChangedFiles find_changed_files(const std::string& install_dir, const Manifest& manifest,
                                const VerifiedFiles& record, std::stop_token stop = {});

}  // namespace drovanta
