// What went wrong in a search of the C++ interface, in the words of its
// header: the opening sentence of host_error::what(), ahead of the technical
// text the search reports, as the plug-ins and the Python package open
// theirs.
#pragma once

#include <new>
#include <string>

#include <drivefit/host_error.hpp>
#include <drivefit/searches.hpp>

namespace drivefit::api {

// The call as the program made it.
struct user_call {
    const char* function;                      // "level_search", "drive_cost", ...
    const model_view& model;
    const channel_values* start_levels = nullptr;  // level_search's
};

// "function: what is wrong", or "" where the technical text says it all.
std::string user_sentence(const host_error& e, const user_call& call);

// body(), whose host_error opens with the user's sentence.
template <class Body>
decltype(auto) explained(const user_call& call, Body&& body)
{
    try {
        return body();
    } catch (host_error& e) {
        e.say_first(user_sentence(e, call));
        throw;
    } catch (const std::bad_alloc&) {
        // What the C++ runtime's allocations throw is the plug-ins'
        // out-of-memory error.
        host_error e(error_id::out_of_memory, {}, {}, {});
        e.say_first(user_sentence(e, call));
        throw e;
    }
}

}  // namespace drivefit::api
