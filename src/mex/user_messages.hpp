// The opening sentence of a plug-in's error message: what is wrong, in the
// words of the plug-in's help (its name, its arguments, the values the user
// gave), ahead of the technical part the host reports (the array and index
// the check saw, the function, line and column, the chain of calls).
#pragma once

#include <string>

#include <drivefit/host_error.hpp>
#include "host/mex_api.hpp"

namespace drivefit::gateway {

// The call as the user made it.
struct user_call {
    const char* entry;  // the plug-in's entry function, as in its host record
    int argument_count;
    const mxArray* const* arguments;
    int result_count;
};

// The user's sentence for e, or "" where the technical text says it all.
std::string user_sentence(const host_error& e, const user_call& call);

}  // namespace drivefit::gateway
