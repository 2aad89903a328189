#pragma once
// Reading field trees: a widget's fully qualified name, attributes inherited
// from parent fields, and the options of a choice field. A walk up a Parent
// chain stops after 32 dictionaries, so cyclic chains end.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pdfobj/graph.hpp>
#include <pdfobj/object.hpp>

namespace velmora_forms {

inline constexpr int kMaxFieldDepth = 32;

// Field flag bits (Ff).
inline constexpr std::int64_t kFlagMultiline = 0x1000;
inline constexpr std::int64_t kFlagPassword = 0x2000;
inline constexpr std::int64_t kFlagRadio = 0x8000;
inline constexpr std::int64_t kFlagPushbutton = 0x10000;
inline constexpr std::int64_t kFlagCombo = 0x20000;
inline constexpr std::int64_t kFlagEdit = 0x40000;
inline constexpr std::int64_t kFlagComb = 0x1000000;

struct ChoiceOption {
  std::string export_value;  // what V holds
  std::string label;         // what is shown

  friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};

// The T parts of the tree from the root down, joined with "."; none when no
// dictionary of the tree has T. The 32 parts nearest the widget count.
std::optional<std::string> full_name(const pdfobj::Graph& doc, const pdfobj::Dictionary& field);

// The value of `key` on the dictionary or the nearest ancestor that has it,
// a reference followed; nullptr when none has it. The pointer lives as long
// as `field` and the graph stay unchanged.
const pdfobj::Object* inherited(const pdfobj::Graph& doc, const pdfobj::Dictionary& field,
                                std::string_view key);

// Ff as inherited; 0 when absent or not an integer.
std::int64_t field_flags(const pdfobj::Graph& doc, const pdfobj::Dictionary& field);

// The options of Opt as inherited, in order; empty without an Opt array.
std::vector<ChoiceOption> choice_options(const pdfobj::Graph& doc, const pdfobj::Dictionary& field);

// The object that carries a widget's value: the widget itself when it has its
// own T, else the object its Parent refers to; none for a direct Parent.
std::optional<pdfobj::ObjectId> field_identity(const pdfobj::Dictionary& widget, pdfobj::ObjectId widget_id);

// The ids of every dictionary object (not a stream) whose own Subtype is the
// name Widget, in ascending id order.
std::vector<pdfobj::ObjectId> widget_ids(const pdfobj::Graph& doc);

}  // namespace velmora_forms
