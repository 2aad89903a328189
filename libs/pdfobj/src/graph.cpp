/*
 * Stores objects by id behind shared pointers, so several graphs can hold the same object until
 * one of them edits it. Reading goes through find, which lookup repeats along chains of references
 * and resolve wraps for callers that want no error. Editing goes through find_mut, which first
 * detaches a shared object. Pruning and partial copies rest on one walk over references that
 * starts at the trailer, and changed_objects uses the pointer sharing to skip untouched objects
 * cheaply.
 */
#include "pdfobj/graph.hpp"

#include <limits>

#include <fmt/format.h>

namespace pdfobj {

// Does not follow references: the object found may itself be one.
const Object* Graph::find(ObjectId id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : it->second.get();
}

// Fetch the pointer anew after copying a graph: one obtained earlier would write into the object
// both graphs now share.
Object* Graph::find_mut(ObjectId id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return nullptr;
  // Another graph copy still holds this object: give this graph its own.
  if (it->second.use_count() > 1) it->second = std::make_shared<Object>(*it->second);
  return it->second.get();
}

// No visited set is kept; the hop count alone ends a loop such as 5 to 6 to 5. A missing object is
// reported under the id where the chain broke, a cycle under the id asked for.
Result<const Object*> Graph::lookup(ObjectId id) const {
  ObjectId current = id;
  for (int hop = 0; hop <= kMaxReferenceHops; ++hop) {
    const Object* o = find(current);
    if (!o)
      return fail(ErrorKind::Missing, fmt::format("object {} {} R not found", current.num, current.gen));
    if (!o->is_ref()) return o;
    current = o->as_ref();
  }
  return fail(ErrorKind::Missing, fmt::format("object {} {} R is part of a reference cycle", id.num, id.gen));
}

// A reference that leads nowhere comes back unchanged, so callers must still check the kind of the
// result.
const Object& Graph::resolve(const Object& o) const {
  if (!o.is_ref()) return o;
  auto found = lookup(o.as_ref());
  return found ? **found : o;
}

// Taking the larger of the two keeps a number from being reissued after its object is removed:
// with highest_ 9 and last key 7, the next is 10. Nothing is stored under the id yet.
ObjectId Graph::reserve() {
  std::uint32_t last_used = objects_.empty() ? 0 : objects_.rbegin()->first.num;
  std::uint32_t base = std::max(highest_, last_used);
  // The number space is exhausted only by a hostile graph; reuse the top then.
  std::uint32_t next = base == std::numeric_limits<std::uint32_t>::max() ? base : base + 1;
  highest_ = next;
  return ObjectId{next, 0};
}

ObjectId Graph::add(Object o) {
  ObjectId id = reserve();
  // Ids met in ascending order (a whole file being loaded) go in at the end at once.
  objects_.insert_or_assign(objects_.end(), id, std::make_shared<Object>(std::move(o)));
  return id;
}

// An existing entry gets a new pointer, so graphs that shared the old object keep it.
void Graph::insert(ObjectId id, Object o) {
  // Ids met in ascending order (a whole file being loaded) go in at the end at once.
  objects_.insert_or_assign(objects_.end(), id, std::make_shared<Object>(std::move(o)));
  note_number(id.num);
}

bool Graph::remove(ObjectId id) { return objects_.erase(id) > 0; }

namespace {

// Pushes every reference held (at any depth) by `root` onto `pending`.
void collect_references(const Object& root, std::vector<ObjectId>& pending) {
  // An explicit stack keeps deep nesting off the call stack. Repeated references are pushed
  // repeatedly; reachable_from filters them.
  std::vector<const Object*> stack{&root};
  while (!stack.empty()) {
    const Object* o = stack.back();
    stack.pop_back();
    switch (o->kind()) {
      case Kind::Reference:
        pending.push_back(o->as_ref());
        break;
      case Kind::Array:
        for (const auto& e : o->as_array()) stack.push_back(&e);
        break;
      case Kind::Dictionary:
        for (const auto& [key, value] : o->as_dict()) stack.push_back(&value);
        break;
      case Kind::Stream:
        for (const auto& [key, value] : o->as_stream().dict) stack.push_back(&value);
        break;
      default:
        break;
    }
  }
}

}  // namespace

std::set<ObjectId> Graph::reached(const std::function<bool(ObjectId)>& left_out) const {
  return reachable_from(Object(trailer_), left_out);
}

// Marking an id as found before expanding it is what ends the walk on cycles. An id left out is
// not expanded, yet objects below it are still found if another path leads there. Ids without an
// object are skipped.
std::set<ObjectId> Graph::reachable_from(const Object& start,
                                         const std::function<bool(ObjectId)>& left_out) const {
  std::set<ObjectId> found;
  std::vector<ObjectId> pending;
  collect_references(start, pending);
  while (!pending.empty()) {
    ObjectId id = pending.back();
    pending.pop_back();
    if (found.contains(id) || (left_out && left_out(id))) continue;
    auto it = objects_.find(id);
    if (it == objects_.end()) continue;
    found.insert(id);
    collect_references(*it->second, pending);
  }
  return found;
}

std::vector<ObjectId> Graph::prune() {
  const std::set<ObjectId> kept = reached({});
  std::vector<ObjectId> removed;
  for (auto it = objects_.begin(); it != objects_.end();) {
    if (kept.contains(it->first)) {
      ++it;
    } else {
      removed.push_back(it->first);
      it = objects_.erase(it);
    }
  }
  return removed;
}

// The part shares its objects with this graph and keeps highest_, so new ids do not collide with
// those left out. References to left-out objects stay in place.
Graph Graph::reachable_without(const std::function<bool(ObjectId)>& left_out) const {
  Graph part;
  part.trailer_ = trailer_;
  part.version_ = version_;
  part.highest_ = highest_;
  part.last_xref_offset_ = last_xref_offset_;
  part.header_offset_ = header_offset_;
  part.repaired_ = repaired_;
  part.declared_xref_entries_ = declared_xref_entries_;
  part.encryption_ = encryption_;
  part.decrypted_ = decrypted_;
  for (ObjectId id : reached(left_out))
    part.objects_.emplace_hint(part.objects_.end(), id, objects_.find(id)->second);
  return part;
}

bool Graph::shares_with(const Graph& other, ObjectId id) const {
  auto a = objects_.find(id);
  auto b = other.objects_.find(id);
  return a != objects_.end() && b != other.objects_.end() && a->second == b->second;
}

// An object detached by find_mut but left equal is not reported. Only ids present in edited are
// visited, so removals do not show up here.
std::vector<ObjectId> changed_objects(const Graph& edited, const Graph& base) {
  std::vector<ObjectId> changed;
  for (auto [id, object] : edited) {
    if (edited.shares_with(base, id)) continue;
    const Object* old = base.find(id);
    if (!old || !(*old == object)) changed.push_back(id);
  }
  return changed;
}

}  // namespace pdfobj
