// Style input: the style argument of the worksheet style setters read into
// a core StylePatch, which holds no Python object. A Style tree (or one of
// its parts) is a core record and replaces what it stands for; a dictionary
// is a patch read key by key through tables of its keys, each converted and
// checked where it is read. Reading happens once, before the workbook lock
// is taken; applying the patch (core::apply_style_patch) happens under the
// lock, once per distinct base style, and cannot fail.
#pragma once

#include <Python.h>

#include "core/style_input.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

// A Style object or a style dictionary; anything else is a ValueError
// "style must be a Style or dict". Fails on the first bad part or key.
PyResult<core::StylePatch> style_patch_from_py(PyObject* input);

}  // namespace tabvell::py
