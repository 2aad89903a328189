#pragma once
// Reading PDF files into an object graph. Every object of the file is parsed
// at load; damaged cross-reference data is rebuilt by scanning the file, and
// wrong stream lengths are mended by finding "endstream".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/error.hpp>
#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace pdfobj {

struct LoadOptions {
  // Password for an encrypted file; none tries the empty password.
  std::optional<std::string> password;
  // False loads an encrypted file as stored: strings and streams stay
  // encrypted, the trailer keeps Encrypt, no password is needed (objects
  // inside object streams are then out of reach and left out).
  bool decrypt = true;
  // Safety limits against hostile files.
  int max_depth = 256;  // nesting of arrays and dictionaries kept; deeper ones read as null
  std::size_t max_objects = std::size_t{8} << 20;           // objects in the graph
  std::size_t max_decoded_stream = std::size_t{256} << 20;  // one decoded object or xref stream
  std::size_t max_decoded_total = std::size_t{1} << 30;     // all decoded object and xref streams
  // Parsing work (bytes read by the object parser, cross-reference entries):
  // a fixed allowance plus so much per byte of the file and of its decoded
  // object streams. A file that needs more is refused, not read for minutes.
  std::uint64_t base_work = std::uint64_t{16} << 20;
  std::uint64_t work_per_byte = 16;
};

// Loads a file. The bytes are copied once; stream data then refers into that copy.
Result<Graph> load(std::span<const std::uint8_t> bytes, const LoadOptions& options = {});
Result<Graph> load(std::string_view bytes, const LoadOptions& options = {});
// Loads without copying: stream data shares `bytes`.
Result<Graph> load(std::shared_ptr<const std::vector<std::uint8_t>> bytes, const LoadOptions& options = {});
// Loads in place: stream data views `bytes`, which must not change while the graph lives.
Result<Graph> load_shared(const SharedBytes& bytes, const LoadOptions& options = {});

// Whether the file's trailer names an Encrypt dictionary (loads the file
// without decrypting it; no password needed).
bool is_encrypted(std::span<const std::uint8_t> bytes);

// Parses one direct object from PDF source text ("<< /A 1 >>", "[1 2 R]").
Result<Object> parse_object(std::string_view text, int max_depth = 256);

// Decodes a PDF text string (UTF-16BE after FE FF, UTF-8 after EF BB BF,
// PDFDocEncoding otherwise) to UTF-8.
std::string decode_text_string(std::string_view bytes);

}  // namespace pdfobj
