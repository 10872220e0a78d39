/*
 * Tells whether a call of rand by name would run the interpreter's own built-in, by comparing the
 * function each lookup finds with that built-in.
 */
#include "host/octave_rand_lookup.hpp"

#if defined(DRIVEFIT_OCTAVE)
// The interpreter's headers are not written for this build's warnings.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated"
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
#include "interpreter.h"
#include "symtab.h"
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace drivefit::octave_lookup {

bool rand_is_builtin()
{
    octave::symbol_table& table = octave::interpreter::the_interpreter()->get_symbol_table();
    const octave_value builtin = table.find_built_in_function("rand");
    if (!builtin.is_defined()) return false;
    // Passing true keeps a failed conversion silent, giving null instead of an error.
    const octave_function* own = builtin.function_value(true);
    auto reaches_own = [&](const octave_value_list& args) {
        const octave_value found = table.find_function("rand", args);
        return found.is_defined() && found.function_value(true) == own;
    };
    // Lookup depends on argument classes, so both call forms must reach the built-in.
    return reaches_own(octave_value_list()) && reaches_own(ovl(1.0, 8.0));
}

}  // namespace drivefit::octave_lookup
#endif
