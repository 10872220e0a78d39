// A model_view over the caller's arrays is refused where the plug-ins refuse
// their arguments, with their identifiers; a polish searcher made from given
// streams continues them exactly.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <drivefit/searches.hpp>

#include "api_models.hpp"

using namespace drivefit;
using drivefit::testing::loose_constraints;
using drivefit::testing::random_model;

namespace {

// The identifier `run` raised, or "" when it raised nothing.
std::string identifier_of(const std::function<void()>& run)
{
    try {
        run();
    } catch (const host_error& e) {
        return e.identifier();
    }
    return {};
}

void run_search(search_name search, const model_view& m)
{
    mt19937_state stream(9u);
    const channel_values start{3, 17, 10, 0, 20, 5, 12, 8};
    switch (search) {
    case search_name::level_search: level_search(m, start, stream); break;
    case search_name::angle_search: angle_search(m, 10.0, start, stream); break;
    case search_name::level_search_multi: level_search_multi(m, stream); break;
    case search_name::angle_search_multi: angle_search_multi(m, stream); break;
    case search_name::level_search_polish: polish_searcher().search(m, loose_constraints()); break;
    }
}

}  // namespace

TEST(ModelView, SearchesRefuseWhatThePluginsRefuse)
{
    const bead_model model = random_model(3, 11u);
    const model_view whole = model.view();
    const auto with = [&](auto change) {
        stack_view px = whole.px(), py = whole.py();
        target_view fx = whole.fx(), fy = whole.fy();
        change(px, fx, py, fy);
        return model_view(px, fx, py, fy);
    };
    const model_view short_fy = with([](auto&, auto&, auto&, target_view& fy) { fy.length = 2; });
    const model_view short_px = with([](stack_view& px, auto&, auto&, auto&) { px.beads = 2; });
    const model_view py_of_4 = with([](auto&, auto&, stack_view& py, auto&) { py.rows = 4; });
    const model_view py_of_1 = with([](auto&, auto&, stack_view& py, auto&) { py.rows = 1; });

    const std::string out_of_bounds = error_id::index_out_of_bounds;
    struct case_row {
        const char* what;
        search_name search;
        const model_view* model;
        std::string identifier;
    };
    const std::vector<case_row> cases = {
        {"whole model", search_name::level_search, &whole, ""},
        {"Fy short", search_name::level_search, &short_fy, out_of_bounds},
        {"Fy short", search_name::angle_search, &short_fy, out_of_bounds},
        {"Fy short", search_name::level_search_multi, &short_fy, out_of_bounds},
        {"Fy short", search_name::angle_search_multi, &short_fy, out_of_bounds},
        {"Fy short", search_name::level_search_polish, &short_fy, out_of_bounds},
        {"Px short", search_name::level_search, &short_px, out_of_bounds},
        {"Py of 4 rows", search_name::level_search_multi, &py_of_4, "Coder:MATLAB:innerdim"},
        {"Py of 1 row", search_name::level_search_multi, &py_of_1,
         "Coder:toolbox:mtimes_noDynamicScalarExpansion"},
        {"Py of 4 rows", search_name::level_search, &py_of_4, error_id::type_mismatch},
        {"Py of 4 rows", search_name::level_search_polish, &py_of_4, error_id::type_mismatch},
    };
    for (const case_row& c : cases)
        EXPECT_EQ(identifier_of([&] { run_search(c.search, *c.model); }), c.identifier)
            << c.what << ", search " << static_cast<int>(c.search);
}

TEST(ModelView, RefusesStacksItCannotDescribe)
{
    const bead_model model = random_model(1, 12u);
    const model_view m = model.view();
    const auto view_with = [&](stack_view px, target_view fx) {
        return [=] { model_view(px, fx, m.py(), m.fy()); };
    };
    const std::int64_t beyond = 3'000'000'000;
    EXPECT_EQ(identifier_of(view_with({m.px().data, 1, 15}, m.fx())), error_id::type_mismatch);
    // 2^23 beads of 256 entries: more elements than a header counts.
    EXPECT_EQ(identifier_of(view_with({m.px().data, 1 << 23, 16}, m.fx())), error_id::size_overflow);
    EXPECT_EQ(identifier_of(view_with(m.px(), {m.fx().data, beyond})), error_id::size_overflow);
    EXPECT_EQ(identifier_of(view_with({m.px().data, beyond, 16}, m.fx())), error_id::size_overflow);
    // Without elements an extent is only a number: the plug-ins take it.
    EXPECT_EQ(identifier_of([&] { model_view(m.px(), m.fx(), {m.py().data, beyond, 0}, m.fy()); }),
              "");
}

TEST(PolishSearcher, ContinuesTheStreamsItIsGiven)
{
    const bead_model model = random_model(4, 13u);
    const difference_constraints c = loose_constraints();
    polish_searcher plugin;
    const channel_values first = plugin.search(model, c);
    const polish_searcher::streams_type after_first = plugin.streams();
    const channel_values second = plugin.search(model, c);

    polish_searcher::streams_type seeds;
    for (int t = 0; t < polish_searcher::stream_count; ++t)
        seeds[t] = mt19937_state(static_cast<std::uint32_t>(t) + 1);
    EXPECT_EQ(polish_searcher(seeds).search(model, c), first);
    EXPECT_EQ(polish_searcher(after_first).search(model, c), second);
    plugin.reset_streams();
    EXPECT_EQ(plugin.search(model, c), first);
}

TEST(DriveOptimize, TakesItsUniformsFromAnotherGenerator)
{
    // Fed the uniforms its stream would give, it gives the stream's result;
    // it asks once, for every start's uniforms, and not at all when an
    // argument is refused.
    const bead_model model = random_model(4, 21u);
    optimize::optimize_options options;
    options.starts = 5;
    options.threads = 2;
    mt19937_state stream(31u);
    mt19937_state copy = stream;
    const auto kind = optimize::optimize_kind::levels;
    const optimize::optimize_result from_stream = drive_optimize(model, kind, options, stream);

    std::vector<int> asked;
    const uniform_filler from_copy = [&](double* out, int count) {
        asked.push_back(count);
        for (int i = 0; i < count; ++i) out[i] = mt_uniform(copy);
    };
    const optimize::optimize_result filled = drive_optimize(model.view(), kind, options, from_copy);
    EXPECT_EQ(filled.setting, from_stream.setting);
    EXPECT_EQ(filled.cost, from_stream.cost);
    EXPECT_EQ(filled.evaluations, from_stream.evaluations);
    EXPECT_EQ(asked, std::vector<int>{5 * 8});

    bead_model short_targets = model;
    short_targets.fy.pop_back();
    EXPECT_EQ(identifier_of([&] { drive_optimize(short_targets.view(), kind, options, from_copy); }),
              "drivefit:indexOutOfBounds");
    options.starts = 0;
    EXPECT_EQ(identifier_of([&] { drive_optimize(model.view(), kind, options, from_copy); }),
              "drivefit:invalidOption");
    EXPECT_EQ(asked.size(), 1u);

    // What the generator throws leaves the search.
    options.starts = 2;
    const uniform_filler failing = [](double*, int) { throw std::runtime_error("no more"); };
    EXPECT_THROW(drive_optimize(model.view(), kind, options, failing), std::runtime_error);
}
