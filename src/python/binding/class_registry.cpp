/*
 * Collects the classes and their method tables while the library loads, and turns them into Python
 * heap types added to a module. Each ClassRegistry enters itself in one shared directory and
 * gathers blocks of items through add_block. make_type_object then calls create_type, which
 * translates the items into interpreter tables and has bind_signature parse the parameters of
 * those that carry a signature. add_classes_in_order goes through the wanted names and reports
 * classes defined twice or left out of the order. Blocks must be registered before the type is
 * made, since create_type reads them only then.
 */
#include "python/binding/class_registry.h"

#include <map>
#include <string>
#include <unordered_set>

namespace tabvell::py {
namespace {

// The keys are views of the names in the class entries, so those texts must outlive the directory.
// A doubled name is only noted while registering, and becomes an error in add_classes_in_order.
struct ClassDirectory {
  std::map<std::string_view, ClassRegistry*, std::less<>> by_name;
  std::vector<std::string_view> defined_twice;
};

// Filled by static initialisers while the shared library loads; a function
// local so that it exists before the first of them runs.
ClassDirectory& directory() {
  static ClassDirectory instance;
  return instance;
}

// The closure is the MethodItem that create_type stored in the getset table, so one C function
// serves the getters of all classes.
PyObject* getter_trampoline(PyObject* self, void* closure) noexcept {
  return guarded_slot_call(static_cast<const MethodItem*>(closure)->get, self);
}

// The attribute assignment of a class with member items: a member is
// refused in the words the interpreter uses for an attribute without a
// setter, so that a member reads, to the caller, like any other read-only
// attribute; every other name takes the generic path.
int refuse_member_assignment(PyObject* self, PyObject* name, PyObject* value) noexcept {
  // The interpreter also calls this slot for `del obj.name`, with a null value; a member is
  // refused in that case too.
  PyTypeObject* type = Py_TYPE(self);
  auto* members = static_cast<PyMemberDef*>(PyType_GetSlot(type, Py_tp_members));
  if (members != nullptr && PyUnicode_Check(name)) {
    for (PyMemberDef* m = members; m->name != nullptr; ++m) {
      // The comparison gives 0 for equal text, so any other result moves on to the next member.
      // The loop relies on the entry with a null name that create_type puts at the end of the
      // table.
      if (PyUnicode_CompareWithASCIIString(name, m->name) != 0) continue;
      OwnedRef type_name = OwnedRef::steal(PyType_GetName(type));
      if (!type_name) return -1;
      PyErr_Format(PyExc_AttributeError, "attribute '%U' of '%U' objects is not writable", name, type_name.get());
      return -1;
    }
  }
  return PyObject_GenericSetAttr(self, name, value);
}

// The constructor slot of a class that has none.
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) noexcept {
  // Installed by create_type when no item supplies a constructor. Without it the heap type would
  // inherit object's own tp_new, and Python code could make instances that no constructor of the
  // class had set up.
  OwnedRef name = OwnedRef::steal(PyType_GetName(type));
  if (!name) return nullptr;
  PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
  return nullptr;
}

}  // namespace

PyError already_borrowed_error() { return PyError::constant(ErrorKind::kRuntimeError, "Already borrowed"); }
PyError already_mutably_borrowed_error() {
  return PyError::constant(ErrorKind::kRuntimeError, "Already mutably borrowed");
}

// The directory keeps the address of this object, so a registry must stay where it was
// constructed. On a doubled name emplace keeps the first registry.
ClassRegistry::ClassRegistry(ClassEntry entry, ClassLayout layout) : entry_(entry), layout_(layout) {
  ClassDirectory& dir = directory();
  if (!dir.by_name.emplace(entry_.name, this).second) dir.defined_twice.push_back(entry_.name);
}

// Only the span is stored. The items must stay in place for as long as the type lives, since
// getters hold pointers to them.
void ClassRegistry::add_block(std::span<const MethodItem> items) { blocks_.push_back(items); }

// Wraps create_type and fills the state that needs a finished type. A failure is chained below a
// RuntimeError naming the class, so that the underlying cause stays visible.
PyResult<PyTypeObject*> ClassRegistry::make_type_object() {
  PyResult<PyTypeObject*> created = create_type();
  if (created) {
    free_list_.reserve(layout_.free_list_size);  // so that freeing never allocates
    // create_type sets neither of these slots, so they are read back from the finished type.
    // allocate_new depends on alloc_ being set here.
    alloc_ = reinterpret_cast<allocfunc>(PyType_GetSlot(*created, Py_tp_alloc));
    free_ = reinterpret_cast<freefunc>(PyType_GetSlot(*created, Py_tp_free));
    return created;
  }
  return Err(PyError::chained(
      lazy_runtime_error(std::string("An error occurred while initializing class ") + entry_.name),
      std::move(created).error()));
}

// Builds the slot list and the method, getset and member tables, then creates the type from them.
// The tables are fields because the type's descriptors keep pointing into them, whereas `slots` is
// read only during creation. They are cleared first, so an attempt after a failed one does not
// start with leftover entries.
PyResult<PyTypeObject*> ClassRegistry::create_type() {
  std::vector<PyType_Slot> slots;
  methods_.clear();
  getsets_.clear();
  members_.clear();
  bool has_constructor = false;
  // Two blocks defining one member would leave one of them silently unused
  // (the interpreter keeps the first): refuse the class instead.
  std::unordered_set<std::string_view> member_names;
  for (std::span<const MethodItem> block : blocks_) {
    for (const MethodItem& item : block) {
      // These kinds become attributes under item.name, in one namespace, so a getter and a method
      // of the same name also clash. The remaining kinds fill type slots instead.
      bool named = item.kind == ItemKind::kMethod || item.kind == ItemKind::kStaticMethod ||
                   item.kind == ItemKind::kMethodNoArgs || item.kind == ItemKind::kGetter ||
                   item.kind == ItemKind::kMember;
      if (named && !member_names.insert(item.name).second) {
        return Err(lazy_runtime_error(std::string("member '") + item.name + "' is defined twice in class " +
                                      entry_.name));
      }
      if (item.signature != nullptr) TABVELL_TRY_VOID(bind_signature(item));
      switch (item.kind) {
        case ItemKind::kMethod:
        case ItemKind::kStaticMethod:
          // The table has one function pointer type for all calling conventions, hence the casts.
          // The flags tell the interpreter the real one: an argument array, its count and a tuple
          // of keyword names.
          methods_.push_back({item.name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(item.call)),
                              METH_FASTCALL | METH_KEYWORDS |
                                  (item.kind == ItemKind::kStaticMethod ? METH_STATIC : 0),
                              item.doc});
          break;
        case ItemKind::kMethodNoArgs:
          methods_.push_back({item.name, item.noargs, METH_NOARGS, item.doc});
          break;
        case ItemKind::kGetter:
          // The null setter makes the attribute read-only. The item itself travels as the closure;
          // the const removed here is put back by getter_trampoline.
          getsets_.push_back({item.name, &getter_trampoline, nullptr, item.doc,
                              const_cast<MethodItem*>(&item)});
          break;
        case ItemKind::kNew:
          has_constructor = true;
          slots.push_back({Py_tp_new, reinterpret_cast<void*>(item.construct)});
          break;
        case ItemKind::kRepr: slots.push_back({Py_tp_repr, reinterpret_cast<void*>(item.unary)}); break;
        case ItemKind::kStr: slots.push_back({Py_tp_str, reinterpret_cast<void*>(item.unary)}); break;
        case ItemKind::kIter: slots.push_back({Py_tp_iter, reinterpret_cast<void*>(item.unary)}); break;
        case ItemKind::kNext: slots.push_back({Py_tp_iternext, reinterpret_cast<void*>(item.unary)}); break;
        case ItemKind::kGetAttr: slots.push_back({Py_tp_getattro, reinterpret_cast<void*>(item.getattro)}); break;
        case ItemKind::kMember:
          // The interpreter reads a member straight from the object at this offset, without
          // calling a getter, so the offset and type must match the object's layout.
          members_.push_back({item.name, item.member_type, item.member_offset, READONLY, item.doc});
          break;
      }
    }
  }
  if (!has_constructor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(layout_.dealloc)});

  // CPython reads the constructor's text signature from the head of the
  // class docstring: "Name(sig)\n--\n\ndoc".
  doc_.clear();
  if (entry_.text_signature != nullptr) {
    doc_ = std::string(entry_.name) + entry_.text_signature + "\n--\n\n";
  }
  if (entry_.doc != nullptr) doc_ += entry_.doc;
  // The pointer is taken after the last append, since appending may move the text.
  if (!doc_.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(doc_.c_str())});
  if (!methods_.empty()) {
    // The interpreter finds the end of the table by this empty entry. It has to be added before
    // data() is taken, because push_back may reallocate and leave the slot pointing at freed
    // memory; the getset and member tables follow the same order.
    methods_.push_back({nullptr, nullptr, 0, nullptr});
    slots.push_back({Py_tp_methods, methods_.data()});
  }
  if (!getsets_.empty()) {
    getsets_.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    slots.push_back({Py_tp_getset, getsets_.data()});
  }
  if (!members_.empty()) {
    members_.push_back({nullptr, 0, 0, 0, nullptr});
    slots.push_back({Py_tp_members, members_.data()});
    // Only classes with members pay for the extra name check on assignment; the others keep the
    // inherited attribute setter.
    slots.push_back({Py_tp_setattro, reinterpret_cast<void*>(&refuse_member_assignment)});
  }
  slots.push_back({0, nullptr});

  // Made as "builtins.<Name>" so that __module__ reads "builtins" (a dotless
  // name leaves the heap type without __module__ and warns on creation),
  // then renamed to the bare name the interpreter shows in messages.
  spec_name_ = std::string("builtins.") + entry_.name;
  // The flags do not include Py_TPFLAGS_BASETYPE, so Python code cannot subclass these types. The
  // 0 is the item size: instances have a fixed size.
  PyType_Spec spec{spec_name_.c_str(), layout_.basic_size, 0, Py_TPFLAGS_DEFAULT, slots.data()};
  OwnedRef type = OwnedRef::steal(PyType_FromSpec(&spec));
  if (!type) return Err(PyError::fetch());
  OwnedRef bare = OwnedRef::steal(PyUnicode_FromString(entry_.name));
  if (!bare || PyObject_SetAttrString(type.get(), "__name__", bare.get()) < 0) {
    return Err(PyError::fetch());
  }
  // Set only once the renaming has succeeded; on an earlier return the OwnedRef drops the
  // half-finished type.
  type_ = reinterpret_cast<PyTypeObject*>(type.release());  // kept for the process
  return type_;
}

// Parses into the Signature that the item points to, where the method body finds it when called.
// It runs before the type exists, so a bad signature stops the class from being made.
PyResult<void> ClassRegistry::bind_signature(const MethodItem& item) {
  // The parameters as the text signature declares them: the class's for a
  // constructor, the head of the docstring for a method.
  std::string_view text;
  if (item.kind == ItemKind::kNew) {
    if (entry_.text_signature == nullptr) {
      return Err(lazy_runtime_error(std::string("class ") + entry_.name + " has a constructor but no text signature"));
    }
    text = entry_.text_signature;
  } else {
    const std::string_view doc = item.doc != nullptr ? item.doc : "";
    // For "open(path)\n--\n\nOpens a file." the marker is found at 10, leaving "open(path)" as the
    // signature.
    const std::size_t end = doc.find("\n--\n");
    if (end == std::string_view::npos) {
      return Err(lazy_runtime_error(std::string("method ") + entry_.name + "." + item.name +
                                    " has no text signature"));
    }
    text = doc.substr(0, end);
  }
  // Only an instance method must declare $self; static methods and constructors must not.
  auto parsed = Signature::parse(entry_.name, item.name, text, item.kind == ItemKind::kMethod);
  if (!parsed) return Err(lazy_runtime_error(std::move(parsed).error()));
  // Two items sharing one Signature would overwrite each other's parameters and be named wrongly
  // in errors. Parsing again under the same full name is allowed, as happens when a class is built
  // again after a failure.
  if (item.signature->parsed() && item.signature->full_name() != parsed->full_name()) {
    return Err(lazy_runtime_error("one method body serves both " + item.signature->full_name() + " and " +
                                  parsed->full_name()));
  }
  *item.signature = std::move(*parsed);
  return {};
}

// Null means that no class of that name was registered, which add_classes_in_order treats as a
// name to skip.
ClassRegistry* find_class(std::string_view name) {
  ClassDirectory& dir = directory();
  auto it = dir.by_name.find(name);
  return it == dir.by_name.end() ? nullptr : it->second;
}

void register_method_block(ClassRegistry& registry, std::span<const MethodItem> items) {
  registry.add_block(items);
}

// Makes the class an attribute of the module and lists it in __all__. The module takes a reference
// of its own, so the registry's pointer to the type stays valid.
PyResult<void> add_python_class(PyObject* module, ClassRegistry& registry) {
  PyResult<PyTypeObject*> type = registry.type_object();
  if (!type) return Err(std::move(type).error());
  const char* name = registry.entry().name;
  if (PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(*type)) < 0) {
    return Err(PyError::fetch());
  }
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (dict == nullptr) return Err(PyError::fetch());
  // The lookup only lends the list, so a reference is taken to hold it across the calls below.
  OwnedRef all = OwnedRef::new_ref(PyDict_GetItemString(dict, "__all__"));
  if (!all) {
    all = OwnedRef::steal(PyList_New(0));
    // The new list goes into the module while still empty; the append below reaches the same list
    // object.
    if (!all || PyDict_SetItemString(dict, "__all__", all.get()) < 0) return Err(PyError::fetch());
  }
  OwnedRef text = OwnedRef::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return Err(PyError::fetch());
  return {};
}

// Classes are added in the sequence of `order`, which also fixes their order in __all__. It stops
// at the first failure, and classes added before that stay in the module.
PyResult<void> add_classes_in_order(PyObject* module, std::span<const char* const> order) {
  ClassDirectory& dir = directory();
  if (!dir.defined_twice.empty()) {
    return Err(lazy_runtime_error("class " + std::string(dir.defined_twice.front()) + " is defined twice"));
  }
  std::size_t added = 0;
  for (const char* name : order) {
    ClassRegistry* registry = find_class(name);
    if (registry == nullptr) continue;  // not defined in this program (yet)
    PyResult<void> result = add_python_class(module, *registry);
    if (!result) return result;
    ++added;
  }
  // A total below the directory's size means that some class is not listed. With three classes
  // defined and two of them listed, `added` is 2 against 3, and the search below names the third.
  if (added != dir.by_name.size()) {
    for (const auto& [name, registry] : dir.by_name) {
      bool listed = false;
      for (const char* wanted : order) listed = listed || name == wanted;
      if (!listed) {
        return Err(lazy_runtime_error("class " + std::string(name) + " has no place in the module's class order"));
      }
    }
  }
  return {};
}

PyResult<PyObject*> ClassRegistry::allocate_new() {
  // Asking for the type comes first because alloc_ is filled only when the type is made.
  PyResult<PyTypeObject*> type = type_object();
  if (!type) return Err(std::move(type).error());
  PyObject* object = alloc_(*type, 0);
  if (object == nullptr) return Err(PyError::fetch());
  return object;
}

// A null object gives false, not an error. The check may itself need the type to be made, which is
// why it can fail.
PyResult<bool> is_instance_of(PyObject* object, ClassRegistry& registry) {
  PyResult<PyTypeObject*> type = registry.type_object();
  if (!type) return Err(std::move(type).error());
  return object != nullptr && PyObject_TypeCheck(object, *type);
}

}  // namespace tabvell::py
