#pragma once
// Records of the outline and of link targets.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora_doc {

// One outline entry; children in First/Next order.
struct OutlineItem {
  std::string title;                  // decoded Title, "" when missing
  std::optional<std::uint32_t> page;  // index of the destination page, if it resolves to one
  std::vector<OutlineItem> children;

  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

// Where a link annotation leads: a web address or a page index.
struct LinkTarget {
  struct Uri {
    std::string text;  // trimmed, never empty
    friend bool operator==(const Uri&, const Uri&) = default;
  };
  struct Page {
    std::uint32_t index = 0;
    friend bool operator==(const Page&, const Page&) = default;
  };

  std::variant<Uri, Page> value;

  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

}  // namespace velmora_doc
