/*
 * Sorts the indices 1 to 8 by weight in a bottom-up merge sort on one shared comparison, so the
 * place where index 8 lands is the rank of the last weight.
 */
#include "core/randperm.hpp"

#include <cmath>

namespace drivefit {

namespace {
// Whether the value at index a (1-based) sorts no later than the one at b.
bool keeps_order(const double* w, int a, int b)
{
    // Ties and two NaNs give true, which keeps the left index first; a NaN at a against a number
    // at b gives false and goes behind it.
    return w[a - 1] <= w[b - 1] || std::isnan(w[b - 1]);
}
}  // namespace

permutation randperm(const double* w)
{
    permutation p{};
    for (int j = 0; j < 8; j += 2) {
        if (keeps_order(w, j + 1, j + 2)) {
            p[j] = static_cast<std::int8_t>(j + 1);
            p[j + 1] = static_cast<std::int8_t>(j + 2);
        } else {
            p[j] = static_cast<std::int8_t>(j + 2);
            p[j + 1] = static_cast<std::int8_t>(j + 1);
        }
    }
    // Bottom-up merges of runs 2 and 4.
    for (int run = 2; run < 8; run *= 2) {
        for (int a = 0; a < 8; a += 2 * run) {
            // The merge goes through a buffer because p is still being read.
            std::int8_t merged[8];
            int left = a, right = a + run, out = 0;
            const int left_end = a + run, right_end = a + 2 * run;
            while (left < left_end && right < right_end) {
                if (keeps_order(w, p[left], p[right]))
                    merged[out++] = p[left++];
                else
                    merged[out++] = p[right++];
            }
            while (left < left_end) merged[out++] = p[left++];
            while (right < right_end) merged[out++] = p[right++];
            for (int i = 0; i < out; ++i) p[a + i] = merged[i];
        }
    }
    return p;
}

int moving_channel(const permutation& p)
{
    // If w[7] is the smallest weight, p[0] is 8 and the result is 0.
    for (int e = 0; e < 8; ++e)
        if (p[e] == 8) return e;
    return 7;
}

}  // namespace drivefit
