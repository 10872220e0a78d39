// The emlrtMexFcnProperties export: the struct a plug-in hands the host to
// describe itself (host version, entry point, and every function its code
// resolves with the file it resolved to).
//
// Each plug-in keeps its values as one constant table (src/mex/properties/);
// one builder turns any table into the host's struct, in either generation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/mex_api.hpp"
#include "mex/gateway.hpp"

namespace drivefit::properties {

// One row of ResolvedFunctions: a name resolved in a calling unit.
struct resolved_function {
    const char* context;        // path string of the caller
    const char* name;           // the name as written at the call
    const char* dominant_type;  // a class name, or "" when there is none
    const char* resolved;       // path string of the file it resolved to
    std::uint32_t file_time_lo;
    std::uint32_t file_time_hi;
    std::uint32_t m_file_time_lo;  // only protected files carry a second stamp
    std::uint32_t m_file_time_hi;
};

// The rows called from one of the system's own units, and the row numbers
// (0-based, ascending) at which they stand in a plug-in's table.
struct unit_rows {
    std::span<const resolved_function> rows;
    std::span<const std::uint16_t> row_numbers;
};

// Everything one plug-in reports. The table has row_count rows: the units'
// rows at their row numbers, the library rows in order in every other place.
struct function_properties {
    gateway::generation gen;
    const char* version;
    const char* entry_name;
    int input_count;
    int output_count;
    std::size_t row_count;
    std::span<const unit_rows> units;
    std::span<const resolved_function> library_rows;
};

// Builds the struct that emlrtMexFcnProperties returns; the caller owns it.
// It needs no host state of the plug-in: the export may be called before
// the plug-in's mexFunction has ever run.
mxArray* build_function_properties(const function_properties& table);

// ---------------------------------------------------------------------------
// Compile-time checks of a table, used by a static_assert next to each one.

// Only the protected file carries the second time stamp.
constexpr bool has_second_stamp(const resolved_function& row)
{
    return std::string_view(row.resolved).ends_with("/ops/mrdivide.p");
}

constexpr bool stamps_are_sound(const resolved_function& row)
{
    return row.file_time_lo != 0 && row.file_time_hi == 0 && row.m_file_time_hi == 0 &&
           (row.m_file_time_lo != 0) == has_second_stamp(row);
}

// The units' row numbers fit the table without clashing, and the library
// rows fill exactly the places left; every row's time stamps are sound.
constexpr bool is_consistent(const function_properties& table)
{
    std::size_t unit_row_count = 0;
    for (const unit_rows& unit : table.units) {
        if (unit.rows.size() != unit.row_numbers.size()) return false;
        for (std::size_t i = 0; i < unit.row_numbers.size(); ++i) {
            if (unit.row_numbers[i] >= table.row_count) return false;
            if (i > 0 && unit.row_numbers[i] <= unit.row_numbers[i - 1]) return false;
            for (const unit_rows& other : table.units)
                if (&other != &unit)
                    for (std::uint16_t taken : other.row_numbers)
                        if (taken == unit.row_numbers[i]) return false;
            if (!stamps_are_sound(unit.rows[i])) return false;
        }
        unit_row_count += unit.rows.size();
    }
    for (const resolved_function& row : table.library_rows)
        if (!stamps_are_sound(row)) return false;
    return unit_row_count + table.library_rows.size() == table.row_count;
}

}  // namespace drivefit::properties
