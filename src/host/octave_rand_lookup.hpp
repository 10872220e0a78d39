// Which function a call of "rand" by name reaches in Octave. Kept apart from
// the mex host: the interpreter's own headers and the MEX API's cannot share
// a unit.
#pragma once

namespace drivefit::octave_lookup {

// True when "rand" by name resolves to the interpreter's built-in, both as
// rand() and as rand(rows, cols) with double extents (a method of class
// double would take those): the lookup a call by name makes, without a call
// into the interpreter.
bool rand_is_builtin();

}  // namespace drivefit::octave_lookup
