/*
 * Builds the text signatures and docs of bound callables and types, parses CPython positional and
 * keyword arguments against a Signature, and raises TypeErrors that name both the callable and the
 * argument. declared_signature turns declared parameter strings into a Signature. signed_doc and
 * type_doc put the text CPython reads as __text_signature__ in front of the doc and keep the
 * result alive for the whole process. parse_arguments fills one output slot per parameter. Error
 * texts go through describe and type_name, which clear their own failures and use placeholders
 * instead, so formatting an error leaves no second Python error set.
 */
#include "bindings/py/args.hpp"

#include <cstdlib>
#include <string_view>

#include "bindings/py/errors.hpp"

namespace selvarin::py {
namespace {

// Returns "?" instead of failing when the text cannot be encoded, clearing the Python error; its
// only callers build error messages.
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
  // Copies by size, so text that holds NUL characters is kept whole.
  return std::string(data, static_cast<std::size_t>(size));
}

std::string describe(const ArgumentRef& where) {
  // A property value has no callable, so the text is just 'name'; otherwise it reads f() argument
  // 'name'.
  if (where.signature == nullptr) return std::string("'") + where.name + "'";
  return where.signature->name + "() argument '" + where.name + "'";
}

// The text signature CPython reads from the start of a doc: "name($self, a, b=None)\n--\n\n".
std::string signature_text(const char* name, const Signature& signature, bool method) {
  std::string text = std::string(name) + "(";
  std::string_view separator;
  // Only methods start with $self, and the separator is set here so that the first parameter gets
  // a comma before it only in that case.
  if (method) {
    text += "$self";
    separator = ", ";
  }
  for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
    text += separator;
    text += signature.parameters[i];
    // For example, parameters a and b with required 1 and no defaults give "f(a, b=None)".
    if (i >= signature.required) {
      text += "=";
      text += signature.defaults[i] != nullptr ? signature.defaults[i] : "None";
    }
    separator = ", ";
  }
  return text + ")\n--\n\n";
}

// `doc` (empty for null); a doc that writes a signature of its own is a fault of the binding.
std::string_view unsigned_doc(const char* name, const char* doc) {
  if (doc == nullptr) return {};
  // Only the exact separator "\n--\n\n" counts; a doc that merely contains "--" passes.
  if (std::string_view(doc).find("\n--\n\n") != std::string_view::npos) {
    raise_fault(std::string("the doc of ") + name + " writes its own signature");
  }
  return doc;
}

// A text that lives as long as the process, as function and type objects need their docs to.
const char* kept(std::string text) { return (new std::string(std::move(text)))->c_str(); }

// CPython 3.9's PyType_FromSpec drops a leading signature when it copies tp_doc (3.10 and later
// keep it); there the signature is written twice, and the copy keeps the second.
bool type_doc_loses_signature() {
  // Parses the leading digits of the version: for "3.9.18" major is 3, end points at '.', and
  // minor is 9, so the check is true; "3.12.1" gives minor 12 and false.
  const char* version = Py_GetVersion();  // "3.9.18 (main, ...)"
  char* end = nullptr;
  const long major = std::strtol(version, &end, 10);
  // If no '.' follows the major number, the minor is taken as 0, so a bare "3" counts as older
  // than 3.10.
  const long minor = *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
  return major == 3 && minor < 10;
}

}  // namespace

Signature declared_signature(std::string name, std::initializer_list<const char*> params,
                             std::size_t required) {
  // Every parameter gets a slot in both vectors, so defaults stays index-aligned with parameters;
  // a null default later shows as None.
  Signature signature{std::move(name), {}, required, {}};
  for (const char* param : params) {
    const std::string_view text(param);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      // A plain name stores the caller's pointer itself, so the declared strings must outlive the
      // Signature.
      signature.parameters.push_back(param);
      signature.defaults.push_back(nullptr);
      continue;
    }
    const std::string parameter(text.substr(0, equals));
    // The check counts the parameters pushed so far. For required 1, "a" followed by "b=2" passes,
    // but "a=1" in first place raises the fault.
    if (signature.parameters.size() < required) {
      raise_fault("binding of " + signature.name + " gives required parameter " + parameter +
                  " a default");
    }
    // The name part is copied into storage that lives for the process, because in param it ends at
    // '=' rather than a terminator. The default reuses param's own tail: "norad_id=99999" gives
    // the name "norad_id" and the default "99999".
    signature.parameters.push_back(kept(parameter));
    signature.defaults.push_back(param + equals + 1);
  }
  return signature;
}

const char* signed_doc(const char* name, const Signature& signature, bool method,
                       const char* doc) {
  return kept(signature_text(name, signature, method) + std::string(unsigned_doc(name, doc)));
}

const char* type_doc(const char* name, const Signature* constructor, const char* doc) {
  // Without a constructor, the doc passes through as the same pointer after the signature check,
  // without being copied.
  if (constructor == nullptr) return doc == nullptr ? nullptr : unsigned_doc(name, doc).data();
  std::string signature = signature_text(name, *constructor, false);
  if (type_doc_loses_signature()) signature += signature;
  return kept(signature + std::string(unsigned_doc(name, doc)));
}

bool has_special_method(PyObject* object, const char* name) {
  // Looks the name up on the type, not the instance, so an instance attribute of that name does
  // not count; any result other than 1 is treated as absent.
  return PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), name) == 1;
}

std::string type_name(PyObject* object) {
  Ref name = Ref::steal(
      PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__name__"));
  // A missing or non-string __name__ falls back to "object", with the error cleared.
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return "object";
  }
  return utf8(name.get());
}

void raise_argument_type(const ArgumentRef& where, const char* expected, PyObject* got) {
  // For example: "f() argument 'x' must be float, not str".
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

  // A null args tuple counts as no positional arguments. A negative size means PyTuple_Size has
  // already set an error, which the thrown PythonError leaves in place.
  const Py_ssize_t positional = args ? PyTuple_Size(args) : 0;
  if (positional < 0) throw PythonError{};
  // For example, count 2 with 3 positional arguments gives "f() takes 2 positional arguments but 3
  // were given".
  if (static_cast<std::size_t>(positional) > count) {
    raise(PyExc_TypeError, signature.name + "() takes " + std::to_string(count) +
                               " positional argument" + (count == 1 ? "" : "s") + " but " +
                               std::to_string(positional) + " were given");
  }
  // PyTuple_GetItem returns borrowed references, which is what out promises; they stay valid as
  // long as args does.
  for (Py_ssize_t i = 0; i < positional; ++i) out[i] = PyTuple_GetItem(args, i);

  if (kwargs != nullptr) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t position = 0;
    while (PyDict_Next(kwargs, &position, &key, &value)) {
      // index starts at count as a not-found marker. A key that is not a string keeps that marker
      // and is reported by its type name.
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
      // A slot already filled, whether by position or by an earlier keyword, means the argument
      // was given twice.
      if (out[index] != nullptr) {
        raise(PyExc_TypeError, signature.name + "() got multiple values for argument '" +
                                   signature.parameters[index] + "'");
      }
      out[index] = value;
    }
  }

  // Only the first `required` slots are checked; later ones may stay null so the caller can treat
  // them as left out.
  for (std::size_t i = 0; i < signature.required; ++i) {
    if (out[i] == nullptr) {
      raise(PyExc_TypeError, signature.name + "() missing required argument '" +
                                 signature.parameters[i] + "'");
    }
  }
}

}  // namespace selvarin::py
