// Upload of a 64 MiB object to the local S3-compatible server (tests/s3/server.mjs):
// our signed upload (read, hash, sign, PUT) against `curl -T` of the same file
// to the same server in the same run. Prints the medians and their ratio.
//
// Needs node and ui/node_modules (cd ui && npm ci) and the curl program.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/json.hpp"
#include "s3/client.hpp"
#include "s3/sigv4.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Runs tests/s3/server.mjs under node as a child process. Its standard input is a pipe whose write
// end the parent holds in `in`. Its first output line is JSON whose "s3" field is the port.
struct Server {
  pid_t pid = -1;
  int in = -1;
  int port = 0;
  Server() {
    int pin[2], pout[2];
    // O_CLOEXEC closes the original pipe ends at exec. dup2 clears that flag on the copies at 0
    // and 1, so the child keeps its standard input and output.
    if (pipe2(pin, O_CLOEXEC) != 0 || pipe2(pout, O_CLOEXEC) != 0) std::exit(2);
    pid = fork();
    if (pid == 0) {
      dup2(pin[0], 0);
      dup2(pout[1], 1);
      const std::string script =
          (fs::path(__FILE__).parent_path().parent_path() / "tests" / "s3" / "server.mjs").string();
      // The script is found two folders above this source file's compile-time path, so the
      // benchmark needs the source tree where it was built.
      execlp("node", "node", script.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pin[0]);
    close(pout[1]);
    in = pin[1];
    std::string line;
    char c;
    while (read(pout[0], &c, 1) == 1 && c != '\n') line += c;
    close(pout[0]);
    if (line.empty()) {
      std::fprintf(stderr, "the local S3 server did not start (node, ui/node_modules?)\n");
      std::exit(2);
    }
    // Parsing throws if the line is not JSON or has no "s3" field.
    port = vt::Json::parse(line).at("s3").get<int>();
  }
  // Closing `in` ends the child's standard input. waitpid then blocks until the child exits.
  ~Server() {
    close(in);
    int st = 0;
    waitpid(pid, &st, 0);
  }
};

// For an even count this takes the upper middle, e.g. index 2 of 4. v must not be empty.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A missing or non-numeric count gives atoi 0, raised to one round.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Server server;
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(server.port);

  const fs::path dir = fs::temp_directory_path() / ("vantorel-s3-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "object.bin";
  {
    std::string data(vt::S3_UPLOAD_LIMIT, '\0');
    std::uint64_t x = 88172645463325252ull;
    // A xorshift step per 8 bytes fills the buffer with varied bytes. Any tail shorter than 8
    // bytes stays zero.
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(data.data() + i, &x, 8);
    }
    std::ofstream(file, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }

  const vt::S3Config config{endpoint, "us-east-1", "bucket", "S3RVER", "S3RVER", "", ""};
  std::vector<double> ours, curl, hash;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    auto result = vt::upload_image_file(config, file.string(), "ours.bin");
    auto t1 = Clock::now();
    if (!result.ok()) {
      std::fprintf(stderr, "upload failed: %s\n", result.error().message.c_str());
      return 1;
    }
    ours.push_back(std::chrono::duration<double>(t1 - t0).count());

    // -f turns an HTTP error into a non-zero exit. The timing includes starting the shell and
    // curl.
    const std::string cmd = "curl -sS -f -o /dev/null -T '" + file.string() + "' '" + endpoint + "/bucket/curl.bin'";
    t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    t1 = Clock::now();
    if (rc != 0) {
      std::fprintf(stderr, "curl -T failed\n");
      return 1;
    }
    curl.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  {
    std::string data(vt::S3_UPLOAD_LIMIT, 'x');
    auto t0 = Clock::now();
    // Hashes a separate buffer once, off the upload clock. The volatile store keeps the call from
    // being optimised away, and hash[0] is the only sample.
    volatile auto h = vt::sha256_hex(data).size();
    (void)h;
    hash.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  fs::remove_all(dir);

  const double a = median(ours), b = median(curl);
  std::printf("64 MiB upload to the local server, %d rounds (median)\n", rounds);
  std::printf("  signed upload (read + SHA-256 + sign + PUT): %.3f s\n", a);
  std::printf("  curl -T (unsigned):                          %.3f s\n", b);
  std::printf("  of which SHA-256 of 64 MiB:                  %.3f s\n", hash[0]);
  // A ratio above 1 means the signed upload took longer than curl.
  std::printf("  ratio signed / curl -T:                      %.2f\n", a / b);
  return 0;
}
