// The opening sentence of a failed search's message: what is wrong, in the
// words of the function's help and with the values the caller gave, ahead of
// the technical part the search reports (in brackets).
#pragma once

#include <string>

#include <drivefit/host_error.hpp>

#include "searches.hpp"

namespace drivefit::python {

// "name: sentence [technical]", or the technical text alone where it says it all.
std::string user_message(const host_error& e, const search_arguments& args);

}  // namespace drivefit::python
