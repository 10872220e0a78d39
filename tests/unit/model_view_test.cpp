// A model_view over the caller's arrays is refused where the plug-ins refuse
// their arguments, with their identifiers and, ahead of the technical text,
// the sentence the plug-ins open with, and so are the searches' other
// arguments; a polish searcher made from given streams continues them exactly.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <drivefit/searches.hpp>

#include "api_models.hpp"

using namespace drivefit;
using drivefit::testing::loose_constraints;
using drivefit::testing::random_model;

// AddressSanitizer ends the process on a request beyond what it can give.
#if defined(__SANITIZE_ADDRESS__)
#define DRIVEFIT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defining the macro takes the "memory" row out of ApiChecks at the end of the file, the one row
// that asks for more than can be allocated.
#define DRIVEFIT_ASAN 1
#endif
#endif

namespace {

// What a run left behind. The strings are copied out of the exception, so they can be compared
// after it is gone; all three stay empty when the run ends normally.
struct raised {
    std::string identifier;  // "" when nothing was raised
    std::string what;        // the whole message
    std::string technical;   // host_error::message()
};

raised error_of(const std::function<void()>& run)
{
    try {
        // Only host_error is turned into a result. An exception of another type passes through and
        // fails the test that called, so it can't be mistaken for a refusal.
        run();
    } catch (const host_error& e) {
        return {e.identifier(), e.what(), e.message()};
    }
    return {};
}

std::string identifier_of(const std::function<void()>& run) { return error_of(run).identifier; }

// what() is the user's sentence, then the technical text in brackets; with
// no sentence, the technical text alone.
void expect_opening(const raised& r, const std::string& sentence, const std::string& context)
{
    // With sentence "s" and technical text "t" the whole message must be "s [t]". The technical
    // part is taken from the error itself, so the test pins the sentence and the joining, not the
    // technical wording.
    const std::string expected = sentence.empty() ? r.technical : sentence + " [" + r.technical + "]";
    EXPECT_EQ(r.what, expected) << context;
}

// One call shape for the five searches, so a table row can name its search. The default start
// holds whole numbers within 0 ... 20, which level_search accepts, so a refusal in a row that
// keeps it comes from the model. The multi searches and the polish take no start.
void run_search(search_name search, const model_view& m,
                const channel_values& start = {3, 17, 10, 0, 20, 5, 12, 8})
{
    // A new stream from the same seed on each call, so no row depends on the rows run before it.
    mt19937_state stream(9u);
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
    // Edits copies of the four views and builds a new view over the same arrays; `whole` stays as
    // it was. The views below are built outside error_of, so the constructor has to accept them:
    // the refusals tested here come from the searches.
    const auto with = [&](auto change) {
        stack_view px = whole.px(), py = whole.py();
        target_view fx = whole.fx(), fy = whole.fy();
        change(px, fx, py, fy);
        return model_view(px, fx, py, fy);
    };
    // Each change makes an extent smaller than the array behind it (2 targets of 3, 2 beads of 3,
    // 4 or 1 rows of 16), so the view still describes memory the model owns.
    const model_view short_fy = with([](auto&, auto&, auto&, target_view& fy) { fy.length = 2; });
    const model_view short_px = with([](stack_view& px, auto&, auto&, auto&) { px.beads = 2; });
    const model_view py_of_4 = with([](auto&, auto&, stack_view& py, auto&) { py.rows = 4; });
    const model_view py_of_1 = with([](auto&, auto&, stack_view& py, auto&) { py.rows = 1; });

    const std::string out_of_bounds = error_id::index_out_of_bounds;
    // `model` points at the views above, which have to outlive the table. An empty `sentence`
    // beside an identifier means that the message is the technical text alone.
    struct case_row {
        const char* what;
        search_name search;
        const model_view* model;
        std::string identifier;
        std::string sentence;
    };
    const std::string fy_short = ": fy has 2 targets, but fx has 3 targets: give one target per bead";
    // The same fault is reported differently by different searches: py of 4 rows is an inner
    // dimension error with a sentence in level_search_multi, but a type mismatch without one in
    // level_search and the polish. One row instead of four changes the identifier again, so 1 and
    // 4 both need their case.
    const std::vector<case_row> cases = {
        {"whole model", search_name::level_search, &whole, "", ""},
        {"Fy short", search_name::level_search, &short_fy, out_of_bounds, "level_search" + fy_short},
        {"Fy short", search_name::angle_search, &short_fy, out_of_bounds, "angle_search" + fy_short},
        {"Fy short", search_name::level_search_multi, &short_fy, out_of_bounds,
         "level_search_multi" + fy_short},
        {"Fy short", search_name::angle_search_multi, &short_fy, out_of_bounds,
         "angle_search_multi" + fy_short},
        {"Fy short", search_name::level_search_polish, &short_fy, out_of_bounds,
         "level_search_polish" + fy_short},
        {"Px short", search_name::level_search, &short_px, out_of_bounds,
         "level_search: px has 2 bead slices, but fx has 3 targets: give one 16 x 16 slice per bead"},
        {"Py of 4 rows", search_name::level_search_multi, &py_of_4, "Coder:MATLAB:innerdim",
         "level_search_multi: py must hold one 16 x 16 slice per bead (beads x 16 x 16); its "
         "slices are 4 x 16"},
        {"Py of 1 row", search_name::level_search_multi, &py_of_1,
         "Coder:toolbox:mtimes_noDynamicScalarExpansion",
         "level_search_multi: py must hold one 16 x 16 slice per bead (beads x 16 x 16); its "
         "slices are 1 x 16"},
        {"Py of 4 rows", search_name::level_search, &py_of_4, error_id::type_mismatch, ""},
        {"Py of 4 rows", search_name::level_search_polish, &py_of_4, error_id::type_mismatch, ""},
    };
    for (const case_row& c : cases) {
        const std::string context = c.what + std::string(", search ") +
                                    std::to_string(static_cast<int>(c.search));
        const raised r = error_of([&] { run_search(c.search, *c.model); });
        EXPECT_EQ(r.identifier, c.identifier) << context;
        // A row that expects no error has no message to compare; its empty identifier has been
        // checked already.
        if (!c.identifier.empty()) expect_opening(r, c.sentence, context);
    }
}

TEST(ModelView, StartLevelsAreNamedAsTheHeaderNamesThem)
{
    const bead_model model = random_model(2, 13u);
    struct case_row {
        channel_values start;
        std::string identifier;
        std::string sentence;
    };
    // One bad entry per start, each in another place, so the index in the sentence is tested too,
    // counted from 0. 21 and -1 lie just past either end of the range, while 2.5 lies inside it
    // and fails only for not being whole.
    const std::vector<case_row> cases = {
        {{10, 10, 21, 10, 10, 10, 10, 10}, error_id::index_out_of_bounds,
         "level_search: start level 21 of start_levels[2] is outside 0 ... 20"},
        {{10, 2.5, 10, 10, 10, 10, 10, 10}, error_id::non_integer,
         "level_search: start level 2.5 of start_levels[1] is not an integer: give level indices "
         "0 ... 20"},
        {{-1, 10, 10, 10, 10, 10, 10, 10}, error_id::index_out_of_bounds,
         "level_search: start level -1 of start_levels[0] is outside 0 ... 20"},
    };
    for (const case_row& c : cases) {
        const raised r = error_of([&] { run_search(search_name::level_search, model.view(), c.start); });
        EXPECT_EQ(r.identifier, c.identifier) << c.sentence;
        expect_opening(r, c.sentence, c.sentence);
    }
}

TEST(ModelView, RefusesStacksItCannotDescribe)
{
    const bead_model model = random_model(1, 12u);
    const model_view m = model.view();
    // Returns the construction as a callable instead of doing it, because here the constructor
    // itself must throw, and that has to happen inside identifier_of.
    const auto view_with = [&](stack_view px, target_view fx) {
        return [=] { model_view(px, fx, m.py(), m.fy()); };
    };
    // Above 2^31 - 1 = 2147483647, the largest signed 32-bit count, so it must be refused as a
    // number before any element is read: the arrays behind it hold one bead.
    const std::int64_t beyond = 3'000'000'000;
    // 15 rows in px are refused on construction, unlike the 4 rows in py that the test above
    // passes on to the searches.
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
    // A copy taken between the two searches, since the second one moves the searcher's streams on.
    const polish_searcher::streams_type after_first = plugin.streams();
    const channel_values second = plugin.search(model, c);

    // Stream t is seeded with t + 1. The first check below holds only if a new searcher starts
    // from these same seeds.
    polish_searcher::streams_type seeds;
    for (int t = 0; t < polish_searcher::stream_count; ++t)
        seeds[t] = mt19937_state(static_cast<std::uint32_t>(t) + 1);
    EXPECT_EQ(polish_searcher(seeds).search(model, c), first);
    // Starting from the copied streams must give the second result, not the first: the state is
    // carried over, not seeded again.
    EXPECT_EQ(polish_searcher(after_first).search(model, c), second);
    // After two searches the reset has to lead back to the first result.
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
    // Copied before the search below draws from `stream`, so both begin at the same state and
    // yield the same uniforms.
    mt19937_state copy = stream;
    const auto kind = optimize::optimize_kind::levels;
    const optimize::optimize_result from_stream = drive_optimize(model, kind, options, stream);

    std::vector<int> asked;
    // Draws from `copy` in order and records the size of each request. Both are captured by
    // reference, so the later calls add to the same record.
    const uniform_filler from_copy = [&](double* out, int count) {
        asked.push_back(count);
        for (int i = 0; i < count; ++i) out[i] = mt_uniform(copy);
    };
    const optimize::optimize_result filled = drive_optimize(model.view(), kind, options, from_copy);
    // Compared exactly, with two threads at work: the same uniforms must give the same setting,
    // cost and number of evaluations.
    EXPECT_EQ(filled.setting, from_stream.setting);
    EXPECT_EQ(filled.cost, from_stream.cost);
    EXPECT_EQ(filled.evaluations, from_stream.evaluations);
    // One request of 5 starts x 8 channels = 40 uniforms, not five requests of 8.
    EXPECT_EQ(asked, std::vector<int>{5 * 8});

    bead_model short_targets = model;
    short_targets.fy.pop_back();
    EXPECT_EQ(identifier_of([&] { drive_optimize(short_targets.view(), kind, options, from_copy); }),
              "drivefit:indexOutOfBounds");
    options.starts = 0;
    EXPECT_EQ(identifier_of([&] { drive_optimize(model.view(), kind, options, from_copy); }),
              "drivefit:invalidOption");
    // Still the single request of the successful search: both refusals came before any uniform was
    // drawn.
    EXPECT_EQ(asked.size(), 1u);

    // What the generator throws leaves the search.
    options.starts = 2;
    // The options are valid again with 2 starts, so the search gets as far as asking, and the
    // caller's exception must arrive with its own type.
    const uniform_filler failing = [](double*, int) { throw std::runtime_error("no more"); };
    EXPECT_THROW(drive_optimize(model.view(), kind, options, failing), std::runtime_error);
}

// The checks of the plug-ins' gateways, made by the API itself: a view whose
// data is missing, a kind beyond the enumeration, constraint rows that have
// no meaning or none that holds, and memory running out.
TEST(ApiChecks, RefuseWhatThePluginsRefuse)
{
    const bead_model model = random_model(3, 14u);
    const model_view m = model.view();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The callable keeps copies of the kind and the options, so a row can be run after the
    // arguments it was made from are gone.
    const auto optimize_with = [&](optimize::optimize_kind kind, optimize::optimize_options o) {
        return [=] {
            mt19937_state stream(5u);
            drive_optimize(m, kind, o, stream);
        };
    };
    // One row on the differences, d(1) <= 4, changed entry by entry.
    const auto one_row = [&](double a1, double a4, double b) {
        // The options hold only pointers to the row and its bound. The array is therefore built
        // inside the callable, and b is the callable's own copy, so both live until drive_optimize
        // returns.
        return [=] {
            const std::array<double, 7> A{a1, 0, 0, a4, 0, 0, 0};
            optimize::optimize_options o;
            o.starts = 4;
            o.constraint_rows = 1;
            o.A = A.data();
            o.b = &b;
            mt19937_state stream(5u);
            drive_optimize(m, optimize::optimize_kind::amplitudes, o, stream);
        };
    };
    // Overwrites one entry of constraints that are otherwise accepted, so the refusal can only
    // come from that entry.
    const auto polish_with = [&](double a) {
        return [=] {
            difference_constraints c = loose_constraints();
            c.A[3] = a;
            polish_searcher().search(m, c);
        };
    };
    optimize::optimize_options huge;
    huge.starts = std::numeric_limits<int>::max();  // starts x 8 uniforms do not fit in memory

    struct case_row {
        const char* what;
        std::function<void()> run;
        std::string identifier;
    };
    // The finite row is the control for the rows after it. An infinite bound is judged by its
    // sign: d <= +Inf always holds and is accepted, d <= -Inf never holds and is reported as
    // infeasible, while NaN is an invalid option. Null data is accepted only in the row where
    // there are no beads to read.
    const std::vector<case_row> cases = {
        {"Px without data", [&] { model_view({nullptr, 3, 16}, m.fx(), m.py(), m.fy()); },
         error_id::type_mismatch},
        {"Fy without data", [&] { model_view(m.px(), m.fx(), m.py(), {nullptr, 3}); },
         error_id::type_mismatch},
        {"no beads, no data", [&] { model_view({nullptr, 0, 16}, {nullptr, 0}, {nullptr, 0, 16}, {nullptr, 0}); },
         ""},
        {"kind 5", optimize_with(static_cast<optimize::optimize_kind>(5), {}), "drivefit:unknownKind"},
        {"kind -1", optimize_with(static_cast<optimize::optimize_kind>(-1), {}), "drivefit:unknownKind"},
        {"finite row", one_row(1, 0, 4), ""},
        {"NaN in A", one_row(nan, 0, 4), "drivefit:invalidOption"},
        {"Inf in A", one_row(1, inf, 4), "drivefit:invalidOption"},
        {"-Inf in A", one_row(-inf, 0, 4), "drivefit:invalidOption"},
        {"NaN in b", one_row(1, 0, nan), "drivefit:invalidOption"},
        {"b = +Inf", one_row(1, 0, inf), ""},
        {"b = -Inf", one_row(1, 0, -inf), "drivefit:infeasibleConstraints"},
        {"polish, Inf in A", polish_with(inf), "drivefit:invalidOption"},
        {"polish, -Inf in A", polish_with(-inf), "drivefit:invalidOption"},
#if !defined(DRIVEFIT_ASAN)
        {"memory", optimize_with(optimize::optimize_kind::levels, huge), error_id::out_of_memory},
#endif
    };
    // The callables run only here, inside identifier_of, so building the table throws nothing.
    // Some of them refer to the locals above and must not outlive the test.
    for (const case_row& c : cases) EXPECT_EQ(identifier_of(c.run), c.identifier) << c.what;
}
