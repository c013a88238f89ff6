// Argument extraction by position or keyword, with the argument's name in every error.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "bindings/py/object.hpp"

namespace selvarin::py {

// What a callable accepts: its Python name (as shown in errors) and its parameters in order.
// Parameters at or after `required` may be left out; the text signature shows `defaults[i]` as
// the default of such a parameter, None where it is null.
struct Signature {
  std::string name;
  std::vector<const char*> parameters;
  std::size_t required = 0;
  std::vector<const char*> defaults;
};

// The signature of `name` from its declared parameters, each "a" or, for one that may be left
// out, "a=<literal>" when the call then applies that value rather than None ("norad_id=99999").
// Raises the fault exception when a parameter that must be given declares a default.
Signature declared_signature(std::string name, std::initializer_list<const char*> params,
                             std::size_t required);

// The docstring CPython reads a text signature from (the `__text_signature__` of functions and
// methods, which help() and inspect.signature show), followed by `doc`:
// "name($self, a, b=None)\n--\n\n<doc>". Parameters that may be left out default to None or
// to their declared default; `method` adds $self. The text lives as long as the process.
// Raises the fault exception when `doc` writes a signature of its own.
const char* signed_doc(const char* name, const Signature& signature, bool method,
                       const char* doc);

// The doc of a type: its constructor's signed_doc when it has one (null `constructor`: none),
// as the interpreter's PyType_FromSpec needs it.
const char* type_doc(const char* name, const Signature* constructor, const char* doc);

// Whether `object`'s type defines the special method `name` ("__float__", "__index__").
bool has_special_method(PyObject* object, const char* name);

// Fills `out[i]` with a borrowed reference to the value of parameter i, or NULL when it was
// left out. Throws PythonError (TypeError set) for too many, unknown, repeated or missing
// arguments.
void parse_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                     PyObject** out);

// The name of `object`'s type, for error texts.
std::string type_name(PyObject* object);

// Where an argument came from, for error texts.
struct ArgumentRef {
  const Signature* signature;  // null for a property value
  const char* name;
};

// Raises TypeError "{callable}() argument '{name}' must be {expected}, not {type}" (for a
// property: "'{name}' must be ...").
[[noreturn]] void raise_argument_type(const ArgumentRef& where, const char* expected,
                                      PyObject* got);

// Raises `type` with "{callable}() argument '{name}': {problem}".
[[noreturn]] void raise_argument_error(PyObject* type, const ArgumentRef& where,
                                       const std::string& problem);

}  // namespace selvarin::py
