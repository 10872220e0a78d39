/*
 * Builds the Python exception for a failure from its identifier and message, and sets it as the
 * current error. Code in the binding raises through throw_python_error, while a host_error that
 * escapes a bound function comes through the registered translator; both end in python_exception,
 * so the same identifier gives the same class either way.
 */
#include "python_errors.hpp"

namespace drivefit::python {

namespace {

const char* class_name(const std::string& identifier)
{
    // A wrong argument list is Python's TypeError too.
    if (identifier == error_id::type_mismatch || identifier == "EMLRT:runTime:WrongNumberOfInputs")
        return "ArgumentTypeError";
    if (identifier == error_id::out_of_memory) return "SearchMemoryError";
    // Any identifier not named above ends here, so a new one needs no entry unless it wants
    // another class.
    return "ArgumentValueError";
}

}  // namespace

py::object python_exception(const std::string& identifier, const std::string& message)
{
    if (identifier == error_id::interrupted) return py::reinterpret_borrow<py::object>(PyExc_KeyboardInterrupt)();
    py::module_ errors = py::module_::import("drivefit.errors");
    return errors.attr(class_name(identifier))(message, identifier);
}

py::object python_exception(const host_error& e)
{
    // Decided by the C++ type, because the identifier does not tell a wrong shape from a wrong
    // type.
    if (dynamic_cast<const shape_error*>(&e))
        return py::module_::import("drivefit.errors").attr("ArgumentShapeError")(e.message(), e.identifier());
    return python_exception(e.identifier(), e.message());
}

void throw_python_error(const std::string& identifier, const std::string& message)
{
    py::object e = python_exception(identifier, message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
    throw py::error_already_set();
}

void register_error_translation()
{
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            // An exception of another type leaves the lambda again, and pybind11 offers it to the
            // next translator.
            if (p) std::rethrow_exception(p);
        } catch (const host_error& e) {
            py::object ex = python_exception(e);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(ex.ptr())), ex.ptr());
        }
    });
}

}  // namespace drivefit::python
