#pragma once
// What page and form redaction read of a content's resources.

#include <set>
#include <string>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_redact/page.hpp>

namespace velmora_redact::detail {

// Names of the Properties resources that carry replacement or alternate text.
std::set<std::string> text_properties(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources);

// The interpreter's lookup of form placements in `map`, which must outlive it.
XObjectKindLookup form_lookup(const page::XObjectMap& map);

// Which XObjects lost a draw, and which are still drawn, over the passes of
// one rewrite.
class DrawnNames {
 public:
  // After a pass: its removals add up, and its output is what is drawn now.
  void take(const RedactedContent& pass);
  // Every draw of `name` was dropped from the content.
  void dropped(const std::string& name);
  bool still_drawn(const std::string& name) const { return drawn_.contains(name); }
  // Names of `map` that lost a draw and are drawn no more, in ascending order.
  std::vector<std::string> no_longer_drawn(const page::XObjectMap& map) const;

 private:
  std::set<std::string> lost_;
  std::set<std::string> drawn_;
};

}  // namespace velmora_redact::detail
