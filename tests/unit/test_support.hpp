// Small helpers shared by the unit tests: force models held in vectors.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/dyn_array.hpp"
#include "core/force_model.hpp"
#include "host/standalone_host.hpp"

namespace drivefit::testing {

// A dyn_array view over a vector the test owns.
struct array_view {
    std::vector<double> values;
    std::vector<std::int32_t> extents;
    dyn_array header{};

    array_view(std::vector<std::int32_t> dims, std::vector<double> v)
        : values(std::move(v)), extents(std::move(dims))
    {
        header.data = values.data();
        header.size = extents.data();
        header.num_dims = static_cast<std::int32_t>(extents.size());
        std::int32_t n = 1;
        for (auto e : extents) n *= e;
        header.allocated = n;
        header.owns_data = false;
    }
    array_view(const array_view&) = delete;
    array_view& operator=(const array_view&) = delete;

    double& at(std::int32_t i, std::int32_t r, std::int32_t c)  // 1-based bead, row, column
    {
        return values[(i - 1) + extents[0] * ((r - 1) + extents[1] * (c - 1))];
    }
};

// A force model of `rows` x 16 x 16 stacks and target vectors of length n.
struct model_fixture {
    array_view px, fx, py, fy;

    model_fixture(std::int32_t rows_x, std::int32_t n_x, std::int32_t rows_y, std::int32_t n_y)
        : px({rows_x, 16, 16}, std::vector<double>(static_cast<std::size_t>(rows_x) * 256)),
          fx({n_x}, std::vector<double>(static_cast<std::size_t>(n_x))),
          py({rows_y, 16, 16}, std::vector<double>(static_cast<std::size_t>(rows_y) * 256)),
          fy({n_y}, std::vector<double>(static_cast<std::size_t>(n_y)))
    {
    }
    explicit model_fixture(std::int32_t n) : model_fixture(n, n, n, n) {}

    force_model model() const { return {&px.header, &fx.header, &py.header, &fy.header}; }

    // Fills every entry of the stacks and targets from gen().
    void fill(const std::function<double()>& gen)
    {
        for (auto* a : {&px, &fx, &py, &fy})
            for (auto& v : a->values) v = gen();
    }
};

// Runs fn and returns the host_error it raised (fails the test if none).
template <class Fn>
host_error expect_host_error(Fn&& fn)
{
    try {
        fn();
    } catch (const host_error& e) {
        return e;
    }
    throw std::runtime_error("expected a host_error");
}

}  // namespace drivefit::testing
