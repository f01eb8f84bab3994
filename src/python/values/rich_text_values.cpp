/*
 * Defines the Python classes RunFont and RichTextRun on top of the core's own input parsers and
 * converts them to and from core records. A constructor reads its arguments by position number
 * from Args, fills a value record and wraps it for Python. run_font_from_py does the checking for
 * both new fonts and runs on their way to the core, while the functions back to Python have no
 * failure path. Names and enums are translated by core::parse_enum and core::enum_name, so no name
 * table is kept here.
 */
#include "python/values/rich_text_values.h"

#include "core/color_input.h"
#include "core/style_input.h"
#include "python/binding/convert.h"
#include "python/errors.h"
#include "python/values/style.h"

namespace tabvell::py {
namespace {

// The run font's own wording: these names are listed in the message.
constexpr const char* kUnderlineMessage =
    "underline must be none, single, double, singleAccounting, or doubleAccounting";
constexpr const char* kVerticalAlignMessage = "vertical_align must be baseline, superscript, or subscript";

// Gives the fixed messages above the same failure kind, kBadInput, that or_error uses below for
// errors from the core.
PyError bad_input(const char* text) { return py_error(Failure::kBadInput, text); }

// --- RunFont ----------------------------------------------------------------------

PyResult<OwnedRef> run_font_new(PyObject*, const Args& a) {
  // Order: bold, italic, size, name, underline, strikethrough,
  // vertical_align, family, charset, scheme; the colour after them.
  RunFontValue v;
  // The numbers follow the parameter order in the RunFont signature at the end of the file: bold
  // is 0, name is 4, scheme is 10. Number 3 is the colour, read further down. A change to the
  // signature must be matched here.
  TABVELL_TRY(bold, a.optional(0, &to_bool));
  TABVELL_TRY(italic, a.optional(1, &to_bool));
  TABVELL_TRY(size, a.optional(2, &to_f64));
  TABVELL_TRY(name, a.optional(4, &to_string));
  TABVELL_TRY(underline, a.optional(5, &to_string));
  TABVELL_TRY(strikethrough, a.optional(6, &to_bool));
  TABVELL_TRY(vertical_align, a.optional(7, &to_string));
  TABVELL_TRY(family, a.optional(8, &to_u8));
  TABVELL_TRY(charset, a.optional(9, &to_u8));
  TABVELL_TRY(scheme, a.optional(10, &to_string));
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
  if (!a.absent(3)) {
    // Converting to the core colour and back stores one uniform ColorValue, whichever form the
    // caller used.
    TABVELL_TRY(color, color_from_py(a[3]));
    v.color = color_to_py(color);
  }
  // Makes a bad name, colour or size fail when the font is created. It has to run before v is
  // moved into the Python object.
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

PyResult<OwnedRef> rich_text_run_new(PyObject*, const Args& a) {
  // The text is required, hence get; the font may be left out or None, hence optional.
  TABVELL_TRY(text, a.get(0, &to_string));
  TABVELL_TRY(font, a.optional(1, &extract_value<RunFontValue>));
  return to_py_value(RichTextRunValue{std::move(text), std::move(font)});
}

constexpr MethodItem kRichTextRunItems[] = {
    constructor<&rich_text_run_new>(),
    field<&RichTextRunValue::text>("text"),
    field<&RichTextRunValue::font>("font"),
};

}  // namespace

// Checks and converts a font. Unset fields stay unset, and the first problem found, in the order
// underline, vertical alignment, colour, size, is returned as a bad-input error.
PyResult<core::RunFont> run_font_from_py(const RunFontValue& v) {
  core::RunFont f;
  if (v.underline) {
    std::optional<core::UnderlineStyle> code = core::parse_enum<core::UnderlineStyle>(*v.underline);
    // The parser only reports that the name is unknown; the message listing the accepted names
    // comes from this file.
    if (!code) return Err(bad_input(kUnderlineMessage));
    f.underline = *code;
  }
  if (v.vertical_align) {
    std::optional<core::FontVerticalAlign> code = core::parse_enum<core::FontVerticalAlign>(*v.vertical_align);
    if (!code) return Err(bad_input(kVerticalAlignMessage));
    f.vertical_align = *code;
  }
  if (v.color) {
    const ColorValue& c = *v.color;
    // The colour parts are given by position, so their order must match what color_from_parts
    // takes. An error from the core is passed on as bad input.
    TABVELL_TRY(color, or_error(Failure::kBadInput, core::color_from_parts({c.color_type, c.hex, c.r, c.g, c.b, c.a,
                                                                             c.theme_index, c.tint, c.palette_index})));
    f.color = color;
  }
  // A size that no file can hold (NaN, infinite, negative) is refused.
  if (v.size) TABVELL_TRY_VOID(or_error(Failure::kBadInput, core::size_input(*v.size, "size")));
  // size_input serves only as a check: its result is dropped and the caller's own number is
  // stored. The fields after it are copied unchecked.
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

PyResult<core::RichTextRun> rich_text_run_from_py(const RichTextRunValue& run) {
  core::RichTextRun out;
  out.text = run.text;
  if (run.font) {
    // A font that fails its checks fails the whole run, so no run is returned with its font
    // silently missing.
    TABVELL_TRY(font, run_font_from_py(*run.font));
    out.font = std::move(font);
  }
  return out;
}

// Counterpart of run_font_from_py; an optional that is empty in the core font stays empty and
// shows as None in Python.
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
  // The name is copied into a std::string because the value record owns its text.
  if (f.underline) v.underline = std::string(core::enum_name(*f.underline));
  if (f.vertical_align) {
    v.vertical_align = std::string(core::enum_name(*f.vertical_align));
  }
  return v;
}

RichTextRunValue rich_text_run_to_py(const core::RichTextRun& run) {
  RichTextRunValue v;
  v.text = run.text;
  // An absent font is kept absent, so Python can tell it from a font with nothing set.
  if (run.font) v.font = run_font_to_py(*run.font);
  return v;
}

}  // namespace tabvell::py

// The parameter order in these signatures is what the index numbers in the two constructors refer
// to.
TABVELL_PY_VALUE_CLASS(tabvell::py::RunFontValue, "RunFont",
                       "(*, bold=None, italic=None, size=None, color=None, name=None, underline=None, "
                       "strikethrough=None, vertical_align=None, family=None, charset=None, scheme=None)",
                       "", tabvell::py::kRunFontItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::RichTextRunValue, "RichTextRun", "(text, *, font=None)", "",
                       tabvell::py::kRichTextRunItems)
