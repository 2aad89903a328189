#pragma once
// A font's ToUnicode map kept as the stretches of codes its CMap names, so
// that a range over all 65,536 codes costs one entry, not 65,536 strings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora_textedit::font {

class ToUnicodeMap {
 public:
  // Codes first..last. Each gives the UTF-16 `units`; with `counts_up` the
  // last unit grows by (code - first). The units are well-formed for every
  // code of the stretch.
  struct Stretch {
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::vector<std::uint16_t> units;
    bool counts_up = false;
  };

  ToUnicodeMap() = default;
  // `stretches` must not overlap; they need not be sorted.
  explicit ToUnicodeMap(std::vector<Stretch> stretches);
  // Reads the bfchar and bfrange sections of a CMap; a later mapping of a code
  // replaces an earlier one, and every bfrange comes after every bfchar.
  static ToUnicodeMap parse(std::string_view cmap);

  bool empty() const { return stretches_.empty(); }
  // Whether some code gives exactly one character, so that text can be coded back.
  bool has_single_chars() const { return !fixed_chars_.empty() || !char_runs_.empty(); }
  // The UTF-8 text of one code; none where the map does not name it.
  std::optional<std::string> text(std::uint16_t code) const;
  // The lowest code whose text is exactly the one character `c`.
  std::optional<std::uint16_t> code_of(char32_t c) const;
  // The stretches, by first code.
  const std::vector<Stretch>& stretches() const { return stretches_; }
  // Calls visit(code, text) for every code the map names, ascending.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const Stretch& s : stretches_)
      for (std::uint32_t code = s.first; code <= s.last; ++code)
        visit(static_cast<std::uint16_t>(code), *text(static_cast<std::uint16_t>(code)));
  }

 private:
  // A counting stretch whose codes each give one character.
  struct CharRun {
    char32_t first_char = 0;
    char32_t last_char = 0;
    std::uint16_t first_code = 0;
  };
  std::vector<Stretch> stretches_;  // by first code
  std::map<char32_t, std::uint16_t> fixed_chars_;
  std::vector<CharRun> char_runs_;  // by first code
};

}  // namespace velmora_textedit::font
