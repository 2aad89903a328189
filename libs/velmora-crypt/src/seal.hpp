#pragma once
// The shared steps of new encryption and kept protection: loading unprotected
// bytes, and encrypting a whole graph under a file key.

#include <velmora_crypt/error.hpp>

#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora_crypt::detail {

/// Loads bytes that must be unencrypted and have at least one page.
Result<pdfobj::Graph> load_plain(std::span<const std::uint8_t> pdf);

/// Encrypts every object of `graph` under `file_key`, stores `encrypt` as a new
/// object named by the trailer's Encrypt, sets the ID (`id`, else the graph's
/// own, else a new random one) and writes the whole file.
Result<std::vector<std::uint8_t>> seal(pdfobj::Graph graph, std::span<const std::uint8_t> file_key,
                                       pdfobj::Dictionary encrypt, std::optional<pdfobj::Object> id);

}  // namespace velmora_crypt::detail
