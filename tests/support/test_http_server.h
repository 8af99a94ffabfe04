#pragma once

// On Windows the header brings Winsock (and starts it).
#include <httplib.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

// A real HTTP server inside the test process, on 127.0.0.1 and a free port.
//
//   TestHttpServer server;
//   server.serve("/a.bin", 200, "bytes", {{"Content-Type", "application/octet-stream"}});
//   server.serve_cut("/b.bin", "first half", 100);   // resets after "first half" of 100 bytes
//   server.redirect("/old", "/a.bin");
//   server.stall_before_head("/slow");                // blocks until release_stalls()
//   client.get(server.url("/a.bin"), ...);
//   TestHttpServer::dead_url("/x")                    // a URL nothing listens on
//   TestHttpServer later(port);                       // listens on a port given
//
// Routes answer GET; raw() gives the httplib server for anything else. The destructor releases
// stalled handlers and stops the server.
namespace drovanta::testing {

class TestHttpServer {
 public:
  using Headers = std::multimap<std::string, std::string>;

  TestHttpServer() : TestHttpServer(0) {}

  // On the given port (a server that comes back where one was), or on a free one for 0.
  explicit TestHttpServer(int port) {
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                      : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) throw std::runtime_error("test server: cannot listen on the port");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      std::lock_guard guard(mutex_);
      listen_ended_ = true;
    });
    // stop() only takes effect once the accept loop runs.
    while (!server_.is_running()) {
      {
        std::lock_guard guard(mutex_);
        if (listen_ended_) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  ~TestHttpServer() {
    release_stalls();
    server_.stop();
    thread_.join();
  }

  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>", the form a server address setting takes.
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "http://" + host_port() + path; }

  httplib::Server& raw() { return server_; }

  void get(const std::string& path, httplib::Server::Handler handler) {
    server_.Get(path, std::move(handler));
  }

  // Answers with the status, the headers and exactly these bytes.
  void serve(const std::string& path, int status, std::string body, Headers headers = {}) {
    get(path, [status, body = std::move(body), headers = std::move(headers)](
                  const httplib::Request&, httplib::Response& response) {
      response.status = status;
      std::string content_type = "application/octet-stream";
      for (const auto& [name, value] : headers) {
        if (name == "Content-Type") {
          content_type = value;
        } else {
          response.set_header(name, value);
        }
      }
      response.set_content(body, content_type);
    });
  }

  // Announces declared_length bytes, sends the first part, then resets the connection.
  void serve_cut(const std::string& path, std::string first_part, std::size_t declared_length,
                 int status = 200) {
    get(path, [first_part = std::move(first_part), declared_length, status](
                  const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content_provider(
          declared_length, "application/octet-stream",
          [first_part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0 && !first_part.empty()) {
              return sink.write(first_part.data(), first_part.size());
            }
            return false;
          });
    });
  }

  void redirect(const std::string& path, const std::string& target, int status = 302) {
    get(path, [target, status](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(target, status);
    });
  }

  // Accepts the request and sends nothing until release_stalls() (or the destructor).
  void stall_before_head(const std::string& path) {
    get(path, [this](const httplib::Request&, httplib::Response& response) {
      wait_for_release();
      response.status = 200;
    });
  }

  // Sends the head and the first part of a longer body, then waits until release_stalls()
  // (or the destructor) and resets the connection.
  void stall_mid_body(const std::string& path, std::string first_part,
                      std::size_t declared_length) {
    get(path, [this, first_part = std::move(first_part), declared_length](
                  const httplib::Request&, httplib::Response& response) {
      response.set_content_provider(
          declared_length, "application/octet-stream",
          [this, first_part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(first_part.data(), first_part.size());
            wait_for_release();
            return false;
          });
    });
  }

  // Number of requests that reached a stall so far.
  int stalled_count() {
    std::lock_guard guard(mutex_);
    return stalled_;
  }

  // Blocks until `count` requests have reached a stall.
  void wait_for_stalled(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stalled_ >= count; });
  }

  void release_stalls() {
    std::lock_guard guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  // A URL on a port that was bound and closed again without listening: connecting is refused.
  static std::string dead_url(const std::string& path) {
    auto socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (socket_fd == static_cast<decltype(socket_fd)>(-1) ||
        ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("test server: no free port");
    }
#ifdef _WIN32
    ::closesocket(socket_fd);
#else
    ::close(socket_fd);
#endif
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
  }

 private:
  void wait_for_release() {
    std::unique_lock lock(mutex_);
    ++stalled_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool listen_ended_ = false;
  bool released_ = false;
  int stalled_ = 0;
};

}  // namespace drovanta::testing
