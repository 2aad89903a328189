// Image placements: the "Do" operators of a page's own content, and moving one.

#include <velmora_textedit/images.hpp>

#include <velmora_textedit/edit.hpp>

#include "content_edit.hpp"

namespace velmora_textedit {

using pdfobj::Object;
using pdfobj::Operation;

// Replays only the operators that change the matrix (q, Q and cm), so that each Do is recorded
// with the full matrix in force when it draws.
TextEditResult<std::vector<ImagePlacement>> list_image_placements(std::uint32_t page,
                                                                  std::span<const std::uint8_t> content) {
  auto ops = pdfobj::decode_content(content);
  if (!ops) return std::unexpected(TextEditError::decode(ops.error()));
  std::vector<ImagePlacement> placements;
  Matrix ctm = kIdentity;
  std::vector<Matrix> saved;
  for (std::size_t i = 0; i < ops->size(); ++i) {
    const Operation& op = (*ops)[i];
    if (op.op == "q") {
      saved.push_back(ctm);
    } else if (op.op == "Q") {
      // A Q without a matching q is ignored and the current matrix stays.
      if (!saved.empty()) {
        ctm = saved.back();
        saved.pop_back();
      }
    } else if (op.op == "cm" && op.operands.size() == 6) {
      const auto& a = op.operands;
      // The new matrix goes on the left: it applies first, then everything set before it.
      ctm =
          multiply({number(a[0]), number(a[1]), number(a[2]), number(a[3]), number(a[4]), number(a[5])}, ctm);
    } else if (op.op == "Do" && !op.operands.empty() && op.operands[0].is_name()) {
      // An image fills the unit square, so its box on the page is that square mapped through the
      // matrix. The index i is what move_image later uses to find the operator.
      placements.push_back({op.operands[0].as_name(), mapped_box(ctm, 0, 0, 1, 1), ctm, i, page});
    }
  }
  return placements;
}

TextEditResult<void> move_image(velmora_doc::Document& doc, const ImagePlacement& placement, double dx,
                                double dy) {
  auto content = detail::page_content_for_edit(doc, placement.page_index);
  if (!content) return std::unexpected(std::move(content.error()));
  auto ops = pdfobj::decode_content(*content);
  if (!ops) return std::unexpected(TextEditError::decode(ops.error()));
  // The index counts decoded operations, so it holds only for the content it was listed from; if
  // it no longer lands on a Do, nothing is changed.
  if (placement.op_index >= ops->size() || (*ops)[placement.op_index].op != "Do")
    return std::unexpected(TextEditError::run_moved());
  ops->erase(ops->begin() + static_cast<std::ptrdiff_t>(placement.op_index));

  auto remaining = detail::encode(*ops);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  const Matrix& m = placement.matrix;
  // The recorded matrix already contains every earlier cm, so this drawing has to start from the
  // page's initial matrix. Adding to the last two entries shifts in page units whatever the scale:
  // 50, 60 moved by 10, -5 becomes 60, 55.
  const Operation drawing[] = {
      Operation("q"),
      Operation("cm", {Object(m[0]), Object(m[1]), Object(m[2]), Object(m[3]), Object(m[4] + dx),
                       Object(m[5] + dy)}),
      Operation("Do", {Object(pdfobj::Name(placement.name))}),
      Operation("Q"),
  };
  auto drawn = detail::encode(drawing);
  if (!drawn) return std::unexpected(std::move(drawn.error()));
  auto joined = detail::wrap_and_append(std::move(*remaining), detail::open_saves(*ops), std::move(*drawn));
  // Written only after both parts are encoded, so an encoding error cannot leave the page with its
  // image removed but not redrawn.
  if (auto done = doc.set_page_contents(placement.page_index, std::move(joined)); !done)
    return std::unexpected(TextEditError::from_doc(std::move(done.error())));
  return {};
}

}  // namespace velmora_textedit
