#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/url_downloader.hpp>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
namespace fs = std::filesystem;
using k::Utils::KCProcessCreateOptions;
using k::Utils::KCURLDownloader;

namespace {

const char* const kServer = DORVEX_SOURCE_DIR "/tests/foundation/utils/fixtures/http_server.py";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture server on 127.0.0.1, ended by closing its standard input.
class TestServer {
 public:
  explicit TestServer(const std::string& extraArguments = "") {
    int toServer[2], fromServer[2];
    if (::pipe(toServer) != 0 || ::pipe(fromServer) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(toServer[0], 0);
      ::dup2(fromServer[1], 1);
      ::close(toServer[1]);
      ::close(fromServer[0]);
      const std::string line = std::string("exec python3 ") + kServer + " " + extraArguments;
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toServer[0]);
    ::close(fromServer[1]);
    input_ = toServer[1];
    FILE* out = ::fdopen(fromServer[0], "r");
    if (out && std::fscanf(out, "%d", &port_) != 1) port_ = 0;
    if (out) std::fclose(out);
  }
  ~TestServer() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

class Downloader : public ::testing::Test {
 protected:
  const test_support::ScratchFolder scratch_{"basalt-download"};
  const fs::path dir_ = scratch_.root();
};

TEST_F(Downloader, ArgumentTextIsBuiltInOrder) {
  KCURLDownloader downloader;
  KCProcessCreateOptions options;
  const k::FM::KCStPath target("/tmp/T");
  EXPECT_EQ(downloader.CreateDownloadOptions("U", target, options), k::eNoErr);
  EXPECT_EQ(std::string_view(options.application), "curl");
  EXPECT_EQ(std::string_view(options.arguments),
            "--fail --raw --silent --connect-timeout 8 --max-time 16 --retry 2 --retry-delay 5 "
            "--write-out \"%{http_code}\"    -o \"/tmp/T\" \"U\"");
  EXPECT_EQ(options.timeoutMilliseconds, 19000u);
  EXPECT_TRUE(options.waitForOutput);

  downloader.SetTotalTimeout(30);
  downloader.SetConnectionTimeout(1);
  downloader.SetRetryAmount(0);
  downloader.SetRetryDelay(9);
  // Inserted out of order: emitted in byte order of the names.
  downloader.Headers()["X-b"] = "2";
  downloader.Headers()["X-a"] = "1";
  downloader.SetCACertifcatePath(dir_.string() + "/no-such-ca.pem");
  downloader.CreateDownloadOptions("", target, options);
  EXPECT_EQ(std::string_view(options.arguments),
            "--fail --raw --silent --connect-timeout 1 --max-time 30 --retry 0 --retry-delay 9 "
            "--write-out \"%{http_code}\"  -H \"X-a: 1\" -H \"X-b: 2\"   -o \"/tmp/T\" \"\"");
  EXPECT_EQ(options.timeoutMilliseconds, 33000u);

  const fs::path ca = dir_ / "ca.pem";
  std::ofstream(ca) << "x";
  downloader.SetCACertifcatePath(ca.string());
  downloader.CreateDownloadOptions("U", target, options);
  EXPECT_NE(std::string_view(options.arguments).find(" --cacert \"" + ca.string() + "\"  "), std::string_view::npos);
}

TEST_F(Downloader, DownloadsFromALocalServer) {
  TestServer server;
  ASSERT_NE(server.port(), 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  KCURLDownloader downloader;
  downloader.SetRetryAmount(0);

  const k::FM::KCStPath target((dir_ / "body").string());
  EXPECT_EQ(downloader.DownloadToFile(base + "/ok", target), k::eNoErr);
  EXPECT_EQ(downloader.GetHTTPCode(), 200);
  EXPECT_EQ(readFile(dir_ / "body"), "hello");
  EXPECT_EQ(downloader.GetProcessStatus(), 0);
  EXPECT_EQ(downloader.GetCommand().rfind("curl --fail --raw", 0), 0u) << "program unquoted, no suffix";
  EXPECT_EQ(downloader.GetCommand().find("2>&1"), std::string_view::npos);

  EXPECT_EQ(downloader.DownloadToFile(base + "/missing", target), k::eAppReturnedError);
  EXPECT_EQ(downloader.GetHTTPCode(), 404);
  EXPECT_NE(downloader.GetProcessStatus(), 0);

  downloader.SetTotalTimeout(1);
  EXPECT_EQ(downloader.DownloadToFile(base + "/slow", target), k::eAppReturnedError) << "curl's own limit";
  EXPECT_EQ(downloader.GetHTTPCode(), 0);

  EXPECT_EQ(downloader.DownloadToFile("http://127.0.0.1:1/ok", target), k::eAppReturnedError);
  EXPECT_EQ(downloader.GetHTTPCode(), 0) << "no response";
}

// Header values, the target path and the URL reach curl as written, whatever they hold.
TEST_F(Downloader, QuotedValuesReachCurlUnchanged) {
  TestServer server;
  ASSERT_NE(server.port(), 0);
  KCURLDownloader downloader;
  downloader.SetRetryAmount(0);
  const std::string hostile = R"(a "quoted" $HOME `id` back\slash $(touch x))";
  downloader.Headers()["X-Test"] = hostile;
  const fs::path target = dir_ / R"(odd "name" $HOME `id`)";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/echo?q=\"$HOME\"";
  ASSERT_EQ(downloader.DownloadToFile(url, k::FM::KCStPath(target.string())), k::eNoErr) << downloader.GetOutput();
  EXPECT_NE(readFile(target).find("X-Test: " + hostile + "\n"), std::string::npos) << readFile(target);
  EXPECT_FALSE(fs::exists("x"));
}

TEST_F(Downloader, HttpsNeedsTheCertificateAuthority) {
  const std::string d = dir_.string();
  const std::string make =
      "cd '" + d +
      "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 1 -subj /CN=test-ca "
      ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
      "/CN=127.0.0.1 >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1' > ext && openssl x509 -req -in "
      "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 -extfile ext >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  TestServer server("--cert '" + d + "/server.pem' --key '" + d + "/server.key'");
  ASSERT_NE(server.port(), 0);
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/ok";
  const k::FM::KCStPath target((dir_ / "secure").string());

  KCURLDownloader downloader;
  downloader.SetRetryAmount(0);
  EXPECT_EQ(downloader.DownloadToFile(url, target), k::eAppReturnedError) << "unknown authority";
  downloader.SetCACertifcatePath(d + "/ca.pem");
  EXPECT_EQ(downloader.DownloadToFile(url, target), k::eNoErr) << downloader.GetOutput();
  EXPECT_EQ(downloader.GetHTTPCode(), 200);
  EXPECT_EQ(readFile(dir_ / "secure"), "hello");
}

}  // namespace
