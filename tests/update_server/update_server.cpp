// A mod's update server for the tests: serves the files of a folder over HTTP on 127.0.0.1, on a
// free port that it writes into a file. Beside a served file, a file of the same name with one of
// these endings changes how it is answered:
//   .status   holds a status code (404, 500, ...): that status, with a small error page
//   .stall    the answer waits until a file ".go" appears beside it (it writes ".waiting" first)
//   .cut      the full length is announced, half of the body is sent, and the connection closed
//   .chunked  the body is sent without a length
// A missing file is a 404. Each path asked for is added to "requests.log" in the folder of its
// first part (a test's own folder). Runs until killed.
//   update_server FOLDER PORT_FILE
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Beside(const std::filesystem::path& file, const char* ending) {
  return std::filesystem::exists(file.string() + ending);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: update_server FOLDER PORT_FILE\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  httplib::Server server;
  std::mutex logGuard;
  server.Get(R"(/(.*))", [&](const httplib::Request& request, httplib::Response& response) {
    const std::string relative = request.matches[1];
    const std::filesystem::path file = root / relative;
    if (relative.find("..") != std::string::npos) {
      response.status = 403;
      return;
    }
    // Each request, in the case's folder (the first part of the path).
    if (const size_t slash = relative.find('/'); slash != std::string::npos) {
      std::lock_guard<std::mutex> lock(logGuard);
      std::ofstream(root / relative.substr(0, slash) / "requests.log", std::ios::app)
          << relative.substr(slash + 1) << "\n";
    }
    if (Beside(file, ".status")) {
      response.status = std::stoi(ReadFile(file.string() + ".status"));
      response.set_content("<html>error page</html>", "text/html");
      return;
    }
    if (!std::filesystem::is_regular_file(file)) {
      response.status = 404;
      response.set_content("<html>not found</html>", "text/html");
      return;
    }
    if (Beside(file, ".stall")) {
      std::ofstream(file.string() + ".waiting");
      while (!Beside(file, ".go")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto body = std::make_shared<std::string>(ReadFile(file));
    if (Beside(file, ".cut")) {
      response.set_content_provider(body->size(), "application/octet-stream",
                                    [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0)
                                        return false;  // half, then the connection closes
                                      sink.write(body->data(), body->size() / 2);
                                      return true;
                                    });
      return;
    }
    if (Beside(file, ".chunked")) {
      response.set_chunked_content_provider(
          "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) {
              sink.write(body->data() + offset, std::min<size_t>(1000, body->size() - offset));
            } else {
              sink.done();
            }
            return true;
          });
      return;
    }
    response.set_content(*body, "application/octet-stream");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  std::ofstream(argv[2]) << port << "\n";
  return server.listen_after_bind() ? 0 : 1;
}
