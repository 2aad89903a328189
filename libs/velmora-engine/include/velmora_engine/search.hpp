#pragma once
// Text matching over plain lists of characters, shared by the engine's search
// and the redaction scan. White space, word characters and lower-case forms
// follow the Unicode character database.

#include <velmora_engine/records.hpp>
#include <velmora_patterns/patterns.hpp>
#include <velmora_utf/utf.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_engine {

using velmora_utf::is_white_space;

/// `chars` as UTF-8, without the line-end hyphens of joined words.
std::string text_of(std::span<const char32_t> chars);

struct NormalizedText {
  std::vector<char32_t> chars;
  std::vector<std::uint32_t> source;  // per normalised character: index of the first character it came from
  std::vector<std::uint32_t> source_last;  // ... and of the last (a letter's combining marks included)
};

/// Drops leading white space, turns every later run of white space into one
/// space, a line-end hyphen into "-", composes each letter with its combining
/// marks (NFC) and, unless `case_sensitive`, lowers each other character
/// (first character of its full lower-case mapping).
NormalizedText normalize_for_search(std::span<const char32_t> chars, bool case_sensitive);

/// A match: first and last page character covered (both inclusive).
using Match = std::pair<std::uint32_t, std::uint32_t>;

/// Non-overlapping occurrences of `query` in `chars`, in text order. A
/// line-end hyphen matches a hyphen of the query or is passed over, so that a
/// word hyphenated at the end of a line is found either way. With `guessed`
/// (a flag for each character), white space that is all guessed may also be
/// passed over where the query has none: the text engine infers spaces from
/// gaps between glyphs, and a gap inside a term ("4711- 22" for "4711-22")
/// must not hide it from a redaction.
std::vector<Match> find_matches(std::span<const char32_t> chars, std::string_view query, bool match_case,
                                bool whole_word, const std::vector<bool>& guessed = {});

/// What a redaction scan looks for on each page: the kinds of sensitive data,
/// and terms (already trimmed) matched as `find_matches` matches them.
struct ScanFinders {
  std::vector<velmora_patterns::Pattern> patterns;
  std::vector<std::string> terms;
  bool match_case = false;
  bool whole_word = false;
};

/// A range a finder found: first and last character (both inclusive), and
/// the pattern that found it, or none for a term.
struct ScanMatch {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::optional<velmora_patterns::Pattern> pattern;
  friend bool operator==(const ScanMatch&, const ScanMatch&) = default;
};

/// Every range the finders find in `chars`: the patterns' matches (ordered,
/// without overlaps among them, as `velmora_patterns::find` answers them),
/// then each term's (`find_matches`, passing over guessed white space when
/// `guessed` flags it), in that order. Ranges of different finders may overlap.
std::vector<ScanMatch> scan_matches(std::span<const char32_t> chars, const ScanFinders& finders,
                                    const std::vector<bool>& guessed = {});

/// The ranges alone, in the same order.
std::vector<Match> ranges_of(std::span<const ScanMatch> found);

/// One page as a redaction scan reads it: all its characters, the boxes of at
/// least those in the ranges found, and what the finders found
/// (`scan_matches`).
struct ScannedPage {
  std::vector<char32_t> chars;
  std::vector<CharBox> boxes;
  std::vector<ScanMatch> found;
};

/// Takes one scanned page (its index and text); false stops the scan.
using TakeScannedPage = std::function<bool(std::uint32_t page, ScannedPage&& text)>;

struct SearchContext {
  std::string before;
  std::string match;
  std::string after;
};

/// Up to 48 characters before, the match, and up to 48 after, each with white
/// space runs collapsed.
SearchContext search_context(std::span<const char32_t> chars, std::uint32_t start, std::uint32_t end);

/// UTF-8 text in which every run of white space is one space (nothing
/// trimmed), without line-end hyphens.
std::string collapse_whitespace(std::span<const char32_t> chars);

}  // namespace velmora_engine
