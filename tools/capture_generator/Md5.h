// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104): the digests that Mobile IP and
// A11 authentication extensions carry.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qvgen {

using Digest = std::array<std::uint8_t, 16>;

Digest Md5(std::span<const std::uint8_t> message);
Digest HmacMd5(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace qvgen
