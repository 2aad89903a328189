#pragma once
// What page and form redaction read of a content's resources.

#include <array>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_redact/page.hpp>

namespace velmora_redact::detail {

// Names of the Properties resources that carry replacement or alternate text.
std::set<std::string> text_properties(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources);

// The interpreter's lookup of form placements in `map`, which must outlive it.
XObjectKindLookup form_lookup(const page::XObjectMap& map);

// The content after the partly covered draws are dealt with: each draw
// that needs a cut of its own gets its own rewritten copy, under a new
// resource name, so that the draws of the same XObject elsewhere keep what
// they show; where every draw of a name needs the same cut, the name itself
// is pointed at the copy.
struct CutDraws {
  std::vector<std::uint8_t> content;
  // Resource names to point at new objects.
  std::vector<std::pair<std::string, pdfobj::ObjectId>> set;
  // Names of `map` that the content no longer draws.
  std::vector<std::string> gone;
  std::size_t removed = 0;
};
RedactResult<CutDraws> cut_partial_draws(velmora_doc::Document& doc, std::span<const std::uint8_t> content,
                                         const std::vector<PartialXObject>& partial,
                                         const page::XObjectMap& map, const pdfobj::Dictionary& resources,
                                         std::uint32_t depth, const std::array<float, 3>& fill);

// Names of Pattern resources that `before` paints with and `after` no longer
// does, in ascending order.
RedactResult<std::vector<std::string>> patterns_no_longer_used(std::span<const std::uint8_t> before,
                                                               std::span<const std::uint8_t> after);

// Names of `text_lists` (Properties resources holding text, as
// `text_properties` finds them) that `before` marks content with and `after`
// no longer does, in ascending order.
RedactResult<std::vector<std::string>> properties_no_longer_used(const std::set<std::string>& text_lists,
                                                                 std::span<const std::uint8_t> before,
                                                                 std::span<const std::uint8_t> after);

// The Type 3 fonts of `resources` some of whose glyphs `before` shows and
// `after` no longer does: for each, a new font object whose procedures of
// those glyphs draw nothing (the glyphs shown elsewhere keep theirs), keyed
// by resource name. A procedure is a content of its own, which the saved
// file would otherwise still hold.
RedactResult<std::vector<std::pair<std::string, pdfobj::ObjectId>>> emptied_type3_glyphs(
    velmora_doc::Document& doc, const pdfobj::Dictionary& resources, std::span<const std::uint8_t> before,
    std::span<const std::uint8_t> after);

// The group form of the soft mask that an ExtGState resource sets.
struct SoftMaskGroup {
  pdfobj::ObjectId group;
  FormPlacement placement;
};
using SoftMaskGroups = std::map<std::string, SoftMaskGroup>;
SoftMaskGroups soft_mask_groups(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources);

// The interpreter's lookup of soft mask groups in `groups`, which must outlive it.
XObjectKindLookup soft_mask_lookup(const SoftMaskGroups& groups);

// For each graphics state of `partial` (ExtGState names, with rects in their
// group's space), a new graphics state whose soft mask's group has what lies
// under the rects cut out (a group that cannot be rewritten is replaced by an
// empty one), by name; `removed` grows by the operations that went.
RedactResult<std::vector<std::pair<std::string, pdfobj::ObjectId>>> cut_soft_masks(
    velmora_doc::Document& doc, const std::vector<PartialXObject>& partial, const SoftMaskGroups& groups,
    const pdfobj::Dictionary& resources, std::uint32_t depth, const std::array<float, 3>& fill,
    std::size_t& removed);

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
