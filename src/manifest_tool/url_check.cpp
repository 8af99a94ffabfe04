/*
 * Asks a server by HEAD whether it offers a manifest entry's file at the size the manifest gives.
 * The tests run from reachability through status to length, and the first that fails supplies the
 * report line. The request uses the URL as it stands, while the report prints it through
 * shown_name.
 */
#include "manifest_tool/url_check.h"

#include <fmt/format.h>

#include "manifest_tool/shown_name.h"

namespace drovanta {

Expected<std::shared_ptr<HttpClient>> url_check_client(std::chrono::seconds limit) {
  return HttpClient::create({std::chrono::milliseconds(limit), limit, limit});
}

std::optional<std::string> url_problem(HttpClient& client, const FileManifest& entry) {
  const std::string name = shown_name(entry.name);
  const std::string url = shown_name(entry.url);
  auto head = client.head(entry.url);
  if (!head) return fmt::format("url unreachable: {} ({}: {})", name, url, head.error());
  if (head->status < 200 || head->status > 299) {
    return fmt::format("url status: {} ({} from {})", name, status_text(head->status), url);
  }
  // A missing length is a problem of its own, since the size cannot then be confirmed.
  if (!head->content_length) {
    return fmt::format("url size: {} (manifest {} bytes, no Content-Length from {})", name,
                       entry.size, url);
  }
  if (*head->content_length != entry.size) {
    return fmt::format("url size: {} (manifest {} bytes, {} bytes from {})", name, entry.size,
                       *head->content_length, url);
  }
  return std::nullopt;
}

}  // namespace drovanta
