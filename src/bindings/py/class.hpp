// Wrapper classes: a heap type per core type T whose instances hold one T and a borrow flag,
// declared as a table of methods and properties:
//
//   py::Class<Epoch>(module, "Epoch", "An instant ...")
//       .def_static<&Epoch::from_iso>("from_iso", {"iso", "time_system"}, "doc")
//       .def<&Epoch::to_iso>("to_iso", {}, "doc")
//       .def<&propagate>("propagate", {"epochs"}, "doc", py::release_gil)
//       .def_readonly<&Epoch::days_since_1950>("days_since_1950", "doc")
//       .finish();
//
// Templates only fill table entries; parsing, borrow checks, the release of the interpreter lock
// and error mapping live in the trampolines below and in args.cpp / errors.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bindings/py/function.hpp"
#include "bindings/py/instance.hpp"
#include "bindings/py/module.hpp"

namespace selvarin::py {

namespace detail {

template <class T>
PyObject* no_new_entry(PyTypeObject* type, PyObject*, PyObject*) {
  (void)type;
  PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", TypeOf<T>::name);
  return nullptr;
}

template <class T>
void dealloc_entry(PyObject* self) {
  Instance<T>* instance = instance_of<T>(self);
  if (instance->alive) instance->value().~T();
  PyTypeObject* type = Py_TYPE(self);
  auto free_slot = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_slot(self);
  Py_DECREF(reinterpret_cast<PyObject*>(type));
}

// Properties: G is a data member pointer, a member function or a function of (const T&).
template <class T, auto G>
decltype(auto) read_property(const T& value) {
  if constexpr (std::is_member_object_pointer_v<decltype(G)>) {
    return (value.*G);
  } else {
    return std::invoke(G, value);
  }
}

template <class T, auto G>
PyObject* getter_entry(PyObject* self, void*) {
  return translate([&] {
    SharedBorrow<T> borrow(self);
    return to_python(read_property<T, G>(borrow.get())).release();
  });
}

// S is a data member pointer, a function of (T&, V) or a member function of T taking V; a
// setter function may return a Result, whose error is raised.
template <class S>
struct SetterValue;
template <class C, class V>
struct SetterValue<V C::*> {
  using type = V;
};
template <class R, class C, class V>
struct SetterValue<R (*)(C&, V)> {
  using type = Bare<V>;
};
template <class R, class C, class V>
struct SetterValue<R (C::*)(V)> {
  using type = Bare<V>;
};

template <class T, auto S>
int setter_entry(PyObject* self, PyObject* value, void* closure) {
  return translate_status([&] {
    if (value == nullptr) raise(PyExc_AttributeError, "can't delete attribute");
    using V = typename SetterValue<decltype(S)>::type;
    auto holder = Caster<V>::load(value, ArgumentRef{nullptr, static_cast<const char*>(closure)});
    V converted(holder.get());
    ExclusiveBorrow<T> borrow(self);
    if constexpr (std::is_member_object_pointer_v<decltype(S)>) {
      borrow.get().*S = std::move(converted);
    } else if constexpr (std::is_void_v<decltype(std::invoke(S, borrow.get(),
                                                             std::move(converted)))>) {
      std::invoke(S, borrow.get(), std::move(converted));
    } else {
      std::invoke(S, borrow.get(), std::move(converted)).value_or_throw();
    }
  });
}

// Comparisons: F(const T&, const T&, int op) -> std::optional<bool>; no value (or another
// type) gives NotImplemented.
template <class T, auto F>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) {
  return translate([&]() -> PyObject* {
    if (!is_instance<T>(self) || !is_instance<T>(other)) return not_implemented().release();
    SharedBorrow<T> a(self);
    SharedBorrow<T> b(other);
    const std::optional<bool> result = F(a.get(), b.get(), op);
    if (!result) return not_implemented().release();
    return Ref::borrow(*result ? Py_True : Py_False).release();
  });
}

// Binary operators: F(const T&, Handle other) -> Ref (NotImplemented allowed). Python passes the
// operands in either order; only a T on the left is ours.
template <class T, auto F>
PyObject* binary_entry(PyObject* left, PyObject* right) {
  return translate([&]() -> PyObject* {
    if (!is_instance<T>(left)) return not_implemented().release();
    SharedBorrow<T> a(left);
    return to_python(F(a.get(), Handle{right})).release();
  });
}

// Unary slots (Py_nb_int, Py_nb_negative, ...): F(const T&) -> R.
template <class T, auto F>
PyObject* unary_entry(PyObject* self) {
  return translate([&] {
    SharedBorrow<T> borrow(self);
    return to_python(std::invoke(F, borrow.get())).release();
  });
}

// Subscript: F(const T&, K) -> R, the key converted as an argument named by the declaration.
template <class T>
inline const char* subscript_key_name = nullptr;

template <class T, auto F>
PyObject* subscript_entry(PyObject* self, PyObject* key) {
  return translate([&] {
    using K = Bare<std::tuple_element_t<1, typename Callable<decltype(F)>::Parameters>>;
    auto holder = Caster<K>::load(key, ArgumentRef{nullptr, subscript_key_name<T>});
    SharedBorrow<T> borrow(self);
    return to_python(std::invoke(F, borrow.get(), holder.get())).release();
  });
}

// The rest of the mapping protocol: len(object) from F(const T&) -> integer; object[key] =
// value from F(T&, K, V), where deleting an item always raises NotImplementedError "can't
// delete item"; `key in object` from F(const T&, K) -> bool; iter(object) from
// F(const T&) -> list, iterating over that list. Conversion errors name the key and the value
// as the declaration says.
template <class T>
inline const char* assigned_key_name = nullptr;
template <class T>
inline const char* assigned_value_name = nullptr;
template <class T>
inline const char* contained_key_name = nullptr;

template <class T, auto F>
Py_ssize_t length_entry(PyObject* self) {
  Py_ssize_t length = -1;
  if (translate_status([&] {
        SharedBorrow<T> borrow(self);
        length = static_cast<Py_ssize_t>(std::invoke(F, borrow.get()));
      }) < 0) {
    return -1;
  }
  return length;
}

template <class T, auto F>
int assign_subscript_entry(PyObject* self, PyObject* key, PyObject* value) {
  return translate_status([&] {
    if (value == nullptr) raise(PyExc_NotImplementedError, "can't delete item");
    using Parameters = typename Callable<decltype(F)>::Parameters;
    using K = Bare<std::tuple_element_t<1, Parameters>>;
    using V = Bare<std::tuple_element_t<2, Parameters>>;
    ExclusiveBorrow<T> borrow(self);
    auto key_holder = Caster<K>::load(key, ArgumentRef{nullptr, assigned_key_name<T>});
    auto value_holder = Caster<V>::load(value, ArgumentRef{nullptr, assigned_value_name<T>});
    std::invoke(F, borrow.get(), K(key_holder.get()), V(value_holder.get()));
  });
}

template <class T, auto F>
int contains_entry(PyObject* self, PyObject* key) {
  int found = -1;
  if (translate_status([&] {
        using K = Bare<std::tuple_element_t<1, typename Callable<decltype(F)>::Parameters>>;
        SharedBorrow<T> borrow(self);
        auto holder = Caster<K>::load(key, ArgumentRef{nullptr, contained_key_name<T>});
        found = std::invoke(F, borrow.get(), holder.get()) ? 1 : 0;
      }) < 0) {
    return -1;
  }
  return found;
}

template <class T, auto F>
PyObject* iter_entry(PyObject* self) {
  return translate([&] {
    Ref list;
    {
      SharedBorrow<T> borrow(self);
      list = to_python(std::invoke(F, borrow.get()));
    }
    return Ref::checked(PyObject_GetIter(list.get())).release();
  });
}

template <class T, auto F>
PyObject* text_entry(PyObject* self) {
  return translate([&] {
    SharedBorrow<T> borrow(self);
    return to_python(std::string(std::invoke(F, borrow.get()))).release();
  });
}

}  // namespace detail

// ---- the declaration of a class ---------------------------------------------------------------

template <class T>
class Class {
 public:
  // Declares the class `name` of `module`; its type is named "<module>.<name>". The doc is
  // given without a signature: the constructor's is written in front of it.
  Class(Module& module, const char* name, const char* doc)
      : module_(module),
        name_(name),
        qualified_name_(module.qualified_name() + "." + name),
        doc_(doc) {
    slots_.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&detail::dealloc_entry<T>)});
  }

  // A constructor: F returns T (or Result<T>) from the arguments.
  template <auto F>
  Class& def_new(std::initializer_list<const char*> params) {
    constructor_ = detail::declare_signature<F, false>(name_, params);
    slots_.push_back({Py_tp_new, reinterpret_cast<void*>(&detail::new_entry<T, F>)});
    return *this;
  }

  // A method: F is a member function of T or a function whose first parameter is the object
  // (const T& to read it, T& to change it). `Policy` is a call policy of gil.hpp.
  template <auto F, class Policy = keep_gil_t>
  Class& def(const char* name, std::initializer_list<const char*> params, const char* doc,
             Policy = {}) {
    const Signature* signature = detail::declare_signature<F, true>(name_ + "." + name, params);
    constexpr bool release = detail::releases_gil<Policy>();
    methods_->push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                   &detail::method_entry<F, release>)),
                         METH_VARARGS | METH_KEYWORDS, signed_doc(name, *signature, true, doc)});
    return *this;
  }

  // A static method: F takes only the Python arguments.
  template <auto F, class Policy = keep_gil_t>
  Class& def_static(const char* name, std::initializer_list<const char*> params,
                    const char* doc, Policy = {}) {
    const Signature* signature = detail::declare_signature<F, false>(name_ + "." + name, params);
    constexpr bool release = detail::releases_gil<Policy>();
    methods_->push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(
                                   &detail::static_entry<F, release>)),
                         METH_VARARGS | METH_KEYWORDS | METH_STATIC,
                         signed_doc(name, *signature, false, doc)});
    return *this;
  }

  // A read-only property: G is a data member pointer, a member function or a function of
  // (const T&).
  template <auto G>
  Class& def_readonly(const char* name, const char* doc) {
    getsets_->push_back(
        {name, &detail::getter_entry<T, G>, nullptr, doc, const_cast<char*>(name)});
    return *this;
  }

  // A settable property: G as for def_readonly, S a data member pointer, a function of
  // (T&, value) or a member function of T taking the value. Conversion errors name the value
  // `value_name` (the property's name unless given).
  template <auto G, auto S = G>
  Class& def_readwrite(const char* name, const char* doc, const char* value_name = nullptr) {
    getsets_->push_back({name, &detail::getter_entry<T, G>, &detail::setter_entry<T, S>, doc,
                         const_cast<char*>(value_name ? value_name : name)});
    return *this;
  }

  // A write-only property: S a data member pointer or a function of (T&, value). Reading it
  // raises AttributeError.
  template <auto S>
  Class& def_writeonly(const char* name, const char* doc) {
    getsets_->push_back({name, nullptr, &detail::setter_entry<T, S>, doc, const_cast<char*>(name)});
    return *this;
  }

  // Rich comparison; instances become unhashable, as Python does for classes with equality.
  template <auto F>
  Class& def_compare() {
    slots_.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&detail::richcompare_entry<T, F>)});
    slots_.push_back({Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)});
    return *this;
  }

  // A binary number slot (Py_nb_add, Py_nb_subtract, ...).
  template <int Slot, auto F>
  Class& def_binary() {
    slots_.push_back({Slot, reinterpret_cast<void*>(&detail::binary_entry<T, F>)});
    return *this;
  }

  // A unary number slot (Py_nb_int, Py_nb_negative, ...).
  template <int Slot, auto F>
  Class& def_unary() {
    slots_.push_back({Slot, reinterpret_cast<void*>(&detail::unary_entry<T, F>)});
    return *this;
  }

  // Subscript `object[key]`: F(const T&, key) returns the item or throws (a key error for a
  // missing key); conversion errors of the key name it `key_name`.
  template <auto F>
  Class& def_subscript(const char* key_name) {
    detail::subscript_key_name<T> = key_name;
    slots_.push_back({Py_mp_subscript, reinterpret_cast<void*>(&detail::subscript_entry<T, F>)});
    return *this;
  }

  // len(object): F(const T&) returns the length.
  template <auto F>
  Class& def_len() {
    slots_.push_back({Py_mp_length, reinterpret_cast<void*>(&detail::length_entry<T, F>)});
    return *this;
  }

  // `object[key] = value`: F(T&, key, value) stores it; deleting an item raises
  // NotImplementedError. Conversion errors name the two `key_name` and `value_name`.
  template <auto F>
  Class& def_assign_subscript(const char* key_name, const char* value_name) {
    detail::assigned_key_name<T> = key_name;
    detail::assigned_value_name<T> = value_name;
    slots_.push_back(
        {Py_mp_ass_subscript, reinterpret_cast<void*>(&detail::assign_subscript_entry<T, F>)});
    return *this;
  }

  // `key in object`: F(const T&, key) -> bool; conversion errors name the key `key_name`.
  template <auto F>
  Class& def_contains(const char* key_name) {
    detail::contained_key_name<T> = key_name;
    slots_.push_back({Py_sq_contains, reinterpret_cast<void*>(&detail::contains_entry<T, F>)});
    return *this;
  }

  // iter(object): an iterator over the list that F(const T&) returns, taken at the call.
  template <auto F>
  Class& def_iter() {
    slots_.push_back({Py_tp_iter, reinterpret_cast<void*>(&detail::iter_entry<T, F>)});
    return *this;
  }

  template <auto F>
  Class& def_repr() {
    slots_.push_back({Py_tp_repr, reinterpret_cast<void*>(&detail::text_entry<T, F>)});
    return *this;
  }

  template <auto F>
  Class& def_str() {
    slots_.push_back({Py_tp_str, reinterpret_cast<void*>(&detail::text_entry<T, F>)});
    return *this;
  }

  // A class attribute holding an instance of this class, created with the type.
  Class& def_attribute(const char* name, T value) {
    attributes_.emplace_back(name, std::move(value));
    return *this;
  }

  // Creates the type and adds it to the module. Throws PythonError when Python refuses.
  void finish() {
    if (TypeOf<T>::type != nullptr) raise_fault("class declared twice: " + qualified_name_);
    methods_->push_back({nullptr, nullptr, 0, nullptr});
    getsets_->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    if (constructor_ == nullptr) {
      slots_.push_back({Py_tp_new, reinterpret_cast<void*>(&detail::no_new_entry<T>)});
    }
    slots_.push_back(
        {Py_tp_doc, const_cast<char*>(type_doc(name_.c_str(), constructor_, doc_))});
    slots_.push_back({Py_tp_methods, methods_->data()});
    slots_.push_back({Py_tp_getset, getsets_->data()});
    slots_.push_back({0, nullptr});
    // The type keeps pointers into its PyType_Spec tables and names for its whole life, so they
    // live as long as the process.
    auto* spec = new PyType_Spec{(new std::string(qualified_name_))->c_str(),
                                 static_cast<int>(sizeof(Instance<T>)), 0, Py_TPFLAGS_DEFAULT,
                                 (new std::vector<PyType_Slot>(slots_))->data()};
    Ref type = Ref::checked(PyType_FromSpec(spec));
    TypeOf<T>::type = reinterpret_cast<PyTypeObject*>(type.get());
    TypeOf<T>::name = (new std::string(name_))->c_str();
    for (auto& [name, value] : attributes_) {
      Ref attribute = make_instance<T>(std::move(value));
      check_status(PyObject_SetAttrString(type.get(), name, attribute.get()));
    }
    module_.add(name_.c_str(), std::move(type));
  }

 private:
  Module& module_;
  std::string name_;
  std::string qualified_name_;
  const char* doc_;
  const Signature* constructor_ = nullptr;
  std::vector<PyType_Slot> slots_;
  std::vector<PyMethodDef>* methods_ = new std::vector<PyMethodDef>;
  std::vector<PyGetSetDef>* getsets_ = new std::vector<PyGetSetDef>;
  std::vector<std::pair<const char*, T>> attributes_;
};

}  // namespace selvarin::py
