#pragma once
// One-page documents built from PDF source for the survey and the image pass:
// objects 1 to 3 are the catalog, the page tree and the page; everything the
// test adds comes after them.

#include <string>
#include <string_view>

#include <fmt/format.h>

#include <velmora_doc/document.hpp>
#include <velmora_testing/testing.hpp>

namespace compress_test {

struct PageDoc {
  velmora_testing::PdfBuilder b;
  PageDoc() {
    b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.reserve();
    b.set_root(1);
  }
  // The page with `resources` (the inside of its Resources dictionary), the
  // content and further page entries.
  velmora_doc::Document build(std::string_view resources, std::string_view content,
                              std::string_view extra = "") {
    const int contents = b.add_stream("", content);
    b.set(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << {} >> "
                         "/Contents {} 0 R {} >>",
                         resources, contents, extra));
    auto doc = velmora_doc::Document::from_bytes(b.build());
    if (!doc) throw std::runtime_error(doc.error().message());
    return std::move(*doc);
  }
  // A 2 × 2 grey image; its object number.
  int small_image() {
    return b.add_stream(
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8",
        std::string_view("\x00\xff\xff\x00", 4));
  }
};

inline velmora_doc::ObjectId id(int num) { return {static_cast<std::uint32_t>(num), 0}; }

}  // namespace compress_test
