#include "python/values/hyperlink.h"

#include "python/binding/arguments.h"

namespace tabvell::py {
namespace {

constexpr MethodItem kHyperlinkItems[] = {
    field<&HyperlinkValue::target>("target"),
    field<&HyperlinkValue::display>("display"),
    field<&HyperlinkValue::tooltip>("tooltip"),
    field<&HyperlinkValue::location>("location"),
};

constexpr MethodItem kHyperlinkEntryItems[] = {
    field<&HyperlinkEntryValue::address>("address"),
    field<&HyperlinkEntryValue::hyperlink>("hyperlink"),
};

constexpr const char* kCommentPositional[] = {"text"};
constexpr KeywordOnlyParameter kCommentKeywords[] = {{"author", false}};
constexpr ArgumentDescription kCommentNew{"__new__", kCommentPositional, kCommentKeywords, "Comment", 0, 1};

PyResult<OwnedRef> comment_new(PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* slots[2];
  TABVELL_TRY_VOID(bind_arguments(kCommentNew, args, kwargs, slots));
  TABVELL_TRY(text, argument("text", to_string(slots[0])));
  TABVELL_TRY(author, argument("author", to_optional(slots[1], &to_string)));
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

HyperlinkValue hyperlink_to_py(const core::Hyperlink& link) {
  return {link.target, link.display, link.tooltip, link.location};
}

}  // namespace tabvell::py

TABVELL_PY_VALUE_CLASS(tabvell::py::HyperlinkValue, "Hyperlink", nullptr, nullptr, tabvell::py::kHyperlinkItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::HyperlinkEntryValue, "HyperlinkEntry", nullptr, nullptr,
                       tabvell::py::kHyperlinkEntryItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::CommentValue, "Comment", "(text, *, author=None)", "",
                       tabvell::py::kCommentItems)
TABVELL_PY_VALUE_CLASS(tabvell::py::CommentEntryValue, "CommentEntry", nullptr, nullptr,
                       tabvell::py::kCommentEntryItems)
