// Fetching and downloading over HTTPS from a real nginx whose certificate comes from a CA made for
// the test. nginx and openssl run on the build machine, so these tests are Linux-only.
#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_client.h"
#include "published/fetch_manifest.h"
#include "support/capture_diag.h"
#include "support/environment.h"
#include "support/fake_services.h"
#include "support/md5.h"
#include "support/scratch_dir.h"
#include "support/test_proxy.h"
#include "sync/download_run.h"
#include "sync/records/transfer_journal.h"

extern char** environ;

namespace drovanta {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;

// Starts the program with its output discarded (its error output too when `quiet`).
pid_t spawn(const std::vector<std::string>& arguments, bool quiet = false) {
  // The pointers borrow the caller's strings, which outlive the call; the null pointer ends the
  // list for posix_spawnp.
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // The child runs these actions in order, so standard output is already /dev/null when standard
  // error becomes a copy of it.
  if (quiet) posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp returns an error number, and pid is unspecified after a failure, so it is set to
  // -1 again.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the program and gives its exit code, or -1 if it did not start or was ended by a
// signal.
int run(const std::vector<std::string>& arguments) {
  pid_t pid = spawn(arguments, true);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `command -v` is built into the shell, hence sh; the name goes into the command unquoted, so it
// must be one plain word.
bool has_program(const std::string& name) {
  return run({"sh", "-c", "command -v " + name + " >/dev/null"}) == 0;
}

// A port that was free a moment ago.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  // sin_port is still 0, so bind() lets the system choose the port and getsockname() reads it
  // back. On failure the result stays -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Opens a TCP connection without a TLS handshake, so true means no more than that something
// listens on the port.
bool accepts_connections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

std::string quoted(const std::filesystem::path& path) {
  return "\"" + utf8_from_path(path) + "\"";
}

// A test CA, a server certificate it signed for 127.0.0.1, and nginx serving served/ over TLS on
// one port and over plain HTTP on another.
class TlsServer {
 public:
  // The order matters: the configuration holds both port numbers, and nginx needs it and the
  // certificate on disk when it starts. A server that does not come up is recorded in
  // skip_reason_, which skips the tests instead of failing them.
  TlsServer() {
    if (!has_program("openssl") || !has_program("nginx")) {
      skip_reason_ = "openssl and nginx are needed";
      return;
    }
    make_certificates();
    https_port_ = free_port();
    http_port_ = free_port();
    write_config();
    // With the daemon off, nginx stays in the foreground, so nginx_ is the master process the
    // destructor signals and waits for. -e names the log for messages from before the
    // configuration is read.
    nginx_ = spawn({"nginx", "-e", utf8_from_path(dir_ / "error.log"), "-p", dir_.utf8(), "-c",
                    utf8_from_path(dir_ / "nginx.conf"), "-g", "daemon off;"});
    // Sleeps for up to 200 * 50 ms = 10 s. Returning from inside the loop leaves skip_reason_
    // empty, which marks the server as ready.
    for (int waited = 0; waited < 200; ++waited) {
      if (accepts_connections(https_port_) && accepts_connections(http_port_)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    skip_reason_ = "nginx did not start: " + testing::read_file(dir_ / "error.log");
  }

  ~TlsServer() {
    // kill() with -1 would signal every process the user may signal, so a server that never
    // started is passed over. SIGQUIT shuts nginx down gracefully, and the wait ends before dir_
    // is destroyed, which happens after this body.
    if (nginx_ > 0) {
      ::kill(nginx_, SIGQUIT);
      ::waitpid(nginx_, nullptr, 0);
    }
  }

  const std::string& skip_reason() const { return skip_reason_; }
  std::filesystem::path served(const std::string& relative) const {
    return dir_ / ("served/" + relative);
  }
  std::string ca_file() const { return utf8_from_path(dir_ / "ca.pem"); }
  std::string https_address() const { return "https://127.0.0.1:" + std::to_string(https_port_); }
  std::string http_address() const { return "http://127.0.0.1:" + std::to_string(http_port_); }

 private:
  // Makes the CA, then the server's key and request, then the certificate signed from them. Exit
  // codes are not looked at: without a usable certificate nginx does not start, and the
  // constructor reports its log.
  void make_certificates() {
    const std::string ec = "ec", curve = "ec_paramgen_curve:prime256v1";
    auto file = [&](const char* name) { return utf8_from_path(dir_ / name); };
    // The client connects to an IP address, which is matched against the IP entries here and not
    // against the subject's CN.
    testing::write_file(dir_ / "server.ext",
                        "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
    run({"openssl", "req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout",
         file("ca.key"), "-out", file("ca.pem"), "-days", "2", "-subj", "/CN=Drovanta Test CA"});
    run({"openssl", "req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout",
         file("server.key"), "-out", file("server.csr"), "-subj", "/CN=127.0.0.1"});
    run({"openssl", "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey",
         file("ca.key"), "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile",
         file("server.ext")});
  }

  void write_config() {
    // nginx creates the last directory of each temp path itself, but not the parent, so tmp must
    // exist.
    std::filesystem::create_directories(dir_ / "served");
    std::filesystem::create_directories(dir_ / "tmp");
    // Started as root, nginx would switch its workers to an unprivileged user, who may not be able
    // to read the scratch directory.
    std::string config = getuid() == 0 ? "user root;\n" : "";
    // The pid file and temp paths go under dir_ because nginx's built-in defaults may not be
    // writable for this user. Both servers share one root, so a published file is there over
    // either scheme. /to-https/ redirects to a bare path, which stays on https.
    config += "worker_processes 1;\npid " + quoted(dir_ / "nginx.pid") + ";\nerror_log " +
              quoted(dir_ / "error.log") +
              " warn;\nevents { worker_connections 64; }\nhttp {\n"
              "  access_log off;\n  default_type application/octet-stream;\n"
              "  client_body_temp_path " +
              quoted(dir_ / "tmp/body") +
              ";\n"
              "  proxy_temp_path " +
              quoted(dir_ / "tmp/proxy") +
              ";\n"
              "  fastcgi_temp_path " +
              quoted(dir_ / "tmp/fastcgi") +
              ";\n"
              "  uwsgi_temp_path " +
              quoted(dir_ / "tmp/uwsgi") +
              ";\n"
              "  scgi_temp_path " +
              quoted(dir_ / "tmp/scgi") +
              ";\n"
              "  server {\n    listen 127.0.0.1:" +
              std::to_string(https_port_) +
              " ssl;\n"
              "    ssl_certificate " +
              quoted(dir_ / "server.pem") +
              ";\n"
              "    ssl_certificate_key " +
              quoted(dir_ / "server.key") +
              ";\n"
              "    root " +
              quoted(dir_ / "served") +
              ";\n"
              "    location /to-http/ { return 302 " +
              http_address() +
              "/tre/required-files.json; }\n"
              "    location /to-https/ { return 302 /data/a.bin; }\n"
              "  }\n"
              "  server {\n    listen 127.0.0.1:" +
              std::to_string(http_port_) +
              ";\n"
              "    root " +
              quoted(dir_ / "served") + ";\n  }\n}\n";
    testing::write_file(dir_ / "nginx.conf", config);
  }

  ScratchDir dir_;
  // Empty once the constructor has seen both ports answer.
  std::string skip_reason_;
  int https_port_ = -1;
  int http_port_ = -1;
  pid_t nginx_ = -1;
};

// The suite shares one server, so certificates are made and nginx is started once. What a test
// publishes stays on the server, so each test publishes what it relies on; the members that are
// not static are new for each test.
class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TlsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // GTEST_SKIP returns from SetUp(), and the test's body is then not run.
    if (!server_->skip_reason().empty()) GTEST_SKIP() << server_->skip_reason();
    file_server_.emplace("DROVANTA_FILE_SERVER", server_->https_address());
    ca_file_.emplace("DROVANTA_CA_FILE", server_->ca_file());
  }

  // Writes the content at served/{path} and returns its entry, downloaded from `url_path`.
  FileManifest publish(const std::string& name, const std::string& path, const std::string& content,
                       const std::string& url_path) {
    std::filesystem::create_directories(server_->served(path).parent_path());
    testing::write_file(server_->served(path), content);
    // The URL is given apart from the path because it may be percent-encoded or lead through a
    // redirect; digest and size describe the content.
    return {name, server_->https_address() + "/" + url_path, testing::md5_hex(content),
            content.size()};
  }

  void publish_manifest(const Manifest& manifest) {
    std::filesystem::create_directories(server_->served("tre"));
    testing::write_file(server_->served("tre/required-files.json"),
                        manifest_to_json(manifest).dump());
  }

  static inline TlsServer* server_ = nullptr;
  std::optional<testing::EnvironmentOverride> file_server_;
  std::optional<testing::EnvironmentOverride> ca_file_;
  ScratchDir install_;
  testing::FakeServices fakes_;
  testing::CaptureDiag diag_;
};

TEST_F(Https, FullInstallFromAServerTheClientTrusts) {
  const std::string archive(300'000, 'a');
  // The last one arrives through a redirect that stays on https.
  const Manifest published{publish("data/a.bin", "data/a.bin", archive, "data/a.bin"),
                           publish("ui/b é.cfg", "ui/b é.cfg", "settings", "ui/b%20%C3%A9.cfg"),
                           publish("moved.bin", "data/a.bin", archive, "to-https/moved.bin")};
  // Publishing moved.bin wrote data/a.bin a second time with the same bytes, so the digests of
  // both entries hold.
  publish_manifest(published);

  auto manifest = fetch_manifest(manifest_url());
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(*manifest, published);

  auto done = download_files(install_.utf8(), *manifest, fakes_.services);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(testing::read_file(install_ / "data/a.bin"), archive);
  EXPECT_EQ(testing::read_file(install_ / "ui/b é.cfg"), "settings");
  EXPECT_EQ(testing::read_file(install_ / "moved.bin"), archive);
}

// The proxy of https_proxy carries the TLS connection in a CONNECT tunnel; the certificate is
// still the server's own, checked end to end.
TEST_F(Https, AProxyTunnelCarriesTheManifestAndTheFiles) {
  testing::TestProxy proxy;
  testing::EnvironmentOverride https_proxy("https_proxy", proxy.url());
  testing::EnvironmentOverride no_proxy("no_proxy", std::nullopt);
  const Manifest published{publish("a.bin", "a.bin", "bytes", "a.bin")};
  publish_manifest(published);

  auto manifest = fetch_manifest(manifest_url());
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  auto done = download_files(install_.utf8(), *manifest, fakes_.services);
  ASSERT_TRUE(done.ok()) << done.error();

  EXPECT_EQ(testing::read_file(install_ / "a.bin"), "bytes");
  const std::string server = server_->https_address().substr(std::string("https://").size());
  const auto requests = proxy.requests();
  // If nothing went through the proxy, the loop below would check nothing and pass.
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) EXPECT_EQ(request, "CONNECT " + server);
}

TEST_F(Https, CertificateFromAnUnknownAuthorityIsRefused) {
  publish_manifest({});
  testing::EnvironmentOverride no_ca_file("DROVANTA_CA_FILE", std::nullopt);
  auto manifest = fetch_manifest(manifest_url());
  ASSERT_FALSE(manifest.ok());
  EXPECT_THAT(manifest.error(), HasSubstr("Failed to fetch manifest from " + manifest_url() +
                                          ": SSL certificate problem"));
  EXPECT_EQ(diag_.err(), std::vector<std::string>{"ERROR: " + manifest.error()});
}

TEST_F(Https, RedirectFromHttpsToHttpIsRefused) {
  // The redirect leads to this manifest on the plain port, where it does exist, so a missing
  // target cannot be what fails.
  publish_manifest({});
  const std::string url = server_->https_address() + "/to-http/";
  auto manifest = fetch_manifest(url);
  ASSERT_FALSE(manifest.ok());
  EXPECT_EQ(manifest.error(), "Failed to fetch manifest from " + url +
                                  ": refused a redirect from https to http: " +
                                  server_->http_address() + "/tre/required-files.json");

  // The same rule holds for a file, and nothing is left in its place.
  FileManifest entry{"a.bin", url, testing::md5_hex("[]"), 2};
  auto done = download_files(install_.utf8(), {entry}, fakes_.services);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "Failed to download a.bin: refused a redirect from https to http: " +
                              server_->http_address() + "/tre/required-files.json");
  EXPECT_FALSE(std::filesystem::exists(install_ / "a.bin"));
}

// nginx answers a Range from the file's end with 416: a repair whose record claims every byte,
// or more bytes than the file has, starts the file over in the same attempt.
TEST_F(Https, ARepairThatNginxWouldAnswer416StartsTheFileOver) {
  std::string content(70000, '\0');
  // The pattern repeats every 251 bytes (byte 36 is 252 % 251 = 1), which no power-of-two block
  // size lines up with, so misplaced blocks show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  std::string damaged = content;
  // Each line flips one bit and the length stays 70000, so only the content shows the damage.
  damaged[10] ^= 1;
  damaged[50000] ^= 1;
  FileManifest entry =
      publish("Données/été.dat", "Données/été.dat", content, "Donn%C3%A9es/%C3%A9t%C3%A9.dat");
  auto client = HttpClient::create();
  ASSERT_TRUE(client.ok()) << client.error();
  // The record written below needs the ETag nginx gives this file now, so that it describes the
  // version being served.
  auto head = (*client)->head(entry.url);
  ASSERT_TRUE(head.ok()) << head.error();
  ASSERT_FALSE(head->etag.empty());
  ScratchDir app_data;
  fakes_.paths.data_dir = app_data.path();
  DownloadOptions options;
  options.retry = RetryPolicy{3, std::chrono::milliseconds(10)};
  // The record claims 70000 bytes both times. With 70000 stated that is every byte; with 100000
  // stated, 30000 seem to be missing, yet byte 70000 is still the end of the real file. The digest
  // remains that of the content.
  for (std::uint64_t stated : {std::uint64_t{70000}, std::uint64_t{100000}}) {
    SCOPED_TRACE(stated);
    entry.size = stated;
    std::filesystem::create_directories(install_ / "Données");
    // The round before left this file whole, so the damage is put back each time.
    testing::write_file(install_ / "Données/été.dat", damaged);
    TransferJournal::load(app_data.path(), install_.utf8())
        .record(entry.name, {entry.url, entry.size, head->etag, damaged.size()});

    auto done = download_files(install_.utf8(), {entry}, fakes_.services, options);

    ASSERT_TRUE(done.ok()) << done.error();
    // Compared with == so that a failure does not print 70000 bytes of binary data.
    EXPECT_TRUE(testing::read_file(install_ / "Données/été.dat") == content);
  }
}

}  // namespace
}  // namespace drovanta

#endif  // _WIN32
