// The Nelder-Mead simplex search over seven variables. It knows nothing of
// bounds or constraints: it minimises whatever objective it is handed, and
// allocates nothing.
#pragma once

#include <array>
#include <cstdint>

#include "host/host.hpp"

namespace drivefit {

inline constexpr int simplex_dimension = 7;
inline constexpr int vertex_count = simplex_dimension + 1;

using simplex_point = std::array<double, simplex_dimension>;
using vertex_values = std::array<double, vertex_count>;
using simplex_matrix = std::array<simplex_point, vertex_count>;  // column c: vertex c
// Vertex numbers (0-based columns) best first; the vertices never move.
using vertex_order = std::array<std::int8_t, vertex_count>;

// The function a search minimises, with the data it reads. Errors it raises
// are not caught: they end the search and the call.
struct simplex_objective {
    double (*evaluate)(const call_context& ctx, const simplex_point& x, const void* data);
    const void* data;
};

// Minimises the objective from x. Leaves the best vertex found in x and
// returns its value. At most 808 evaluations.
double fminsearch(const call_context& ctx, simplex_point& x, const simplex_objective& objective);

// --- Steps of the search, exposed for tests ---

// The spacing of doubles at |v|: NaN for Inf and NaN, the smallest subnormal
// up to the smallest normal, else 2^(e - 53) for |v| = f 2^e, 0.5 <= f < 1.
double float_spacing(double v);
// The same through frexp and ldexp: the reference of the one above.
double float_spacing_reference(double v);

// The centroid of every vertex but the worst: coordinate by coordinate the
// sum over order[0 ... 6] in that order, divided by 7.
simplex_point centroid_of_best(const simplex_matrix& simplex, const vertex_order& order);
simplex_point centroid_of_best_reference(const simplex_matrix& simplex, const vertex_order& order);

// The vertices in stable ascending order of value, NaN last.
vertex_order sort_vertices(const vertex_values& values);

// After the vertex at the end of order took a new value: one pass of
// neighbour swaps from the end, so it moves forward past every vertex of
// strictly larger value and stays behind equal ones.
void settle_last_vertex(vertex_order& order, const vertex_values& values);

// After a shrink: order re-sorted by value, equal values in their old order.
void resort_vertices(vertex_order& order, const vertex_values& values);

}  // namespace drivefit
