/*
 * Shrinks images by area averaging and judges from the number of distinct colours whether one is a
 * photograph. downsample gets the weights of every target column and row from taps, averages each
 * source row across its columns into row_buffer, and adds that, weighted, to accumulator. Values
 * stay floating point until a target row is complete, so rounding happens once.
 */
#include <velmora_images/images.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace velmora_images {

// Each target index covers source_size / target_size source indices, and its weights add up to
// about 1. From 5 to 2 the scale is 2.5: index 0 starts at 0 with weights 0.4, 0.4, 0.2, and index
// 1 starts at 2 with 0.2, 0.4, 0.4, sharing source index 2.
std::vector<Tap> taps(std::size_t source_size, std::size_t target_size) {
  std::vector<Tap> out(target_size);
  const double n = static_cast<double>(source_size);
  const double scale = n / static_cast<double>(target_size);
  for (std::size_t i = 0; i < target_size; ++i) {
    const double start = static_cast<double>(i) * scale;
    // Rounding may carry the product just above n; the cap keeps the last tap from reaching past
    // the source.
    const double end = std::min(static_cast<double>(i + 1) * scale, n);
    const auto first = static_cast<std::size_t>(std::floor(start));
    const auto last = static_cast<std::size_t>(std::min(n, std::ceil(end)));
    out[i].first = first;
    for (std::size_t k = first; k < last; ++k) {
      const double kd = static_cast<double>(k);
      const double weight = (std::min(end, kd + 1) - std::max(start, kd)) / (end - start);
      out[i].weights.push_back(static_cast<float>(weight));
    }
  }
  return out;
}

DecodedImage downsample(const DecodedImage& image, std::uint32_t width, std::uint32_t height) {
  // std::clamp needs its lower bound no greater than its upper, so the source must be at least 1 ×
  // 1.
  const std::uint32_t tw = std::clamp<std::uint32_t>(width, 1, image.width);
  const std::uint32_t th = std::clamp<std::uint32_t>(height, 1, image.height);
  const unsigned comps = image.components;
  const auto columns = taps(image.width, tw);
  const auto rows = taps(image.height, th);
  const std::size_t stride = std::size_t{image.width} * comps;
  std::vector<float> accumulator(std::size_t{tw} * comps);
  std::vector<float> row_buffer(accumulator.size());
  DecodedImage out;
  out.components = comps;
  out.width = tw;
  out.height = th;
  out.from_jpeg = image.from_jpeg;
  out.samples.reserve(std::size_t{tw} * th * comps);
  for (const Tap& row_tap : rows) {
    std::fill(accumulator.begin(), accumulator.end(), 0.0f);
    for (std::size_t r = 0; r < row_tap.weights.size(); ++r) {
      const std::uint8_t* source = image.samples.data() + (row_tap.first + r) * stride;
      for (std::size_t x = 0; x < tw; ++x) {
        for (unsigned c = 0; c < comps; ++c) {
          float sum = 0;
          for (std::size_t k = 0; k < columns[x].weights.size(); ++k)
            sum += static_cast<float>(source[(columns[x].first + k) * comps + c]) * columns[x].weights[k];
          row_buffer[x * comps + c] = sum;
        }
      }
      const float weight = row_tap.weights[r];
      for (std::size_t i = 0; i < accumulator.size(); ++i) accumulator[i] += row_buffer[i] * weight;
    }
    for (float v : accumulator)
      out.samples.push_back(static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)));
  }
  return out;
}

bool looks_photographic(const DecodedImage& image) {
  if (image.from_jpeg) return true;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  // Looks at roughly 16384 pixels spread over the image: 1000 × 1000 gives a step of 61, while
  // anything under 32768 pixels is read in full.
  const std::uint64_t step = std::max<std::uint64_t>(pixels / 16384, 1);
  // An 8-bit grey image has at most 256 distinct values, so a limit of 256 could never be
  // exceeded.
  const std::size_t limit = image.components == 1 ? 128 : 256;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint64_t p = 0; p < pixels; p += step) {
    std::uint32_t packed = 0;
    // Up to four components fit the 32 bits without loss, so different pixels never count as one.
    for (unsigned c = 0; c < image.components; ++c)
      packed = (packed << 8) | image.samples[static_cast<std::size_t>(p) * image.components + c];
    seen.insert(packed);
    if (seen.size() > limit) return true;
  }
  return false;
}

}  // namespace velmora_images
