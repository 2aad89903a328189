#pragma once
// How the glyph metrics read objects: through one operation that follows a
// reference, so the same width rules serve every kind of document that can
// look an object up (a bare object graph, velmora_doc::Document, ...).

#include <concepts>

#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace velmora_metrics {

class Resolve {
 public:
  virtual ~Resolve() = default;
  // The object a reference names, or `o` itself (also for a reference that
  // cannot be looked up). Never fails.
  virtual const pdfobj::Object& resolve(const pdfobj::Object& o) const = 0;
};

// Any type with a `resolve(object) -> const object&` member of its own.
template <class D>
concept ResolvesReferences = requires(const D& d, const pdfobj::Object& o) {
  { d.resolve(o) } -> std::same_as<const pdfobj::Object&>;
};

// Resolve answered by a document's own `resolve`: ResolveThrough<pdfobj::Graph>
// for a bare object graph, ResolveThrough<velmora_doc::Document> for the
// document model. Living here as a template keeps this component free of any
// dependency on the document model. The document must outlive the adapter.
template <ResolvesReferences D>
class ResolveThrough final : public Resolve {
 public:
  explicit ResolveThrough(const D& doc) : doc_(doc) {}
  const pdfobj::Object& resolve(const pdfobj::Object& o) const override { return doc_.resolve(o); }

 private:
  const D& doc_;
};

using GraphResolve = ResolveThrough<pdfobj::Graph>;

// A document type that is not itself a Resolve: the convenience overloads
// below wrap it in ResolveThrough.
template <class D>
concept DocumentLike = ResolvesReferences<D> && !std::derived_from<D, Resolve>;

// An integer (through single precision, as the object reader keeps reals) or
// a real as a double; any other object, references included, gives 0.
double number(const pdfobj::Object& o);

}  // namespace velmora_metrics
