// BLAKE3 of a byte string (the default hash mode, 32-byte output): the content hash of shader
// modules, the key of translated functions and the digest of the embedded shader library.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

using Digest = std::array<uint8_t, 32>;

Digest blake3(std::span<const std::byte> bytes);
Digest blake3(std::string_view text);
// The first `digits` lower-case hexadecimal digits of a digest.
std::string hex(const Digest& digest, size_t digits = 64);

}  // namespace base
