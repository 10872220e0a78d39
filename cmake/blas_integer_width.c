/* Prints the width, in bits, of the integers the linked BLAS takes.
 *
 * idamax(n, x, incx) is called with n and incx stored as 64-bit words whose
 * low halves are 3 and 1 and whose high halves are all ones. A BLAS with
 * 32-bit integers reads n = 3, incx = 1 and returns the position of the
 * largest |x|, 2; one with 64-bit integers reads two negative numbers and
 * returns 0 without touching x. Either way the call is safe. */
#include <stdint.h>
#include <stdio.h>

int32_t idamax_(const void* n, const double* x, const void* incx);

int main(void)
{
    const uint64_t high = (uint64_t)0xFFFFFFFFu << 32;
    const int64_t n = (int64_t)(high | 3u);
    const int64_t incx = (int64_t)(high | 1u);
    const double x[3] = {1.0, -5.0, 2.0};
    const int32_t position = idamax_(&n, x, &incx);
    if (position == 2) {
        printf("32");
        return 0;
    }
    if (position == 0) {
        printf("64");
        return 0;
    }
    printf("unknown (idamax returned %d)", (int)position);
    return 1;
}
