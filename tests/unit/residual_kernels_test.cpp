// The residual model's passes over its residuals give the bits of the
// straightforward loops on every vector unit, with NaN, Inf, entries near
// overflow and signed zeros in the forms, the targets and the drive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "optimize/residual_kernels.hpp"
#include "same_bits.hpp"

using namespace drivefit;
using namespace drivefit::optimize;
using drivefit::testing::same_bits;

namespace {

// The forms are held twice: full n x n matrices in forms, one after another, and packed triangles
// in upper. The normal sums weight the packed copy, while the products with u read the full one,
// so both must hold the same bits.
struct forms_fixture {
    int n;
    std::size_t count;
    std::vector<double> forms, upper, targets, u;

    // special: one entry in 40 NaN, infinite, near overflow, a signed zero
    // or subnormal; else every entry finite and ordinary.
    forms_fixture(int n_, std::size_t count_, unsigned seed, bool special) : n(n_), count(count_)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), 1e300, -1e300, -0.0, 0.0,
                                   std::numeric_limits<double>::denorm_min()};
        // Without special the short circuit skips the extra draw, so equal seeds give unrelated
        // entries in the two modes. The modulus 8 is the length of specials and has to follow it
        // if values are added.
        auto entry = [&](double scale) {
            if (special && gen() % 40 == 0) return specials[gen() % 8];
            return scale * unit(gen);
        };
        forms.resize(count * n * n);
        // One draw fills (r, c) and (c, r), which makes every form symmetric to the bit. Row-wise
        // and column-wise reads of a form then see identical values.
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c)
                for (int r = 0; r <= c; ++r)
                    forms[i * n * n + r + n * c] = forms[i * n * n + c + n * r] = entry(1e-17);
        // Packs the upper triangle column by column, so entry (r, c) lands at c(c + 1)/2 + r
        // within its form: (1, 2) is at 3 + 1 = 4.
        for (std::size_t i = 0; i < count; ++i)
            for (int c = 0; c < n; ++c)
                for (int r = 0; r <= c; ++r) upper.push_back(forms[i * n * n + r + n * c]);
        // A form entry near 1e-17 times two drives near 10 is about 1e-15, the size of the
        // targets. After the scale of 1e15 neither part of an ordinary residual swamps the other.
        for (std::size_t i = 0; i < count; ++i) targets.push_back(entry(1e-15));
        // The drive has 16 entries for either n; those from n on are zero and take no draw.
        for (int e = 0; e < 16; ++e) u.push_back(e < n ? entry(10.0) : 0.0);
    }

    // Hands out pointers into the fixture's own vectors, so the fixture must outlive the view. The
    // two constants must equal scale and rps in straightforward(), or the comparison fails for
    // reasons unrelated to the kernels.
    residual_forms view() const { return {forms.data(), upper.data(), targets.data(), count, 1e15, 0.39269908169872414}; }
};

// U unknowns: eight of the fixture's n entries, or sixteen of sixteen.
struct outputs {
    // The sums start at zero, while v and r start empty because straightforward() appends to them
    // and run() sizes them itself. weighted has room for the triangle of 16 entries, 16 * 17 / 2 =
    // 136; with n = 8 only the first 36 are used.
    explicit outputs(int U) : JJ(static_cast<std::size_t>(U * U)), Jr(static_cast<std::size_t>(U)) {}
    std::vector<double> v, r, JJ, Jr, weighted = std::vector<double>(136);
    double sum = 0.0;
};

outputs run(const residual_kernels& k, const forms_fixture& f, int U)
{
    outputs o(U);
    o.v.resize(f.count * f.n);
    o.r.resize(f.count);
    const residual_forms m = f.view();
    // This call has to come first: it fills v and r, which the normal sums below take as input.
    o.sum = (f.n == 16 ? k.residuals16 : k.residuals8)(m, f.u.data(), o.v.data(), o.r.data());
    // U is tested before n because n = 16 occurs with both 8 and 16 unknowns.
    const auto sums = U == 16 ? k.normal_sums_drives : f.n == 16 ? k.normal_sums16 : k.normal_sums8;
    sums(m, f.u.data(), o.v.data(), o.r.data(), o.JJ.data(), o.Jr.data(), o.weighted.data());
    return o;
}

// The straightforward loops, residual by residual.
outputs straightforward(const forms_fixture& f, int U)
{
    outputs o(U);
    const int n = f.n;
    const double scale = 1e15, rps = 0.39269908169872414;
    for (std::size_t i = 0; i < f.count; ++i) {
        const double* S = &f.forms[i * n * n];
        double form = 0.0;
        for (int row = 0; row < n; ++row) {
            // Starts from the first product, not from 0.0: adding -0.0 to 0.0 gives +0.0, which
            // would lose the sign of a row whose products are all -0.0. The form below starts the
            // same way.
            double sum = S[row] * f.u[0];
            for (int col = 1; col < n; ++col) sum += S[row + n * col] * f.u[col];
            o.v.push_back(sum);
        }
        const double* v = &o.v[i * n];
        form = f.u[0] * v[0];
        for (int e = 1; e < n; ++e) form += f.u[e] * v[e];
        o.r.push_back((form - f.targets[i]) * scale);
        o.sum += o.r[i] * o.r[i];
    }
    const int triangle = n * (n + 1) / 2;
    for (std::size_t i = 0; i < f.count; ++i) {
        const double* v = &o.v[i * n];
        double J[16];
        // The gradient of u'Su for symmetric S is 2Su, hence 2v. With 16 entries and 8 unknowns,
        // unknown e turns the pair (u[e], u[e + 8]), whose derivative is (-u[e + 8], u[e]). For u
        // = (3, 4) and v = (1, 2) the bracket is 2 * 3 - 1 * 4 = 2.
        for (int e = 0; e < U; ++e)
            J[e] = n == 16 && U == 8 ? 2.0 * scale * rps * (v[e + 8] * f.u[e] - v[e] * f.u[e + 8])
                                     : 2.0 * scale * v[e];
        // Both triangles of J'J are formed, and expect_same compares all U * U entries, so a
        // kernel that fills just one half fails.
        for (int e = 0; e < U; ++e) {
            for (int g = 0; g < U; ++g) o.JJ[e + U * g] += J[e] * J[g];
            o.Jr[e] += J[e] * o.r[i];
        }
        for (int t = 0; t < triangle; ++t) o.weighted[t] += f.upper[i * triangle + t] * o.r[i];
    }
    return o;
}

// The size checks are fatal because the loops after them index both sides. They end only this
// helper, and the calling test goes on to its next path.
void expect_same(const outputs& a, const outputs& b, const char* what)
{
    ASSERT_EQ(a.v.size(), b.v.size());
    for (std::size_t j = 0; j < a.v.size(); ++j) EXPECT_TRUE(same_bits(a.v[j], b.v[j])) << what << " S u " << j;
    for (std::size_t j = 0; j < a.r.size(); ++j) EXPECT_TRUE(same_bits(a.r[j], b.r[j])) << what << " r " << j;
    EXPECT_TRUE(same_bits(a.sum, b.sum)) << what << " sum";
    ASSERT_EQ(a.JJ.size(), b.JJ.size());
    for (std::size_t j = 0; j < a.JJ.size(); ++j) EXPECT_TRUE(same_bits(a.JJ[j], b.JJ[j])) << what << " J'J " << j;
    for (std::size_t j = 0; j < a.Jr.size(); ++j) EXPECT_TRUE(same_bits(a.Jr[j], b.Jr[j])) << what << " J'r " << j;
    for (std::size_t j = 0; j < 136; ++j)
        EXPECT_TRUE(same_bits(a.weighted[j], b.weighted[j])) << what << " weighted " << j;
}

}  // namespace

TEST(ResidualKernels, EveryPathGivesTheBitsOfTheStraightforwardLoops)
{
    // Entries and unknowns: amplitudes, phases, and the drive entries themselves.
    const int shapes[][2] = {{8, 8}, {16, 8}, {16, 16}};
    // With vectors of two and four doubles, 7 leaves remainders of 1 and 3, 130 leaves 0 and 2,
    // and 40 divides evenly; 1 is shorter than either vector.
    for (const auto& [n, U] : shapes)
        for (std::size_t count : {std::size_t{1}, std::size_t{7}, std::size_t{40}, std::size_t{130}})
            for (unsigned seed : {1u, 2u, 3u, 4u}) {
                // Seeds 1 and 2 give ordinary entries, 3 and 4 special ones. The extra 16 keeps
                // the two shapes with n = 16 from sharing a fixture.
                const forms_fixture f(n, count, seed * 100 + static_cast<unsigned>(n + (U == 16 ? 16 : 0) + count), seed > 2);
                const outputs reference = straightforward(f, U);
                for (simd_path path : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
                    if (!simd_path_available(path)) continue;
                    SCOPED_TRACE(::testing::Message() << simd_path_name(path) << ", n " << n << ", " << U
                                                      << " unknowns, " << count << " residuals, seed " << seed);
                    expect_same(reference, run(residual_kernels_for(path), f, U), simd_path_name(path));
                }
            }
}

// The lattice screen's moments (rows of every width), its pair forms, its
// quartics and its costs of a channel's values, against their
// straightforward loops.
TEST(ResidualKernels, TheScreensSumsGiveTheBitsOfTheStraightforwardLoops)
{
    for (bool special : {false, true}) {
        const forms_fixture f(16, 40, special ? 7u : 5u, special);
        // Coefficient rows from the fixture's forms, zero beyond D.
        for (int D : {1, 3, 4, 6, 8, 10, 15}) {
            std::vector<double> rows(40 * 16, 0.0);
            for (std::size_t i = 0; i < 40; ++i)
                for (int a = 0; a < D; ++a) rows[i * 16 + a] = f.forms[i * 256 + static_cast<std::size_t>(a * 7)];
            // Rows are 16 apart whatever D is. Only entries with b >= a are formed and compared,
            // so what a kernel leaves below the diagonal is not tested.
            std::vector<double> reference(15 * 16, 0.0);
            for (std::size_t i = 0; i < 40; ++i)
                for (int a = 0; a < D; ++a)
                    for (int b = a; b < D; ++b) reference[a * 16 + b] += rows[i * 16 + a] * rows[i * 16 + b];
            for (simd_path path : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
                if (!simd_path_available(path)) continue;
                std::vector<double> M(15 * 16, 0.0);
                residual_kernels_for(path).moments(rows.data(), 40, D, M.data());
                for (int a = 0; a < D; ++a)
                    for (int b = a; b < D; ++b)
                        EXPECT_TRUE(same_bits(reference[a * 16 + b], M[a * 16 + b]))
                            << simd_path_name(path) << " D " << D << " (" << a << ", " << b << ")";
            }
        }
        // The pair forms: (a, b) pairs of 15 terms onto 36 places, some
        // doubled, for 24 values side by side.
        {
            // 15 * 16 / 2 = 120 pairs with a <= b. They share 36 places, so the order in which
            // pairs are added affects the rounding. Pair (2, 3) goes to place 14 + 9 = 23 and is
            // doubled, as 2 + 3 is a multiple of 5.
            int a_of[120], b_of[120], place[120];
            bool doubled[120];
            int pairs = 0;
            for (int a = 0; a < 15; ++a)
                for (int b = a; b < 15; ++b, ++pairs) {
                    a_of[pairs] = a, b_of[pairs] = b;
                    place[pairs] = (a * 7 + b * 3) % 36;
                    doubled[pairs] = (a + b) % 5 == 0;
                }
            // The odd offset puts the factors off a 16-byte boundary whenever the vector's storage
            // starts on one, so aligned loads would not do here.
            const double* factors = f.forms.data() + 5;  // 15 x 24
            const double* M = f.forms.data() + 1000;     // 15 rows of 16
            std::vector<double> reference(36 * 24, 0.0);
            for (int ab = 0; ab < pairs; ++ab)
                for (int k = 0; k < 24; ++k) {
                    const double v = factors[24 * a_of[ab] + k] * factors[24 * b_of[ab] + k] *
                                     M[16 * a_of[ab] + b_of[ab]];
                    reference[24 * place[ab] + k] += v;
                    // A doubled pair is added twice instead of once as 2v, since the two additions
                    // round separately and can end in different bits.
                    if (doubled[ab]) reference[24 * place[ab] + k] += v;
                }
            for (simd_path path : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
                if (!simd_path_available(path)) continue;
                // Filled with ones on purpose: the kernel must overwrite its output, and one that
                // added to what it found would miss the reference.
                std::vector<double> N(36 * 24, 1.0);
                residual_kernels_for(path).pair_forms(factors, M, a_of, b_of, place, doubled, pairs, 36, N.data());
                for (int q = 0; q < 36 * 24; ++q)
                    EXPECT_TRUE(same_bits(reference[q], N[q])) << simd_path_name(path) << " pair form " << q;
            }
        }
        // The quartics of a level channel's 24 values.
        {
            const double* q = f.targets.data() + 30;  // 5 coefficients
            const double* t = f.forms.data() + 2000;  // 24 changes
            double reference[24];
            // Horner's scheme fixes the order of the roundings; summing powers of t could differ
            // in the last bits. With q = (1, 2, 3, 0, 0) and t = 2 it runs 3, 8, 17.
            for (int l = 0; l < 24; ++l) reference[l] = (((q[4] * t[l] + q[3]) * t[l] + q[2]) * t[l] + q[1]) * t[l] + q[0];
            for (simd_path path : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
                if (!simd_path_available(path)) continue;
                double costs[24];
                residual_kernels_for(path).quartic_costs(q, t, costs);
                for (int l = 0; l < 24; ++l)
                    EXPECT_TRUE(same_bits(reference[l], costs[l])) << simd_path_name(path) << " quartic " << l;
            }
        }
        const double* N = f.targets.data();  // 21 terms
        const double* p = f.forms.data();    // 21 x 16 products
        double reference[16];
        // These sums do start from 0.0 and run in term order, so products that are all -0.0 end as
        // +0.0.
        for (int l = 0; l < 16; ++l) {
            reference[l] = 0.0;
            for (int t = 0; t < 21; ++t) reference[l] += N[t] * p[16 * t + l];
        }
        for (simd_path path : {simd_path::scalar, simd_path::sse2, simd_path::avx}) {
            if (!simd_path_available(path)) continue;
            double costs[16];
            residual_kernels_for(path).value_costs(N, p, 21, costs);
            for (int l = 0; l < 16; ++l)
                EXPECT_TRUE(same_bits(reference[l], costs[l])) << simd_path_name(path) << " value " << l;
        }
    }
}
