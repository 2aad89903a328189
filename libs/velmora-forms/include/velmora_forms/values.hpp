#pragma once
// Setting the values of choice fields and the states of check boxes and radio
// buttons directly in a document, by fully qualified field name.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <pdfobj/graph.hpp>
#include <velmora_forms/error.hpp>

namespace velmora_forms {

using FieldValues = std::map<std::string, std::string>;

namespace choice {

// Sets V (and I for list boxes) of every named combo or list box. A value
// matches an option by label first, then by export value; an editable combo
// box also takes other values. Every entry is checked before anything
// changes: a name that is no choice field, or a value that is no option,
// fails and leaves the document as it was.
FormsResult<void> select_choices(pdfobj::Graph& doc, const FieldValues& values);

}  // namespace choice

namespace button {

// Sets AS of every check box and radio widget of the named fields and V of
// their fields; returns how many widgets were set. A radio group, or a group
// one of whose on-states is the value, turns on the widgets whose on-state
// is the value; any other group turns on every widget for "1", "on", "Yes"
// or "true". Push buttons are left alone.
std::size_t set_button_states(pdfobj::Graph& doc, const FieldValues& values);

// Turns AS and V strings such as "/Yes" of button fields into names; returns
// how many entries changed.
std::size_t normalize_button_states(pdfobj::Graph& doc);

// One check box or radio widget as the document holds it.
struct WidgetState {
  std::string name;              // the field's full name
  std::array<double, 4> rect{};  // normalised: smaller x, smaller y, larger x, larger y
  std::optional<std::string> on_state;
  // On when its on-state is the field's value; where the field has no value,
  // when its AS is its on-state.
  bool checked = false;
};

// Every check box and radio widget that is an object of its own, in object order.
std::vector<WidgetState> widget_states(const pdfobj::Graph& doc);

}  // namespace button

}  // namespace velmora_forms
