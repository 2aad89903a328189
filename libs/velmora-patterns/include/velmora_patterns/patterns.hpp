#pragma once
// Finders of sensitive data in the text of one page: e-mail addresses, phone
// numbers, US social-security numbers, payment-card numbers and IBANs. Each
// finder proposes spans with a regular expression over a normalised copy of
// the page text and keeps those that pass its checks; matches come back as
// ranges of the caller's character indices.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora_patterns {

enum class Pattern { Email, Phone, Ssn, Card, Iban };

/// One match: the first and last (inclusive) matched characters of the caller's list.
struct Found {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  Pattern kind = Pattern::Email;
  friend bool operator==(const Found&, const Found&) = default;
};

/// A byte span [start, end) of a normalised text.
using Span = std::pair<std::size_t, std::size_t>;

/// The page text with whitespace runs collapsed to one space and dash
/// variants turned into "-", and where each of its characters came from.
struct Normalized {
  std::string text;
  std::vector<std::size_t> offsets;    // byte offset of each character of `text`
  std::vector<std::uint32_t> sources;  // the caller's index of each character of `text`
  std::vector<std::size_t> breaks;     // byte offsets of the spaces that stand for a line break

  static Normalized from(std::span<const char32_t> chars);
  /// The match covering the bytes [start, end) of `text`.
  Found found(std::size_t start, std::size_t end, Pattern kind) const;
};

/// The matches of `patterns` (run in the order given) in `chars`, ordered by
/// `first` and without overlaps: the earlier start wins, then the longer match.
std::vector<Found> find(std::span<const char32_t> chars, std::span<const Pattern> patterns);

/// Whether the span [start, end) of `text` is not glued to a letter, digit,
/// currency sign, percent sign or joining punctuation next to it.
bool stands_alone(std::string_view text, std::size_t start, std::size_t end);

/// The values of the ASCII digits of `text`, in order.
std::vector<int> digits(std::string_view text);

namespace emails {
std::vector<Span> find(std::string_view text);
}
namespace phones {
/// `breaks`: the byte offsets of the spaces of `text` that stand for a line
/// break, ascending. A number is cut at a break when the part before it is a
/// number of its own; only a number that is one across the break spans it.
std::vector<Span> find(std::string_view text, std::span<const std::size_t> breaks = {});
}  // namespace phones
namespace ssns {
std::vector<Span> find(std::string_view text);
}
namespace cards {
std::vector<Span> find(std::string_view text);
/// Whether `digits` fits a row of the issuer table.
bool issuer_known(std::span<const int> digits);
bool luhn_valid(std::span<const int> digits);
}  // namespace cards
namespace ibans {
std::vector<Span> find(std::string_view text);
/// The IBAN length of a country code, 0 when the country has none.
unsigned length_of(std::string_view country);
/// The MOD 97-10 check of capital letters and digits, spaces removed.
bool check_digits_valid(std::string_view iban);
}  // namespace ibans

}  // namespace velmora_patterns
