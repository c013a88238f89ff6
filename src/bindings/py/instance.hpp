// Instances of wrapped classes, their borrow flags and the caster of every wrapped class.
#pragma once

#include <new>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "bindings/py/args.hpp"
#include "bindings/py/cast.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/object.hpp"

namespace selvarin::py {

// ---- instances and borrow flags -------------------------------------------------------------

// Borrow flag values: 0 free, n > 0 shared by n readers, kExclusive taken by a writer. Flags
// change only with the interpreter lock held.
inline constexpr int kExclusive = -1;

template <class T>
struct Instance {
  PyObject_HEAD
  int borrow;
  bool alive;  // the value has been constructed
  alignas(T) unsigned char storage[sizeof(T)];

  T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

template <class T>
Instance<T>* instance_of(PyObject* object) noexcept {
  return reinterpret_cast<Instance<T>*>(object);
}

// A reader's hold on an instance: "Already mutably borrowed" while a writer holds it.
template <class T>
class SharedBorrow {
 public:
  explicit SharedBorrow(PyObject* object) : instance_(instance_of<T>(object)) {
    if (instance_->borrow == kExclusive) raise(PyExc_RuntimeError, "Already mutably borrowed");
    ++instance_->borrow;
    Py_INCREF(object);
  }
  SharedBorrow(SharedBorrow&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)) {}
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (instance_ == nullptr) return;
    --instance_->borrow;
    Py_DECREF(reinterpret_cast<PyObject*>(instance_));
  }
  const T& get() const noexcept { return instance_->value(); }

 private:
  Instance<T>* instance_;
};

// A writer's hold on an instance: "Already borrowed" while anyone else holds it.
template <class T>
class ExclusiveBorrow {
 public:
  explicit ExclusiveBorrow(PyObject* object) : instance_(instance_of<T>(object)) {
    if (instance_->borrow != 0) raise(PyExc_RuntimeError, "Already borrowed");
    instance_->borrow = kExclusive;
    Py_INCREF(object);
  }
  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)) {}
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (instance_ == nullptr) return;
    instance_->borrow = 0;
    Py_DECREF(reinterpret_cast<PyObject*>(instance_));
  }
  T& get() const noexcept { return instance_->value(); }

 private:
  Instance<T>* instance_;
};

// ---- the type of each wrapped class -------------------------------------------------------

template <class T>
struct TypeOf {
  static inline PyTypeObject* type = nullptr;
  static inline const char* name = nullptr;  // bare class name, for error texts
};

template <class T>
bool is_instance(PyObject* object) noexcept {
  return TypeOf<T>::type != nullptr &&
         PyObject_TypeCheck(object, TypeOf<T>::type);
}

// A new instance holding `value`.
template <class T, class U>
Ref make_instance(U&& value) {
  PyTypeObject* type = TypeOf<T>::type;
  if (type == nullptr) raise_fault(std::string("class not registered: ") + typeid(T).name());
  Ref object = Ref::checked(PyType_GenericAlloc(type, 0));
  Instance<T>* instance = instance_of<T>(object.get());
  instance->borrow = 0;
  new (instance->storage) T(std::forward<U>(value));
  instance->alive = true;
  return object;
}

// The caster of every wrapped class: arguments are borrowed for the call, results are copied
// into a new instance.
template <class T, class Enable>
struct Caster {
  static const char* name() { return TypeOf<T>::name ? TypeOf<T>::name : "object"; }
  static SharedBorrow<T> load(PyObject* object, const ArgumentRef& where) {
    if (!is_instance<T>(object)) raise_argument_type(where, name(), object);
    return SharedBorrow<T>(object);
  }
  template <class U>
  static Ref cast(U&& value) {
    return make_instance<T>(std::forward<U>(value));
  }
};

// The wrapped value of `object` when it is an instance of T, borrowed for reading.
template <class T>
std::optional<SharedBorrow<T>> borrow_if(PyObject* object) {
  if (!is_instance<T>(object)) return std::nullopt;
  return std::optional<SharedBorrow<T>>(std::in_place, object);
}

}  // namespace selvarin::py
