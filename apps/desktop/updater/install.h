// Pieces of the install that tests reach directly: finding the new bundle among the unpacked
// entries and swapping it in with a backup and rollback.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "apps/desktop/updater/error.h"

namespace vorlane::updater {

// The next real folder named "*.app" in the listing; unreadable entries are passed over.
std::optional<std::filesystem::path> find_app(std::filesystem::directory_iterator& listing);

// Moves the installed bundle to a hidden backup beside it, moves the new bundle into its
// place and drops the backup; when the second move fails the old bundle is put back.
std::expected<void, Error> swap_app(const std::filesystem::path& installed,
                                    const std::filesystem::path& new_bundle);

}  // namespace vorlane::updater
