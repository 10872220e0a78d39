// Path strings of the callers and resolved files in the properties tables: a
// flag set in brackets, then a path with forward slashes. Each macro pastes
// its prefix onto a literal, so every entry of a table stays a literal string.
#pragma once

#include "core/interface_units.hpp"

// A unit of this system, by its source path; "!name" names a subfunction.
#define OWN_UNIT(path) "[E]" DRIVEFIT_UNIT_ROOT path

// Files of the host's function library and of its internal helpers.
#define HOST_LIBRARY(path) "[ILXE]$matlabroot$/toolbox/eml/lib/matlab/" path
#define HOST_INTERNAL(path) "[IXE]$matlabroot$/toolbox/shared/coder/coder/+coder/+internal/" path
#define HOST_OPTIM_PRIVATE(path) "[ILXPE]$matlabroot$/toolbox/eml/lib/matlab/optimfun/private/" path
