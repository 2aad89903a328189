// Number tokens of content streams.
#include <charconv>
#include <cmath>
#include <limits>

#include "content_syntax.hpp"

namespace pdfobj::detail {

std::optional<Object> parse_number_token(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  for (std::size_t k = i; k < t.size(); ++k) {
    if (t[k] >= '0' && t[k] <= '9') {
      digits = true;
    } else if (t[k] == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  // from_chars takes no leading '+'.
  const std::string_view body = t[0] == '+' ? t.substr(1) : t;
  if (!point) {
    Integer v = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
    if (ec == std::errc() && end == body.data() + body.size()) return Object(v);
    // Too large for an integer: keep it as a (saturated) real.
  }
  double d = 0;
  if (std::from_chars(body.data(), body.data() + body.size(), d).ec == std::errc::result_out_of_range) {
    // Out of double range: huge values saturate below, tiny ones are zero.
    const bool tiny = body.find_first_of("123456789") > body.find('.');
    d = tiny ? 0.0 : (body[0] == '-' ? -HUGE_VAL : HUGE_VAL);
  }
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!(d <= kMax)) d = kMax;
  if (!(d >= -kMax)) d = -kMax;
  return Object(static_cast<Real>(d));
}

}  // namespace pdfobj::detail
