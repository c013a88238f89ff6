// Conversions between Python objects and C++ values: `Caster<T>::load` reads an argument (the
// holder it returns keeps any borrow alive for the call) and `Caster<T>::cast` makes the new
// Python object of a result. Wrapped classes get their caster from class.hpp.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bindings/py/args.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/object.hpp"
#include "support/result.hpp"

namespace selvarin::py {

// Wrapped classes: specialised in class.hpp.
template <class T, class Enable = void>
struct Caster;

// The holder of a value converted by copy.
template <class T>
struct Owned {
  T value;
  T& get() { return value; }
};

template <class T>
using Bare = std::remove_cvref_t<T>;

// A new reference to the Python form of `value`.
template <class T>
Ref to_python(T&& value) {
  return Caster<Bare<T>>::cast(std::forward<T>(value));
}

// Numbers convert as CPython's own conversions do: a type without the special method is the
// wrong type (TypeError naming the argument); an error the conversion itself raises propagates
// unchanged (OverflowError for an int beyond the float range, whatever __float__ or __index__
// raised, KeyboardInterrupt included).
template <>
struct Caster<double> {
  static constexpr const char* kName = "float";
  static Owned<double> load(PyObject* object, const ArgumentRef& where) {
    if (!PyFloat_Check(object) && !has_special_method(object, "__float__") &&
        !has_special_method(object, "__index__")) {
      raise_argument_type(where, kName, object);
    }
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred()) throw PythonError{};
    return {value};
  }
  static Ref cast(double value) { return Ref::checked(PyFloat_FromDouble(value)); }
};

// A float parameter that must be finite: NaN and the infinities are refused with ValueError
// naming the argument while converting, so before a releasing call lets go of the lock.
struct Finite {
  double value;
};

template <>
struct Caster<Finite> {
  static constexpr const char* kName = "float";
  static Owned<Finite> load(PyObject* object, const ArgumentRef& where) {
    const double value = Caster<double>::load(object, where).value;
    if (!std::isfinite(value)) {
      raise_argument_error(PyExc_ValueError, where,
                           std::string("must be a finite number, got ") +
                               (std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf"));
    }
    return {Finite{value}};
  }
};

template <>
struct Caster<bool> {
  static constexpr const char* kName = "bool";
  static Owned<bool> load(PyObject* object, const ArgumentRef& where) {
    if (!PyBool_Check(object)) raise_argument_type(where, kName, object);
    return {object == Py_True};
  }
  static Ref cast(bool value) { return Ref::checked(PyBool_FromLong(value)); }
};

template <class T>
struct Caster<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr const char* kName = "int";
  static Owned<T> load(PyObject* object, const ArgumentRef& where) {
    if (!PyLong_Check(object) && !has_special_method(object, "__index__")) {
      raise_argument_type(where, kName, object);
    }
    Ref index = Ref::checked(PyNumber_Index(object));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (value == -1 && PyErr_Occurred()) throw PythonError{};
    if constexpr (std::is_unsigned_v<T>) {
      if (overflow < 0 || (overflow == 0 && value < 0)) {
        raise_argument_error(PyExc_OverflowError, where, "can't convert negative int to unsigned");
      }
      if (overflow > 0) {
        const unsigned long long wide = PyLong_AsUnsignedLongLong(index.get());
        if (PyErr_Occurred() || wide > std::numeric_limits<T>::max()) {
          PyErr_Clear();
          out_of_range(where);
        }
        return {static_cast<T>(wide)};
      }
      if (static_cast<unsigned long long>(value) > std::numeric_limits<T>::max()) {
        out_of_range(where);
      }
    } else {
      if (overflow != 0 || value < std::numeric_limits<T>::min() ||
          value > std::numeric_limits<T>::max()) {
        out_of_range(where);
      }
    }
    return {static_cast<T>(value)};
  }
  static Ref cast(T value) {
    if constexpr (std::is_unsigned_v<T>) {
      return Ref::checked(PyLong_FromUnsignedLongLong(value));
    } else {
      return Ref::checked(PyLong_FromLongLong(value));
    }
  }

 private:
  [[noreturn]] static void out_of_range(const ArgumentRef& where) {
    raise_argument_error(PyExc_OverflowError, where,
                         "value out of range for a " +
                             std::to_string(std::numeric_limits<T>::digits +
                                            std::is_signed_v<T>) +
                             "-bit " + (std::is_signed_v<T> ? "signed" : "unsigned") +
                             " integer");
  }
};

template <>
struct Caster<std::string> {
  static constexpr const char* kName = "str";
  static Owned<std::string> load(PyObject* object, const ArgumentRef& where) {
    if (!PyUnicode_Check(object)) raise_argument_type(where, kName, object);
    Ref bytes = Ref::checked(PyUnicode_AsUTF8String(object));
    char* data = nullptr;
    Py_ssize_t size = 0;
    check_status(PyBytes_AsStringAndSize(bytes.get(), &data, &size));
    return {std::string(data, static_cast<std::size_t>(size))};
  }
  static Ref cast(const std::string& value) {
    return Ref::checked(PyUnicode_DecodeUTF8(value.data(), static_cast<Py_ssize_t>(value.size()),
                                             "replace"));
  }
};

// A text parameter taken as a view: the holder owns the converted text for the call.
template <>
struct Caster<std::string_view> {
  struct Holder {
    std::string text;
    std::string_view get() const { return text; }
  };
  static Holder load(PyObject* object, const ArgumentRef& where) {
    return {Caster<std::string>::load(object, where).value};
  }
};

template <>
struct Caster<Handle> {
  static constexpr const char* kName = "object";
  static Owned<Handle> load(PyObject* object, const ArgumentRef&) { return {Handle{object}}; }
};

template <>
struct Caster<Ref> {
  static Ref cast(Ref value) { return value; }
};

template <class T>
struct Caster<std::optional<T>> {
  struct Holder {
    std::optional<decltype(Caster<T>::load(nullptr, std::declval<const ArgumentRef&>()))> inner;
    std::optional<T> get() {
      if (!inner) return std::nullopt;
      return std::optional<T>(inner->get());
    }
  };
  static Holder load(PyObject* object, const ArgumentRef& where) {
    Holder holder;
    if (object != nullptr && object != Py_None) holder.inner.emplace(Caster<T>::load(object, where));
    return holder;
  }
  template <class U>
  static Ref cast(U&& value) {
    if (!value) return none();
    return to_python(*std::forward<U>(value));
  }
};

// A parameter that must be given but may be None: an optional value that the signature does not
// let the caller leave out.
template <class T>
struct Nullable {
  std::optional<T> value;
};

template <class T>
struct Caster<Nullable<T>> {
  static constexpr const char* kName = Caster<T>::kName;
  static Owned<Nullable<T>> load(PyObject* object, const ArgumentRef& where) {
    return {Nullable<T>{Caster<std::optional<T>>::load(object, where).get()}};
  }
};

// A list parameter takes any sequence other than text (list, tuple, range, ...); each item is
// converted in order.
template <class T>
struct Caster<std::vector<T>> {
  static constexpr const char* kName = "list";
  static Owned<std::vector<T>> load(PyObject* object, const ArgumentRef& where) {
    if (PyUnicode_Check(object) || !PySequence_Check(object)) {
      raise_argument_type(where, kName, object);
    }
    const Py_ssize_t size = PySequence_Size(object);
    if (size < 0) throw PythonError{};
    Owned<std::vector<T>> result;
    result.value.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
      Ref item = Ref::checked(PySequence_GetItem(object, i));
      auto holder = Caster<T>::load(item.get(), where);
      result.value.push_back(T(holder.get()));
    }
    return result;
  }
  template <class U>
  static Ref cast(U&& values) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(values.size())));
    Py_ssize_t i = 0;
    for (auto&& value : values) {
      if constexpr (std::is_rvalue_reference_v<U&&>) {
        PyList_SetItem(list.get(), i++, to_python(std::move(value)).release());
      } else {
        PyList_SetItem(list.get(), i++, to_python(value).release());
      }
    }
    return list;
  }
};

// A fixed-size array goes to Python as a new list.
template <class T, std::size_t N>
struct Caster<std::array<T, N>> {
  template <class U>
  static Ref cast(U&& values) {
    Ref list = Ref::checked(PyList_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t i = 0; i < N; ++i) {
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), to_python(values[i]).release());
    }
    return list;
  }
};

template <class... T>
struct Caster<std::tuple<T...>> {
  template <class U>
  static Ref cast(U&& values) {
    Ref tuple = Ref::checked(PyTuple_New(sizeof...(T)));
    std::apply(
        [&](auto&&... value) {
          Py_ssize_t i = 0;
          (PyTuple_SetItem(tuple.get(), i++,
                           to_python(std::forward<decltype(value)>(value)).release()),
           ...);
        },
        std::forward<U>(values));
    return tuple;
  }
};

template <class A, class B>
struct Caster<std::pair<A, B>> {
  template <class U>
  static Ref cast(U&& values) {
    Ref first = to_python(std::forward<U>(values).first);
    Ref second = to_python(std::forward<U>(values).second);
    return Ref::checked(PyTuple_Pack(2, first.get(), second.get()));
  }
};

// A keyed map goes to Python as a new dict.
template <class K, class V, class H, class E, class A>
struct Caster<std::unordered_map<K, V, H, E, A>> {
  template <class U>
  static Ref cast(U&& values) {
    Ref dict = Ref::checked(PyDict_New());
    for (auto&& [key, value] : values) {
      Ref k = to_python(key);
      Ref v = std::is_rvalue_reference_v<U&&> ? to_python(std::move(value)) : to_python(value);
      check_status(PyDict_SetItem(dict.get(), k.get(), v.get()));
    }
    return dict;
  }
};

template <class T>
struct Caster<Result<T>> {
  template <class U>
  static Ref cast(U&& result) {
    if (!result) throw Exception(std::forward<U>(result).error());
    if constexpr (std::is_void_v<T>) {
      return none();
    } else {
      return to_python(std::forward<U>(result).value());
    }
  }
};

}  // namespace selvarin::py
