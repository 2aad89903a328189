#pragma once
// Where a page's own content paints external objects ("Do"), and moving one.
// Every "Do" with a name is a placement, whatever the object is; its
// rectangle is where the unit square lands.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <velmora_doc/document.hpp>
#include <velmora_textedit/error.hpp>
#include <velmora_textedit/runs.hpp>

namespace velmora_textedit {

struct ImagePlacement {
  // The XObject's resource name, byte for byte.
  std::string name;
  Rect rect = {0, 0, 0, 0};
  // The transformation in force at the "Do".
  Matrix matrix = kIdentity;
  // The "Do"'s index in the page's decoded operation list.
  std::size_t op_index = 0;
  std::uint32_t page_index = 0;
};

// The placements of the content (bytes as Document::page_content_bytes gives
// them), in content order.
TextEditResult<std::vector<ImagePlacement>> list_image_placements(std::uint32_t page,
                                                                  std::span<const std::uint8_t> content);

// Paints the placement again translated by (dx, dy) at the end of the content
// and removes it from where it was. RunMoved when its "Do" is not there any more.
TextEditResult<void> move_image(velmora_doc::Document& doc, const ImagePlacement& placement, double dx,
                                double dy);

}  // namespace velmora_textedit
