// The updater's network half: the manifest check and the capped, verified download.
#include "apps/desktop/updater/updater.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "apps/desktop/updater/verify.h"
#include "base/file.h"
#include "base/unique_fd.h"
#include "base/write_all.h"

namespace vorlane::updater {
namespace fs = std::filesystem;
namespace {

Error from_http(const HttpFailure& f) {
  if (f.status) return Error::http_status(*f.status);
  return Error::network(f.description);
}

HttpOptions http_options(const Settings& s) {
  return HttpOptions{
      .user_agent = "vorlane-updater/" + s.current_version,
      .connect_timeout = s.connect_timeout,
      .read_timeout = s.read_timeout,
      .https_only = s.require_https,
      .ca_file = s.ca_file,
  };
}

Version parse_current(const std::string& text) {
  auto v = manifest::parse_version(text);
  return v ? *v : Version{};
}

std::optional<uint64_t> parse_length(const std::optional<std::string>& header) {
  if (!header || header->empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(header->data(), header->data() + header->size(), value);
  if (ec != std::errc() || end != header->data() + header->size()) return std::nullopt;
  return value;
}

// The folder that receives the private download folder must not let another user move
// entries in it (that would let them swap the archive under us): one of ours loses write
// access for others; one that belongs to someone else is refused.
std::expected<void, Error> check_destination(const fs::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(Error::disk(base::errno_text(errno)));
  if (!S_ISDIR(st.st_mode)) {
    return std::unexpected(Error::disk(fmt::format("{} não é uma pasta", dir.string())));
  }
  bool shared = (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0;
  if (st.st_uid != ::geteuid() && (st.st_uid != 0 || shared)) {
    return std::unexpected(Error::disk(fmt::format("{} pertence a outro usuário", dir.string())));
  }
  if (shared && ::chmod(dir.c_str(), st.st_mode & 07755) != 0) {
    return std::unexpected(Error::disk(base::errno_text(errno)));
  }
  return {};
}

}  // namespace

std::string archive_file_name(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  size_t slash = url.rfind('/');
  std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  std::string name;
  for (char c : last) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_';
    if (keep) name += c;
  }
  name.erase(0, name.find_first_not_of('.'));
  return name.empty() ? "vorlane-update" : name;
}

Updater::Updater() : Updater(Settings::built_in()) {}

Updater::Updater(Settings settings)
    : settings_(std::move(settings)),
      current_(parse_current(settings_.current_version)),
      agent_(http_options(settings_)) {}

fs::path Updater::signature_path(const fs::path& archive) {
  fs::path p = archive;
  p += ".minisig";
  return p;
}

bool Updater::accepts(std::string_view url) const {
  return url.starts_with("https://") || (!settings_.require_https && url.starts_with("http://"));
}

std::expected<std::optional<AvailableUpdate>, Error> Updater::check() const {
  Error pending = Error::network("nenhum endereço de atualização configurado");
  for (const std::string& url : settings_.manifest_urls) {
    if (!accepts(url)) {
      pending = Error::not_https(url);
      continue;
    }
    std::string body;
    const size_t cap = settings_.max_manifest_bytes;
    auto got = agent_.get(
        url, {"Cache-Control: no-cache"}, [](const HttpHead&) { return true; },
        [&](std::span<const char> chunk) {
          size_t take = std::min(chunk.size(), cap - body.size());
          body.append(chunk.data(), take);
          return body.size() < cap;  // the rest is neither read nor used
        });
    if (!got) {
      pending = from_http(got.error());
      continue;
    }
    auto manifest = Manifest::parse(body);
    if (!manifest) {
      pending = manifest.error();
      continue;
    }
    return manifest->update_for(current_, settings_.platform);
  }
  return std::unexpected(pending);
}

std::expected<fs::path, Error> Updater::download(const AvailableUpdate& update,
                                                 const fs::path& destination,
                                                 const Progress& progress) const {
  if (!accepts(update.url)) return std::unexpected(Error::not_https(update.url));

  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return std::unexpected(Error::disk(ec.message()));
  if (auto ok = check_destination(destination); !ok) return std::unexpected(ok.error());
  // A fresh folder of our own (mode 0700) with a name nobody can guess: nothing can be put
  // in place of the archive between this download and the install.
  auto folder = base::make_unique_dir(destination, "vorlane-update-");
  if (!folder) return std::unexpected(Error::disk(folder.error()));

  const std::string name = archive_file_name(update.url);
  const fs::path final_path = *folder / name;
  const fs::path partial = *folder / (name + ".partial");

  std::optional<Error> failure;
  std::optional<base::UniqueFd> file;
  std::optional<uint64_t> total;
  uint64_t received = 0;
  const uint64_t cap = settings_.max_archive_bytes;

  auto on_head = [&](const HttpHead& head) {
    total = parse_length(head.content_length);
    if (total && *total > cap) {
      failure = Error::too_large();
      return false;
    }
    ::unlink(partial.c_str());
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      failure = Error::disk(base::errno_text(errno));
      return false;
    }
    file.emplace(fd);
    return true;
  };
  auto on_chunk = [&](std::span<const char> chunk) {
    received += chunk.size();
    if (received > cap) {
      failure = Error::too_large();
      return false;
    }
    if (!base::write_all(file->get(), std::string_view(chunk.data(), chunk.size()))) {
      failure = Error::disk(base::errno_text(errno));
      return false;
    }
    if (progress) progress(received, total);
    return true;
  };

  auto fail = [&](Error e) -> std::expected<fs::path, Error> {
    file.reset();
    ::unlink(partial.c_str());
    fs::remove(signature_path(final_path), ec);
    ::rmdir(folder->c_str());  // only when empty
    return std::unexpected(std::move(e));
  };

  auto got = agent_.get(update.url, {}, on_head, on_chunk);
  if (failure) return fail(*failure);
  if (!got) {
    if (got.error().truncated) return fail(Error::network("o download terminou antes do fim"));
    return fail(from_http(got.error()));
  }
  if (!file) return fail(Error::network("o servidor não enviou o arquivo"));
  if (total && received != *total) return fail(Error::network("o download terminou antes do fim"));
  if (!file->close()) return fail(Error::disk(base::errno_text(errno)));
  file.reset();

  if (auto ok = verify::verify_file(settings_.public_key, update.signature, partial); !ok) {
    return fail(ok.error());
  }
  if (auto ok = base::write_new_file(signature_path(final_path), update.signature); !ok) {
    return fail(Error::disk(ok.error()));
  }
  fs::remove(final_path, ec);
  if (::rename(partial.c_str(), final_path.c_str()) != 0) {
    return std::unexpected(Error::disk(base::errno_text(errno)));
  }
  return final_path;
}

}  // namespace vorlane::updater
