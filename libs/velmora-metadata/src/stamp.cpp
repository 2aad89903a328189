#include <velmora_metadata/stamp.hpp>

#include <velmora_metadata/date.hpp>

#include <limits>

namespace velmora_metadata {

void touch_modified(velmora_doc::Document& doc, std::uint64_t unix_seconds) {
  // A clock beyond the signed range saturates rather than wrapping into the past.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto t = static_cast<std::int64_t>(unix_seconds > kMax ? kMax : unix_seconds);
  pdfobj::Dictionary info = doc.info();
  info.set("ModDate", pdfobj::literal(date::pdf_date(t)));
  doc.set_info(std::move(info));
}

}  // namespace velmora_metadata
