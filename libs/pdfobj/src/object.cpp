/*
 * Keeps byte data in shared, immutable blocks and dictionary entries in a list searched by key,
 * and compares both by content. The span and string constructors copy their input and delegate to
 * the vector one, which takes ownership. Stream equality builds on the dictionary and byte
 * comparisons.
 */
#include "pdfobj/object.hpp"

#include <algorithm>
#include <cstring>

namespace pdfobj {

namespace {
std::shared_ptr<const std::vector<std::uint8_t>> share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}
}  // namespace

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
  auto owner = share(std::move(bytes));
  // The pointer and size are taken before the owner is moved from, which leaves it null; the block
  // itself stays put.
  data_ = owner->data();
  size_ = owner->size();
  owner_ = std::move(owner);
}

SharedBytes::SharedBytes(std::span<const std::uint8_t> bytes)
    : SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {}

SharedBytes::SharedBytes(std::string_view bytes)
    : SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())) {}

bool operator==(const SharedBytes& a, const SharedBytes& b) {
  if (a.size_ != b.size_) return false;
  // Values sharing a block match without a byte being read.
  if (a.data_ == b.data_ || a.size_ == 0) return true;
  return std::memcmp(a.data_, b.data_, a.size_) == 0;
}

void Dictionary::set(std::string_view key, Object value) {
  // An existing key keeps its position; only a new one goes to the end.
  if (Object* existing = get(key))
    *existing = std::move(value);
  else
    entries_.emplace_back(std::string(key), std::move(value));
}

// Nothing is looked up, so the key must not be present yet, or it is stored twice.
void Dictionary::append_new(std::string key, Object value) {
  entries_.emplace_back(std::move(key), std::move(value));
}

bool Dictionary::remove(std::string_view key) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool operator==(const Dictionary& a, const Dictionary& b) {
  // Order does not matter: {A 1, B 2} equals {B 2, A 1}. With unique keys, equal sizes make
  // searching one way enough.
  if (a.entries_.size() != b.entries_.size()) return false;
  // Most dictionaries compared are unchanged copies: try the same position first.
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    const auto& [key, value] = a.entries_[i];
    const Object* other = nullptr;
    if (b.entries_[i].first == key)
      other = &b.entries_[i].second;
    else
      other = b.get(key);
    if (!other || !(*other == value)) return false;
  }
  return true;
}

bool operator==(const Stream& a, const Stream& b) { return a.dict == b.dict && a.data == b.data; }

}  // namespace pdfobj
