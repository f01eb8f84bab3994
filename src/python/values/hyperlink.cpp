/*
 * Exposes hyperlinks and cell comments to Python as small records whose fields are bound directly
 * to struct members. Core comments pass through comment_to_py on their way out, while comment_new
 * builds a record from Python arguments.
 */
#include "python/values/hyperlink.h"

#include "python/binding/convert.h"

namespace tabvell::py {

// Keeps the author and the plain text; the record has no place for the fonts of the runs.
CommentValue comment_to_py(const core::DrawingComment& comment) {
  return CommentValue{comment.author, core::comment_plain_text(comment)};
}

// Accepts a lookup result that may be null and turns null into none, otherwise using the overload
// above.
std::optional<CommentValue> comment_to_py(const core::DrawingComment* comment) {
  return comment ? std::optional<CommentValue>(comment_to_py(*comment)) : std::nullopt;
}

namespace {

constexpr MethodItem kHyperlinkItems[] = {
    field<&core::Hyperlink::target>("target"),
    field<&core::Hyperlink::display>("display"),
    field<&core::Hyperlink::tooltip>("tooltip"),
    field<&core::Hyperlink::location>("location"),
};

constexpr MethodItem kHyperlinkEntryItems[] = {
    field<&HyperlinkEntryValue::address>("address"),
    field<&HyperlinkEntryValue::hyperlink>("hyperlink"),
};

PyResult<OwnedRef> comment_new(PyObject*, const Args& a) {
  TABVELL_TRY(text, a.get(0, &to_string));
  TABVELL_TRY(author, a.optional(1, &to_string));
  // The record takes the author first, the reverse of the Python order. An absent author is stored
  // as an empty string.
  return to_py_value(CommentValue{author.value_or(std::string()), std::move(text)});
}

constexpr MethodItem kCommentItems[] = {
    constructor<&comment_new>(),
    field<&CommentValue::author>("author"),
    field<&CommentValue::text>("text"),
};

constexpr MethodItem kCommentEntryItems[] = {
    field<&CommentEntryValue::row>("row"),
    field<&CommentEntryValue::col>("col"),
    field<&CommentEntryValue::comment>("comment"),
};

}  // namespace
}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::core::Hyperlink, "Hyperlink", nullptr, nullptr, tabvell::py::kHyperlinkItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::HyperlinkEntryValue, "HyperlinkEntry", nullptr, nullptr,
                       tabvell::py::kHyperlinkEntryItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::CommentValue, "Comment", "(text, *, author=None)", "",
                       tabvell::py::kCommentItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::CommentEntryValue, "CommentEntry", nullptr, nullptr,
                       tabvell::py::kCommentEntryItems)
