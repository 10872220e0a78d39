// The arguments drive_optimize and drive_track share: the kind and
// drive_optimize's name-value options, checked as both plug-ins check them.
#pragma once

#include <cctype>
#include <cmath>
#include <functional>
#include <span>
#include <string>

#include "host/host.hpp"
#include "host/mex_api.hpp"
#include "optimize/drive_optimize.hpp"

namespace drivefit::gateway {

using optimize::optimize_kind;
using optimize::optimize_options;
using optimize::setting8;

// The identifiers tell three failures apart: a known option with an unfit value or one that does
// not suit the kind, an option name nobody takes, and a kind that matches none.
constexpr const char* invalid_option = "drivefit:invalidOption";
constexpr const char* unknown_option = "drivefit:unknownOption";
constexpr const char* unknown_kind = "drivefit:unknownKind";

// drive_optimize's options, in the order the help gives them.
constexpr const char* search_option_names[] = {"starts",    "threads",  "time_limit", "tolerance",
                                               "amplitude", "y_offset", "A",          "b", "start"};

// Lists the accepted names, quoted, for the unknown-option error: drive_optimize's first, then the
// plug-in's own from `more`. They keep their help spelling ("A"), although matching is done in
// lower case.
inline std::string option_list(std::span<const char* const> more)
{
    std::string list;
    // The separator depends on whether the list is still empty, so both loops can share this and
    // only the very first name goes without a comma.
    auto add = [&list](const char* name) { list += (list.empty() ? "\"" : ", \"") + std::string(name) + "\""; };
    for (const char* name : search_option_names) add(name);
    for (const char* name : more) add(name);
    return list;
}

// Names and kinds match in any letter case because both are read through here; `what` only names
// the argument in the error.
inline std::string lower_text(const call_context& ctx, const char* what, const mxArray* a)
{
    // The row count may be 0: an empty text ('' is 0-by-0) passes and comes back as "", left for
    // the caller to match.
    if (!mxIsChar(a) || mxGetNumberOfDimensions(a) != 2 || mxGetM(a) > 1)
        raise_error(ctx, error_id::type_mismatch,
                    {msg_text(what), msg_text("a text (a char row)"), msg_text(mxGetClassName(a))});
    char* chars = mxArrayToString(a);
    std::string s = chars ? chars : "";
    mxFree(chars);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 become where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The conversion stops at a NUL character: a text holding one names
    // nothing, and is shown with it written \0.
    const mxChar* all = mxGetChars(a);
    const std::size_t n = mxGetNumberOfElements(a);
    // For seven elements s,t,a,r,t,NUL,x the conversion gives "start" (5 < 7), and the result is
    // "start\0..."; with the NUL as sixth and last element it is "start\0". Neither equals
    // "start".
    if (s.size() < n && all && all[s.size()] == 0) s += s.size() + 1 < n ? "\\0..." : "\\0";
    return s;
}

// The kinds are listed by hand, so a new optimize_kind is not accepted until it is added here.
// Nothing is returned after the loop: raise_error must not come back.
inline optimize_kind parse_kind(const call_context& ctx, const mxArray* a)
{
    const std::string s = lower_text(ctx, "kind", a);
    for (optimize_kind k : {optimize_kind::levels, optimize_kind::amplitudes, optimize_kind::phases,
                            optimize_kind::angles})
        if (s == kind_name(k)) return k;
    raise_error(ctx, unknown_kind, {msg_text(s)});
}

// The value of a numeric option: a real double scalar.
inline double option_scalar(const call_context& ctx, const char* name, const mxArray* a,
                     const char* expected)
{
    // Sparse and complex arrays are refused before the plain read of element 0. Only class and
    // shape are tested; `expected` is just the wording of the error, so NaN or a negative number
    // passes on to the caller.
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || mxGetNumberOfElements(a) != 1)
        raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
    return mxGetPr(a)[0];
}

inline int option_count(const call_context& ctx, const char* name, const mxArray* a)
{
    constexpr const char* expected = "a whole number of at least 1";
    const double v = option_scalar(ctx, name, a, expected);
    // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
    // 2.5 fails because its floor is 2, and the upper limit keeps the cast to int in range.
    if (!(v >= 1.0 && v <= 1e6 && v == std::floor(v)))
        raise_error(ctx, invalid_option, {msg_text(name), msg_text(expected)});
    return static_cast<int>(v);
}

// A setting: eight real doubles, as a row or a column. What they must be
// for the kind is checked by the search.
inline setting8 option_setting(const call_context& ctx, const char* name, const mxArray* a)
{
    // The shape is tested apart from the count: a 2-by-4 matrix also has eight elements but is no
    // vector.
    const bool vector = mxGetNumberOfDimensions(a) == 2 && (mxGetM(a) == 1 || mxGetN(a) == 1);
    if (!mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a) || !vector || mxGetNumberOfElements(a) != 8)
        raise_error(ctx, invalid_option, {msg_text(name), msg_text("a real vector of eight values")});
    setting8 s{};
    for (int e = 0; e < 8; ++e) s[static_cast<std::size_t>(e)] = mxGetPr(a)[e];
    return s;
}

struct parsed_options {
    optimize_options opts;
    const mxArray* A = nullptr;
    const mxArray* b = nullptr;
    // Kept as a flag because the number in opts cannot show whether the caller gave it.
    bool amplitude_given = false;
};

// A plug-in's own options beyond drive_optimize's: takes the name (lower
// case) and value of one, false when it knows no such name.
using more_options = std::function<bool(const std::string& name, const mxArray* value)>;

// The name-value pairs from args[first] on (args ends in a null).
inline parsed_options parse_options(const call_context& ctx, optimize_kind kind,
                                    const mxArray* const* args, int first,
                                    std::span<const char* const> more_names = {},
                                    const more_options& more = {})
{
    parsed_options p;
    int i = first;
    for (; args[i]; i += 2) {
        const std::string name = lower_text(ctx, "option name", args[i]);
        const mxArray* v = args[i + 1];
        // This must raise before the loop advances: with the name last, a step of two would jump
        // over the closing null. A repeated option simply overwrites the earlier value.
        if (!v) raise_error(ctx, invalid_option, {msg_text(name), msg_text("followed by a value")});
        if (name == "starts") {
            p.opts.starts = option_count(ctx, "starts", v);
        } else if (name == "threads") {
            p.opts.threads = option_count(ctx, "threads", v);
        } else if (name == "time_limit") {
            p.opts.time_limit = option_scalar(ctx, "time_limit", v, "a positive number of seconds");
        } else if (name == "tolerance") {
            p.opts.tolerance = option_scalar(ctx, "tolerance", v, "a finite number of at least 0");
        } else if (name == "amplitude") {
            p.opts.amplitude = option_scalar(ctx, "amplitude", v, "a finite number");
            p.amplitude_given = true;
        } else if (name == "y_offset") {
            p.opts.y_offset = option_scalar(ctx, "y_offset", v, "a finite number");
        } else if (name == "start") {
            p.opts.start = option_setting(ctx, "start", v);
        } else if (name == "a") {
            // Only remembered here, since its partner may come later in the list; the pair is
            // checked after the loop.
            p.A = v;
        } else if (name == "b") {
            p.b = v;
        } else if (!more || !more(name, v)) {
            // Reached when the plug-in has no handler or its handler declines the name. The
            // handler is tested for being empty first, as calling an empty std::function throws.
            raise_error(ctx, unknown_option, {msg_text(name), msg_text(option_list(more_names))});
        }
    }
    if (p.amplitude_given && !(kind == optimize_kind::phases || kind == optimize_kind::angles))
        raise_error(ctx, invalid_option,
                    {msg_text("amplitude"), msg_text("given only for the kinds \"phases\" and \"angles\"")});
    if (p.A || p.b) {
        if (kind != optimize_kind::amplitudes)
            raise_error(ctx, invalid_option,
                        {msg_text(p.A ? "A" : "b"), msg_text("given only for the kind \"amplitudes\"")});
        // Once this test and the next have passed, both pointers are non-null, which the queries
        // below rely on.
        if (!p.b)
            raise_error(ctx, invalid_option,
                        {msg_text("A"), msg_text("given together with \"b\", the bound of each of its rows")});
        if (!p.A)
            raise_error(ctx, invalid_option,
                        {msg_text("b"), msg_text("given together with \"A\", the rows it bounds")});
        const bool real_a = mxIsDouble(p.A) && !mxIsComplex(p.A) && !mxIsSparse(p.A) &&
                            mxGetNumberOfDimensions(p.A) == 2 && mxGetN(p.A) == 7;
        // Bounding the rows here keeps the later cast to int32 exact. Zero rows are accepted, with
        // a 0-by-1 "b".
        if (!real_a || mxGetM(p.A) > 1000000)
            raise_error(ctx, invalid_option, {msg_text("A"), msg_text("a real double matrix of 7 columns")});
        const mwSize rows = mxGetM(p.A);
        // For a 3-by-7 "A" this must be 3-by-1; a 1-by-3 row is refused although its count is
        // right.
        const bool real_b = mxIsDouble(p.b) && !mxIsComplex(p.b) && !mxIsSparse(p.b) &&
                            mxGetNumberOfDimensions(p.b) == 2 && mxGetN(p.b) == 1 && static_cast<mwSize>(mxGetM(p.b)) == rows;
        if (!real_b)
            raise_error(ctx, invalid_option, {msg_text("b"), msg_text("a real double column with one entry per row of \"A\"")});
        // Their values are checked by the search, for every caller alike.
        p.opts.constraint_rows = static_cast<std::int32_t>(rows);
        // These point into the caller's arrays, without a copy, so the arrays must outlive every
        // use of the options. The matrix is stored by columns: row r, column c is at r + c * rows.
        p.opts.A = mxGetPr(p.A);
        p.opts.b = mxGetPr(p.b);
    }
    return p;
}

}  // namespace drivefit::gateway
