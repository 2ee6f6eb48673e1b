// libarchive reads the archive through our callback, which also feeds the signature check;
// libarchive writes the entries after we have checked where each one would land.
#include "apps/desktop/updater/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/unique_fd.h"

namespace vorlane::updater {
namespace fs = std::filesystem;
namespace {

struct ReadArchive {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteArchive {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The bytes libarchive asks for, read from the file and handed to the verifier on the way.
struct Source {
  int fd = -1;
  minisign::Verifier* verifier = nullptr;
  bool hash = true;
  std::vector<char> buffer = std::vector<char>(65536);
  int read_errno = 0;

  // Reads the next piece; -1 on a read failure (errno kept in read_errno).
  ssize_t next() {
    for (;;) {
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_errno = errno;
        return -1;
      }
      if (hash && n > 0) {
        verifier->update(
            std::span(reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(n)));
      }
      return n;
    }
  }
};

la_ssize_t read_callback(archive* a, void* user, const void** out) {
  auto* src = static_cast<Source*>(user);
  ssize_t n = src->next();
  if (n < 0) {
    archive_set_error(a, src->read_errno, "%s", base::errno_text(src->read_errno).c_str());
    return -1;
  }
  *out = src->buffer.data();
  return n;
}

// The entry's path relative to the folder: "/" and "." components dropped. None when the
// entry must be skipped (a ".." component, or nothing left).
std::optional<std::vector<std::string>> relative_components(const char* raw) {
  if (raw == nullptr) return std::nullopt;
  std::vector<std::string> parts;
  std::string_view path(raw);
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return std::nullopt;
  return parts;
}

fs::path join(const fs::path& root, const std::vector<std::string>& parts) {
  fs::path p = root;
  for (const std::string& part : parts)
    p /= part;
  return p;
}

bool inside(const fs::path& path, const fs::path& root) {
  std::string p = path.string();
  std::string r = root.string();
  return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

// Follows the folders above the entry as they stand on disk; a link among them must lead
// to a place inside the root. Missing folders will be created inside, so they end the walk.
bool parents_stay_inside(const fs::path& root_real, const std::vector<std::string>& parts) {
  fs::path current = root_real;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    fs::path next = current / parts[i];
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return true;
    if (!S_ISLNK(st.st_mode)) {
      current = next;
      continue;
    }
    char resolved[PATH_MAX];
    if (::realpath(next.c_str(), resolved) == nullptr) return false;
    if (!inside(resolved, root_real)) return false;
    current = resolved;
  }
  return true;
}

std::string archive_message(archive* a) {
  const char* m = archive_error_string(a);
  return m != nullptr ? m : "erro desconhecido";
}

// Unpacks every entry; the error is the unpacker's message.
std::expected<void, std::string> unpack_entries(archive* in, const fs::path& folder) {
  char real[PATH_MAX];
  if (::realpath(folder.c_str(), real) == nullptr) return std::unexpected(base::errno_text(errno));
  const fs::path root(real);

  if (archive_filter_code(in, 0) != ARCHIVE_FILTER_GZIP) {
    return std::unexpected("the archive is not gzip-compressed");
  }
  std::unique_ptr<archive, WriteArchive> out(archive_write_disk_new());
  if (!out) return std::unexpected("out of memory");
  archive_write_disk_set_options(
      out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return std::unexpected(archive_message(in));

    auto parts = relative_components(archive_entry_pathname(entry));
    if (!parts) continue;
    const char* link = archive_entry_hardlink(entry);
    std::optional<std::vector<std::string>> link_parts;
    if (link != nullptr) {
      link_parts = relative_components(link);
      if (!link_parts) continue;
    }
    const std::string shown = archive_entry_pathname(entry);
    if (!parents_stay_inside(root, *parts) ||
        (link_parts && !parents_stay_inside(root, *link_parts))) {
      return std::unexpected(
          fmt::format("'{}' would be written through a link that leads outside", shown));
    }
    const fs::path dest = join(root, *parts);
    struct stat st {};
    // An existing link at the entry's own place is replaced, never followed.
    if (::lstat(dest.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(dest.c_str());
    archive_entry_copy_pathname(entry, dest.c_str());
    if (link_parts) archive_entry_copy_hardlink(entry, join(root, *link_parts).c_str());
    // Owners are not restored, and every entry becomes ours. Saying so keeps libarchive from
    // dropping the set-id bits of entries that another user packed.
    archive_entry_set_uid(entry, ::geteuid());
    archive_entry_set_gid(entry, ::getegid());

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) {
      return std::unexpected(fmt::format("{}: {}", shown, archive_message(out.get())));
    }
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int d = archive_read_data_block(in, &block, &size, &offset);
      if (d == ARCHIVE_EOF) break;
      if (d < ARCHIVE_WARN) return std::unexpected(archive_message(in));
      if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN) {
        return std::unexpected(fmt::format("{}: {}", shown, archive_message(out.get())));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) {
      return std::unexpected(fmt::format("{}: {}", shown, archive_message(out.get())));
    }
  }
  // Folder permissions and times are applied here, after their contents were written.
  if (archive_write_close(out.get()) < ARCHIVE_WARN) {
    return std::unexpected(archive_message(out.get()));
  }
  return {};
}

std::expected<void, std::string> unpack_with(archive* in, const fs::path& folder) {
  auto ok = unpack_entries(in, folder);
  archive_read_close(in);
  return ok;
}

std::unique_ptr<archive, ReadArchive> new_reader() {
  std::unique_ptr<archive, ReadArchive> in(archive_read_new());
  if (in) {
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
  }
  return in;
}

}  // namespace

std::expected<void, Error> unpack_verified(const fs::path& archive_path, const fs::path& folder,
                                           minisign::Verifier& verifier) {
  if (!verifier.prehashed()) {
    // A legacy signature covers the content itself: check all of it first, then unpack
    // those same bytes from memory.
    auto content = base::read_file(archive_path);
    if (!content) return std::unexpected(Error::disk(content.error()));
    auto ok = verifier.verify_whole(
        std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size()));
    if (!ok) return std::unexpected(Error::bad_signature(ok.error()));
    auto in = new_reader();
    if (!in) return std::unexpected(Error::install("arquivo inválido: out of memory"));
    if (archive_read_open_memory(in.get(), content->data(), content->size()) != ARCHIVE_OK) {
      return std::unexpected(Error::install("arquivo inválido: " + archive_message(in.get())));
    }
    auto unpacked = unpack_with(in.get(), folder);
    if (!unpacked) return std::unexpected(Error::install("arquivo inválido: " + unpacked.error()));
    return {};
  }

  base::UniqueFd fd(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(Error::disk(base::errno_text(errno)));
  Source src{.fd = fd.get(), .verifier = &verifier};

  auto in = new_reader();
  if (!in) return std::unexpected(Error::install("arquivo inválido: out of memory"));
  std::expected<void, std::string> unpacked;
  if (archive_read_open(in.get(), &src, nullptr, read_callback, nullptr) != ARCHIVE_OK) {
    unpacked = std::unexpected(archive_message(in.get()));
  } else {
    unpacked = unpack_with(in.get(), folder);
  }
  if (src.read_errno != 0) return std::unexpected(Error::disk(base::errno_text(src.read_errno)));

  // The signature covers the whole file, also what lies after the archive's end marker.
  for (;;) {
    ssize_t n = src.next();
    if (n < 0) return std::unexpected(Error::disk(base::errno_text(src.read_errno)));
    if (n == 0) break;
  }
  // A forged archive is reported as such even when it also failed to unpack.
  if (auto ok = verifier.finish(); !ok) return std::unexpected(Error::bad_signature(ok.error()));
  if (!unpacked) return std::unexpected(Error::install("arquivo inválido: " + unpacked.error()));
  return {};
}

}  // namespace vorlane::updater
