// libFuzzer target: the redaction scan over a page's decoded text. The first
// byte chooses the kinds of data looked for and the matching options, the
// text up to the first NUL byte is a term, and the rest (UTF-8, read
// leniently) is the page's characters, every third white space one the text
// engine guessed. Every range found must lie within the characters.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <velmora_engine/search.hpp>
#include <velmora_utf/utf.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto nul = rest.find('\0');
  velmora_engine::ScanFinders finders;
  if (nul != std::string_view::npos) {
    if (nul > 0) finders.terms.emplace_back(rest.substr(0, nul));
    rest.remove_prefix(nul + 1);
  }
  finders.match_case = (choice & 0x40) != 0;
  finders.whole_word = (choice & 0x80) != 0;
  constexpr unsigned kKinds = static_cast<unsigned>(velmora_patterns::Pattern::Iban) + 1;
  for (unsigned kind = 0; kind < kKinds; ++kind)
    if ((choice >> kind) & 1) finders.patterns.push_back(static_cast<velmora_patterns::Pattern>(kind));
  const std::u32string text = velmora_utf::decode_utf8(rest);
  std::vector<bool> guessed(text.size(), false);
  for (std::size_t i = 0, spaces = 0; i < text.size(); ++i)
    if (text[i] == U' ' && ++spaces % 3 == 0) guessed[i] = true;
  const std::span<const char32_t> chars(text.data(), text.size());
  for (const auto& found : velmora_engine::scan_matches(chars, finders, guessed)) {
    if (found.first > found.last || found.last >= chars.size()) std::abort();
    if (found.pattern.has_value() == false && finders.terms.empty()) std::abort();
  }
  return 0;
}
