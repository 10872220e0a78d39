// drivefit._core.Tracker, the tracker of a sequence of frames.
#pragma once

#include <pybind11/pybind11.h>

namespace drivefit::python {

void register_tracker(pybind11::module_& m);

}  // namespace drivefit::python
