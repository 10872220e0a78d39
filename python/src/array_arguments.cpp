#include "array_arguments.hpp"

#include <cmath>
#include <string>
#include <type_traits>

#include <drivefit/host_error.hpp>

#include "python_errors.hpp"

namespace drivefit::python {

namespace {

// NumPy's conversions, which raise what stopped them (pybind11's ensure()
// forgets it).
template <class Target>
struct numpy_conversion : Target {
    static Target of(py::handle value)
    {
        PyObject* made;
        if constexpr (std::is_same_v<Target, py::array>)
            made = Target::raw_array(value.ptr());
        else
            made = Target::raw_array_t(value.ptr());
        if (!made) throw py::error_already_set();
        return py::reinterpret_steal<Target>(made);
    }
};

std::string shape_text(const py::array& a)
{
    std::string s = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        s += (i ? ", " : "") + std::to_string(a.shape(i));
    return s + (a.ndim() == 1 ? ",)" : ")");
}

std::string expected_text(const argument_form& form)
{
    const std::string rows = std::to_string(form.rows);
    switch (form.rule) {
    case shape_rule::scalar: return "a real scalar";
    case shape_rule::fixed_vector: return "a real vector of shape (" + rows + ",)";
    case shape_rule::fixed_matrix:
        return "a real array of shape (" + rows + ", " + std::to_string(form.cols) + ")";
    case shape_rule::any_rows: return "a real array of shape (M, " + std::to_string(form.cols) + ")";
    case shape_rule::target_vector: return "a real vector of shape (N,)";
    case shape_rule::force_stack: return "a real array of shape (N, 16, 16)";
    case shape_rule::variable_stack: return "a real array of shape (N, 0 to 16, 16)";
    }
    return {};
}

std::string type_name(py::handle value)
{
    return py::str(py::type::handle_of(value).attr("__name__"));
}

// What stopped NumPy converting the argument, as the argument's error: the
// type error, or running out of memory, with NumPy's own error as its
// cause. KeyboardInterrupt and the like go on as they are.
[[noreturn]] void conversion_failed(py::error_already_set& cause, const argument_form& form,
                                    py::handle value)
{
    if (!cause.matches(PyExc_Exception)) throw std::move(cause);
    const std::string reason = std::string(py::str(cause.type().attr("__name__"))) + ": " +
                               std::string(py::str(cause.value()));
    const std::string name = form.name;
    const py::object error =
        cause.matches(PyExc_MemoryError)
            ? python_exception(error_id::out_of_memory,
                               "out of memory converting argument \"" + name + "\" (" + reason + ")")
            : python_exception(error_id::type_mismatch,
                               "argument \"" + name + "\" must be " + expected_text(form) +
                                   " (got " + type_name(value) +
                                   " that does not convert to an array: " + reason + ")");
    PyException_SetCause(error.ptr(), cause.value().inc_ref().ptr());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// A value of a dtype that is not real, or does not convert exactly, is a
// type error; a real array of another shape a shape error.
template <class error = host_error>
[[noreturn]] void type_error(const argument_form& form, const py::array& a)
{
    const std::string got = std::string(py::str(a.dtype())) + " array of shape " + shape_text(a);
    throw error(error_id::type_mismatch,
                {{true, 0, form.name}, {true, 0, expected_text(form)}, {true, 0, got}}, {}, {});
}

bool shape_fits(const py::array& a, const argument_form& form)
{
    const py::ssize_t n = a.ndim();
    auto extent = [&](py::ssize_t i) { return static_cast<std::int64_t>(a.shape(i)); };
    switch (form.rule) {
    case shape_rule::scalar:  // a 0-d value, or one held as (1,) or (1, 1)
        return n == 0 || (n <= 2 && a.size() == 1);
    case shape_rule::fixed_vector:
        return (n == 1 || (n == 2 && extent(1) == 1)) && extent(0) == form.rows;
    case shape_rule::fixed_matrix:
        return n == 2 && extent(0) == form.rows && extent(1) == form.cols;
    case shape_rule::any_rows: return n == 2 && extent(1) == form.cols;
    case shape_rule::target_vector:
        return n == 1 || (n == 2 && (extent(1) == 1 || (extent(0) == 0 && extent(1) == 0)));
    case shape_rule::force_stack: return n == 3 && extent(1) == 16 && extent(2) == 16;
    case shape_rule::variable_stack: return n == 3 && extent(1) <= 16 && extent(2) == 16;
    }
    return false;
}

// Booleans, integers and floating point numbers are real. Those of up to 32
// bits (floats up to 64) always convert exactly; wider ones only when every
// value does, which is looked at after the conversion.
enum class conversion { refused, exact, checked };

conversion conversion_of(const py::dtype& dt)
{
    const char kind = dt.kind();
    const auto bytes = dt.itemsize();
    if (kind == 'b') return conversion::exact;
    if (kind == 'i' || kind == 'u') return bytes <= 4 ? conversion::exact : conversion::checked;
    if (kind == 'f') return bytes <= 8 ? conversion::exact : conversion::checked;
    return conversion::refused;
}

// Every value of a wide integer array survives the trip to float64 and back.
template <class Int>
bool integers_convert_exactly(const py::array& original, const py::array& converted)
{
    using same_layout = py::array_t<Int, py::array::f_style | py::array::forcecast>;
    const auto ints = numpy_conversion<same_layout>::of(original);
    // A value rounded up to 2^63 (2^64 unsigned) lies beyond the type:
    // the trip back is defined only below that.
    constexpr double beyond = std::is_unsigned_v<Int> ? 18446744073709551616.0 : 9223372036854775808.0;
    const double* d = doubles_of(converted);
    for (py::ssize_t i = 0; i < ints.size(); ++i)
        if (!(d[i] < beyond) || static_cast<Int>(d[i]) != ints.data()[i]) return false;
    return true;
}

bool converts_exactly(const py::array& original, const py::array& converted)
{
    const py::dtype dt = original.dtype();
    if (dt.kind() == 'i') return integers_convert_exactly<std::int64_t>(original, converted);
    if (dt.kind() == 'u') return integers_convert_exactly<std::uint64_t>(original, converted);
    // Wider floating point numbers: rare enough for NumPy to compare them.
    const py::module_ np = py::module_::import("numpy");
    py::object back = converted.attr("astype")(dt);
    return np.attr("array_equal")(back, original, py::arg("equal_nan") = true).cast<bool>();
}

// A C-order float64 stack, as NumPy makes them, in column-major order: one
// pass over the source (numpy's general copy of this transposition is
// several times slower for small stacks).
py::array column_major_stack(const py::array& a)
{
    const auto n = a.shape(0), rows = a.shape(1), cols = a.shape(2);
    py::array_t<double, py::array::f_style> out({n, rows, cols});
    const double* src = doubles_of(a);
    double* dst = out.mutable_data();
    for (py::ssize_t k = 0; k < n; ++k)
        for (py::ssize_t i = 0; i < rows; ++i)
            for (py::ssize_t j = 0; j < cols; ++j) dst[k + n * (i + rows * j)] = *src++;
    return out;
}

bool c_order_doubles(const py::array& a)
{
    return py::array_t<double, py::array::c_style>::check_(a) && a.ndim() == 3;
}

}  // namespace

const py::array* conversion_cache::find(py::handle value, const argument_form& form) const
{
    const auto it = entries_.find({value.ptr(), form.rule, form.rows, form.cols});
    return it == entries_.end() ? nullptr : &it->second.second;
}

void conversion_cache::keep(py::handle value, const argument_form& form,
                            const py::array& converted)
{
    entries_[{value.ptr(), form.rule, form.rows, form.cols}] = {
        py::reinterpret_borrow<py::object>(value), converted};
}

namespace {

py::array converted_argument(py::handle value, const argument_form& form)
{
    const auto a = numpy_conversion<py::array>::of(value);
    const conversion how = conversion_of(a.dtype());
    if (how == conversion::refused) type_error(form, a);
    if (!shape_fits(a, form)) type_error<shape_error>(form, a);

    using column_major = py::array_t<double, py::array::f_style | py::array::forcecast>;
    if (column_major::check_(a)) return a;  // already float64 in column-major order
    if (c_order_doubles(a)) return column_major_stack(a);
    auto converted = numpy_conversion<column_major>::of(a);
    if (how == conversion::checked && !converts_exactly(a, converted)) type_error(form, a);
    return converted;
}

}  // namespace

py::array double_argument(py::handle value, const argument_form& form, conversion_cache* cache)
{
    if (cache) {
        if (const py::array* known = cache->find(value, form)) return *known;
        py::array converted = double_argument(value, form);
        cache->keep(value, form, converted);
        return converted;
    }
    try {
        return converted_argument(value, form);
    } catch (py::error_already_set& e) {
        conversion_failed(e, form, value);
    }
}

namespace {

// The arrays in the order they are checked; a first extent beyond 32 bits is
// refused as each is taken, unless the array has no elements: an empty array
// is empty whatever its extents, as in the plug-ins.
std::array<py::array, 4> model_arrays(const std::array<py::handle, 4>& values,
                                      const std::array<const char*, 4>& names,
                                      shape_rule py_rule, conversion_cache* cache)
{
    const std::array<shape_rule, 4> rules{shape_rule::force_stack, shape_rule::target_vector,
                                          py_rule, shape_rule::target_vector};
    std::array<py::array, 4> arrays;
    for (std::size_t i = 0; i < 4; ++i) {
        arrays[i] = double_argument(values[i], {names[i], rules[i]}, cache);
        if (arrays[i].size() > 0 && arrays[i].shape(0) > 0x7FFFFFFF)
            throw host_error(error_id::size_overflow, {}, {}, {});
    }
    return arrays;
}

std::int64_t first_extent(const py::array& a)
{
    return a.ndim() == 0 ? 1 : static_cast<std::int64_t>(a.shape(0));
}

stack_view stack_of(const py::array& a)
{
    return {doubles_of(a), first_extent(a), static_cast<std::int64_t>(a.shape(1))};
}

target_view targets_of(const py::array& a) { return {doubles_of(a), first_extent(a)}; }

}  // namespace

model_arguments::model_arguments(py::handle px, py::handle fx, py::handle py, py::handle fy,
                                 const std::array<const char*, 4>& names, shape_rule py_rule,
                                 conversion_cache* cache)
    : arrays_(model_arrays({px, fx, py, fy}, names, py_rule, cache)),
      view_(stack_of(arrays_[0]), targets_of(arrays_[1]), stack_of(arrays_[2]),
            targets_of(arrays_[3]))
{
}

}  // namespace drivefit::python
