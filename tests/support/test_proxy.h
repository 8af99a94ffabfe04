#pragma once

// On Windows the HTTP server's header brings Winsock (and starts it).
#include <httplib.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A real HTTP proxy inside the test process, on 127.0.0.1 and a free port: it forwards plain
// requests given in absolute form ("GET http://host/path HTTP/1.1") and opens CONNECT tunnels.
//
//   TestProxy proxy(server.port());      // every connection goes to the test server
//   ... client.get("http://files.drovanta.test/a.bin") through proxy.url() ...
//   proxy.requests()                      // {"GET http://files.drovanta.test/a.bin"}
//   proxy.ask_for_credentials();          // answers 407 from now on
//
// With an upstream port, the proxy connects to 127.0.0.1 on that port whatever host a request
// names, so tests can use host names no resolver knows: only a request through the proxy
// reaches the server. One request per connection; the destructor ends every connection.
namespace drovanta::testing {

class TestProxy {
 public:
  explicit TestProxy(std::optional<int> upstream_port = std::nullopt)
      : upstream_port_(upstream_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    if (listener_ == kNoSocket ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("test proxy: no free port");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~TestProxy() {
    stopping_ = true;
    // A connection of its own wakes the accept loop, which then sees the stop.
    const Socket waker = connect_to(port_);
    if (waker != kNoSocket) close_socket(waker);
    acceptor_.join();
    close_socket(listener_);
    std::vector<std::thread> handlers;
    {
      std::lock_guard guard(mutex_);
      for (Socket open : open_) ::shutdown(open, kShutBoth);
      handlers.swap(handlers_);
    }
    for (auto& handler : handlers) handler.join();
  }

  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Every request line received so far, method and target: "GET http://host/path",
  // "CONNECT host:443".
  std::vector<std::string> requests() {
    std::lock_guard guard(mutex_);
    return requests_;
  }

  // From now on every request is answered 407 Proxy Authentication Required.
  void ask_for_credentials() { ask_for_credentials_ = true; }

  // From now on every request is answered with these bytes (status line, headers, body), as a
  // proxy answers what it refuses.
  void answer_itself(std::string answer) {
    std::lock_guard guard(mutex_);
    own_answer_ = std::move(answer);
  }

 private:
#ifdef _WIN32
  using Socket = SOCKET;
  static constexpr Socket kNoSocket = INVALID_SOCKET;
  static constexpr int kShutBoth = SD_BOTH;
  static constexpr int kShutWrite = SD_SEND;
  static constexpr int kSendFlags = 0;
  static void close_socket(Socket socket) {
    ::closesocket(socket);
  }
#else
  using Socket = int;
  static constexpr Socket kNoSocket = -1;
  static constexpr int kShutBoth = SHUT_RDWR;
  static constexpr int kShutWrite = SHUT_WR;
  // A client that hangs up early must not end the test process with SIGPIPE.
  static constexpr int kSendFlags = MSG_NOSIGNAL;
  static void close_socket(Socket socket) {
    ::close(socket);
  }
#endif

  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
  }

  static Socket connect_to(int port) {
    const Socket socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket == kNoSocket) return kNoSocket;
    sockaddr_in address = loopback(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close_socket(socket);
      return kNoSocket;
    }
    return socket;
  }

  static bool send_all(Socket socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto count =
          ::send(socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kSendFlags);
      if (count <= 0) return false;
      sent += static_cast<std::size_t>(count);
    }
    return true;
  }

  static bool same_name(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
  }

  // Copies everything from one socket to the other until the sender closes, then passes the
  // close on.
  static void relay(Socket from, Socket to) {
    char buffer[16 * 1024];
    for (;;) {
      const auto count = ::recv(from, buffer, sizeof(buffer), 0);
      if (count <= 0 || !send_all(to, std::string(buffer, static_cast<std::size_t>(count)))) break;
    }
    ::shutdown(to, kShutWrite);
  }

  void accept_loop() {
    for (;;) {
      const Socket client = ::accept(listener_, nullptr, nullptr);
      if (stopping_) {
        if (client != kNoSocket) close_socket(client);
        return;
      }
      if (client == kNoSocket) continue;
      std::lock_guard guard(mutex_);
      open_.insert(client);
      handlers_.emplace_back([this, client] {
        serve(client);
        forget(client);
      });
    }
  }

  // The socket stays open (and tracked, so the destructor can end it) while it is served.
  Socket track(Socket socket) {
    std::lock_guard guard(mutex_);
    if (socket != kNoSocket) open_.insert(socket);
    return socket;
  }
  void forget(Socket socket) {
    {
      std::lock_guard guard(mutex_);
      open_.erase(socket);
    }
    close_socket(socket);
  }

  void serve(Socket client) {
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (::recv(client, &byte, 1, 0) != 1) return;
      head.push_back(byte);
    }
    const std::size_t line_end = head.find("\r\n");
    const std::string line = head.substr(0, line_end);
    const std::size_t first = line.find(' '), second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return;
    const std::string method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    {
      std::lock_guard guard(mutex_);
      requests_.push_back(method + " " + target);
    }
    std::string own_answer;
    {
      std::lock_guard guard(mutex_);
      own_answer = own_answer_;
    }
    if (!own_answer.empty()) {
      send_all(client, own_answer);
      return;
    }
    if (ask_for_credentials_) {
      send_all(client,
               "HTTP/1.1 407 Proxy Authentication Required\r\n"
               "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
               "Content-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    if (method == "CONNECT") {
      tunnel(client, target);
    } else {
      forward(client, method, target, head.substr(line_end + 2));
    }
  }

  // The port of "host:port" or "http://host[:port]/...", unless every connection goes upstream.
  int port_for(const std::string& authority, int default_port) const {
    if (upstream_port_) return *upstream_port_;
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos) return default_port;
    return std::stoi(authority.substr(colon + 1));
  }

  void tunnel(Socket client, const std::string& target) {
    const Socket server = track(connect_to(port_for(target, 443)));
    if (server == kNoSocket) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    std::thread upward([client, server] { relay(client, server); });
    relay(server, client);
    upward.join();
    forget(server);
  }

  void forward(Socket client, const std::string& method, const std::string& target,
               const std::string& headers) {
    constexpr std::string_view kHttp = "http://";
    if (target.rfind(kHttp, 0) != 0) {
      send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    const std::size_t path_start = target.find('/', kHttp.size());
    const std::string authority = target.substr(kHttp.size(), path_start - kHttp.size());
    const std::string path = path_start == std::string::npos ? "/" : target.substr(path_start);
    const Socket server = track(connect_to(port_for(authority, 80)));
    if (server == kNoSocket) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    // The proxy's own headers stay here; the server closes after its answer.
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    std::size_t start = 0;
    while (start < headers.size()) {
      const std::size_t end = headers.find("\r\n", start);
      const std::string header = headers.substr(start, end - start);
      start = end + 2;
      if (header.empty()) break;
      const std::string name = header.substr(0, header.find(':'));
      if (same_name(name, "Proxy-Connection") || same_name(name, "Proxy-Authorization") ||
          same_name(name, "Connection")) {
        continue;
      }
      request += header + "\r\n";
    }
    request += "Connection: close\r\n\r\n";
    if (send_all(server, request) && pass_head_on(server, client)) relay(server, client);
    forget(server);
  }

  // Passes the server's status line and headers on with a Via header, as a proxy must.
  static bool pass_head_on(Socket server, Socket client) {
    std::string head;
    char byte = 0;
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (::recv(server, &byte, 1, 0) != 1) return false;
      head.push_back(byte);
    }
    head.insert(head.find("\r\n") + 2, "Via: 1.1 test-proxy\r\n");
    return send_all(client, head);
  }

  std::optional<int> upstream_port_;
  Socket listener_ = kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> ask_for_credentials_{false};
  std::string own_answer_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::set<Socket> open_;
  std::vector<std::thread> handlers_;
  std::vector<std::string> requests_;
};

}  // namespace drovanta::testing
