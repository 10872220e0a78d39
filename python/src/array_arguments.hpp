// The arguments of a search as NumPy hands them over: any memory order, any
// real dtype that converts to float64 without loss, in the interpreter's
// layout (Px[k, i, j] is the model's entry (k+1, i+1, j+1)). Each is checked
// and held as float64 in column-major order, which is the caller's own array
// when it already is one; the searches see views over it (drivefit's
// model_view), never copies of their own.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include <drivefit/searches.hpp>

namespace drivefit::python {

namespace py = pybind11;

// The shapes an argument may take.
enum class shape_rule {
    scalar,          // a 0-d value (or a (1,) or (1, 1) array)
    fixed_vector,    // n values: (n,) or an (n, 1) column
    fixed_matrix,    // exactly rows x cols
    any_rows,        // any number of rows x cols
    target_vector,   // (N,), (N, 1) or empty
    force_stack,     // (N, 16, 16)
    variable_stack,  // (N, 0 ... 16, 16)
};

struct argument_form {
    const char* name;  // the keyword the caller passed it as
    shape_rule rule;
    std::int64_t rows = 0;  // fixed_vector, fixed_matrix
    std::int64_t cols = 0;  // fixed_matrix, any_rows
};

// The conversions made for a batch, so that an array shared by many jobs
// (a model, typically) is checked and converted once. Used with the GIL held.
class conversion_cache {
public:
    const py::array* find(py::handle value, const argument_form& form) const;
    void keep(py::handle value, const argument_form& form, const py::array& converted);

private:
    struct key {
        PyObject* value;
        shape_rule rule;
        std::int64_t rows, cols;
        bool operator==(const key&) const = default;
    };
    struct key_hash {
        std::size_t operator()(const key& k) const noexcept
        {
            return std::hash<const void*>()(k.value) ^ static_cast<std::size_t>(k.rule);
        }
    };
    // The original is held too, so that its address is not reused meanwhile.
    std::unordered_map<key, std::pair<py::object, py::array>, key_hash> entries_;
};

// A float64, column-major array that satisfies its form; raises the type
// error ("drivefit:typeMismatch", naming the argument) otherwise.
py::array double_argument(py::handle value, const argument_form& form,
                          conversion_cache* cache = nullptr);

inline const double* doubles_of(const py::array& a)
{
    return static_cast<const double*>(a.data());
}

// The four arrays of a force model and the view the searches take. Holds
// references to the arrays: create and destroy it with the GIL held, read
// its view from any thread.
class model_arguments {
public:
    // Px, Fx, Py, Fy under the given names; py_rule is force_stack, or
    // variable_stack where the y-stack's second extent is checked later.
    model_arguments(py::handle px, py::handle fx, py::handle py, py::handle fy,
                    const std::array<const char*, 4>& names,
                    shape_rule py_rule = shape_rule::force_stack,
                    conversion_cache* cache = nullptr);
    model_arguments(const model_arguments&) = delete;
    model_arguments& operator=(const model_arguments&) = delete;

    const model_view& view() const { return view_; }

private:
    std::array<py::array, 4> arrays_;
    model_view view_;
};

}  // namespace drivefit::python
