// The drawing value classes of the first drawing layer: DrawingAnchor (where
// a drawing sits, in its native variant), EmbeddedImage (a picture payload),
// DrawingComment (a note as a drawing payload) and DrawingText (the rich text
// of notes, shapes and control captions), with the caption conversion that
// every text argument of a drawing payload goes through.
#pragma once

#include "core/drawing/comment.h"
#include "core/drawing/drawing_anchor.h"
#include "core/drawing/drawing_text.h"
#include "core/drawing/image.h"
#include "python/values/value_class.h"

namespace tabvell::py {

struct DrawingAnchorValue {
  using IsValueRecord = void;
  core::DrawingAnchor anchor;
};

struct EmbeddedImageValue {
  using IsValueRecord = void;
  core::EmbeddedImage image;
  // Only an image built from Python carries its bytes and may become sheet
  // input; one read from a sheet describes its picture only.
  bool has_bytes = false;
};

struct DrawingTextValue {
  using IsValueRecord = void;
  core::DrawingText text;
};

struct DrawingCommentValue {
  using IsValueRecord = void;
  core::DrawingComment comment;
};

// A text argument: a str (one run without font, none when empty) or a
// DrawingText; ValueError "caption must be str or DrawingText" otherwise.
PyResult<core::DrawingText> caption_from_py(PyObject* object);
// The same conversion, none for an object that is neither, so that each
// caller words its own refusal.
PyResult<std::optional<core::DrawingText>> drawing_text_from_py(PyObject* object);

// Every item of an iterable argument, each an instance of the value class T:
// a TypeError `not_iterable` for an object that cannot be iterated and
// `wrong_item` for an item of another class.
template <class T>
PyResult<std::vector<T>> instances_from_iterable(PyObject* object, const char* not_iterable, const char* wrong_item) {
  OwnedRef iterator = OwnedRef::steal(PyObject_GetIter(object));
  if (!iterator) {
    PyErr_Clear();
    return Err(lazy_type_error(not_iterable));
  }
  std::vector<T> out;
  while (OwnedRef item = OwnedRef::steal(PyIter_Next(iterator.get()))) {
    PyResult<bool> is_instance = is_instance_of(item.get(), class_registry<T>());
    if (!is_instance) return Err(std::move(is_instance).error());
    if (!*is_instance) return Err(lazy_type_error(wrong_item));
    TABVELL_TRY(value, extract_value<T>(item.get()));
    out.push_back(std::move(value));
  }
  if (PyErr_Occurred()) return Err(PyError::fetch());
  return out;
}

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingAnchorValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::EmbeddedImageValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingTextValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingCommentValue)
