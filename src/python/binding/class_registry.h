// The class registry. Each Python class of the module has one ClassRegistry:
// its definition (name, constructor text signature, docstring, object layout)
// and the method blocks that source files add to it with static
// initialisers, before the interpreter imports the module. The Python type
// object is made once, on first use, from the definition and every item of
// every block, and lives until the process ends. Every class is final, has
// no instance dictionary and no weak-reference slot, and carries its bare
// class name.
//
// A class is declared in a header with TABVELL_PY_DECLARE_CLASS(T) and
// defined in one source file with TABVELL_PY_DEFINE_CLASS(T, "Name", sig,
// doc); blocks are registered with a static MethodBlockRegistration.
#pragma once

#include <Python.h>
#include <structmember.h>

#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/binding/guarded_call.h"
#include "python/binding/object_layout.h"
#include "python/binding/object_ref.h"
#include "python/binding/py_error.h"

namespace tabvell::py {

enum class ItemKind : unsigned char {
  kMethod,        // METH_FASTCALL | METH_KEYWORDS, bound by its text signature
  kStaticMethod,  // the same, without a receiver
  kMethodNoArgs,  // METH_NOARGS
  kGetter,        // read-only attribute
  kNew,           // constructor (__new__)
  kRepr,
  kStr,
  kIter,
  kNext,
  kGetAttr,       // tp_getattro: a plain C function, called without the guard
  kMember,        // read-only field the interpreter reads itself (no call into the module)
};

// One entry of a method block; build them with the helpers below.
// A method's parameters are declared by the text signature that heads its
// docstring ("get_cell_at($self, row, col)\n--\n\nGet ..."); a constructor's
// by the class's text signature. The registry parses them into the body's
// Signature when the type is made.
struct MethodItem {
  ItemKind kind;
  const char* name;
  const char* doc;  // text signature, "\n--\n\n", docstring; or null
  FastCallFunction call = nullptr;  // kMethod, kStaticMethod
  PyCFunction noargs = nullptr;     // kMethodNoArgs
  newfunc construct = nullptr;      // kNew
  reprfunc unary = nullptr;         // kRepr, kStr, kIter, kNext
  SlotBody get = nullptr;           // kGetter
  Signature* signature = nullptr;   // kMethod, kStaticMethod, kNew
  getattrofunc getattro = nullptr;  // kGetAttr
  int member_type = 0;              // kMember: T_OBJECT_EX, T_USHORT, ...
  Py_ssize_t member_offset = 0;     // kMember: from the start of the object
};

template <MethodBody Body>
constexpr MethodItem method(const char* name, const char* doc) {
  return {ItemKind::kMethod, name, doc, &method_trampoline<Body>, nullptr, nullptr, nullptr, nullptr,
          &signature_of<Body>};
}
template <MethodBody Body>
constexpr MethodItem static_method(const char* name, const char* doc) {
  return {ItemKind::kStaticMethod, name, doc, &method_trampoline<Body>, nullptr, nullptr, nullptr, nullptr,
          &signature_of<Body>};
}
template <SlotBody Body>
constexpr MethodItem method_no_args(const char* name, const char* doc = nullptr) {
  return {ItemKind::kMethodNoArgs, name, doc, nullptr, &noargs_trampoline<Body>};
}
template <MethodBody Body>
constexpr MethodItem constructor() {
  return {ItemKind::kNew, "__new__", nullptr, nullptr, nullptr, &new_trampoline<Body>, nullptr, nullptr,
          &signature_of<Body>};
}
// kind is one of kRepr, kStr, kIter, kNext.
template <SlotBody Body>
constexpr MethodItem special(ItemKind kind) {
  return {kind, "", nullptr, nullptr, nullptr, nullptr, &slot_trampoline<Body>};
}
// The class's attribute look-up, for a class whose hottest attributes must
// not pay for the generic one (descriptor search, getter call). `lookup`
// answers the names it knows and hands every other name to
// PyObject_GenericGetAttr; it must give the same objects the class's getters
// would, must not throw, and sets an exception when it fails.
constexpr MethodItem attribute_lookup(getattrofunc lookup) {
  return {ItemKind::kGetAttr, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, lookup};
}
// A read-only attribute read straight from the object's memory at `offset`
// (a field of the value, as `type` says: T_OBJECT_EX for an object the value
// holds a reference to, never null; T_USHORT; ...). The interpreter reads it
// without calling into the module and, for an object field, specialises the
// attribute access of the code that reads it, which matters for the classes
// whose objects are read by the million. Assignment and deletion raise the
// same AttributeError as for an `attribute`.
constexpr MethodItem member(const char* name, int type, Py_ssize_t offset, const char* doc = nullptr) {
  MethodItem item{ItemKind::kMember, name, doc};
  item.member_type = type;
  item.member_offset = offset;
  return item;
}
// A read-only attribute: assignment and deletion raise AttributeError.
constexpr MethodItem attribute(const char* name, SlotBody body, const char* doc = nullptr) {
  return {ItemKind::kGetter, name, doc, nullptr, nullptr, nullptr, nullptr, body};
}

// Fixed data of a class: what Python shows of it.
struct ClassEntry {
  const char* name;
  const char* text_signature;  // of the constructor, e.g. "(path)"; null without one
  const char* doc;             // class docstring, possibly empty
};

// What the registry needs to know of the C++ value type.
struct ClassLayout {
  int basic_size;
  destructor dealloc;
  // How many freed instances the class keeps for reuse (0: none). A class
  // whose objects are made and dropped by the million (the cells of rows)
  // then skips the allocator and the zeroing of new memory.
  std::size_t free_list_size = 0;
};

class ClassRegistry {
 public:
  ClassRegistry(ClassEntry entry, ClassLayout layout);
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  const ClassEntry& entry() const { return entry_; }
  // Blocks are added while the library loads; a block added after the type
  // object exists would not be seen by it.
  void add_block(std::span<const MethodItem> items);
  // The type object (borrowed), made on first use; a failure reads
  // "An error occurred while initializing class <name>".
  PyResult<PyTypeObject*> type_object() {
    if (type_ != nullptr) return type_;
    return make_type_object();
  }
  // A new instance of the type (made first when needed): zeroed memory, or
  // a freed instance's, whose fields the caller constructs all anew.
  PyResult<PyObject*> allocate() {
    if (type_ != nullptr && !free_list_.empty()) {
      PyObject* object = free_list_.back();
      free_list_.pop_back();
      return PyObject_Init(object, type_);
    }
    return allocate_new();
  }
  // Frees the memory of an instance and drops its reference to the type
  // (instances of heap types own one).
  void free_instance(PyObject* self) noexcept {
    if (free_list_.size() < layout_.free_list_size) {
      free_list_.push_back(self);
    } else {
      free_(self);
    }
    Py_DECREF(reinterpret_cast<PyObject*>(type_));
  }
  // Whether the object's type is this class's (made) type: the common case
  // of the receiver test, without a call.
  bool is_exact_instance(PyObject* object) const {
    return type_ != nullptr && object != nullptr && Py_TYPE(object) == type_;
  }

 private:
  PyResult<PyObject*> allocate_new();
  PyResult<PyTypeObject*> make_type_object();
  PyResult<PyTypeObject*> create_type();
  PyResult<void> bind_signature(const MethodItem& item);

  ClassEntry entry_;
  ClassLayout layout_;
  std::vector<std::span<const MethodItem>> blocks_;
  PyTypeObject* type_ = nullptr;
  allocfunc alloc_ = nullptr;  // the type's tp_alloc and tp_free, read once
  freefunc free_ = nullptr;
  std::vector<PyObject*> free_list_;  // freed instances' memory, for reuse
  // Kept for the life of the type: the interpreter refers to them.
  std::string spec_name_;
  std::string doc_;
  std::vector<PyMethodDef> methods_;
  std::vector<PyGetSetDef> getsets_;
  std::vector<PyMemberDef> members_;
};

// The registry of the class whose value type is T (specialised per class by
// the macros below).
template <class T>
ClassRegistry& class_registry();

// The deallocator of T's class: destroys the value (unless its constructor
// never ran) and frees the object.
template <class T>
void dealloc_cell(PyObject* self) noexcept {
  // Found once: the objects of some classes are freed by the million.
  static ClassRegistry& registry = class_registry<T>();
  auto* cell = reinterpret_cast<PyCell<T>*>(self);
  if (cell->borrow != kValueUnset) cell->value.~T();
  registry.free_instance(self);
}

// How many freed instances of T's class are kept for reuse; specialise it
// (in the header that declares the class) for classes made in bulk.
template <class T>
inline constexpr std::size_t kFreeListSize = 0;

template <class T>
ClassLayout class_layout() {
  return {static_cast<int>(sizeof(PyCell<T>)), &dealloc_cell<T>, kFreeListSize<T>};
}

// Looks a class up by its Python name; null when no class of that name is
// defined in this program.
ClassRegistry* find_class(std::string_view name);

// Enters a method block into a class's registry; used by static initialisers.
void register_method_block(ClassRegistry& registry, std::span<const MethodItem> items);

struct MethodBlockRegistration {
  MethodBlockRegistration(ClassRegistry& registry, std::span<const MethodItem> items) {
    register_method_block(registry, items);
  }
};

// Gets or makes the class's type and adds it to the module under the class
// name, appending the name to the module's __all__ (made on the first add).
PyResult<void> add_python_class(PyObject* module, ClassRegistry& registry);

// Adds, in the given order, every class of `order` that is defined in this
// program; names without a definition are skipped. Fails on the first class
// that cannot be added, and when a defined class is missing from `order` or
// defined twice (a class that would otherwise silently never appear).
PyResult<void> add_classes_in_order(PyObject* module, std::span<const char* const> order);

// Type-tests `object` against T's class; true when it is an instance.
PyResult<bool> is_instance_of(PyObject* object, ClassRegistry& registry);

// Makes the value of `raw`, a new instance from T's registry's allocate(),
// in place from `args`. A constructor that throws leaves the value marked
// unset, so that freeing the instance destroys nothing.
template <class T, class... Args>
void construct_py_value(PyObject* raw, Args&&... args) {
  auto* cell = reinterpret_cast<PyCell<T>*>(raw);
  cell->borrow = kValueUnset;
  new (&cell->value) T(std::forward<Args>(args)...);
  cell->borrow = 0;
}

// A new Python object of T's class whose value is made in place from
// `args` (T's constructor arguments: a value to move or to copy).
template <class T, class... Args>
PyResult<OwnedRef> emplace_py_object(Args&&... args) {
  PyResult<PyObject*> raw = class_registry<T>().allocate();
  if (!raw) return ::tabvell::Err(std::move(raw).error());
  OwnedRef object = OwnedRef::steal(*raw);
  construct_py_value<T>(*raw, std::forward<Args>(args)...);
  return object;
}

// A new Python object of T's class owning `value`.
template <class T>
PyResult<OwnedRef> create_py_object(T value) {
  return emplace_py_object<T>(std::move(value));
}

// Type-checks `object` against T's class and takes a shared borrow of its
// value; refused while the value is held exclusively.
template <class T>
PyResult<Ref<T>> extract_py_ref(PyObject* object) {
  ClassRegistry& registry = class_registry<T>();
  if (!registry.is_exact_instance(object)) {
    PyResult<bool> ok = is_instance_of(object, registry);
    if (!ok) return ::tabvell::Err(std::move(ok).error());
    if (!*ok) return ::tabvell::Err(conversion_error(object, registry.entry().name));
  }
  auto* cell = reinterpret_cast<PyCell<T>*>(object);
  if (cell->borrow < 0) return ::tabvell::Err(already_mutably_borrowed_error());
  return Ref<T>(cell);
}

// The same with an exclusive borrow; refused while any borrow is held.
template <class T>
PyResult<RefMut<T>> extract_py_ref_mut(PyObject* object) {
  ClassRegistry& registry = class_registry<T>();
  PyResult<bool> ok = is_instance_of(object, registry);
  if (!ok) return ::tabvell::Err(std::move(ok).error());
  if (!*ok) return ::tabvell::Err(conversion_error(object, registry.entry().name));
  auto* cell = reinterpret_cast<PyCell<T>*>(object);
  if (cell->borrow != 0) return ::tabvell::Err(already_borrowed_error());
  return RefMut<T>(cell);
}

// A class-typed argument: a copy of the value of an object of T's class.
template <class T>
PyResult<T> extract_value(PyObject* object) {
  PyResult<Ref<T>> ref = extract_py_ref<T>(object);
  if (!ref) return ::tabvell::Err(std::move(ref).error());
  return T(**ref);
}

}  // namespace tabvell::py

// In a header: makes the class of T known to every source that uses it.
#define TABVELL_PY_DECLARE_CLASS(T) \
  template <>                       \
  ::tabvell::py::ClassRegistry& ::tabvell::py::class_registry<T>();

// In one source file: the class's definition. The registry is made when the
// shared library loads, so the module finds the class by name at import.
#define TABVELL_PY_DEFINE_CLASS(T, name, text_signature, doc)                                 \
  template <>                                                                                 \
  ::tabvell::py::ClassRegistry& tabvell::py::class_registry<T>() {                            \
    static ::tabvell::py::ClassRegistry registry(                                             \
        ::tabvell::py::ClassEntry{name, text_signature, doc}, ::tabvell::py::class_layout<T>()); \
    return registry;                                                                          \
  }                                                                                           \
  static const bool TABVELL_CONCAT(tabvell_py_class_defined_, __COUNTER__) =                    \
      (::tabvell::py::class_registry<T>(), true);
