#pragma once
// Shared helpers of the document-model tests: loading fixtures, checking
// written files with independent readers, and reading updates.

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/object.hpp>
#include <velmora_doc/document.hpp>

namespace velmora_doc {
// Readable test failures.
void PrintTo(const Box& box, std::ostream* os);
}  // namespace velmora_doc

namespace doc_test {

using pdfobj::ObjectId;
using velmora_doc::Document;

inline ObjectId id(std::uint32_t num, std::uint16_t gen = 0) { return ObjectId{num, gen}; }

// Loads fixture bytes; a failure throws, which fails the test.
Document load(std::string_view bytes);
inline Document load(const pdfobj::SharedBytes& bytes) { return load(bytes.view()); }

// Checks a written file with our own reader, `qpdf --check` and PDFium; each
// must read `pages` pages.
void expect_readable(const pdfobj::SharedBytes& bytes, std::uint32_t pages);

// Saves copies of `doc` incrementally and in full and checks both files with
// expect_readable; returns the reloaded full rewrite.
Document expect_saves(const Document& doc, std::uint32_t pages);

// The ids of the objects in the update appended after the first `base_size`
// bytes ("N G obj" headers found there).
std::set<ObjectId> update_objects(const pdfobj::SharedBytes& bytes, std::size_t base_size);

// The stored dictionary under `id` (a copy); throws when it is not one.
pdfobj::Dictionary dict(const Document& doc, ObjectId id);

// The page ids in document order.
ObjectId page_id(const Document& doc, std::uint32_t index);

std::string text(const std::vector<std::uint8_t>& bytes);
inline std::string text(const pdfobj::SharedBytes& bytes) { return std::string(bytes.view()); }
std::vector<std::uint8_t> bytes(std::string_view text);

}  // namespace doc_test

namespace doc_test {

// 1 catalog, 2 root Pages node (with `root_entries`), 3 the one page (with
// `page_entries`, no MediaBox unless given), 4 an empty content stream.
std::string one_page_pdf(std::string_view page_entries, std::string_view root_entries = "");

// A chain of `levels` Pages nodes below the root: 1 catalog, 2 root (with
// `root_entries`), 3 .. 2+levels the chain, 3+levels the page (with
// `page_entries`), 4+levels its empty content stream.
std::string nested_pdf(int levels, std::string_view page_entries, std::string_view root_entries = "");

}  // namespace doc_test
