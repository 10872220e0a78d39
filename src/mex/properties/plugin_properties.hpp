// The properties table of each plug-in, one per file in this folder.
#pragma once

#include "mex/function_properties.hpp"

namespace drivefit::properties {

extern const function_properties level_search_properties;
extern const function_properties level_search_multi_properties;
extern const function_properties level_search_polish_properties;
extern const function_properties angle_search_properties;
extern const function_properties angle_search_multi_properties;

}  // namespace drivefit::properties
