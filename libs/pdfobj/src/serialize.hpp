// Appending PDF text to a byte buffer; shared by the whole-file and the
// incremental writer.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lexer.hpp"
#include "pdfobj/error.hpp"
#include "pdfobj/object.hpp"

namespace pdfobj::detail {

void put_integer(std::vector<std::uint8_t>& out, std::int64_t v);
// False for a non-finite value (nothing is written).
bool put_real(std::vector<std::uint8_t>& out, float v);
void put_name(std::vector<std::uint8_t>& out, std::string_view name);
void put_string(std::vector<std::uint8_t>& out, const String& s);
void put_reference(std::vector<std::uint8_t>& out, ObjectId id);
Result<void> put_object(std::vector<std::uint8_t>& out, const Object& o);
// With `length` set, the Length entry is written as that number (appended when absent).
Result<void> put_dictionary(std::vector<std::uint8_t>& out, const Dictionary& d, const std::uint64_t* length);

void put_text(std::vector<std::uint8_t>& out, std::string_view s);

// "num gen obj\n" body "\nendobj\n".
Result<void> put_indirect(std::vector<std::uint8_t>& out, ObjectId id, const Object& o);

// One cross-reference entry: 10-digit offset, 5-digit generation, n or f, and a two-byte end of line.
void put_xref_entry(std::vector<std::uint8_t>& out, std::uint64_t offset, std::uint16_t gen, bool in_use);

// "xref" and its subsections for `entries` (ascending, one per number, offsets
// from the file start, `base` subtracted); object 0 is always listed as the
// head of the free list. With `fill_gaps` (whole files only) small gaps are
// filled with free entries.
void put_xref_table(std::vector<std::uint8_t>& out,
                    const std::vector<std::pair<ObjectId, std::uint64_t>>& entries, std::uint64_t base,
                    bool fill_gaps);

// A rough size of the PDF text of `o`, for reserving buffers.
std::size_t estimate_size(const Object& o);

}  // namespace pdfobj::detail
