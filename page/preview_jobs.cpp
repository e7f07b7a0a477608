#include "page/preview_jobs.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "page/temporary_files.h"

namespace medrefs {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A job that neither ends nor uses processor time (it waits on something) is ended after this.
constexpr auto kWallLimit = std::chrono::seconds(30);

std::string hex_of(const unsigned char* bytes, std::size_t count, const char* between) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += between;
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

nlohmann::json to_json(const Preview& p) {
  return {{"kind", preview_kind_name(p.kind)}, {"reason", p.reason}, {"note", p.note}, {"width", p.width},
          {"height", p.height}, {"colours", p.colours}, {"frames", p.frames},
          {"thumb_width", p.thumb_width}, {"thumb_height", p.thumb_height},
          {"seconds", p.seconds}, {"thumbnail", p.thumbnail}, {"full", p.full},
          {"sound", p.sound}};
}

bool from_json(const nlohmann::json& j, Preview& p) {
  try {
    p.kind = preview_kind_from_name(j.at("kind").get<std::string>());
    p.reason = j.at("reason").get<std::string>();
    p.note = j.at("note").get<std::string>();
    p.width = j.at("width").get<int>();
    p.height = j.at("height").get<int>();
    p.colours = j.at("colours").get<std::uint64_t>();
    p.frames = j.at("frames").get<std::uint64_t>();
    p.thumb_width = j.at("thumb_width").get<int>();
    p.thumb_height = j.at("thumb_height").get<int>();
    p.seconds = j.at("seconds").get<double>();
    p.thumbnail = j.at("thumbnail").get<std::string>();
    p.full = j.at("full").get<std::string>();
    p.sound = j.at("sound").get<std::string>();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The preview kept in folder for these bytes, when there is one with all its files.
bool kept_preview(const std::string& folder, const std::string& sha256, Preview& preview) {
  std::ifstream in(folder + "/" + sha256 + ".json");
  if (!in) return false;
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (j.is_discarded() || !from_json(j, preview)) return false;
  for (const std::string* name : {&preview.thumbnail, &preview.full, &preview.sound}) {
    if (!name->empty() && !exists(folder + "/" + *name)) return false;
  }
  return true;
}

// Written under a temporary name and renamed: a record is there whole or not at all.
void keep_preview(const std::string& folder, const std::string& sha256, const Preview& preview) {
  const std::string path = folder + "/" + sha256 + ".json";
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return;
  const std::string text = to_json(preview).dump() + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  fchmod(fd, 0644);
  if (close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
  }
  temporary_gone();
}

[[noreturn]] void run_child(const std::string& path, const std::string& folder,
                            const std::string& sha256, pid_t parent) {
  // Ended with the program, by a signal that removes the temporary file being written.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(1);
  const rlimit cpu{kPreviewSeconds, kPreviewSeconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  if (!kAddressSanitizer) {
    // The sanitizer's shadow memory takes terabytes of address space: no limit there.
    const rlimit memory{kPreviewMemory, kPreviewMemory};
    setrlimit(RLIMIT_AS, &memory);
  }
  const Preview preview = make_preview(path, folder, sha256);
  keep_preview(folder, sha256, preview);
  _exit(0);
}

std::string why_ended(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU || signal == SIGKILL) {
      return "gave up: more than " + std::to_string(kPreviewSeconds) +
             " s of processor time";
    }
    return std::string("the previewer ended by signal ") + std::to_string(signal) + " (" +
           strsignal(signal) + ")";
  }
  return "the previewer ended with status " + std::to_string(WEXITSTATUS(status));
}

struct Job {
  std::string path;
  std::string sha256;
  std::chrono::steady_clock::time_point started;
  bool killed = false;
};

}  // namespace

bool hash_file(const std::string& path, std::string& sha256, std::uint64_t& size,
               std::string& head) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  sha256_ctx context;
  sha256_init(&context);
  unsigned char buffer[1 << 16];
  size = 0;
  head.clear();
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    sha256_update(&context, static_cast<std::size_t>(got), buffer);
    if (size == 0) {
      head = hex_of(buffer, std::min<std::size_t>(kHeadBytes, static_cast<std::size_t>(got)),
                    " ");
    }
    size += static_cast<std::uint64_t>(got);
  }
  const int error = errno;
  close(fd);
  if (got < 0) {
    errno = error;
    return false;
  }
  unsigned char digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  sha256 = hex_of(digest, SHA256_DIGEST_SIZE, "");
  return true;
}

std::vector<Preview> make_previews(const std::vector<std::string>& paths,
                                   const PreviewJobOptions& options) {
  std::vector<Preview> previews(paths.size());
  std::map<std::string, std::vector<std::size_t>> by_sha;  // files of the same bytes
  std::vector<Job> pending;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Preview& p = previews[i];
    if (!hash_file(paths[i], p.sha256, p.size, p.head)) {
      p.reason = std::string("cannot read the file: ") + std::strerror(errno);
      continue;
    }
    std::vector<std::size_t>& same = by_sha[p.sha256];
    same.push_back(i);
    if (same.size() == 1) pending.push_back({paths[i], p.sha256, {}, false});
  }
  std::map<std::string, Preview> made;
  std::size_t done = 0;
  const std::size_t total = pending.size();
  const auto finish = [&](const std::string& sha256, const Preview& preview) {
    made[sha256] = preview;
    if (options.progress) options.progress(++done, total);
  };
  const std::size_t jobs =
      options.jobs > 0 ? static_cast<std::size_t>(options.jobs)
                       : std::max<std::size_t>(1, std::thread::hardware_concurrency());
  std::map<pid_t, Job> running;
  std::size_t next = 0;
  while (next < pending.size() || !running.empty()) {
    while (next < pending.size() && running.size() < jobs) {
      Job job = pending[next++];
      Preview kept;
      if (kept_preview(options.folder, job.sha256, kept)) {
        finish(job.sha256, kept);
        continue;
      }
      const pid_t parent = getpid();
      const pid_t pid = fork();
      if (pid == 0) run_child(job.path, options.folder, job.sha256, parent);
      if (pid < 0) {
        Preview failed;
        failed.reason = std::string("cannot start the previewer: ") + std::strerror(errno);
        finish(job.sha256, failed);
        continue;
      }
      job.started = std::chrono::steady_clock::now();
      running.emplace(pid, job);
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t ended = waitpid(-1, &status, WNOHANG);
    if (ended <= 0) {
      const auto now = std::chrono::steady_clock::now();
      for (auto& [pid, job] : running) {
        if (!job.killed && now - job.started > kWallLimit) {
          kill(pid, SIGKILL);
          job.killed = true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    const auto it = running.find(ended);
    if (it == running.end()) continue;
    const Job job = it->second;
    running.erase(it);
    Preview preview;
    // Ended by its limits, it may have left the file it was writing.
    if (WIFSIGNALED(status)) sweep_temporaries(options.folder, job.sha256);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        !kept_preview(options.folder, job.sha256, preview)) {
      preview = Preview{};
      preview.reason = job.killed ? "gave up: no end after " +
                                        std::to_string(kWallLimit.count()) + " s"
                                  : why_ended(status);
      keep_preview(options.folder, job.sha256, preview);
    }
    finish(job.sha256, preview);
  }
  for (auto& [sha256, indices] : by_sha) {
    for (std::size_t i : indices) {
      const Preview& p = made[sha256];
      Preview& out = previews[i];
      const std::uint64_t size = out.size;
      const std::string head = out.head;
      out = p;
      out.sha256 = sha256;
      out.size = size;
      out.head = head;
    }
  }
  return previews;
}

}  // namespace medrefs
