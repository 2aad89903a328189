/*
 * Turns a numeric object into a double; an integer passes through float, so 16777217 gives
 * 16777216.
 */
#include <velmora_metrics/resolve.hpp>

namespace velmora_metrics {

double number(const pdfobj::Object& o) {
  if (o.is_int()) return static_cast<double>(static_cast<float>(o.as_int()));
  if (o.is_real()) return static_cast<double>(o.as_real());
  return 0;
}

}  // namespace velmora_metrics
