// The matrix product C = alpha*A*B + beta*C of the BLAS interface, for
// targets that have no static reference BLAS at hand (the MinGW-w64 build):
// every entry of C is summed over l in index order, as the reference BLAS
// sums it, so the cost on it has the bits of force_cost. Only the
// untransposed operands that blas_force_cost passes are served; anything else
// is refused through xerbla_ with the index of the offending argument.
#include <cstddef>
#include <cstdint>

using blas_int = std::int32_t;

extern "C" void xerbla_(const char* name, const blas_int* info, std::size_t name_length);

extern "C" void dgemm_(const char* transa, const char* transb, const blas_int* m,
                       const blas_int* n, const blas_int* k, const double* alpha,
                       const double* a, const blas_int* lda, const double* b,
                       const blas_int* ldb, const double* beta, double* c,
                       const blas_int* ldc, std::size_t, std::size_t)
{
    const auto at_least_one = [](blas_int v) { return v > 1 ? v : 1; };
    blas_int refused = 0;
    if (*transa != 'N' && *transa != 'n') refused = 1;
    else if (*transb != 'N' && *transb != 'n') refused = 2;
    else if (*m < 0) refused = 3;
    else if (*n < 0) refused = 4;
    else if (*k < 0) refused = 5;
    else if (*lda < at_least_one(*m)) refused = 8;
    else if (*ldb < at_least_one(*k)) refused = 10;
    else if (*ldc < at_least_one(*m)) refused = 13;
    if (refused != 0) {
        xerbla_("DGEMM ", &refused, 6);
        return;
    }

    const std::int64_t rows = *m, lda_ = *lda, ldb_ = *ldb, ldc_ = *ldc;
    for (std::int64_t j = 0; j < *n; ++j) {
        double* column = c + j * ldc_;
        for (std::int64_t i = 0; i < rows; ++i)
            column[i] = *beta == 0.0 ? 0.0 : *beta * column[i];
        for (std::int64_t l = 0; l < *k; ++l) {
            const double factor = *alpha * b[l + j * ldb_];
            for (std::int64_t i = 0; i < rows; ++i) column[i] += factor * a[i + l * lda_];
        }
    }
}
