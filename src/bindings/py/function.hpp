// Calling core functions from Python: argument extraction into typed parameters, the call, and
// the conversion of the result. Used by methods, static methods, constructors and module
// functions alike.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "bindings/py/args.hpp"
#include "bindings/py/cast.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/gil.hpp"
#include "bindings/py/instance.hpp"
#include "bindings/py/object.hpp"

namespace selvarin::py {

// ---- calling core functions -------------------------------------------------------------------

namespace detail {

template <class F>
struct Callable;

template <class R, class... A>
struct Callable<R (*)(A...)> {
  using Return = R;
  using Parameters = std::tuple<A...>;
};
template <class R, class... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};

// A member function is called as a free function whose first parameter is the object.
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const> {
  using Return = R;
  using Parameters = std::tuple<const C&, A...>;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) const noexcept> : Callable<R (C::*)(A...) const> {};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...)> {
  using Return = R;
  using Parameters = std::tuple<C&, A...>;
};
template <class R, class C, class... A>
struct Callable<R (C::*)(A...) noexcept> : Callable<R (C::*)(A...)> {};

template <class P>
inline constexpr bool is_optional_parameter = false;
template <class T>
inline constexpr bool is_optional_parameter<std::optional<T>> = true;

// The holder of a parameter of type P read from `object` (NULL when left out).
template <class P>
auto load_parameter(PyObject* object, const ArgumentRef& where) {
  using B = Bare<P>;
  if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
    // A non-const reference to a wrapped object takes it for writing.
    if (!is_instance<B>(object)) raise_argument_type(where, Caster<B>::name(), object);
    return ExclusiveBorrow<B>(object);
  } else {
    return Caster<B>::load(object, where);
  }
}

template <auto F, class... Holders>
decltype(auto) call_with(Holders&... holders) {
  return std::invoke(F, holders.get()...);
}

template <class Policy>
constexpr bool releases_gil() {
  static_assert(std::is_same_v<Policy, keep_gil_t> || std::is_same_v<Policy, release_gil_t>,
                "a call policy is py::keep_gil_t or py::release_gil_t");
  return std::is_same_v<Policy, release_gil_t>;
}

// Calls F with the arguments in `raw` (self first when `self` is not null) and returns the
// new reference of its result. With `Release` the lock is released for the call of F alone:
// the holders' get() and F touch only core values (the borrows were taken before), and the
// result, a core value, is converted once the lock is back.
template <auto F, bool Method, bool Release, std::size_t... I>
Ref invoke(const Signature* signature, PyObject* self, PyObject* const* raw,
           std::index_sequence<I...>) {
  using Parameters = typename Callable<decltype(F)>::Parameters;
  using Return = typename Callable<decltype(F)>::Return;
  static_assert(!Release || !std::is_same_v<Bare<Return>, Ref>,
                "a call that releases the interpreter lock cannot make a Python object");
  static_assert(!Release || []<std::size_t... J>(std::index_sequence<J...>) {
    return (!std::is_same_v<Bare<std::tuple_element_t<J, Parameters>>, Handle> && ...);
  }(std::make_index_sequence<std::tuple_size_v<Parameters>>{}),
                "a call that releases the interpreter lock cannot take a Python object");
  constexpr std::size_t offset = Method ? 1 : 0;
  auto load_all = [&]() {
    if constexpr (offset == 1) {
      using Self = std::tuple_element_t<0, Parameters>;
      return std::tuple<decltype(load_parameter<Self>(self, ArgumentRef{})),
                        decltype(load_parameter<std::tuple_element_t<I + offset, Parameters>>(
                            raw[I], ArgumentRef{}))...>{
          load_parameter<Self>(self, ArgumentRef{signature, "self"}),
          load_parameter<std::tuple_element_t<I + offset, Parameters>>(
              raw[I], ArgumentRef{signature, signature->parameters[I]})...};
    } else {
      return std::tuple<decltype(load_parameter<std::tuple_element_t<I, Parameters>>(
          raw[I], ArgumentRef{}))...>{load_parameter<std::tuple_element_t<I, Parameters>>(
          raw[I], ArgumentRef{signature, signature->parameters[I]})...};
    }
  };
  auto holders = load_all();
  auto run = [&]() -> Return {
    if constexpr (Release) {
      ReleaseGil released;
      return std::apply([](auto&... h) -> Return { return call_with<F>(h...); }, holders);
    } else {
      return std::apply([](auto&... h) -> Return { return call_with<F>(h...); }, holders);
    }
  };
  if constexpr (std::is_void_v<Return>) {
    run();
    return none();
  } else {
    // A reference result points into a borrowed argument, which the holders keep alive.
    Return result = run();
    return to_python(static_cast<Return&&>(result));
  }
}

// Number of Python-visible parameters of F: all of them, less the object for methods.
template <auto F, bool Method>
constexpr std::size_t python_arity() {
  return std::tuple_size_v<typename Callable<decltype(F)>::Parameters> - (Method ? 1 : 0);
}

template <auto F, bool Method>
constexpr std::size_t required_arity() {
  using Parameters = typename Callable<decltype(F)>::Parameters;
  constexpr std::size_t offset = Method ? 1 : 0;
  std::size_t required = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((required = is_optional_parameter<Bare<std::tuple_element_t<I + offset, Parameters>>>
                     ? required
                     : I + 1),
     ...);
  }(std::make_index_sequence<python_arity<F, Method>()>{});
  return required;
}

// The signature of each bound function, set once when it is declared.
template <auto F>
inline const Signature* signature_of = nullptr;

template <auto F, bool Method>
const Signature* declare_signature(std::string name, std::initializer_list<const char*> params) {
  constexpr std::size_t arity = python_arity<F, Method>();
  if (params.size() != arity) {
    raise_fault("binding of " + name + " names " + std::to_string(params.size()) +
                " parameters for " + std::to_string(arity));
  }
  if (signature_of<F> == nullptr) {
    signature_of<F> = new Signature(
        declared_signature(std::move(name), params, required_arity<F, Method>()));
  }
  return signature_of<F>;
}

template <auto F, bool Method, bool Release = false>
Ref call(PyObject* self, PyObject* args, PyObject* kwargs) {
  constexpr std::size_t arity = python_arity<F, Method>();
  const Signature* signature = signature_of<F>;
  PyObject* raw[arity + 1];
  parse_arguments(*signature, args, kwargs, raw);
  return invoke<F, Method, Release>(signature, self, raw, std::make_index_sequence<arity>{});
}

template <auto F, bool Release>
PyObject* method_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return translate([&] { return call<F, true, Release>(self, args, kwargs).release(); });
}

template <auto F, bool Release>
PyObject* static_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return translate([&] { return call<F, false, Release>(nullptr, args, kwargs).release(); });
}

template <class T, auto F>
PyObject* new_entry(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return translate([&] { return call<F, false>(nullptr, args, kwargs).release(); });
}

}  // namespace detail

// A constructor of an aggregate T from its Python arguments in field order:
// `.def_new<&py::construct<Point, double, double>>({"x", "y"})`.
template <class T, class... Fields>
T construct(Fields... fields) {
  return T{std::move(fields)...};
}

}  // namespace selvarin::py
