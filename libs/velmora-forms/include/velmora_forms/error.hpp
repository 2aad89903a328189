#pragma once
// The one error type of the form component.

#include <expected>
#include <string>

#include <velmora_doc/error.hpp>

namespace velmora_forms {

// In declared order.
enum class FormsErrorKind {
  Doc,              // doc: the document model's error
  EmptyName,        //
  NotAChoiceField,  // field
  NotAnOption,      // field, value
  NoSuchField,      // field
  NotFinite,        // what: a rectangle, size or colour given as NaN or infinity
};

struct FormsError {
  FormsErrorKind kind = FormsErrorKind::Doc;
  velmora_doc::DocError doc;
  std::string field;
  std::string value;
  std::string what;

  static FormsError from_doc(velmora_doc::DocError e);
  static FormsError empty_name();
  static FormsError not_a_choice_field(std::string field);
  static FormsError not_an_option(std::string field, std::string value);
  static FormsError no_such_field(std::string field);
  static FormsError not_finite(std::string what);

  // The user-facing text, exactly as the session shows it.
  std::string message() const;
};

template <class T>
using FormsResult = std::expected<T, FormsError>;

}  // namespace velmora_forms
