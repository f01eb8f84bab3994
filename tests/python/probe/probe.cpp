// _binding_probe: a test-only extension module with a few toy classes built
// on the binding layer, so that Python tests can exercise argument binding,
// conversions, borrows, the guarded call path and the class registry before
// the real module has classes of its own.
#include <Python.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "python/binding/arguments.h"
#include "python/binding/class_registry.h"
#include "python/binding/convert.h"
#include "python/binding/gil.h"
#include "python/binding/guarded_call.h"
#include "python/binding/py_error.h"

namespace probe {

// A plane point kept by value inside its Python object. An empty `label` stands for Python's None,
// which differs from a label that is an empty string.
struct Point {
  double x = 0;
  double y = 0;
  std::optional<std::string> label;
};

// Iterator state: `left` is both the count of values still to come and the next value to hand out,
// and zero means exhausted.
struct Countdown {
  std::uint32_t left = 0;
};

// Carries no data. Its item table has static methods and no constructor entry, so the type just
// gives those functions a class to hang on.
struct Probe {};

}  // namespace probe

TABVELL_PY_DECLARE_CLASS(probe::Point)
TABVELL_PY_DECLARE_CLASS(probe::Countdown)
TABVELL_PY_DECLARE_CLASS(probe::Probe)

TABVELL_PY_DEFINE_CLASS(probe::Point, "Point", "(x, y, *, label=None)", "A point in the plane.")
TABVELL_PY_DEFINE_CLASS(probe::Countdown, "Countdown", "(start)", "")
TABVELL_PY_DEFINE_CLASS(probe::Probe, "Probe", nullptr, "Static helpers that exercise the binding layer.")

namespace probe {
namespace {

using tabvell::Err;
using namespace tabvell::py;

// --- Point ------------------------------------------------------------------

PyResult<OwnedRef> point_new(PyObject*, const Args& a) {
  TABVELL_TRY(x, a.get(0, &to_f64));
  TABVELL_TRY(y, a.get(1, &to_f64));
  // Slots follow the order of the signature, so keyword-only `label` is slot 2, right after the
  // two positional parameters.
  TABVELL_TRY(label, a.optional(2, &to_string));
  return create_py_object(Point{x, y, std::move(label)});
}

PyResult<OwnedRef> point_x(PyObject* self) {
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  return py_float(p->x);
}
PyResult<OwnedRef> point_y(PyObject* self) {
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  return py_float(p->y);
}
PyResult<OwnedRef> point_label(PyObject* self) {
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  if (!p->label) return py_none();
  return py_str(*p->label);
}

// Builds a new Point and leaves `self` as it was; the label is copied along. Point(1, 2).moved(3)
// takes dx = 3 and dy = 0 and gives (4, 2).
PyResult<OwnedRef> point_moved(PyObject* self, const Args& a) {
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  TABVELL_TRY(dx, a.get(0, &to_f64));
  double dy = 0;
  // An omitted argument leaves its slot null, so the default is applied here by hand. The `dy=0.0`
  // in the method's signature text has to be kept in step with the 0 above.
  if (a[1] != nullptr) {
    TABVELL_TRY(v, a.get(1, &to_f64));
    dy = v;
  }
  return create_py_object(Point{p->x + dx, p->y + dy, p->label});
}

PyResult<OwnedRef> call_fn(PyObject* fn) {
  // The call returns a new reference, or null with a Python exception pending. The reference is
  // taken over as it is, and on null the pending exception is fetched into the result so that it
  // travels as an ordinary error.
  OwnedRef result = OwnedRef::steal(PyObject_CallNoArgs(fn));
  if (!result) return Err(PyError::fetch());
  return result;
}

// Calls fn() while holding a shared borrow of self.
PyResult<OwnedRef> point_visit(PyObject* self, const Args& a) {
  // `p` is not read: it is there for its lifetime. It is destroyed after call_fn has returned, so
  // fn runs with the borrow in force, and a nudge() from inside fn asks for an exclusive borrow
  // while this shared one is held.
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  return call_fn(a[0]);
}

// Calls fn() while holding an exclusive borrow of self.
PyResult<OwnedRef> point_hold_exclusive(PyObject* self, const Args& a) {
  // Held for its lifetime, as in point_visit, but exclusive: here even reading `x` from inside fn
  // asks for a borrow that overlaps this one.
  TABVELL_TRY(p, extract_py_ref_mut<Point>(self));
  return call_fn(a[0]);
}

PyResult<OwnedRef> point_nudge(PyObject* self) {
  // The body writes to the point, so it needs the mutable borrow where the getters take a shared
  // one.
  TABVELL_TRY(p, extract_py_ref_mut<Point>(self));
  p->x += 1;
  return py_none();
}

PyResult<OwnedRef> point_repr(PyObject* self) {
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  char text[96];
  // %g keeps six significant digits, so 0.12345678 prints as 0.123457 and the text need not give
  // back the exact point. Each number takes at most 13 characters, as in -1.23457e+308, so the
  // longest text is 35 characters and fits the buffer. The label is left out.
  std::snprintf(text, sizeof text, "Point(%g, %g)", p->x, p->y);
  return py_str(text);
}

// In the method texts, the signature comes first and the "--" line marks its end; CPython splits a
// docstring there into text signature and help text.
constexpr MethodItem kPointItems[] = {
    constructor<&point_new>(),
    attribute("x", &point_x),
    attribute("y", &point_y),
    attribute("label", &point_label, "The point's label, or None."),
    method<&point_moved>("moved", "moved($self, dx, dy=0.0)\n--\n\nA copy moved by (dx, dy)."),
    method<&point_visit>("visit", "visit($self, fn)\n--\n\nCalls fn() while reading the point."),
    method<&point_hold_exclusive>("hold_exclusive", "hold_exclusive($self, fn)\n--\n\n"),
    method_no_args<&point_nudge>("nudge", "nudge($self)\n--\n\nMoves the point right by one."),
    special<&point_repr>(ItemKind::kRepr),
};
// Nothing refers to this object by name. Its constructor runs while the library is being loaded,
// before the module's init function is called, so the table has been handed over by the time the
// classes are added.
const MethodBlockRegistration kPointBlock(class_registry<Point>(), kPointItems);

// A second block for the same class, as other source files add them.
PyResult<OwnedRef> point_norm(PyObject* self) {
  TABVELL_TRY(p, extract_py_ref<Point>(self));
  // hypot avoids the overflow that squaring large coordinates by hand could cause; (3, 4) gives 5.
  return py_float(std::hypot(p->x, p->y));
}
constexpr MethodItem kPointExtraItems[] = {attribute("norm", &point_norm)};
const MethodBlockRegistration kPointExtraBlock(class_registry<Point>(), kPointExtraItems);

// --- Countdown --------------------------------------------------------------

PyResult<OwnedRef> countdown_new(PyObject*, const Args& a) {
  TABVELL_TRY(start, a.get(0, &to_u32));
  return create_py_object(Countdown{start});
}

// The object is its own iterator, so a second loop over it goes on from where the first one
// stopped instead of starting again.
PyResult<OwnedRef> countdown_iter(PyObject* self) { return OwnedRef::new_ref(self); }

PyResult<OwnedRef> countdown_next(PyObject* self) {
  TABVELL_TRY(c, extract_py_ref_mut<Countdown>(self));
  // A successful result holding an empty reference means the end of the iteration, as opposed to
  // an Err. The test also keeps the unsigned count from wrapping below zero, and later calls end
  // the same way.
  if (c->left == 0) return OwnedRef();  // exhausted
  // The post-decrement hands out the value before lowering it: Countdown(3) gives 3, 2, 1 and then
  // ends.
  return py_uint(c->left--);
}

constexpr MethodItem kCountdownItems[] = {
    constructor<&countdown_new>(),
    special<&countdown_iter>(ItemKind::kIter),
    special<&countdown_next>(ItemKind::kNext),
};
const MethodBlockRegistration kCountdownBlock(class_registry<Countdown>(), kCountdownItems);

// --- Probe: one static method per converter ---------------------------------

#define PROBE_ECHO(fn_name, converter, result)      \
  PyResult<OwnedRef> fn_name(PyObject*, const Args& a) { \
    TABVELL_TRY(v, a.get(0, &converter));              \
    return result(v);                                  \
  }

PyResult<OwnedRef> bool_result(bool v) { return py_bool(v); }

// Each line defines a function that converts argument 0 and turns the C++ value back into a Python
// object, so a test sees what survived the conversion, or the converter's error. Signed types go
// back through py_int and unsigned ones through py_uint.
PROBE_ECHO(text, to_string, py_str)
PROBE_ECHO(i32, to_i32, py_int)
PROBE_ECHO(i64, to_i64, py_int)
PROBE_ECHO(u16, to_u16, py_uint)
PROBE_ECHO(u32, to_u32, py_uint)
PROBE_ECHO(u64, to_u64, py_uint)
PROBE_ECHO(real, to_f64, py_float)
PROBE_ECHO(flag, to_bool, bool_result)
PyResult<OwnedRef> bytes_result(const BytesLike& v) { return py_bytes(v.view()); }

// The path back as the caller gave it: bytes, or the str os.fsdecode makes.
PyResult<OwnedRef> path_result(const FsPath& v) {
  if (v.as_bytes) return py_bytes(v.native);
  // Decodes with the interpreter's filesystem encoding and error handler. The length is passed
  // explicitly, so the text does not depend on a terminating null.
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(v.native.data(), static_cast<Py_ssize_t>(v.native.size()));
  if (text == nullptr) return Err(PyError::fetch());
  return OwnedRef::steal(text);
}
PROBE_ECHO(path, to_path, path_result)
PROBE_ECHO(data, to_bytes_like, bytes_result)

PyResult<std::vector<double>> to_reals(PyObject* o) { return to_list(o, &to_f64); }
PyResult<OwnedRef> reals_result(const std::vector<double>& v) {
  return to_py_list<double>(v, [](const double& d) { return py_float(d); });
}
// The macro takes the address of a converter that needs just the object, so to_reals fixes the
// element converter beforehand.
PROBE_ECHO(reals, to_reals, reals_result)

PyResult<std::optional<std::uint32_t>> to_maybe_u32(PyObject* o) { return to_optional(o, &to_u32); }
PyResult<OwnedRef> maybe_result(const std::optional<std::uint32_t>& v) {
  // Both branches of the conditional need a common type, hence the explicit PyResult around None.
  return v ? py_uint(*v) : PyResult<OwnedRef>(py_none());
}
PyResult<OwnedRef> maybe_u32(PyObject*, const Args& a) {
  TABVELL_TRY(v, a.get(0, &to_maybe_u32));
  return maybe_result(v);
}

PyResult<OwnedRef> probe_point_x(PyObject*, const Args& a) {
  TABVELL_TRY(p, a.get(0, &extract_value<Point>));
  return py_float(p.x);
}

// Keyword-only parameters, all required.
PyResult<OwnedRef> take(PyObject*, const Args& a) {
  // Keyword-only parameters fill slots in signature order too, whatever order the caller writes
  // them in. With flag=True, count=3 and name="a" the result is "a:3:on".
  TABVELL_TRY(flag, a.get(0, &to_bool));
  TABVELL_TRY(count, a.get(1, &to_u32));
  TABVELL_TRY(name, a.get(2, &to_string));
  return py_str(name + ":" + std::to_string(count) + ":" + (flag ? "on" : "off"));
}

// Three required positional parameters and one keyword-only with a default.
PyResult<OwnedRef> three(PyObject*, const Args& a) {
  // `a`, `b` and `c` are required, so the result is the number of arguments given: 3 when slot 3
  // is empty, otherwise 4.
  return py_int(a[3] == nullptr ? 3 : 4);
}

// Returns the pending exception of the given kind with the given message.
PyResult<OwnedRef> fail(PyObject*, const Args& a) {
  TABVELL_TRY(kind, a.get(0, &to_string));
  TABVELL_TRY(message, a.get(1, &to_string));
  static constexpr std::pair<const char*, ErrorKind> kKinds[] = {
      {"IndexError", ErrorKind::kIndexError},       {"ValueError", ErrorKind::kValueError},
      {"RuntimeError", ErrorKind::kRuntimeError},   {"IOError", ErrorKind::kIOError},
      {"TypeError", ErrorKind::kTypeError},         {"OverflowError", ErrorKind::kOverflowError},
      {"ImportError", ErrorKind::kImportError},     {"Fault", ErrorKind::kFault},
  };
  for (const auto& [name, value] : kKinds) {
    // Compares the text, not the pointers, and must match exactly, including case.
    if (kind == name) return Err(PyError(value, message));
  }
  // An unknown kind is a ValueError as well, so the message is what tells it from a requested
  // "ValueError".
  return Err(PyError::constant(ErrorKind::kValueError, "unknown kind"));
}

// Returns the pending failure of the operating system with that errno.
PyResult<OwnedRef> os_fail(PyObject*, const Args& a) {
  TABVELL_TRY(number, a.get(0, &to_i32));
  TABVELL_TRY(message, a.get(1, &to_string));
  TABVELL_TRY(filename, a.get(2, &to_string));
  return Err(PyError::os_error(number, std::move(message), std::move(filename)));
}

// Throws a C++ exception inside the body: with a message, or a non-standard
// exception without one.
PyResult<OwnedRef> fault(PyObject*, const Args& a) {
  TABVELL_TRY(message, a.optional(0, &to_string));
  if (message) throw std::runtime_error(*message);
  // An int does not derive from std::exception, so a handler for that type misses it and a
  // catch-all is needed.
  throw 42;
}

// Asks for `bytes` of memory at once and says how many it got: a size no
// allocator can give runs out of memory inside the body.
PyResult<OwnedRef> allocate(PyObject*, const Args& a) {
  TABVELL_TRY(bytes, a.get(0, &to_u64));
  // A length above the string's max_size() throws std::length_error, while a refused allocation
  // throws std::bad_alloc. Either way the failure leaves the body as a C++ exception, not as an
  // Err.
  std::string block(static_cast<std::size_t>(bytes), 'x');
  return py_uint(block.size());
}

PyResult<OwnedRef> gil_held(PyObject*, const Args&) {
  return py_bool(gil_held_by_this_thread());
}

// The Python name can differ from the function's: `point_x` here is probe_point_x, because the
// Point getter already uses the shorter name in this namespace.
constexpr MethodItem kProbeItems[] = {
    static_method<&text>("text", "text(value)\n--\n\n"),
    static_method<&i32>("i32", "i32(value)\n--\n\n"),
    static_method<&i64>("i64", "i64(value)\n--\n\n"),
    static_method<&u16>("u16", "u16(value)\n--\n\n"),
    static_method<&u32>("u32", "u32(value)\n--\n\n"),
    static_method<&u64>("u64", "u64(value)\n--\n\n"),
    static_method<&real>("real", "real(value)\n--\n\n"),
    static_method<&flag>("flag", "flag(value)\n--\n\n"),
    static_method<&data>("data", "data(value)\n--\n\n"),
    static_method<&path>("path", "path(value)\n--\n\n"),
    static_method<&reals>("reals", "reals(value)\n--\n\n"),
    static_method<&maybe_u32>("maybe_u32", "maybe_u32(value=None)\n--\n\n"),
    static_method<&probe_point_x>("point_x", "point_x(point)\n--\n\n"),
    static_method<&take>("take", "take(*, flag, count, name)\n--\n\n"),
    static_method<&three>("three", "three(a, b, c, *, d=None)\n--\n\n"),
    static_method<&fail>("fail", "fail(kind, message)\n--\n\n"),
    static_method<&os_fail>("os_fail", "os_fail(errno, message, filename)\n--\n\n"),
    static_method<&fault>("fault", "fault(value=None)\n--\n\n"),
    static_method<&allocate>("allocate", "allocate(bytes)\n--\n\n"),
    static_method<&gil_held>("gil_held", "gil_held()\n--\n\n"),
};
const MethodBlockRegistration kProbeBlock(class_registry<Probe>(), kProbeItems);

// "Missing" has no definition in this program, so it is skipped.
constexpr const char* kOrder[] = {"Point", "Missing", "Countdown", "Probe"};

// Not const and with static storage, because Python writes to the definition and the module keeps
// pointing at it. The method table is null: the module's contents come from the class registry.
PyModuleDef probe_definition = {
    PyModuleDef_HEAD_INIT, "_binding_probe", "Test-only module for the binding layer.", 0,
    nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace probe

// Python finds this function by name: "PyInit_" followed by the module name, whose own leading
// underscore makes the double one. It returns a new reference, or null with an exception set.
PyMODINIT_FUNC PyInit__binding_probe(void) {
  using namespace tabvell::py;
  // Declared outside the try block so that it outlives `module` and still covers the
  // PyErr_SetString in the handler.
  GilScope gil;
  try {
    OwnedRef module = OwnedRef::steal(PyModule_Create(&probe::probe_definition));
    if (!module) return nullptr;
    PyResult<void> added = add_classes_in_order(module.get(), probe::kOrder);
    if (!added) {
      // The error must become Python's pending exception before null is returned; the half-filled
      // module is dropped when `module` goes out of scope.
      std::move(added).error().raise();
      return nullptr;
    }
    return module.release();
  } catch (...) {
    // A C++ exception must not unwind into the interpreter's C code, and null without a pending
    // exception would surface as a SystemError.
    PyErr_SetString(PyExc_ImportError, "fault while creating _binding_probe");
  }
  return nullptr;
}
