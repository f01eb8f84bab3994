/*
 * Defines the Python classes RunFont and RichTextRun and converts both to and from their core
 * counterparts. The constructors bind their arguments to numbered slots, convert them and wrap the
 * resulting value record. run_font_from_py holds the checks: the RunFont constructor calls it to
 * refuse bad input early, and rich_text_run_from_py calls it when a run goes to the core. In the
 * other direction the conversions cannot fail. Underline and vertical alignment are text on the
 * Python side and enums in the core, matched through the style_names tables.
 */
#include "python/values/rich_text.h"

#include <cmath>

#include "python/binding/arguments.h"
#include "python/binding/convert.h"
#include "python/values/style.h"

namespace tabvell::py {
namespace {

// The run font's own wording: these names are listed in the message.
constexpr const char* kUnderlineMessage =
    "underline must be none, single, double, singleAccounting, or doubleAccounting";
constexpr const char* kVerticalAlignMessage = "vertical_align must be baseline, superscript, or subscript";
constexpr const char* kSizeMessage = "size must be a finite number, not negative";

// For fixed texts only, since the message goes to PyError::constant. A message built at run time,
// as for a bad colour, goes through lazy_value_error instead.
PyError value_error(const char* text) { return PyError::constant(ErrorKind::kValueError, text); }

// --- RunFont ----------------------------------------------------------------------

constexpr KeywordOnlyParameter kRunFontKeywords[] = {
    {"bold", false},      {"italic", false},         {"size", false},           {"color", false},
    {"name", false},      {"underline", false},      {"strikethrough", false},  {"vertical_align", false},
    {"family", false},    {"charset", false},        {"scheme", false},
};
// The order of kRunFontKeywords fixes the slot numbers run_font_new reads: "bold" is slot 0,
// "color" slot 3, "scheme" slot 10. Inserting a keyword in the middle shifts the slots after it.
constexpr ArgumentDescription kRunFontNew{"__new__", {}, kRunFontKeywords, "RunFont", 0, 0};

PyResult<std::optional<bool>> optional_bool(PyObject* object) { return to_optional(object, &to_bool); }
PyResult<std::optional<std::string>> optional_text(PyObject* object) { return to_optional(object, &to_string); }
PyResult<std::optional<std::uint8_t>> optional_byte(PyObject* object) { return to_optional(object, &to_u8); }

PyResult<OwnedRef> run_font_new(PyObject*, PyObject* args, PyObject* kwargs) {
  // One slot for each of the eleven keywords; the size must grow with kRunFontKeywords.
  PyObject* s[11];
  TABVELL_TRY_VOID(bind_arguments(kRunFontNew, args, kwargs, s));
  // Order: bold, italic, size, name, underline, strikethrough,
  // vertical_align, family, charset, scheme; the colour after them.
  RunFontValue v;
  // With several bad arguments, the first one converted here is the one reported. Slot 3, the
  // colour, is skipped and read last, so its error comes after the others.
  TABVELL_TRY(bold, argument("bold", optional_bool(s[0])));
  TABVELL_TRY(italic, argument("italic", optional_bool(s[1])));
  TABVELL_TRY(size, argument("size", to_optional(s[2], &to_f64)));
  TABVELL_TRY(name, argument("name", optional_text(s[4])));
  TABVELL_TRY(underline, argument("underline", optional_text(s[5])));
  TABVELL_TRY(strikethrough, argument("strikethrough", optional_bool(s[6])));
  TABVELL_TRY(vertical_align, argument("vertical_align", optional_text(s[7])));
  TABVELL_TRY(family, argument("family", optional_byte(s[8])));
  TABVELL_TRY(charset, argument("charset", optional_byte(s[9])));
  TABVELL_TRY(scheme, argument("scheme", optional_text(s[10])));
  v.bold = bold;
  v.italic = italic;
  v.size = size;
  v.name = std::move(name);
  v.underline = std::move(underline);
  v.strikethrough = strikethrough;
  v.vertical_align = std::move(vertical_align);
  v.family = family;
  v.charset = charset;
  v.scheme = std::move(scheme);
  // The colour goes to the core form and back, so the field holds the same kind of ColorValue that
  // run_font_to_py produces, whatever form the caller passed.
  if (!is_absent(s[3])) {
    TABVELL_TRY(color, color_from_py(s[3]));
    v.color = color_to_py(color);
  }
  // RunFont(size=-1) or an unknown underline name fails here, at construction, not later when the
  // font is used. The call must come before v is moved from below.
  TABVELL_TRY_VOID(run_font_from_py(v));  // the checks; the core font is dropped
  return to_py_value(std::move(v));
}

constexpr MethodItem kRunFontItems[] = {
    constructor<&run_font_new>(),
    field<&RunFontValue::bold>("bold"),
    field<&RunFontValue::italic>("italic"),
    field<&RunFontValue::size>("size"),
    field<&RunFontValue::color>("color"),
    field<&RunFontValue::name>("name"),
    field<&RunFontValue::underline>("underline"),
    field<&RunFontValue::strikethrough>("strikethrough"),
    field<&RunFontValue::vertical_align>("vertical_align"),
    field<&RunFontValue::family>("family"),
    field<&RunFontValue::charset>("charset"),
    field<&RunFontValue::scheme>("scheme"),
};

// --- RichTextRun ------------------------------------------------------------------

constexpr const char* kRunPositional[] = {"text"};
constexpr KeywordOnlyParameter kRunKeywords[] = {{"font", false}};
// "text" is slot 0 and "font" slot 1 in rich_text_run_new; the font can be given by keyword only.
constexpr ArgumentDescription kRunNew{"__new__", kRunPositional, kRunKeywords, "RichTextRun", 0, 1};

PyResult<std::optional<RunFontValue>> optional_run_font(PyObject* object) {
  return to_optional(object, &extract_value<RunFontValue>);
}

PyResult<OwnedRef> rich_text_run_new(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* s[2];
  TABVELL_TRY_VOID(bind_arguments(kRunNew, args, kwargs, s));
  TABVELL_TRY(text, argument("text", to_string(s[0])));
  TABVELL_TRY(font, argument("font", optional_run_font(s[1])));
  // The font is not checked again here; rich_text_run_from_py does that when the run is converted
  // to the core.
  return to_py_value(RichTextRunValue{std::move(text), std::move(font)});
}

constexpr MethodItem kRichTextRunItems[] = {
    constructor<&rich_text_run_new>(),
    field<&RichTextRunValue::text>("text"),
    field<&RichTextRunValue::font>("font"),
};

}  // namespace

// Builds the core font, checking underline, vertical alignment, colour and size in that order and
// reporting the first that fails. A field unset in v stays unset in the result, so "not given"
// remains distinct from False or 0.
PyResult<core::RunFont> run_font_from_py(const RunFontValue& v) {
  core::RunFont f;
  if (v.underline) {
    std::optional<std::uint8_t> code = code_of(style_names::kUnderlines, *v.underline);
    if (!code) return Err(value_error(kUnderlineMessage));
    // The cast relies on the codes in style_names::kUnderlines being the values of
    // core::UnderlineStyle; table and enum must change together. The same holds for the vertical
    // alignment below.
    f.underline = static_cast<core::UnderlineStyle>(*code);
  }
  if (v.vertical_align) {
    std::optional<std::uint8_t> code = code_of(style_names::kVerticalAligns, *v.vertical_align);
    if (!code) return Err(value_error(kVerticalAlignMessage));
    f.vertical_align = static_cast<core::FontVerticalAlign>(*code);
  }
  if (v.color) {
    const ColorValue& c = *v.color;
    // The parts are passed by position, so their order must follow the parameter type of
    // color_from_parts.
    Result<core::Color, std::string> color =
        color_from_parts({c.color_type, c.hex, c.r, c.g, c.b, c.a, c.theme_index, c.tint, c.palette_index});
    if (!color) return Err(lazy_value_error(std::move(color).error()));
    f.color = *color;
  }
  // A size that no file can hold (NaN, infinite, negative) is refused.
  if (v.size && (!std::isfinite(*v.size) || *v.size < 0.0)) return Err(value_error(kSizeMessage));
  // By now the size is absent or finite and not below zero; 0 is accepted. The finite test is
  // needed beside the sign test because NaN < 0.0 is false. The remaining fields are copied
  // without a check.
  f.size = v.size;
  f.name = v.name;
  f.scheme = v.scheme;
  f.family = v.family;
  f.charset = v.charset;
  f.bold = v.bold;
  f.italic = v.italic;
  f.strikethrough = v.strikethrough;
  return f;
}

// The text is taken as it is, so only the font can make this fail.
PyResult<core::RichTextRun> rich_text_run_from_py(const RichTextRunValue& run) {
  core::RichTextRun out;
  out.text = run.text;
  if (run.font) {
    TABVELL_TRY(font, run_font_from_py(*run.font));
    out.font = std::move(font);
  }
  return out;
}

// Reverse of run_font_from_py, using the same name tables so that a name accepted there comes back
// as the same text.
RunFontValue run_font_to_py(const core::RunFont& f) {
  RunFontValue v;
  v.size = f.size;
  v.name = f.name;
  v.scheme = f.scheme;
  v.family = f.family;
  v.charset = f.charset;
  v.bold = f.bold;
  v.italic = f.italic;
  v.strikethrough = f.strikethrough;
  if (f.color) v.color = color_to_py(*f.color);
  if (f.underline) v.underline = name_of(style_names::kUnderlines, static_cast<unsigned>(*f.underline));
  if (f.vertical_align) {
    v.vertical_align = name_of(style_names::kVerticalAligns, static_cast<unsigned>(*f.vertical_align));
  }
  return v;
}

RichTextRunValue rich_text_run_to_py(const core::RichTextRun& run) {
  RichTextRunValue v;
  v.text = run.text;
  // A run without a font keeps none, as opposed to a RunFont whose fields are all None.
  if (run.font) v.font = run_font_to_py(*run.font);
  return v;
}

}  // namespace tabvell::py

// The signature is written by hand and has to list the keywords of kRunFontKeywords in step with
// that table.
TABVELL_PY_VALUE_CLASS(tabvell::py::RunFontValue, "RunFont",
                       "(*, bold=None, italic=None, size=None, color=None, name=None, underline=None, "
                       "strikethrough=None, vertical_align=None, family=None, charset=None, scheme=None)",
                       "", tabvell::py::kRunFontItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RichTextRunValue, "RichTextRun", "(text, *, font=None)", "",
                       tabvell::py::kRichTextRunItems)
