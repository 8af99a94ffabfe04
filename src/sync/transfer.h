#pragma once

#include <stop_token>
#include <string>

#include "common/expected.h"
#include "platform/services.h"
#include "published/file_manifest.h"
#include "sync/download_phase.h"

namespace drovanta {

// Downloads one entry into the installation directory: streams the body straight to its final
// path, emits `download-progress` as pieces arrive and once more when the file is complete,
// then checks the written file's digest and asks the user about a mismatch.
//
// A failure that may pass (no connection, a reset, a stall, 408/429/5xx) is tried again as
// phase.retry says, with growing pauses that the page hears of (see wait_for_server); only an
// attempt that took the file past the most it had held starts that count again. A new attempt
// continues the file by a Range request when the server names the content with a strong ETag
// or a Last-Modified date and still serves the same; the journal lets the next run do the same;
// an answer that cannot continue the file (416, another range) starts it over at once. The
// entry's size only feeds the totals: a body may pass it up to twice the size or 64 MiB more,
// and the volume keeps the phase's disk reserve. An old copy worth rebuilding from stays in
// place until its new copy, written beside it, is right or kept.
// Pausing ends the attempt and waits; cancelling (or `stop`) ends the transfer.
// The entry's name must already have passed check_manifest_name.
Expected<void> transfer_file(const FileManifest& entry, const std::string& install_dir,
                             DownloadPhase& phase, EventSink& events, Dialogs& dialogs,
                             std::stop_token stop);

}  // namespace drovanta
