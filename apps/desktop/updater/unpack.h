// Unpacking a signed gzip-compressed tar archive into a folder, checking the signature on
// the very bytes that are unpacked.
#pragma once

#include <expected>
#include <filesystem>

#include "apps/desktop/updater/error.h"
#include "apps/desktop/updater/minisign.h"

namespace vorlane::updater {

// Every entry lands inside `folder`: a leading "/" and "." components are dropped, entries
// with a ".." component are skipped, and nothing is written through a link that leads
// outside. Permission bits and modification times are restored, owners are not.
// Fails with Disk when the archive cannot be opened or read, BadSignature when its bytes do
// not match the signature, and Install ("arquivo inválido: {}") when it cannot be unpacked.
std::expected<void, Error> unpack_verified(const std::filesystem::path& archive,
                                           const std::filesystem::path& folder,
                                           minisign::Verifier& verifier);

}  // namespace vorlane::updater
