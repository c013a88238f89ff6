// Python class CartesianVector: an immutable 3-vector with its vector arithmetic.
#include "bindings/elements/elements.hpp"

namespace selvarin::bindings {
namespace {


// a + b and a - b of two vectors; any other operand is NotImplemented, so Python raises
// TypeError.
py::Ref add(const CartesianVector& a, py::Handle other) {
  // borrow_if yields an empty result when the right operand is not a CartesianVector, which sends
  // control to the NotImplemented path.
  auto b = py::borrow_if<CartesianVector>(other.object);
  // Returning NotImplemented instead of raising lets Python try the other operand's reflected
  // method first. TypeError comes only when that also declines.
  if (!b) return py::not_implemented();
  // The sum is a new vector converted to a Python object; neither operand changes. For example,
  // (1, 2, 3) + (4, 5, 6) gives (5, 7, 9).
  return py::to_python(a + b->get());
}

// Same pattern as add, with the order kept: the bound vector is on the left.
py::Ref subtract(const CartesianVector& a, py::Handle other) {
  auto b = py::borrow_if<CartesianVector>(other.object);
  if (!b) return py::not_implemented();
  // a is the left operand, so (4, 5, 6) - (1, 2, 3) gives (3, 3, 3), not (-3, -3, -3).
  return py::to_python(a - b->get());
}

}  // namespace

// Registers the CartesianVector class on the given module. The constructor takes x, y and z in
// that order as doubles.
void add_cartesian_vector(py::Module& module) {
  // The components are read-only, so the arithmetic always returns new vectors. Addition and
  // subtraction are installed as the number-protocol slots Py_nb_add and Py_nb_subtract through
  // the local add and subtract.
  py::Class<CartesianVector>(module, "CartesianVector",
                             "A Cartesian 3-vector: a position in km or a velocity in km/s.")
      .def_new<&py::construct<CartesianVector, double, double, double>>({"x", "y", "z"})
      .def_readonly<&CartesianVector::x>("x", "The x component.")
      .def_readonly<&CartesianVector::y>("y", "The y component.")
      .def_readonly<&CartesianVector::z>("z", "The z component.")
      .def_readonly<&CartesianVector::magnitude>("magnitude", "The Euclidean length.")
      .def<&CartesianVector::dot>("dot", {"other"}, "The dot product with another vector.")
      .def<&CartesianVector::distance>("distance", {"other"},
                                       "The length of the difference to another vector.")
      .def<&CartesianVector::angle>("angle", {"other"},
                                    "The angle to another vector in radians, in [0, pi]; 0.0 "
                                    "when either is the zero vector.")
      .def<&CartesianVector::to_spherical>(
          "to_spherical", {},
          "The vector as range, right ascension in [-180, 180] degrees and declination in "
          "degrees.")
      .def_binary<Py_nb_add, &add>()
      .def_binary<Py_nb_subtract, &subtract>()
      .finish();
}

}  // namespace selvarin::bindings
