#include "optimize/residual_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/portable_math.hpp"

namespace drivefit::optimize {

namespace {

// What a thread keeps of the buffers it let go: at most this many, of at
// most this many bytes in all.
constexpr std::size_t kept_buffers = 4;
constexpr std::size_t kept_bytes = std::size_t{8} << 20;

struct kept_memory {
    std::vector<std::vector<double>> buffers;
    std::size_t bytes = 0;
};

kept_memory& kept()
{
    thread_local kept_memory memory = [] {
        kept_memory m;
        m.buffers.reserve(kept_buffers);  // so that keeping one allocates nothing
        return m;
    }();
    return memory;
}

}  // namespace

kept_doubles::kept_doubles(std::size_t count)
{
    // The smallest kept buffer that holds count, else none.
    kept_memory& m = kept();
    std::size_t best = m.buffers.size();
    for (std::size_t b = 0; b < m.buffers.size(); ++b)
        if (m.buffers[b].capacity() >= count &&
            (best == m.buffers.size() || m.buffers[b].capacity() < m.buffers[best].capacity()))
            best = b;
    if (best < m.buffers.size()) {
        values_ = std::move(m.buffers[best]);
        m.bytes -= values_.capacity() * sizeof(double);
        m.buffers.erase(m.buffers.begin() + static_cast<std::ptrdiff_t>(best));
    }
    values_.resize(count);
}

kept_doubles::~kept_doubles()
{
    const std::size_t bytes = values_.capacity() * sizeof(double);
    if (bytes == 0 || bytes > kept_bytes) return;
    kept_memory& m = kept();
    try {
        // Room by letting the smallest go first.
        while (!m.buffers.empty() && (m.buffers.size() >= kept_buffers || m.bytes + bytes > kept_bytes)) {
            const auto smallest = std::min_element(m.buffers.begin(), m.buffers.end(), [](const auto& a, const auto& b) {
                return a.capacity() < b.capacity();
            });
            m.bytes -= smallest->capacity() * sizeof(double);
            m.buffers.erase(smallest);
        }
        m.buffers.push_back(std::move(values_));
        m.bytes += bytes;
    } catch (...) {
        // No room for the list: the memory goes back as it would have.
    }
}

template <int Unknowns>
residual_model_of<Unknowns>::residual_model_of(const force_model& model, optimize_kind kind,
                                               double amplitude, double y_offset, int phase_steps,
                                               int amplitude_steps)
    : dimension_(kind == optimize_kind::phases || kind == optimize_kind::angles || kind == optimize_kind::drives
                         ? 16
                         : 8),
      stride_(static_cast<std::size_t>(dimension_) * static_cast<std::size_t>(dimension_)),
      phases_(Unknowns == 8 && dimension_ == 16),
      amplitude_(amplitude),
      forms_(stride_ * 2 * static_cast<std::size_t>(bead_count(model))),
      upper_forms_(static_cast<std::size_t>(dimension_ * (dimension_ + 1) / 2) * 2 *
                   static_cast<std::size_t>(bead_count(model))),
      kernels_(&residual_kernels_for(best_simd_path()))
{
    if (Unknowns == 8 && kind == optimize_kind::drives) {
        phase_steps_ = phase_steps;
        amplitude_steps_ = amplitude_steps;
    }
    const std::int32_t N = bead_count(model);
    const std::size_t triangle = static_cast<std::size_t>(dimension_ * (dimension_ + 1) / 2);
    targets_.resize(2 * static_cast<std::size_t>(N));
    const force_stack* stacks[2] = {model.px, model.py};
    const target_vector* goals[2] = {model.fx, model.fy};
    const double offsets[2] = {0.0, y_offset};
    for (std::int32_t k = 0; k < N; ++k)
        for (int c = 0; c < 2; ++c) {
            const std::size_t i = 2 * static_cast<std::size_t>(k) + static_cast<std::size_t>(c);
            const force_stack* p = stacks[c];
            const std::size_t rows = static_cast<std::size_t>(p->size[0]);
            const double* values = static_cast<const double*>(p->data);
            auto entry = [&](int r, int col) {
                return values[static_cast<std::size_t>(k) +
                               rows * (static_cast<std::size_t>(r) + 16 * static_cast<std::size_t>(col))];
            };
            double* S = forms_.data() + i * stride_;
            for (int col = 0; col < dimension_; ++col)
                for (int r = 0; r < dimension_; ++r)
                    S[r + dimension_ * col] = 0.5 * (entry(r, col) + entry(col, r));
            double* upper = upper_forms_.data() + i * triangle;
            for (int col = 0; col < dimension_; ++col)
                for (int r = 0; r <= col; ++r) *upper++ = S[r + dimension_ * col];
            targets_[i] = static_cast<const double*>(goals[c]->data)[k] + offsets[c];
        }
}

template <int Unknowns>
residual_model_of<Unknowns>::residual_model_of(const residual_model_of& whole, const std::vector<int>& chosen)
    : dimension_(whole.dimension_),
      stride_(whole.stride_),
      phases_(whole.phases_),
      amplitude_(whole.amplitude_),
      phase_steps_(whole.phase_steps_),
      amplitude_steps_(whole.amplitude_steps_),
      forms_(stride_ * chosen.size()),
      upper_forms_(static_cast<std::size_t>(dimension_ * (dimension_ + 1) / 2) * chosen.size()),
      kernels_(whole.kernels_)
{
    const std::size_t triangle = static_cast<std::size_t>(dimension_ * (dimension_ + 1) / 2);
    targets_.reserve(chosen.size());
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::size_t i = static_cast<std::size_t>(chosen[k]);
        std::copy_n(whole.forms_.data() + i * stride_, stride_, forms_.data() + k * stride_);
        std::copy_n(whole.upper_forms_.data() + i * triangle, triangle, upper_forms_.data() + k * triangle);
        targets_.push_back(whole.targets_[i]);
    }
}

template <int Unknowns>
void residual_model_of<Unknowns>::retarget(const double* fx, const double* fy, double y_offset)
{
    for (std::size_t k = 0; 2 * k < targets_.size(); ++k) {
        targets_[2 * k] = fx[k] + 0.0;
        targets_[2 * k + 1] = fy[k] + y_offset;
    }
}

template <int Unknowns>
void residual_model_of<Unknowns>::channel_drive(double value, double& re, double& im) const
{
    if (!drive_lattice()) {
        const portable::sin_cos turn = portable::sincos(value * settings.radians_per_step);
        re = amplitude_ * turn.cos;
        im = amplitude_ * turn.sin;
        return;
    }
    const int index = static_cast<int>(value);
    if (index <= 0) {
        re = im = 0.0;
        return;
    }
    const int level = 1 + (index - 1) / phase_steps_, step = (index - 1) % phase_steps_;
    const double radius = amplitude_ * level / amplitude_steps_;
    const portable::sin_cos turn = portable::sincos(2.0 * std::numbers::pi * step / phase_steps_);
    re = radius * turn.cos;
    im = radius * turn.sin;
}

template <int Unknowns>
double residual_model_of<Unknowns>::nearest_value(double re, double im) const
{
    const double turns = portable::atan2(im, re) / (2.0 * std::numbers::pi);
    const double level = std::nearbyint(std::sqrt(re * re + im * im) / amplitude_ * amplitude_steps_);
    if (!(level >= 1.0)) return 0.0;  // nearest to no drive, or NaN
    const double m = std::min(level, static_cast<double>(amplitude_steps_));
    double k = std::nearbyint(turns * phase_steps_);
    k -= phase_steps_ * std::floor(k / phase_steps_);
    return 1.0 + (m - 1.0) * phase_steps_ + k;
}

template <int Unknowns>
void residual_model_of<Unknowns>::drive(const vector& x, double* u) const
{
    if (!phases_) {
        for (int e = 0; e < Unknowns; ++e) u[e] = x[e];
        return;
    }
    for (int e = 0; e < 8; ++e) channel_drive(x[e], u[e], u[e + 8]);
}

template <int Unknowns>
double residual_model_of<Unknowns>::cost_and_normal_equations(const vector& x, matrix& H, vector& g) const
{
    scratch_type scratch;
    return cost_and_normal_equations(x, H, g, scratch);
}

template <int Unknowns>
double residual_model_of<Unknowns>::cost_and_normal_equations(const vector& x, matrix& H, vector& g,
                                                              scratch_type& scratch) const
{
    const double cost = cost_at(x, scratch);
    normal_equations(scratch, H, g);
    return cost;
}

template <int Unknowns>
residual_forms residual_model_of<Unknowns>::view() const
{
    return {forms_.data(), upper_forms_.data(), targets_.data(), targets_.size(), cost_scale,
            settings.radians_per_step};
}

template <int Unknowns>
double residual_model_of<Unknowns>::cost_at(const vector& x, scratch_type& scratch) const
{
    double u[16] = {};
    drive(x, u);
    std::copy(u, u + 16, scratch.drive);
    const Eigen::Index n = dimension_, R = residual_count();
    scratch.products.resize(n * R);
    scratch.residuals.resize(R);
    return (n == 16 ? kernels_->residuals16 : kernels_->residuals8)(view(), u, scratch.products.data(),
                                                                   scratch.residuals.data());
}

template <int Unknowns>
void residual_model_of<Unknowns>::normal_equations(scratch_type& scratch, matrix& H, vector& g) const
{
    const double* u = scratch.drive;
    const Eigen::Index n = dimension_;
    double sum_of_forms[136];
    // Eight unknowns of eight entries or of sixteen (phases), or sixteen of sixteen.
    const auto sums = Unknowns == 16 ? kernels_->normal_sums_drives
                                     : phases_ ? kernels_->normal_sums16 : kernels_->normal_sums8;
    sums(view(), u, scratch.products.data(), scratch.residuals.data(), H.data(), g.data(), sum_of_forms);
    // The second-order part of the Hessian, sum r_i d2r_i/dx2: the forms are
    // quadratic in u, so it is exact and costs one weighted sum of forms.
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 16, 16> weighted(n, n);
    for (Eigen::Index col = 0, t = 0; col < n; ++col)
        for (Eigen::Index row = 0; row <= col; ++row, ++t) weighted(row, col) = weighted(col, row) = sum_of_forms[t];
    const double scale = 2.0 * cost_scale;
    if (!phases_) {
        H += scale * weighted;
        return;
    }
    if constexpr (Unknowns == 8) {
    // du/dx_e = rps (-u_e+8, u_e) at (e, e + 8); d2u/dx_e2 = -rps^2 (u_e, u_e+8),
    // and sum_i r_i S_i u is the weighted sum times u.
    const Eigen::Map<const Eigen::Matrix<double, 16, 1>> uu(u);
    const Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 16, 1> weighted_u = weighted * uu;
    const double rps2 = settings.radians_per_step * settings.radians_per_step;
    for (int e = 0; e < 8; ++e)
        for (int f = 0; f < 8; ++f) {
            const double cross = u[e + 8] * u[f + 8] * weighted(e, f) - u[e + 8] * u[f] * weighted(e, f + 8) -
                                 u[e] * u[f + 8] * weighted(e + 8, f) + u[e] * u[f] * weighted(e + 8, f + 8);
            H(e, f) += scale * rps2 * cross;
        }
    for (int e = 0; e < 8; ++e)
        H(e, e) -= scale * rps2 * (u[e] * weighted_u[e] + u[e + 8] * weighted_u[e + 8]);
    }
}

template class residual_model_of<8>;
template class residual_model_of<16>;

}  // namespace drivefit::optimize
