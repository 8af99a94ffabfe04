/*
 * Asks GIO to launch the URI's default handler and turns its GError into a failure, copying the
 * message before freeing it.
 */
#include "platform/linux/link_opener.h"

#include <gio/gio.h>

namespace drovanta::posix {

Expected<void> GioLinkOpener::open(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "the system could not open the address";
  g_clear_error(&error);
  return fail(message);
}

}  // namespace drovanta::posix
