// The update signature check: the trusted key and the manifest's signature arrive as base64
// texts of minisign files; every failure is BadSignature, except file-system ones (Disk).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "apps/desktop/updater/error.h"
#include "apps/desktop/updater/minisign.h"

namespace vorlane::updater::verify {

// Drops every Unicode white-space character, decodes strict base64, requires UTF-8.
std::expected<std::string, Error> decode_text(std::string_view label, std::string_view text);

// Decodes and parses both texts and pairs them; the verifier is ready for the content.
std::expected<minisign::Verifier, Error> prepare(std::string_view public_key,
                                                 std::string_view signature);

// Checks the file, streaming it in 64 KiB pieces unless the signature is a legacy one.
std::expected<void, Error> verify_file(std::string_view public_key, std::string_view signature,
                                       const std::filesystem::path& file);

}  // namespace vorlane::updater::verify
