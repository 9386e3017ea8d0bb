// Helpers for the S3 tests: the Node scripts under tests/s3 (a reference
// signer and a local S3-compatible server) and a plain HTTP GET for reading
// objects back.
#pragma once
#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "lib/json.hpp"
#include "support/test_support.hpp"

namespace vt::test {

inline std::filesystem::path source_root() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::filesystem::path s3_script(const char* name) { return source_root() / "tests" / "s3" / name; }

// Runs `node script` with the given standard input and returns its output.
inline std::string run_node(const std::filesystem::path& script, const std::string& input) {
  TempDir tmp;
  write_file(tmp / "in.json", input);
  const std::string cmd = "node '" + script.string() + "' < '" + (tmp / "in.json").string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot start node");
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (::pclose(p) != 0) throw std::runtime_error("node " + script.string() + " failed: " + out);
  return out;
}

// The local S3 server, running from construction to destruction.
class LocalS3 {
 public:
  LocalS3() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const std::string script = s3_script("server.mjs").string();
      ::execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the local S3 server did not start (is ui/node_modules installed?)");
    const Json ports = Json::parse(line);
    s3_port = ports.at("s3").get<int>();
    checker_port = ports.at("checker").get<int>();
  }
  ~LocalS3() {
    ::close(stdin_);  // the server stops when its input closes
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  LocalS3(const LocalS3&) = delete;
  LocalS3& operator=(const LocalS3&) = delete;

  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(s3_port); }
  std::string checker_endpoint() const { return "http://127.0.0.1:" + std::to_string(checker_port); }

  int s3_port = 0;
  int checker_port = 0;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

struct HttpGet {
  long status = 0;
  std::string content_type;
  std::string body;
};

// An unsigned GET (the local server serves objects to anyone), path as given.
inline HttpGet http_get(const std::string& url) {
  HttpGet r;
  CURL* c = curl_easy_init();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char* d, std::size_t s, std::size_t n, void* u) {
        static_cast<std::string*>(u)->append(d, s * n);
        return s * n;
      });
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  if (curl_easy_perform(c) == CURLE_OK) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* ct = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
    if (ct) r.content_type = ct;
  }
  curl_easy_cleanup(c);
  return r;
}

}  // namespace vt::test
