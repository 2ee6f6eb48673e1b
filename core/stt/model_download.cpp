#include "core/stt/model_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/http/client.h"
#include "base/log.h"
#include "base/unicode.h"
#include "base/unique_fd.h"
#include "core/stt/model_folder.h"
#include "core/stt/model_source.h"
#include "core/stt/speech_to_text.h"

namespace vorlane::stt {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "vorlane-desktop/local-stt";
constexpr uint64_t kRangeSize = 8388608;
constexpr long kReadBlock = 262144;
constexpr size_t kHashBlock = 1 << 20;
constexpr int kMaxAttempt = 4;
constexpr std::chrono::milliseconds kPauseStep{300};
constexpr std::chrono::milliseconds kProgressEvery{100};
constexpr uint64_t kMinFileBytes = 1024;
constexpr long kMaxRedirects = 10;

constexpr std::chrono::seconds kConnectTimeout{20};
constexpr std::chrono::seconds kProbeTimeout{30};
constexpr std::chrono::seconds kRangeTimeout{120};

bool visible_ascii(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::string ascii_trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
    v.remove_suffix(1);
  return std::string(v);
}

std::optional<uint64_t> parse_u64(std::string_view v, bool allow_plus) {
  if (allow_plus && !v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t out = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return out;
}

// "404 Not Found": the code with its standard reason phrase (the code alone when unknown).
std::string status_text(long code) {
  static const std::map<long, const char*> kReasons = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = kReasons.find(code);
  return it == kReasons.end() ? std::to_string(code) : fmt::format("{} {}", code, it->second);
}

std::string host_of(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('[')) return std::string(url.substr(0, url.find(']') + 1));
  return std::string(url.substr(0, url.find(':')));
}

std::optional<std::string> file_sha256(const fs::path& path, std::string& error) {
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    error = base::errno_text(errno);
    return std::nullopt;
  }
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  std::vector<unsigned char> block(kHashBlock);
  for (;;) {
    ssize_t n = ::read(fd.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = base::errno_text(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n));
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
  std::string hex;
  for (unsigned i = 0; i < len; ++i)
    hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

uint64_t size_or_zero(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Locks the folder's download against every other download, in this process or another.
class FolderLock {
 public:
  static std::expected<FolderLock, std::string> acquire(const fs::path& folder) {
    base::UniqueFd fd(
        ::open((folder / ".download.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(base::errno_text(errno));
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return std::unexpected(base::errno_text(errno));
    }
    return FolderLock(std::move(fd));
  }

 private:
  explicit FolderLock(base::UniqueFd fd) : fd_(std::move(fd)) {}
  base::UniqueFd fd_;  // closing releases the lock
};

// One download run: the client, the options and the progress of every file.
class Downloader {
 public:
  Downloader(base::http::Connection& connection, const DownloadOptions& options,
             const ProgressCallback& progress, DownloadProgress totals)
      : connection_(connection), options_(options), progress_(progress), totals_(totals) {}

  std::expected<void, std::string> fetch(std::string_view name, const fs::path& final_path,
                                         const std::string& url,
                                         const std::optional<RemoteFileInfo>& info);
  // The last failed file was refused by the hub or never reached it.
  bool hub_withheld() const { return hub_withheld_; }

 private:
  enum class Step { Complete, NextRange, Retry };
  struct Transfer;

  Clock::time_point now() const { return clock_->now(); }
  void report(uint64_t offset) {
    totals_.done_bytes = finished_ + offset;
    if (progress_) progress_(totals_);
  }
  std::expected<Step, std::string> attempt(Transfer& tr);

  base::http::Connection& connection_;
  const DownloadOptions& options_;
  std::shared_ptr<base::Clock> clock_ = options_.clock ? options_.clock : base::system_clock();
  const ProgressCallback& progress_;
  DownloadProgress totals_;
  uint64_t finished_ = 0;
  bool hub_withheld_ = false;
};

// The state of one file across its attempts.
struct Downloader::Transfer {
  Downloader* owner = nullptr;
  int fd = -1;
  std::string url;
  uint64_t offset = 0;
  std::optional<uint64_t> total;
  int attempt = 0;
  std::string last_failure;
  bool no_connection = false;  // the last attempt could not connect
  std::optional<Clock::time_point> last_report;

  // Per response.
  base::http::Head head;
  bool decided = false;
  bool whole_file = false;
  uint64_t range_start = 0;
  uint64_t range_limit = 0;  // a ranged answer may not extend the file past this length
  std::optional<std::string> final_failure;  // ends the file without retry
  std::optional<std::string> retry_failure;  // this attempt failed, try again
  std::optional<std::string> write_failure;

  std::expected<void, std::string> truncate() {
    if (::ftruncate(fd, 0) != 0) {
      return std::unexpected("não foi possível reiniciar o arquivo: " + base::errno_text(errno));
    }
    offset = 0;
    return {};
  }

  // Reads the status and headers once, before the first byte of the body is kept.
  void decide() {
    decided = true;
    long code = head.status;
    if (code == 416) {
      if (offset == 0) {
        final_failure = "o servidor recusou o download";
        return;
      }
      if (auto ok = truncate(); !ok) {
        final_failure = ok.error();
        return;
      }
      retry_failure = "o arquivo parcial estava inválido";
      return;
    }
    if (code == 206) {
      auto range = parse_content_range();
      if (!range || range->start != offset) {
        final_failure = "o servidor respondeu com um trecho inesperado do arquivo";
        return;
      }
      total = range->total;
      whole_file = false;
      range_start = offset;
      // Bytes past the announced end or the total would be cut off again before the next
      // request, and a server that keeps sending them would be asked for ever.
      range_limit = range->total;
      if (range->end && *range->end < range->total) range_limit = *range->end + 1;
      return;
    }
    if (code >= 200 && code <= 299) {
      if (auto ok = truncate(); !ok) {
        final_failure = ok.error();
        return;
      }
      if (auto length = head.first("content-length")) {
        if (auto n = parse_u64(ascii_trim(*length), false)) total = *n;
      }
      whole_file = true;
      return;
    }
    std::string text = "o servidor respondeu " + status_text(code);
    if (code >= 400 && code <= 499 && code != 429) {
      final_failure = text;
    } else {
      retry_failure = text;
    }
  }

  struct ContentRange {
    uint64_t start = 0;
    std::optional<uint64_t> end;  // only bounds the body; an unreadable end is tolerated
    uint64_t total = 0;
  };

  // "bytes S-E/T".
  std::optional<ContentRange> parse_content_range() const {
    auto value = head.first("content-range");
    if (!value || !visible_ascii(*value)) return std::nullopt;
    std::string v = ascii_trim(*value);
    if (!v.starts_with("bytes ")) return std::nullopt;
    std::string_view rest = std::string_view(v).substr(6);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view span = rest.substr(0, slash);
    size_t dash = span.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto start = parse_u64(ascii_trim(span.substr(0, dash)), false);
    auto total_bytes = parse_u64(ascii_trim(rest.substr(slash + 1)), false);
    if (!start || !total_bytes) return std::nullopt;
    return ContentRange{*start, parse_u64(ascii_trim(span.substr(dash + 1)), false), *total_bytes};
  }

  // False abandons this response.
  bool on_head(const base::http::Head& answer) {
    head = answer;
    decide();
    return !final_failure && !retry_failure;
  }

  // False abandons this response.
  bool on_chunk(std::span<const char> chunk) {
    const size_t n = chunk.size();
    if (!whole_file && (offset >= range_limit || n > range_limit - offset)) {
      // An answer that does not keep to its own range is not trusted with any of its bytes.
      if (::ftruncate(fd, static_cast<off_t>(range_start)) != 0) {
        final_failure = "não foi possível reiniciar o arquivo: " + base::errno_text(errno);
        return false;
      }
      offset = range_start;
      retry_failure = "o servidor enviou mais dados do que o trecho anunciado";
      return false;
    }
    std::string_view block(chunk.data(), n);
    while (!block.empty()) {
      ssize_t w = ::write(fd, block.data(), block.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        write_failure = "não foi possível gravar o arquivo: " + base::errno_text(errno);
        return false;
      }
      block.remove_prefix(static_cast<size_t>(w));
      offset += static_cast<uint64_t>(w);
    }
    Clock::time_point t = owner->now();
    if (!last_report || t - *last_report >= kProgressEvery) {
      last_report = t;
      owner->report(offset);
    }
    return true;
  }
};

std::expected<Downloader::Step, std::string> Downloader::attempt(Transfer& tr) {
  tr.head = {};
  tr.decided = false;
  tr.whole_file = false;
  tr.final_failure.reset();
  tr.retry_failure.reset();
  tr.write_failure.reset();
  tr.no_connection = false;

  const uint64_t range_size = options_.range_size ? options_.range_size : kRangeSize;
  base::http::Request request;
  request.url = tr.url;
  request.range = fmt::format("{}-{}", tr.offset, tr.offset + range_size - 1);
  request.user_agent = kUserAgent;
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kRangeTimeout;
  // The hub redirects once, to its storage; the client's own default follows a redirect loop
  // until the request times out, a flood of requests for every attempt.
  request.max_redirects = kMaxRedirects;
  request.buffer_size = kReadBlock;
  base::http::Receiver receiver{[&](const base::http::Head& head) { return tr.on_head(head); },
                                [&](std::span<const char> chunk) { return tr.on_chunk(chunk); }};
  auto answer = connection_.perform(request, receiver);

  if (tr.write_failure) return std::unexpected(*tr.write_failure);
  const base::http::Head& head = answer ? answer->head : answer.error().head;
  if (head.status == 0) {
    // No response at all.
    const auto kind = answer ? base::http::Failure::Kind::Other : answer.error().kind;
    if (kind == base::http::Failure::Kind::Unreachable) {
      tr.no_connection = true;
      tr.last_failure =
          "sem conexão com " +
          host_of(options_.hub_base.empty() ? std::string(MODEL_HUB_BASE) : options_.hub_base);
    } else if (kind == base::http::Failure::Kind::TimedOut) {
      tr.last_failure = "a conexão está lenta demais";
    } else {
      tr.last_failure = "a conexão foi interrompida";
    }
    return Step::Retry;
  }
  if (!tr.decided) {
    // The head was cut short: judged by what arrived of it.
    tr.head = head;
    tr.decide();
  }
  if (tr.final_failure) return std::unexpected(*tr.final_failure);
  if (tr.retry_failure) {
    tr.last_failure = *tr.retry_failure;
    return Step::Retry;
  }
  if (!answer) {
    tr.last_failure = fmt::format("a conexão foi interrompida: {}", answer.error().description);
    return Step::Retry;
  }
  if (tr.whole_file) return Step::Complete;
  if (tr.offset == tr.range_start) {
    tr.last_failure = "o servidor não enviou dados";
    return Step::Retry;
  }
  tr.attempt = 0;
  return tr.offset == *tr.total ? Step::Complete : Step::NextRange;
}

std::expected<void, std::string> Downloader::fetch(std::string_view name,
                                                   const fs::path& final_path,
                                                   const std::string& url,
                                                   const std::optional<RemoteFileInfo>& info) {
  base::log(kLog, "downloading {} …", name);
  Clock::time_point started = now();
  fs::path partial = final_path;
  partial.replace_extension("partial");

  base::UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (fd.get() < 0)
    return std::unexpected("não foi possível criar o arquivo: " + base::errno_text(errno));
  Transfer tr;
  tr.owner = this;
  tr.fd = fd.get();
  tr.url = url;
  tr.offset = size_or_zero(partial);

  for (;;) {
    if (tr.attempt > kMaxAttempt) {
      hub_withheld_ = tr.no_connection;
      return std::unexpected(tr.last_failure + ". Verifique a internet e tente de novo.");
    }
    if (tr.attempt > 0) {
      clock_->sleep_for(kPauseStep * tr.attempt);
    }
    if (tr.total && tr.offset > *tr.total) {
      if (auto ok = tr.truncate(); !ok) return std::unexpected(ok.error());
    }
    auto step = attempt(tr);
    if (!step) {
      const long code = tr.head.status;
      hub_withheld_ = code == 401 || code == 403 || code == 404 || code == 410;
      return std::unexpected(step.error());
    }
    if (*step == Step::Complete) break;
    if (*step == Step::NextRange) continue;
    ++tr.attempt;
    if (tr.total && tr.offset == *tr.total) break;
  }
  fd.reset();

  if (tr.offset < kMinFileBytes) {
    std::error_code ec;
    fs::remove(partial, ec);
    return std::unexpected(
        fmt::format("o arquivo recebido parece inválido ({} bytes). Verifique a rede.", tr.offset));
  }
  if (info && info->sha256) {
    std::string error;
    auto digest = file_sha256(partial, error);
    if (!digest) return std::unexpected("não foi possível ler o arquivo baixado: " + error);
    if (*digest != *info->sha256) {
      std::error_code ec;
      fs::remove(partial, ec);
      return std::unexpected("o arquivo baixado chegou corrompido. Tente de novo.");
    }
  }
  std::error_code ec;
  fs::rename(partial, final_path, ec);
  if (ec) return std::unexpected("não foi possível concluir o arquivo: " + ec.message());
  finished_ += size_or_zero(final_path);
  report(0);
  base::log(kLog, "downloaded {} in {:.1f}s", name,
            std::chrono::duration<double>(now() - started).count());
  return {};
}

bool needs_fetch(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || ec) return true;
  auto size = fs::file_size(file, ec);
  return ec || size <= kMinFileBytes;
}

std::string hub(const DownloadOptions& options) {
  return options.hub_base.empty() ? std::string(MODEL_HUB_BASE) : options.hub_base;
}

// What to do when the hub does not give the model: the source tree's scripts/model exports it
// into the user model folder, found as the app finds it (VORLANE_PARAKEET_MODEL_DIR included).
std::string preparation_hint(const fs::path& folder, const DownloadOptions& options) {
  base::log(kLog,
            "{} did not give the model; run scripts/model from the source tree, which exports it "
            "into {}",
            host_of(hub(options)), folder.string());
  return fmt::format(
      "Para preparar o modelo neste computador, rode scripts/model a partir do código-fonte do "
      "Vorlane: ele coloca o modelo em {}.",
      folder.string());
}

}  // namespace

std::string model_file_url(const DownloadOptions& options, std::string_view file) {
  std::string_view repository =
      options.repository.empty() ? MODEL_REPOSITORY : std::string_view(options.repository);
  std::string_view revision =
      options.revision.empty() ? MODEL_REVISION : std::string_view(options.revision);
  return fmt::format("{}/{}/resolve/{}/{}?download=true", hub(options), repository, revision, file);
}

std::optional<RemoteFileInfo> probe_remote_file(const std::string& url) {
  base::http::Request request;
  request.method = base::http::Method::Head;
  request.url = url;
  request.user_agent = kUserAgent;
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kProbeTimeout;
  // The hub's redirect itself carries the linked size and hash; it is not followed.
  auto answer = base::http::perform_once(request);
  const base::http::Head& headers = answer ? answer->head : answer.error().head;
  if (headers.status == 0) return std::nullopt;

  auto size_text = headers.first("x-linked-size");
  if (!size_text && headers.status >= 200 && headers.status <= 299) {
    size_text = headers.first("content-length");
  }
  if (!size_text || !visible_ascii(*size_text)) return std::nullopt;
  auto size = parse_u64(ascii_trim(*size_text), true);
  if (!size) return std::nullopt;
  RemoteFileInfo info{*size, std::nullopt};
  if (auto etag = headers.first("x-linked-etag"); etag && visible_ascii(*etag)) {
    std::string v = ascii_trim(*etag);
    while (v.starts_with('"'))
      v.erase(0, 1);
    while (v.ends_with('"'))
      v.pop_back();
    v = base::ascii_lower(v);
    bool hex = v.size() == 64 && v.find_first_not_of("0123456789abcdef") == std::string::npos;
    if (hex) info.sha256 = v;
  }
  return info;
}

std::expected<void, std::string> download_model(const fs::path& folder,
                                                const ProgressCallback& progress,
                                                const DownloadOptions& options,
                                                bool remove_old_cache) {
  base::log(kLog, "model missing; one-time download into {}", folder.string());
  auto lock = FolderLock::acquire(folder);
  if (!lock) return std::unexpected("Não foi possível preparar o download: " + lock.error());

  std::vector<std::string_view> names(MODEL_FILES.begin(), MODEL_FILES.end());
  if (!options.files.empty()) names.assign(options.files.begin(), options.files.end());
  std::vector<std::string_view> files;
  for (std::string_view name : names) {
    if (needs_fetch(folder / name)) files.push_back(name);
  }
  auto connection = base::http::Connection::open();
  if (!connection) {
    return std::unexpected("Não foi possível preparar o download: " + connection.error());
  }

  std::vector<std::string> urls;
  std::vector<std::optional<RemoteFileInfo>> infos;
  DownloadProgress totals{true, 0, 0};
  for (std::string_view name : files) {
    urls.push_back(model_file_url(options, name));
    infos.push_back(probe_remote_file(urls.back()));
    if (!infos.back()) totals.total_known = false;
    if (totals.total_known) totals.total_bytes += infos.back()->size;
  }
  if (progress) progress(totals);

  Downloader downloader(*connection, options, progress, totals);
  for (size_t i = 0; i < files.size(); ++i) {
    fs::path final_path = folder / files[i];
    auto ok = downloader.fetch(files[i], final_path, urls[i], infos[i]);
    if (!ok) {
      fs::path partial = final_path;
      partial.replace_extension("partial");
      std::error_code ec;
      if (fs::exists(partial, ec) && fs::file_size(partial, ec) == 0 && !ec) {
        fs::remove(partial, ec);
      }
      std::string text =
          fmt::format("Não foi possível baixar o modelo de voz ({}): {}", files[i], ok.error());
      if (downloader.hub_withheld()) {
        if (!text.ends_with('.')) text += '.';
        text += ' ' + preparation_hint(folder, options);
      }
      return std::unexpected(std::move(text));
    }
  }

  if (remove_old_cache) {
    fs::path old = folder.parent_path() / kOldModelFolderName;
    std::error_code ec;
    if (old.lexically_normal() != folder.lexically_normal() && fs::is_directory(old, ec)) {
      fs::remove_all(old, ec);
      if (ec) {
        base::log(kLog, "could not remove {}: {}", old.string(), ec.message());
      } else {
        base::log(kLog, "removed old model cache {}", old.string());
      }
    }
  }
  return {};
}

}  // namespace vorlane::stt
