#pragma once
// Whether an edited run's new text stays clear of the other text on its line.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include <velmora_textedit/error.hpp>
#include <velmora_textedit/font.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_textedit::detail {

// TooLong when, in `new_content`, the run's new text (the show operator of
// `new_text` starting where the run started), or text of its line that the
// edit moved along with it, covers other text of the line that it left clear
// in `old_content`; text laid over the run on purpose stays allowed. Only
// text whose place and advance are known is weighed.
TextEditResult<void> check_line_room(const std::map<std::string, font::FontInfo>& fonts, const TextRun& run,
                                     std::span<const std::uint8_t> old_content,
                                     std::span<const std::uint8_t> new_content, std::string_view new_text);

}  // namespace velmora_textedit::detail
