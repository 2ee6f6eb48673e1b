// Tests: a fresh private folder, removed with its contents on destruction.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/file.h"

namespace base::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "vorlane-test-") {
    auto dir = base::make_unique_dir(std::filesystem::temp_directory_path(), prefix);
    if (!dir) std::abort();  // nothing a test could do without its folder
    path_ = std::move(*dir);
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Folders a test left read-only (unpacked archives, say) must not stop the clean-up: each
    // is opened up before it is entered.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace base::testing
