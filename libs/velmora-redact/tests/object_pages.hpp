#pragma once
// Pages whose secret lies outside the page's own text: in annotations and
// form fields, soft masks, what an image carries beside its pixels, resources
// inherited from the page tree, marked-content properties, and pages with an
// object that is not what the page expects. Each secret's bytes are named in
// the comment of its maker.

#include <string>

namespace redact_test {

// An annotation over x 100..300, y 500..520 showing "AnnotSecret", its Rect
// written as `rect` (an indirect array, five numbers, an unreadable value),
// beside page text at y 300 and a second annotation at y 100 that stays.
std::string annotation_page(const std::string& rect);

// A field whose value "WidgetSecret" two widgets show: one over x 100..300,
// y 500..520, the other hidden at y 100; page text at y 300.
std::string two_widget_field_page();

// Text "MaskSecret" at x 100, y 500 (24 points) drawn only by a soft mask's
// group form; page text at y 300. `in_form`: the mask is set inside a form.
std::string soft_mask_page(bool in_form);

// A 16 × 16 grey image at x 100..260, y 400..560 with an alternate image, an
// OPI entry and metadata, each holding bytes that contain "Secret".
std::string image_extras_page();

// A form drawing "InheritedSecret" at x 100, y 510, reached through the page
// tree's resources; page text at y 300. With `pages` 2 a second page
// inherits and draws the same form.
std::string inherited_resources_page(int pages);

// Text "Hidden words" at y 600 marked with a property list holding
// "MarkSecret" (named in the resources, or `inline_list`), and "Other line"
// at y 500.
std::string marked_content_page(bool inline_list);

// Text "Visible Secretline here" at y 600 on pages with one object that is not
// what the page expects: "contents" (a Contents element that is a dictionary),
// "form" (a form XObject over x 100..400, y 580..680 without a stream),
// "resources" (Resources naming an array).
std::string not_a_dictionary_page(const std::string& kind);

}  // namespace redact_test
