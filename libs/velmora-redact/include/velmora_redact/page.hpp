#pragma once
// Redaction of one area of a page: the page's content, the XObjects it draws
// (forms recursively, images by clearing their pixels), and the annotations
// and form fields over the area; then a filled box over it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_redact/redact.hpp>

namespace velmora_redact::page {

enum class EntryKind { Image, Form, None };

// One named XObject of a resources dictionary.
struct Entry {
  EntryKind kind = EntryKind::None;
  FormPlacement placement;  // forms only
  pdfobj::ObjectId id;
};

using XObjectMap = std::map<std::string, Entry>;

// Names in ascending order, each with the rects of its partly covered draws.
using Groups = std::vector<std::pair<std::string, std::vector<Rect>>>;

enum class OutcomeKind { Replaced, Unchanged, Unredactable };

struct XObjectOutcome {
  OutcomeKind kind = OutcomeKind::Unchanged;
  pdfobj::ObjectId id;      // Replaced: the new object
  std::size_t removed = 0;  // Replaced: operations removed inside it
};

// A page whose content decodes past this many bytes is refused (the error
// names the limit) before any of it is read: at the usual 10 to 20 bytes an
// operation it holds more than the content reader's operation limit, and
// decoding on would only cost time and memory.
inline constexpr std::size_t kMaxContentBytes = std::size_t{64} << 20;

// Fails, naming the limit, when page `page` could not be redacted for the
// size of its content: past kMaxContentBytes decoded, or more operations than
// the content reader reads. The operations are counted, not built, and only
// when the content is long enough to hold that many. Any other fault of the
// content is left to the redaction, which reads what it can.
RedactResult<void> content_within_limits(const velmora_doc::Document& doc, std::uint32_t page);

// Forms nested this deep or deeper are not rewritten.
inline constexpr std::uint32_t kMaxFormDepth = 8;

// An XObject drawn in part under the area gets a copy of its own for each
// different cut its draws need, up to this many; past it, one copy holds
// every cut.
inline constexpr std::size_t kMaxCopies = 16;

// Removes what lies under `rect` (page space, corners in any order) from page
// `page` and paints it with `fill` (DeviceRGB); answers the number of removed
// operations. `engine_chars`, when given, are the loose boxes of the page's
// characters as the PDF engine extracts them, in its order (page space): text
// in fonts whose widths cannot be read is then measured to reach at least as
// far as the engine places it (they are read only when such text is met).
RedactResult<std::size_t> redact_page(velmora_doc::Document& doc, std::uint32_t page, Rect rect,
                                      std::array<float, 3> fill = {1, 1, 1}, EngineChars engine_chars = {});

// An area of a page, in page space.
struct PageRect {
  std::uint32_t page = 0;
  Rect rect;
};

// The engine's characters of a page, for `redact_areas`.
using PageChars = std::function<EngineChars(std::uint32_t page)>;

// `redact_page` for each of `areas`, a page's areas one after another; each
// page is then painted with the boxes of all its areas, so that an area that
// meets the box of an earlier one does not take that box away. Answers the
// number of removed operations.
RedactResult<std::size_t> redact_areas(velmora_doc::Document& doc, std::span<const PageRect> areas,
                                       std::array<float, 3> fill = {1, 1, 1},
                                       const PageChars& engine_chars = {});

XObjectMap xobject_kinds(const velmora_doc::Document& doc, const pdfobj::Dictionary& resources);

// A form's BBox and Matrix; none without a BBox of four elements.
std::optional<FormPlacement> form_placement(const velmora_doc::Document& doc, const pdfobj::Dictionary& form);

Groups group_by_name(const std::vector<PartialXObject>& partial);

// Rewrites XObject `id` with `rects` (in its own space) cleared; the rewrite
// is a new object, the old one stays for its other users.
RedactResult<XObjectOutcome> redact_xobject(velmora_doc::Document& doc, pdfobj::ObjectId id,
                                            const std::vector<Rect>& rects, EntryKind kind,
                                            std::uint32_t depth, std::array<float, 3> fill = {1, 1, 1});

// The content without the draws of the named XObjects, and how many went.
RedactResult<std::pair<std::vector<std::uint8_t>, std::size_t>> drop_named_draws(
    std::span<const std::uint8_t> content, const std::vector<std::string>& names);

// Removes from the page the annotations whose rectangle overlaps `rect`, with
// their pop-ups, and the form fields of removed widgets; answers how many
// annotations went.
RedactResult<std::size_t> remove_annotations_over(velmora_doc::Document& doc, std::uint32_t page,
                                                  const Rect& rect);

}  // namespace velmora_redact::page
