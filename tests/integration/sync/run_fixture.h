#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/diag.h"
#include "support/fake_services.h"
#include "support/md5.h"
#include "support/scratch_dir.h"
#include "support/test_http_server.h"
#include "sync/download_run.h"

// A download run against a real HTTP server in the test process and a scratch directory.
namespace drovanta::testing {

// Diagnostic lines and requests reaching the server, in one order.
class Timeline {
 public:
  enum class Kind { Out, Err, Request };
  struct Entry {
    Kind kind;
    std::string text;
  };

  Timeline() {
    diag::set_capture([this](diag::Stream stream, std::string_view line) {
      add(stream == diag::Stream::Out ? Kind::Out : Kind::Err, std::string(line));
    });
  }
  ~Timeline() { diag::set_capture(nullptr); }
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  void add(Kind kind, std::string text) {
    std::lock_guard guard(mutex_);
    entries_.push_back({kind, std::move(text)});
  }
  std::vector<Entry> entries() {
    std::lock_guard guard(mutex_);
    return entries_;
  }
  std::vector<std::string> lines(Kind kind) {
    std::vector<std::string> selected;
    for (const Entry& entry : entries()) {
      if (entry.kind == kind) selected.push_back(entry.text);
    }
    return selected;
  }
  std::vector<std::string> out() { return lines(Kind::Out); }
  std::vector<std::string> err() { return lines(Kind::Err); }
  std::vector<std::string> requests() { return lines(Kind::Request); }
  bool has_out(const std::string& line) {
    auto all = out();
    return std::find(all.begin(), all.end(), line) != all.end();
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A manifest published at a path of the server with an ETag of its content, answering
// If-None-Match with 304 as a static server does; the answers are counted.
struct PublishedManifest {
  std::mutex mutex;
  Manifest published;
  bool send_validator = true;
  bool always_not_modified = false;  // a server that answers 304 whatever was asked
  int full_answers = 0;
  int not_modified_answers = 0;

  PublishedManifest(TestHttpServer& server, const std::string& path) {
    server.raw().Get(path, [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard guard(mutex);
      const std::string body = manifest_to_json(published).dump();
      const std::string etag = "\"" + md5_hex(body) + "\"";
      if (always_not_modified ||
          (send_validator && request.get_header_value("If-None-Match") == etag)) {
        ++not_modified_answers;
        response.status = 304;
        return;
      }
      ++full_answers;
      if (send_validator) response.set_header("ETag", etag);
      response.set_content(body, "application/json");
    });
  }
  void publish(const Manifest& manifest) {
    std::lock_guard guard(mutex);
    published = manifest;
  }
  // Whole manifests sent, 304s sent.
  std::pair<int, int> answers() {
    std::lock_guard guard(mutex);
    return {full_answers, not_modified_answers};
  }
};

struct RunFixture {
  TestHttpServer server;
  ScratchDir dir;
  FakeServices fake;
  Timeline timeline;
  std::string install_dir = utf8_from_path(dir / "game");
  // Without retries, as a run behaves when they are built out; tests of retrying set their own.
  DownloadOptions options = [] {
    DownloadOptions plain;
    plain.retry.retries = 0;
    return plain;
  }();

  RunFixture() {
    fake.paths.data_dir = dir / "app-data";
    server.raw().set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response&) {
          timeline.add(Timeline::Kind::Request, request.path);
          return httplib::Server::HandlerResponse::Unhandled;
        });
  }

  // Serves the content at a path of its own and returns the matching manifest entry.
  FileManifest served(const std::string& name, const std::string& content, int status = 200) {
    std::string path = next_path(name);
    server.serve(path, status, content);
    return {name, server.url(path), md5_hex(content), content.size()};
  }

  // A fresh server path for the entry; the request log shows it.
  std::string next_path(const std::string& name) {
    std::string path = "/files/" + std::to_string(paths_.size());
    paths_.emplace_back(path, name);
    return path;
  }

  // The entry name a logged request path belongs to.
  std::string name_of_path(const std::string& path) const {
    for (const auto& [served_path, name] : paths_) {
      if (served_path == path) return name;
    }
    return "";
  }

  Expected<void> run(const Manifest& manifest) {
    return download_files(install_dir, manifest, fake.services, options);
  }

  std::vector<RecordedEvent> events(const std::string& name) {
    std::vector<RecordedEvent> selected;
    for (auto& event : fake.events.snapshot()) {
      if (event.name == name) selected.push_back(event);
    }
    return selected;
  }

 private:
  std::vector<std::pair<std::string, std::string>> paths_;
};

}  // namespace drovanta::testing
