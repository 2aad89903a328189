#pragma once
// Recognised words written into an open document as its invisible text
// layer, all pages as one committed edit.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <velmora_json/json.hpp>
#include <velmora_session/session.hpp>

namespace velmora_session::ocr {

struct OcrCharDto {
  std::string text;
  float left = 0;
  float width = 0;
};

struct OcrWordDto {
  std::string text;
  float left = 0, top = 0, width = 0, height = 0;
  float confidence = 0;
  std::optional<std::vector<OcrCharDto>> chars;  // none: no character boxes
};

/// The words of one page, in pixels of the bitmap they were found in.
struct OcrPageWords {
  std::uint32_t page_index = 0;
  float page_width_pt = 0;
  float page_height_pt = 0;
  std::uint32_t image_width_px = 0;
  std::uint32_t image_height_px = 0;
  std::vector<OcrWordDto> words;
};

struct AddOcrTextLayerRequest {
  Handle handle = 0;
  std::vector<OcrPageWords> pages;
};

/// Recognition of a whole document by the Tesseract program.
struct OcrDocumentRequest {
  Handle handle = 0;
  std::optional<std::string> lang;   // none: "eng"; language codes joined by "+"
  std::optional<std::uint32_t> dpi;  // none: 200
};

/// Writes every page's words as one incremental update and one undo step;
/// answers the document under a new handle. The first page that cannot take
/// its layer fails the whole request and nothing is written.
SessionResult<OpenedDocumentInfo> add_ocr_text_layer_impl(SessionState& state,
                                                          const AddOcrTextLayerRequest& request);

}  // namespace velmora_session::ocr

VELMORA_JSON_RECORD(velmora_session::ocr::OcrCharDto, "OcrCharDto",
                    velmora_json::field("text", &velmora_session::ocr::OcrCharDto::text),
                    velmora_json::field("left", &velmora_session::ocr::OcrCharDto::left),
                    velmora_json::field("width", &velmora_session::ocr::OcrCharDto::width))
VELMORA_JSON_RECORD(velmora_session::ocr::OcrWordDto, "OcrWordDto",
                    velmora_json::field("text", &velmora_session::ocr::OcrWordDto::text),
                    velmora_json::field("left", &velmora_session::ocr::OcrWordDto::left),
                    velmora_json::field("top", &velmora_session::ocr::OcrWordDto::top),
                    velmora_json::field("width", &velmora_session::ocr::OcrWordDto::width),
                    velmora_json::field("height", &velmora_session::ocr::OcrWordDto::height),
                    velmora_json::field("confidence", &velmora_session::ocr::OcrWordDto::confidence),
                    velmora_json::field("chars", &velmora_session::ocr::OcrWordDto::chars))
VELMORA_JSON_RECORD(
    velmora_session::ocr::OcrPageWords, "OcrPageWords",
    velmora_json::field("page_index", &velmora_session::ocr::OcrPageWords::page_index),
    velmora_json::field("page_width_pt", &velmora_session::ocr::OcrPageWords::page_width_pt),
    velmora_json::field("page_height_pt", &velmora_session::ocr::OcrPageWords::page_height_pt),
    velmora_json::field("image_width_px", &velmora_session::ocr::OcrPageWords::image_width_px),
    velmora_json::field("image_height_px", &velmora_session::ocr::OcrPageWords::image_height_px),
    velmora_json::field("words", &velmora_session::ocr::OcrPageWords::words))
VELMORA_JSON_RECORD(velmora_session::ocr::AddOcrTextLayerRequest, "AddOcrTextLayerRequest",
                    velmora_json::field("handle", &velmora_session::ocr::AddOcrTextLayerRequest::handle),
                    velmora_json::field("pages", &velmora_session::ocr::AddOcrTextLayerRequest::pages))
VELMORA_JSON_RECORD(velmora_session::ocr::OcrDocumentRequest, "OcrDocumentRequest",
                    velmora_json::field("handle", &velmora_session::ocr::OcrDocumentRequest::handle),
                    velmora_json::field("lang", &velmora_session::ocr::OcrDocumentRequest::lang),
                    velmora_json::field("dpi", &velmora_session::ocr::OcrDocumentRequest::dpi))
