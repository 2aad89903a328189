/*
 * Gives the engine a typed view of PDFium's C interface: handles, structs passed by pointer,
 * constants and a table of function pointers. One macro lists each function with its return type
 * and arguments; it is expanded here into null members and again in the binding code to look up
 * each symbol. The binding fills a local table, publishes it after initialising the library, and
 * engine code then calls through it. No compiler checks these declarations against the library, so
 * field order, field types and signatures must match its binary interface exactly.
 */
#pragma once
// Our own declarations of the parts of PDFium's public C interface that the
// engine calls. The library is loaded at run time and every function is looked
// up by name into `PdfiumApi`; nothing here comes from PDFium's headers.

#include <cstddef>

namespace velmora_engine::pdfium {

// Opaque handles: PDFium hands out pointers to its own objects.
struct DocumentT;
// The structs are declared but not defined, so a handle cannot be dereferenced or deleted here.
// Being distinct types, they also stop a text page from being passed where a page is expected.
// Release goes through the library: FPDF_ClosePage for a page.
struct PageT;
// Built from a loaded page with FPDFText_LoadPage and released with FPDFText_ClosePage, before the
// page itself is closed.
struct TextPageT;
// Freed with FPDFBitmap_Destroy, including a bitmap that PDFium made itself, such as one from
// FPDFImageObj_GetRenderedBitmap.
struct BitmapT;
// Objects obtained from a page belong to that page. The table has no call to release them, and
// their handles must not be used after the page closes.
struct PageObjectT;
// The handle is a pointer to const because segments are just read here, through the type, point
// and close getters.
struct PathSegmentT;
// Unlike a page object, an annotation handle has to be given back, with FPDFPage_CloseAnnot.
struct AnnotationT;
// Comes from FPDFDOC_InitFormFillEnvironment and ends with FPDFDOC_ExitFormFillEnvironment, which
// must run before the document is closed.
struct FormHandleT;
using Document = DocumentT*;
using Page = PageT*;
using TextPage = TextPageT*;
using Bitmap = BitmapT*;
using PageObject = PageObjectT*;
using PathSegment = const PathSegmentT*;
using Annotation = AnnotationT*;
using FormHandle = FormHandleT*;

using Bool = int;
using WChar = unsigned short;  // UTF-16LE code unit
using Dword = unsigned long;

// The order is left, top, right, bottom, whereas FPDFPageObj_GetBounds takes its pointers as left,
// bottom, right, top. In page space y grows upwards, so top is normally the larger value.
struct RectF {
  float left;
  float top;
  float right;
  float bottom;
};

// Maps a point as x' = a*x + c*y + e and y' = b*x + d*y + f. For an upright placement b and c are
// 0, and a and d are the scales.
struct Matrix {
  float a;
  float b;
  float c;
  float d;
  // The shift, applied after scaling: a = 2 and e = 10 take x = 5 to 20.
  float e;
  float f;
};

// The four corners of a box that may be turned. Code that wants an upright box takes the smallest
// and largest x and y rather than relying on corner order.
struct QuadPointsF {
  float x1, y1, x2, y2, x3, y3, x4, y4;
};

// Filled by FPDF_GetPageSizeByIndexF, which gives a page's size from the document and an index,
// without a page handle.
struct SizeF {
  float width;
  float height;
};

// The library writes into this struct through a pointer, so its size and field order have to stay
// as they are even for fields the engine does not read.
struct ImageMetadata {
  // Width and height are the image's own pixel counts, not its size on the page. They are unsigned
  // 32-bit values on common platforms, so widen one before multiplying them.
  unsigned int width;
  unsigned int height;
  float horizontal_dpi;
  float vertical_dpi;
  unsigned int bits_per_pixel;
  // Holds one of the library's colour space numbers, such as kColorSpaceDeviceGray or
  // kColorSpaceDeviceRgb.
  int colorspace;
  int marked_content_id;
};

// Passed once, when the library is initialised. The binding zeroes the whole struct before setting
// the version, so the pointers below are null and the slot is 0.
struct LibraryConfig {
  int version;  // 2: the fields below
  const char** user_font_paths;
  void* isolate;
  unsigned int v8_embedder_slot;
};

// Lets PDFium read a document piece by piece through a callback. Blocks are fetched as needed,
// also after loading, so the struct and whatever param points to must live until the document is
// closed.
struct FileAccess {
  unsigned long file_length;
  // Must fill the whole buffer and return non-zero; 0 reports a failed read. A request for 100
  // bytes at position 50 covers bytes 50 to 149.
  int (*get_block)(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
  // Handed back unchanged as the callback's first argument, which is how a plain C function
  // reaches its reader's state.
  void* param;
};

// The sink for FPDF_SaveAsCopy. There is no separate user pointer: the callback receives this
// struct, so extra state has to be kept in an object that contains or extends it.
struct FileWrite {
  int version;  // 1
  // Called repeatedly with consecutive pieces of the output, which must be appended in order.
  // Non-zero means success, and 0 stops the save.
  int (*write_block)(FileWrite* self, const void* data, unsigned long size);
};

// The form-fill callbacks (interface version 1). Only `get_page` is given:
// without it PDFium cannot find the widgets of a page, so it could not tell
// whether a check box or radio button is on. The trailing room covers the
// fields later interface versions add, should the library read further.
struct FormFillInfo {
  // Selects the interface version whose callbacks PDFium expects to find below. The order of the
  // members is part of that interface, so even unused slots have to keep their place.
  int version = 1;
  // Callbacks that are not supplied are typed as plain void pointers, since just their size and
  // null value matter here. To supply one, give it its real signature, as get_page has.
  void* release = nullptr;
  void* invalidate = nullptr;
  void* output_selected_rect = nullptr;
  void* set_cursor = nullptr;
  void* set_timer = nullptr;
  void* kill_timer = nullptr;
  void* get_local_time = nullptr;
  void* on_change = nullptr;
  // Receives this struct as self, so state kept alongside it can be reached from the callback. It
  // should hand back the page already loaded for that index, not a second copy.
  Page (*get_page)(FormFillInfo* self, Document document, int index) = nullptr;
  void* get_current_page = nullptr;
  void* get_rotation = nullptr;
  void* execute_named_action = nullptr;
  void* set_text_field_focus = nullptr;
  void* do_uri_action = nullptr;
  void* do_goto_action = nullptr;
  void* js_platform = nullptr;
  int xfa_disabled = 1;
  // Zeroed, so a field read from this space appears as null or 0. With 8-byte pointers it adds 192
  // bytes.
  void* later_versions[24] = {};
};

// Constants of the C interface.
inline constexpr int kBitmapGray = 1;
// Three bytes per pixel, stored blue, green, red. Copying to RGB therefore swaps the first and
// third bytes.
inline constexpr int kBitmapBgr = 2;
// Four bytes per pixel like BGRA, but the last byte is unused and must not be taken for alpha.
inline constexpr int kBitmapBgrx = 3;
inline constexpr int kBitmapBgra = 4;

// The render flags are separate bits and combine with a bitwise or: both together are 0x11.
inline constexpr int kRenderAnnotations = 0x01;
// Makes PDFium write red first instead of blue, so a four-byte bitmap comes out in RGBA order with
// no swap afterwards.
inline constexpr int kRenderReverseByteOrder = 0x10;

// These are the values of FPDF_GetLastError, which reports on the most recent failure. Read it
// straight after the failed call, before another library call can replace it.
inline constexpr int kErrSuccess = 0;
inline constexpr int kErrUnknown = 1;
inline constexpr int kErrFile = 2;
inline constexpr int kErrFormat = 3;
// Covers both a missing password and a wrong one, so the code alone cannot tell the two apart.
inline constexpr int kErrPassword = 4;
inline constexpr int kErrSecurity = 5;
inline constexpr int kErrPage = 6;

// Returned by FPDF_GetFormType for a document without an interactive form.
inline constexpr int kFormTypeNone = 0;

// These number the results of FPDFPageObj_GetType. The set is not complete, so a switch over it
// needs a default branch.
inline constexpr int kPageObjText = 1;
inline constexpr int kPageObjPath = 2;
inline constexpr int kPageObjImage = 3;
// A form XObject is a container: its own objects are not in the page's list and are reached with
// FPDFFormObj_CountObjects and FPDFFormObj_GetObject.
inline constexpr int kPageObjForm = 5;

// Zero is a real segment type here, so the result of FPDFPathSegment_GetType must be compared with
// it and not tested for truth.
inline constexpr int kSegmentLineTo = 0;
// One curve arrives as three such segments: two control points and then the end point.
inline constexpr int kSegmentBezierTo = 1;
// Begins a new subpath. The close flag of a later segment refers back to this point.
inline constexpr int kSegmentMoveTo = 2;

// Says that the path is not filled. It may still be stroked, which FPDFPath_GetDrawMode reports
// separately.
inline constexpr int kFillModeNone = 0;

inline constexpr int kColorSpaceDeviceGray = 1;
inline constexpr int kColorSpaceDeviceRgb = 2;

// Form fields appear on a page as annotations of this subtype, so finding them means going through
// the page's annotations.
inline constexpr int kAnnotWidget = 20;
inline constexpr int kAnnotXfaWidget = 24;

// These describe the value stored under an annotation key, as returned by FPDFAnnot_GetValueType.
inline constexpr int kObjectString = 3;
inline constexpr int kObjectName = 4;
inline constexpr int kObjectStream = 7;

// Form-field types as PDFium numbers them (the XFA ones mirror the plain ones).
// Text render modes that paint nothing: invisible, and clipping only.
inline constexpr int kTextRenderInvisible = 3;
// Adds the text to the clipping path without painting it. page_content.cpp treats it as invisible,
// together with mode 3.
inline constexpr int kTextRenderClip = 7;

// Values from FPDFAnnot_GetFormFieldType. That call returns -1 on failure, which is different from
// this unknown type.
inline constexpr int kFieldUnknown = 0;
inline constexpr int kFieldPushButton = 1;
inline constexpr int kFieldCheckBox = 2;
inline constexpr int kFieldRadioButton = 3;
inline constexpr int kFieldComboBox = 4;
inline constexpr int kFieldListBox = 5;
inline constexpr int kFieldTextField = 6;
inline constexpr int kFieldSignature = 7;
// The XFA numbers do not follow the plain ones by a fixed offset: a check box goes from 2 to 9,
// but a text field from 6 to 15. Map them case by case, not by arithmetic.
inline constexpr int kFieldXfa = 8;
inline constexpr int kFieldXfaCheckBox = 9;
inline constexpr int kFieldXfaComboBox = 10;
inline constexpr int kFieldXfaImageField = 11;
inline constexpr int kFieldXfaListBox = 12;
inline constexpr int kFieldXfaPushButton = 13;
inline constexpr int kFieldXfaSignature = 14;
inline constexpr int kFieldXfaTextField = 15;

// Every function the engine calls, in one table. The X-macro keeps the name
// that is looked up and the member that holds it the same.
#define VELMORA_PDFIUM_FUNCTIONS(X)                                                                          \
  X(FPDF_InitLibraryWithConfig, void, (const LibraryConfig*))                                                \
  X(FPDF_GetLastError, unsigned long, ())                                                                    \
  X(FPDF_LoadCustomDocument, Document, (FileAccess*, const char* password))                                  \
  X(FPDF_LoadMemDocument64, Document, (const void* data, std::size_t size, const char* password))            \
  X(FPDF_CloseDocument, void, (Document))                                                                    \
  X(FPDF_GetPageCount, int, (Document))                                                                      \
  X(FPDF_LoadPage, Page, (Document, int index))                                                              \
  X(FPDF_ClosePage, void, (Page))                                                                            \
  X(FPDF_GetPageWidthF, float, (Page))                                                                       \
  X(FPDF_GetPageHeightF, float, (Page))                                                                      \
  X(FPDF_GetPageSizeByIndexF, Bool, (Document, int index, SizeF*))                                           \
  X(FPDF_RenderPageBitmap, void, (Bitmap, Page, int x, int y, int w, int h, int rotate, int flags))          \
  X(FPDF_GetFormType, int, (Document))                                                                       \
  X(FPDF_FFLDraw, void, (FormHandle, Bitmap, Page, int x, int y, int w, int h, int rotate, int flags))       \
  X(FPDF_SaveAsCopy, Bool, (Document, FileWrite*, Dword flags))                                              \
  X(FPDFDOC_InitFormFillEnvironment, FormHandle, (Document, FormFillInfo*))                                  \
  X(FPDFDOC_ExitFormFillEnvironment, void, (FormHandle))                                                     \
  X(FORM_OnAfterLoadPage, void, (Page, FormHandle))                                                          \
  X(FORM_OnBeforeClosePage, void, (Page, FormHandle))                                                        \
  X(FORM_SetFocusedAnnot, Bool, (FormHandle, Annotation))                                                    \
  X(FORM_SelectAllText, Bool, (FormHandle, Page))                                                            \
  X(FORM_ReplaceSelection, void, (FormHandle, Page, const WChar* text))                                      \
  X(FORM_ForceToKillFocus, Bool, (FormHandle))                                                               \
  X(FPDFBitmap_CreateEx, Bitmap, (int width, int height, int format, void* first_scan, int stride))          \
  X(FPDFBitmap_GetWidth, int, (Bitmap))                                                                      \
  X(FPDFBitmap_GetHeight, int, (Bitmap))                                                                     \
  X(FPDFBitmap_GetStride, int, (Bitmap))                                                                     \
  X(FPDFBitmap_GetFormat, int, (Bitmap))                                                                     \
  X(FPDFBitmap_GetBuffer, void*, (Bitmap))                                                                   \
  X(FPDFBitmap_Destroy, void, (Bitmap))                                                                      \
  X(FPDFText_LoadPage, TextPage, (Page))                                                                     \
  X(FPDFText_ClosePage, void, (TextPage))                                                                    \
  X(FPDFText_CountChars, int, (TextPage))                                                                    \
  X(FPDFText_GetUnicode, unsigned int, (TextPage, int index))                                                \
  X(FPDFText_GetLooseCharBox, Bool, (TextPage, int index, RectF*))                                           \
  X(FPDFText_GetCharOrigin, Bool, (TextPage, int index, double* x, double* y))                               \
  X(FPDFText_GetFontInfo, unsigned long, (TextPage, int index, void* buffer, unsigned long len, int* flags)) \
  X(FPDFText_GetFontWeight, int, (TextPage, int index))                                                      \
  X(FPDFText_GetFontSize, double, (TextPage, int index))                                                     \
  X(FPDFText_GetMatrix, Bool, (TextPage, int index, Matrix*))                                                \
  X(FPDFText_IsGenerated, int, (TextPage, int index))                                                        \
  X(FPDFText_GetTextObject, PageObject, (TextPage, int index))                                               \
  X(FPDFTextObj_GetTextRenderMode, int, (PageObject))                                                        \
  X(FPDFText_GetCharAngle, float, (TextPage, int index))                                                     \
  X(FPDFPage_CountObjects, int, (Page))                                                                      \
  X(FPDFPage_GetRotation, int, (Page))                                                                       \
  X(FPDFPage_SetRotation, void, (Page, int rotate))                                                          \
  X(FPDFFormObj_CountObjects, int, (PageObject))                                                             \
  X(FPDFFormObj_GetObject, PageObject, (PageObject, unsigned long index))                                    \
  X(FPDFPage_GetObject, PageObject, (Page, int index))                                                       \
  X(FPDFPageObj_GetType, int, (PageObject))                                                                  \
  X(FPDFPage_GetMediaBox, Bool, (Page, float* left, float* bottom, float* right, float* top))                \
  X(FPDFPageObj_SetIsActive, Bool, (PageObject, Bool active))                                                \
  X(FPDFPageObj_GetBounds, Bool, (PageObject, float* left, float* bottom, float* right, float* top))         \
  X(FPDFPageObj_GetRotatedBounds, Bool, (PageObject, QuadPointsF*))                                          \
  X(FPDFPageObj_GetMatrix, Bool, (PageObject, Matrix*))                                                      \
  X(FPDFPageObj_SetMatrix, Bool, (PageObject, const Matrix*))                                                \
  X(FPDFImageObj_GetImageMetadata, Bool, (PageObject, Page, ImageMetadata*))                                 \
  X(FPDFImageObj_GetImageFilterCount, int, (PageObject))                                                     \
  X(FPDFImageObj_GetImageFilter, unsigned long, (PageObject, int index, void* buffer, unsigned long len))    \
  X(FPDFImageObj_GetImageDataRaw, unsigned long, (PageObject, void* buffer, unsigned long len))              \
  X(FPDFImageObj_GetRenderedBitmap, Bitmap, (Document, Page, PageObject))                                    \
  X(FPDFPath_GetDrawMode, Bool, (PageObject, int* fill_mode, Bool* stroke))                                  \
  X(FPDFPath_CountSegments, int, (PageObject))                                                               \
  X(FPDFPath_GetPathSegment, PathSegment, (PageObject, int index))                                           \
  X(FPDFPathSegment_GetType, int, (PathSegment))                                                             \
  X(FPDFPathSegment_GetPoint, Bool, (PathSegment, float* x, float* y))                                       \
  X(FPDFPathSegment_GetClose, Bool, (PathSegment))                                                           \
  X(FPDFPage_GetAnnotCount, int, (Page))                                                                     \
  X(FPDFPage_GetAnnot, Annotation, (Page, int index))                                                        \
  X(FPDFPage_CloseAnnot, void, (Annotation))                                                                 \
  X(FPDFAnnot_GetSubtype, int, (Annotation))                                                                 \
  X(FPDFAnnot_GetRect, Bool, (Annotation, RectF*))                                                           \
  X(FPDFAnnot_HasKey, Bool, (Annotation, const char* key))                                                   \
  X(FPDFAnnot_GetValueType, int, (Annotation, const char* key))                                              \
  X(FPDFAnnot_GetStringValue, unsigned long,                                                                 \
    (Annotation, const char* key, WChar* buffer, unsigned long len))                                         \
  X(FPDFAnnot_SetStringValue, Bool, (Annotation, const char* key, const WChar* value))                       \
  X(FPDFAnnot_GetFormFieldType, int, (FormHandle, Annotation))                                               \
  X(FPDFAnnot_GetFormFieldFlags, int, (FormHandle, Annotation))                                              \
  X(FPDFAnnot_SetFormFieldFlags, Bool, (FormHandle, Annotation, int flags))                                  \
  X(FPDFAnnot_GetFormFieldName, unsigned long, (FormHandle, Annotation, WChar * buffer, unsigned long len))  \
  X(FPDFAnnot_GetFormFieldValue, unsigned long, (FormHandle, Annotation, WChar * buffer, unsigned long len)) \
  X(FPDFAnnot_IsChecked, Bool, (FormHandle, Annotation))                                                     \
  X(FPDFAnnot_GetOptionCount, int, (FormHandle, Annotation))                                                 \
  X(FPDFAnnot_GetOptionLabel, unsigned long,                                                                 \
    (FormHandle, Annotation, int index, WChar* buffer, unsigned long len))                                   \
  X(FPDFAnnot_IsOptionSelected, Bool, (FormHandle, Annotation, int index))

// Each entry becomes a null function pointer of the same name; FPDF_ClosePage, for example,
// expands to void(*FPDF_ClosePage) (Page) = nullptr. Adding an entry makes it mandatory, because
// the binding fails as a whole when one symbol is missing.
struct PdfiumApi {
#define VELMORA_PDFIUM_MEMBER(name, ret, args) ret(*name) args = nullptr;
  VELMORA_PDFIUM_FUNCTIONS(VELMORA_PDFIUM_MEMBER)
#undef VELMORA_PDFIUM_MEMBER
};

}  // namespace velmora_engine::pdfium
