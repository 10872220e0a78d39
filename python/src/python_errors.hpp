// Failures as the exceptions a Python user expects, each carrying the
// identifier the Octave plug-in raises (drivefit.errors): the type error of
// an argument is a TypeError (of its shape also a ValueError), running out of memory a MemoryError, an
// interruption KeyboardInterrupt, every other failure a ValueError.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include <drivefit/host_error.hpp>

namespace drivefit::python {

namespace py = pybind11;

inline constexpr const char* error_id_type_mismatch = "drivefit:typeMismatch";
inline constexpr const char* error_id_invalid_option = "drivefit:invalidOption";

// An argument of another shape: "drivefit:typeMismatch", as in the
// plug-ins, raised as drivefit.errors.ArgumentShapeError, a ValueError as
// NumPy's shape errors are (and a TypeError, as it was).
class shape_error : public host_error {
public:
    using host_error::host_error;
};

// The exception object for a failure (drivefit.errors must be importable).
py::object python_exception(const std::string& identifier, const std::string& message);
py::object python_exception(const host_error& e);

// Sets the Python error for a failure and throws py::error_already_set.
[[noreturn]] void throw_python_error(const std::string& identifier, const std::string& message);

// Lets every drivefit::host_error that leaves a bound function arrive as
// its Python exception.
void register_error_translation();

}  // namespace drivefit::python
