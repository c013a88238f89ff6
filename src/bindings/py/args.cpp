#include "bindings/py/args.hpp"

#include "bindings/py/errors.hpp"

namespace selvarin::py {
namespace {

std::string utf8(PyObject* text) {
  Ref bytes = Ref::steal(PyUnicode_AsUTF8String(text));
  if (!bytes) {
    PyErr_Clear();
    return "?";
  }
  char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) < 0) {
    PyErr_Clear();
    return "?";
  }
  return std::string(data, static_cast<std::size_t>(size));
}

std::string describe(const ArgumentRef& where) {
  if (where.signature == nullptr) return std::string("'") + where.name + "'";
  return where.signature->name + "() argument '" + where.name + "'";
}

}  // namespace

std::string type_name(PyObject* object) {
  Ref name = Ref::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__"));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return "object";
  }
  return utf8(name.get());
}

void raise_argument_type(const ArgumentRef& where, const char* expected, PyObject* got) {
  raise(PyExc_TypeError,
        describe(where) + " must be " + expected + ", not " + type_name(got));
}

void raise_argument_error(PyObject* type, const ArgumentRef& where, const std::string& problem) {
  raise(type, describe(where) + ": " + problem);
}

void parse_arguments(const Signature& signature, PyObject* args, PyObject* kwargs,
                     PyObject** out) {
  const std::size_t count = signature.parameters.size();
  for (std::size_t i = 0; i < count; ++i) out[i] = nullptr;

  const Py_ssize_t positional = args ? PyTuple_Size(args) : 0;
  if (positional < 0) throw PythonError{};
  if (static_cast<std::size_t>(positional) > count) {
    raise(PyExc_TypeError, signature.name + "() takes " + std::to_string(count) +
                               " positional argument" + (count == 1 ? "" : "s") + " but " +
                               std::to_string(positional) + " were given");
  }
  for (Py_ssize_t i = 0; i < positional; ++i) out[i] = PyTuple_GetItem(args, i);

  if (kwargs != nullptr) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      std::size_t index = count;
      if (PyUnicode_Check(key)) {
        for (std::size_t i = 0; i < count; ++i) {
          if (PyUnicode_CompareWithASCIIString(key, signature.parameters[i]) == 0) {
            index = i;
            break;
          }
        }
      }
      if (index == count) {
        raise(PyExc_TypeError, signature.name + "() got an unexpected keyword argument '" +
                                   (PyUnicode_Check(key) ? utf8(key) : type_name(key)) + "'");
      }
      if (out[index] != nullptr) {
        raise(PyExc_TypeError, signature.name + "() got multiple values for argument '" +
                                   signature.parameters[index] + "'");
      }
      out[index] = value;
    }
  }

  for (std::size_t i = 0; i < signature.required; ++i) {
    if (out[i] == nullptr) {
      raise(PyExc_TypeError, signature.name + "() missing required argument '" +
                                 signature.parameters[i] + "'");
    }
  }
}

}  // namespace selvarin::py
