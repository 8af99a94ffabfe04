#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.h"
#include "published/file_manifest.h"

namespace drovanta {

// URL checks run this many at a time: enough that silent servers, each waited for up to the
// time limit, do not hold the check up for long; few enough for a server.
inline constexpr unsigned kUrlChecksAtOnce = 16;

// The client for URL checks: each request gives up after `limit`, whatever the server does.
Expected<std::shared_ptr<HttpClient>> url_check_client(std::chrono::seconds limit);

// What is wrong with the entry's URL, as one line of the check's report: it must answer a HEAD
// request (redirects followed) with a 2xx status and a Content-Length equal to the entry's size.
// Nothing when all is well.
std::optional<std::string> url_problem(HttpClient& client, const FileManifest& entry);

}  // namespace drovanta
