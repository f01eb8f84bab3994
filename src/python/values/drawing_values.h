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

}  // namespace tabvell::py

TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingAnchorValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::EmbeddedImageValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingTextValue)
TABVELL_PY_DECLARE_CLASS(tabvell::py::DrawingCommentValue)
