#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/expected.h"
#include "common/json.h"
#include "net/download_control.h"
#include "platform/services.h"
#include "self_update/handoff.h"
#include "self_update/update_check.h"

namespace drovanta {

// What the page shows of a launcher update.
struct UpdateNotice {
  enum class Kind { None, Ready, Available };
  Kind kind = Kind::None;
  std::string version;
  std::string page;  // with Available: where to download it by hand; may be empty
};

// {"state": "none"}, {"state": "ready", "version"} or {"state": "available", "version", "page"}.
Json notice_json(const UpdateNotice& notice);

// The launcher's own update, once per start: checked in the background after the page asks for
// the first time, never while a download runs, and fetched next to the program when this
// launcher may replace itself. Any failure is logged once and forgotten until the next start.
class LauncherUpdater {
 public:
  LauncherUpdater(std::shared_ptr<DownloadControl> downloads, LaunchedAs launched);

  // The notice now; the first call starts the check.
  UpdateNotice notice(Services& services);
  // Hands over to the fetched version and ends this launcher; fails while a download runs or
  // when no version is ready.
  Expected<void> restart(Services& services);
  // Opens the page of an update this launcher cannot install itself.
  Expected<void> open_page(Services& services);

 private:
  void check(Services& services);
  void publish(Services& services, UpdateNotice notice);
  void wait_until_no_download() const;

  std::shared_ptr<DownloadControl> downloads_;
  LaunchedAs launched_;
  std::mutex mutex_;
  bool started_ = false;
  UpdateNotice notice_;
};

}  // namespace drovanta
