// The refinement's vector kernels on every path this processor runs against
// the straightforward loops: the same answer of the row test, the same bits
// of every reduced form, for ordinary values, infinities, NaN and values
// whose products or sums overflow. Where the straightforward form gives a
// NaN, the kernel must give a NaN too (payloads may differ, see
// same_bits.hpp).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "refine/fminsearchcon.hpp"
#include "refine/refine_kernels.hpp"
#include "same_bits.hpp"

using namespace drivefit;
using drivefit::testing::same_bits;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double specials[] = {nan, inf, -inf, 1e300, -1e300, 1.7e308, -1.7e308, -0.0, 4.9e-324};

std::vector<simd_path> available_paths()
{
    std::vector<simd_path> paths;
    for (simd_path p : {simd_path::scalar, simd_path::sse2, simd_path::avx})
        if (simd_path_available(p)) paths.push_back(p);
    return paths;
}

class values {
public:
    explicit values(unsigned seed) : gen_(seed) {}
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(gen_); }
    double ordinary(double scale) { return std::uniform_real_distribution<double>(-scale, scale)(gen_); }
    double special() { return specials[below(static_cast<int>(std::size(specials)))]; }

private:
    std::mt19937 gen_;
};

// x' Q x as the straightforward objective forms it: per column the products
// in row order, then the columns weighted in column order.
double reduced_form(const double* group, int component, int bead, const double* x)
{
    double s = 0.0;
    for (int l = 0; l < 7; ++l) {
        double t = 0.0;
        for (int i = 0; i < 7; ++i)
            t = t + x[i] * group[group_beads * (49 * component + 7 * i + l) + bead];
        s = s + t * x[l];
    }
    return s;
}

class RefineKernels : public ::testing::TestWithParam<simd_path> {
protected:
    const refine_kernels& kernels() const { return refine_kernels_for(GetParam()); }
};

TEST_P(RefineKernels, GroupFormsHaveTheStraightforwardBits)
{
    values v(31);
    for (int round = 0; round < 3000; ++round) {
        alignas(32) double group[group_entries];
        for (double& q : group) q = v.ordinary(1e-12);
        for (int s = round % 5; s > 0; --s) group[v.below(group_entries)] = v.special();
        double x[7];
        for (double& d : x) d = v.ordinary(20.0);
        if (round % 7 == 3) x[v.below(7)] = v.special();
        double out[2 * group_beads];
        kernels().group_forms(group, x, out);
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < group_beads; ++j)
                ASSERT_TRUE(same_bits(reduced_form(group, c, j, x), out[group_beads * c + j]))
                    << simd_path_name(GetParam()) << ", round " << round << ", form " << c << "/" << j;
    }
}

TEST_P(RefineKernels, RowTestAnswersAsTheStraightforwardOne)
{
    values v(32);
    int violations = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<double> A(57 * 7), b(57);
        for (double& a : A) a = v.below(3) == 0 ? 0.0 : v.ordinary(2.0);
        for (double& r : b) r = 12.0 + v.ordinary(4.0);  // about half the points violate a row
        difference_vector x;
        for (double& d : x) d = v.ordinary(3.0);
        for (int s = v.below(3); s > 0; --s) {
            switch (v.below(3)) {
            case 0: A[v.below(57 * 7)] = v.special(); break;
            case 1: b[v.below(57)] = v.special(); break;
            default: x[v.below(7)] = v.special(); break;
            }
        }
        const bool want = violates_rows(x, A.data(), b.data());
        const constraint_rows rows = constraint_rows_of(A.data(), b.data());
        ASSERT_EQ(kernels().violates_rows(x.data(), rows.A.data(), rows.b.data()), want)
            << simd_path_name(GetParam()) << ", round " << round;
        violations += want ? 1 : 0;
    }
    EXPECT_GT(violations, 300);  // both answers occur
    EXPECT_LT(violations, 2700);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, RefineKernels, ::testing::ValuesIn(available_paths()),
                         [](const auto& info) { return std::string(simd_path_name(info.param)); });

}  // namespace
