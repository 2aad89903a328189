/*
 * Replays the drawing operators of page content to learn how large each image lands, recursing
 * into forms with the transformation in force at the draw. Separately it follows patterns,
 * annotation appearances and the resources of unreadable content, and marks the images reached
 * there. Both paths write to one shared result, and an image may end up in both parts, so a caller
 * has to check the marks before relying on a size.
 */
#include <velmora_compress/placements.hpp>

#include <cmath>
#include <vector>

#include <pdfobj/content.hpp>

namespace velmora_compress {
namespace {

using pdfobj::Dictionary;
using pdfobj::Object;

// Borrows the document, which must outlive it, and serves a single run, since run() moves the
// result out.
class Survey {
 public:
  explicit Survey(const velmora_doc::Document& doc) : doc_(doc) {}

  Placements run() {
    auto pages = doc_.page_count();
    if (!pages) return std::move(out_);
    const velmora_doc::Document::PageIndexScope index(doc_);
    for (std::uint32_t page = 0; page < *pages; ++page) {
      auto resources = doc_.page_resources(page);
      if (!resources) continue;
      if (auto content = doc_.page_content_bytes(page)) {
        walk(*content, *resources, kIdentity, 0);
      } else {
        // Without the content nothing tells which images are drawn, so those that the resources
        // reach are marked.
        mark_unmeasured(*resources, 0);
      }
      auto annotations = doc_.page_annotation_refs(page);
      if (!annotations) continue;
      for (ObjectId ref : *annotations) {
        auto annotation = doc_.dictionary(ref);
        if (!annotation) continue;
        if (const Object* appearance = (*annotation)->get("AP")) mark_object_unmeasured(*appearance, 0);
      }
    }
    return std::move(out_);
  }

 private:
  // The entry followed through a reference when that leads to a dictionary.
  const Dictionary* dict_entry(const Dictionary& dict, std::string_view key) const {
    const Object* entry = dict.get(key);
    return entry ? doc_.resolve(*entry).if_dict() : nullptr;
  }

  void walk(std::span<const std::uint8_t> content, const Dictionary& resources, const Matrix& start,
            unsigned depth) {
    // Patterns are marked whether or not the content uses them.
    if (const Dictionary* patterns = dict_entry(resources, "Pattern")) {
      for (const auto& [key, value] : *patterns) mark_object_unmeasured(value, depth);
    }
    auto operations = pdfobj::decode_content(content);
    if (!operations) {
      mark_unmeasured(resources, depth);
      return;
    }
    const Dictionary* xobjects = dict_entry(resources, "XObject");
    Matrix ctm = start;
    std::vector<Matrix> saved;
    for (const pdfobj::Operation& op : *operations) {
      if (op.op == "q") {
        saved.push_back(ctm);
      } else if (op.op == "Q") {
        // A surplus Q returns to the matrix this content began with, which in a form includes its
        // own Matrix and the caller's. The stack is local to the walk, so a form cannot pop its
        // caller's states.
        if (saved.empty()) {
          ctm = start;
        } else {
          ctm = saved.back();
          saved.pop_back();
        }
      } else if (op.op == "cm" && op.operands.size() == 6) {
        Matrix m{};
        for (std::size_t i = 0; i < 6; ++i) m[i] = op.operands[i].number().value_or(0.0);
        // The new matrix applies before the current one: a scale of 10 set under a scale of 2
        // draws at 20.
        ctm = multiply(m, ctm);
      } else if (op.op == "Do" && !op.operands.empty() && xobjects) {
        draw(op.operands[0], *xobjects, resources, ctm, depth);
      }
    }
  }

  void draw(const Object& operand, const Dictionary& xobjects, const Dictionary& resources, const Matrix& ctm,
            unsigned depth) {
    if (!operand.is_name()) return;
    const Object* entry = xobjects.get(operand.as_name());
    // Results are keyed by object id, which a direct object lacks.
    if (!entry || !entry->is_ref()) return;
    const ObjectId id = entry->as_ref();
    auto dict = doc_.dictionary_or_stream_dict(id);
    if (!dict) return;
    const std::string* subtype = (*dict)->get_name("Subtype");
    if (!subtype) return;
    if (*subtype == "Image") {
      // Creates the entry even if both sizes stay 0, so the image is still listed as drawn.
      DrawnSize& size = out_.drawn[id];
      // An image fills the unit square, so its sides map to (a, b) and (c, d). Their lengths hold
      // under rotation: 0 200 -100 0 gives 200 by 100.
      const double width = std::hypot(ctm[0], ctm[1]);
      const double height = std::hypot(ctm[2], ctm[3]);
      if (width > size.width) size.width = width;
      if (height > size.height) size.height = height;
    } else if (*subtype == "Form" && depth < kMaxDepth) {
      // Read everything the walk needs before the dictionary pointer can go stale.
      const Matrix form_matrix = matrix_entry(**dict);
      const Dictionary* own = dict_entry(**dict, "Resources");
      const Dictionary form_resources = own ? *own : resources;
      auto content = doc_.decoded_stream(id);
      if (!content) return;
      // Page content walks at depth 0, so the eighth nested form is entered and the ninth is not.
      // The limit also ends a form that draws itself.
      walk(*content, form_resources, multiply(form_matrix, ctm), depth + 1);
    }
  }

  Matrix matrix_entry(const Dictionary& form) const {
    const Object* entry = form.get("Matrix");
    if (!entry) return kIdentity;
    const pdfobj::Array* array = doc_.resolve(*entry).if_array();
    if (!array || array->size() != 6) return kIdentity;
    Matrix m{};
    for (std::size_t i = 0; i < 6; ++i) m[i] = doc_.resolve((*array)[i]).number().value_or(0.0);
    return m;
  }

  void mark_unmeasured(const Dictionary& resources, unsigned depth) {
    for (std::string_view key : {"XObject", "Pattern"}) {
      if (const Dictionary* entries = dict_entry(resources, key)) {
        for (const auto& [name, value] : *entries) mark_object_unmeasured(value, depth);
      }
    }
  }

  // No visited objects are remembered; the depth limit is what ends references that lead back to
  // an earlier object.
  void mark_object_unmeasured(const Object& object, unsigned depth) {
    if (depth > kMaxDepth) return;
    const Dictionary* dict = nullptr;
    std::optional<ObjectId> id;
    if (object.is_ref()) {
      auto found = doc_.dictionary_or_stream_dict(object.as_ref());
      if (!found) return;
      dict = *found;
      id = object.as_ref();
    } else if (const Dictionary* direct = object.if_dict()) {
      dict = direct;
    } else {
      return;
    }
    if (const std::string* subtype = dict->get_name("Subtype"); subtype && *subtype == "Image") {
      if (id) out_.unmeasured.insert(*id);
      return;
    }
    if (const Dictionary* resources = dict_entry(*dict, "Resources")) {
      mark_unmeasured(*resources, depth + 1);
      return;
    }
    // Without Resources the entries themselves are followed, as in an appearance dictionary: AP is
    // depth 0, its N depth 1 and a state listed under N depth 2.
    for (const auto& [key, value] : *dict) {
      if (value.is_dict() || value.is_ref()) mark_object_unmeasured(value, depth + 1);
    }
  }

  const velmora_doc::Document& doc_;
  Placements out_;
};

}  // namespace

// The order matters. The first matrix's offset passes through the second before the second's own
// is added: (10, 0) under a quarter turn becomes (0, 10), and an offset of (5, 5) makes it (5,
// 15).
Matrix multiply(const Matrix& m1, const Matrix& m2) {
  const auto [a1, b1, c1, d1, e1, f1] = m1;
  const auto [a2, b2, c2, d2, e2, f2] = m2;
  return {a1 * a2 + b1 * c2, a1 * b2 + b1 * d2,      c1 * a2 + d1 * c2,
          c1 * b2 + d1 * d2, e1 * a2 + f1 * c2 + e2, e1 * b2 + f1 * d2 + f2};
}

Placements find_placements(const velmora_doc::Document& doc) { return Survey(doc).run(); }

}  // namespace velmora_compress
