/*
 * Builds a one-page PDF whose extra objects can state the finished file's own size, by building it
 * once to measure and once more to fill that size in.
 */
#include <fmt/format.h>

#include "velmora_testing/signed_pdf.hpp"
#include "velmora_testing/testing.hpp"

namespace velmora_testing {

std::string make_signed_pdf(const std::vector<std::string>& objects) {
  auto build = [&](std::size_t length) {
    PdfBuilder b;
    const int catalog = b.reserve();
    const int pages = b.reserve();
    const int page = b.add(fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox [0 0 612 792] >>", pages));
    b.set(pages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", page));
    b.set(catalog, fmt::format("<< /Type /Catalog /Pages {} 0 R >>", pages));
    b.set_root(catalog);
    for (std::string body : objects) {
      for (std::size_t at; (at = body.find("@LEN@")) != std::string::npos;)
        body.replace(at, 5, fmt::format("{:010}", length));
      for (std::size_t at; (at = body.find("@REST@")) != std::string::npos;)
        body.replace(at, 6, fmt::format("{:010}", length < 200 ? 0 : length - 200));
      if (body.starts_with("stream:")) {
        b.add_stream(body.substr(7), "x");
      } else {
        b.add(body);
      }
    }
    return b.build();
  };
  // Each placeholder becomes ten zero-padded digits, so the pass with length 0 has the same size
  // as the final one. A size of 1500 is written as 0000001500, and as 0000001300 for the rest.
  return build(build(0).size());
}

}  // namespace velmora_testing
