/*
 * Builds the errors of the forms component and turns them into text. Each factory sets the kind
 * and just the details that message() reads for that kind, so the two must be changed together.
 * Errors of the document model are wrapped whole and keep their own wording.
 */
#include "velmora_forms/error.hpp"

#include <fmt/format.h>

namespace velmora_forms {

// Takes over the document error, which message() later asks for its text.
FormsError FormsError::from_doc(velmora_doc::DocError e) {
  FormsError error;
  error.kind = FormsErrorKind::Doc;
  error.doc = std::move(e);
  return error;
}

FormsError FormsError::empty_name() {
  FormsError error;
  error.kind = FormsErrorKind::EmptyName;
  return error;
}

FormsError FormsError::not_a_choice_field(std::string field) {
  FormsError error;
  error.kind = FormsErrorKind::NotAChoiceField;
  error.field = std::move(field);
  return error;
}

FormsError FormsError::not_an_option(std::string field, std::string value) {
  FormsError error;
  error.kind = FormsErrorKind::NotAnOption;
  error.field = std::move(field);
  error.value = std::move(value);
  return error;
}

FormsError FormsError::no_such_field(std::string field) {
  FormsError error;
  error.kind = FormsErrorKind::NoSuchField;
  error.field = std::move(field);
  return error;
}

FormsError FormsError::not_finite(std::string what) {
  FormsError error;
  error.kind = FormsErrorKind::NotFinite;
  error.what = std::move(what);
  return error;
}

// Chooses by kind alone; details that do not belong to the kind are ignored.
std::string FormsError::message() const {
  switch (kind) {
    case FormsErrorKind::Doc:
      return doc.message();
    case FormsErrorKind::EmptyName:
      return "field name must not be empty";
    case FormsErrorKind::NotAChoiceField:
      return fmt::format("\"{}\" is not a combo box or list box in this document", field);
    case FormsErrorKind::NotAnOption:
      return fmt::format("\"{}\" is not one of the options of \"{}\"", value, field);
    case FormsErrorKind::NoSuchField:
      return fmt::format("there is no field \"{}\" on this page", field);
    case FormsErrorKind::NotFinite:
      return fmt::format("the field {} must be given as finite numbers", what);
  }
  // A kind without a case above ends here with an empty message.
  return {};
}

}  // namespace velmora_forms
