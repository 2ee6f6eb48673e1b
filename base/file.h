// File helpers: whole-file reads, atomic replacement, and private temporary files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace base {

// Reads a whole file. The error is the system's reason (ENOENT gives "No such file or directory";
// a path holding a NUL gives EINVAL's).
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Replaces the file with `contents`: writes a temporary file in the same folder, flushes it and
// renames it over the old one, so a crash leaves either the old or the new file whole.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view contents, unsigned mode = 0600);

// Creates the folder with mode 0700 when missing; an existing one must be a real folder
// (not a symbolic link) owned by this user with no access for others.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// The per-user temporary folder "<system temp>/<name>-<uid>", made private as above.
std::expected<std::filesystem::path, std::string> private_temp_dir(std::string_view name);

// A fresh private folder "<parent>/<prefix>XXXXXX" (mkdtemp, mode 0700).
std::expected<std::filesystem::path, std::string> make_unique_dir(
    const std::filesystem::path& parent, std::string_view prefix);

// Creates a new file exclusively (O_EXCL, O_NOFOLLOW, mode 0600) and writes `contents` to it.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::string_view contents);

// The text of an errno value, as strerror gives it.
std::string errno_text(int error);

}  // namespace base
