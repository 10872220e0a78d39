// The C++ API on a few shared cases, for test_api_bits.m: writes to the
// file named by its argument, as doubles, for each case the model, the
// search inputs, the stream state the searches start from (a rand("state")
// vector) and what every search of the API returned from it. The polish
// runs on one searcher across the cases, as the loaded plug-in does.
#include <cstdio>
#include <vector>

#include <drivefit/searches.hpp>

using namespace drivefit;

namespace {

void put(std::vector<double>& out, const std::vector<double>& v) { out.insert(out.end(), v.begin(), v.end()); }
void put(std::vector<double>& out, const channel_values& v) { out.insert(out.end(), v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    const difference_constraints constraints{};  // A = 0, b = 0: every point feasible
    const int bead_counts[] = {0, 1, 3, 6};
    std::vector<double> out;
    out.push_back(static_cast<double>(std::size(bead_counts)));
    polish_searcher polish;
    for (int k = 0; k < static_cast<int>(std::size(bead_counts)); ++k) {
        const int n = bead_counts[k];
        mt19937_state g(100u + k);
        bead_model m(n);
        for (auto* v : {&m.px, &m.py, &m.fx, &m.fy})
            for (double& x : *v) x = (mt_uniform(g) - 0.5) * 1e-13;
        channel_values levels, phases;
        for (double& x : levels) x = static_cast<double>(mt_next(g) % 21);
        for (double& x : phases) x = static_cast<double>(mt_next(g) % 16);
        const double ampl = 1.0 + k * 3.0;

        const mt19937_state start(2026u + k);
        out.push_back(n);
        put(out, m.px); put(out, m.fx); put(out, m.py); put(out, m.fy);
        put(out, levels); put(out, phases); out.push_back(ampl);
        for (std::uint32_t w : start.words) out.push_back(w);
        out.push_back(mt19937_state::word_count + 1 - start.index);  // Octave's "left"

        mt19937_state s = start;
        const search_result a = level_search(m, levels, s);
        put(out, a.values); out.push_back(a.cost);
        s = start;
        const search_result p = angle_search(m, ampl, phases, s);
        put(out, p.values); out.push_back(p.cost);
        s = start;
        put(out, level_search_multi(m, s));
        s = start;
        put(out, angle_search_multi(m, s));
        put(out, polish.search(m, constraints));
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    const bool ok = std::fwrite(out.data(), sizeof(double), out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
