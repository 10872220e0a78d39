#include "mex/function_properties.hpp"

#include <algorithm>

namespace drivefit::properties {

namespace {

// Stores value in one element of a struct array, adding the field to the
// whole array on its first use. Rows that add their fields in one order
// give the array that field order.
void add_field(mxArray* rows, mxArray* value, const char* field, std::size_t element)
{
    int number = mxGetFieldNumber(rows, field);
    if (number < 0) number = mxAddField(rows, field);
    mxSetFieldByNumber(rows, element, number, value);
}

mxArray* uint32_scalar(std::uint32_t value)
{
    mxArray* a = mxCreateNumericMatrix(1, 1, mxUINT32_CLASS, mxREAL);
    *static_cast<std::uint32_t*>(mxGetData(a)) = value;
    return a;
}

// Row row_number of the table: a unit's row if a unit stands there, else the
// next library row in order.
const resolved_function& row_at(const function_properties& table, std::size_t row_number,
                                std::size_t& next_library_row)
{
    for (const unit_rows& unit : table.units) {
        const auto found = std::find(unit.row_numbers.begin(), unit.row_numbers.end(), row_number);
        if (found != unit.row_numbers.end()) return unit.rows[found - unit.row_numbers.begin()];
    }
    return table.library_rows[next_library_row++];
}

// The eight fields both generations share, then the two empty lists of the
// newer one, in the order the host expects them.
void add_row(mxArray* rows, std::size_t element, const resolved_function& row, gateway::generation gen)
{
    add_field(rows, mxCreateString(row.context), "context", element);
    add_field(rows, mxCreateString(row.name), "name", element);
    add_field(rows, mxCreateString(row.dominant_type), "dominantType", element);
    add_field(rows, mxCreateString(row.resolved), "resolved", element);
    add_field(rows, uint32_scalar(row.file_time_lo), "fileTimeLo", element);
    add_field(rows, uint32_scalar(row.file_time_hi), "fileTimeHi", element);
    add_field(rows, uint32_scalar(row.m_file_time_lo), "mFileTimeLo", element);
    add_field(rows, uint32_scalar(row.m_file_time_hi), "mFileTimeHi", element);
    if (gen == gateway::generation::newer) {
        add_field(rows, mxCreateCellMatrix(0, 1), "rhs", element);
        add_field(rows, mxCreateCellMatrix(0, 1), "lhs", element);
    }
}

// An n x 1 struct array, one element per row, with the fields of the table's
// generation in every element. Both dimensions are given: the host turns a
// one-dimensional extent of n into n x 1 anyway, and this way that never
// depends on how it reads a single extent.
mxArray* resolved_functions(const function_properties& table)
{
    const mwSize extents[2] = {static_cast<mwSize>(table.row_count), 1};
    mxArray* rows = mxCreateStructArray(2, extents, 0, nullptr);
    std::size_t next_library_row = 0;
    for (std::size_t i = 0; i < table.row_count; ++i)
        add_row(rows, i, row_at(table, i, next_library_row), table.gen);
    return rows;
}

}  // namespace

mxArray* build_function_properties(const function_properties& table)
{
    // CoverageInfo, in the newer generation only, is never set: it stays empty.
    const char* top_fields[] = {"Version", "ResolvedFunctions", "EntryPoints", "CoverageInfo"};
    const int top_field_count = table.gen == gateway::generation::newer ? 4 : 3;
    const char* entry_fields[] = {"Name", "NumberOfInputs", "NumberOfOutputs", "ConstantInputs"};

    mxArray* properties = mxCreateStructMatrix(1, 1, top_field_count, top_fields);
    mxArray* entry = mxCreateStructMatrix(1, 1, 4, entry_fields);
    mxArray* constant_inputs = mxCreateLogicalMatrix(1, table.input_count);  // all false

    mxSetFieldByNumber(entry, 0, 0, mxCreateString(table.entry_name));
    mxSetFieldByNumber(entry, 0, 1, mxCreateDoubleScalar(table.input_count));
    mxSetFieldByNumber(entry, 0, 2, mxCreateDoubleScalar(table.output_count));
    mxSetFieldByNumber(entry, 0, 3, constant_inputs);

    mxSetFieldByNumber(properties, 0, 0, mxCreateString(table.version));
    // The host's name-capture post-processing has nothing to do here: the
    // array is stored as built.
    mxSetFieldByNumber(properties, 0, 1, resolved_functions(table));
    mxSetFieldByNumber(properties, 0, 2, entry);
    return properties;
}

}  // namespace drivefit::properties
