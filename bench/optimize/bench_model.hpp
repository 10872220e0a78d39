// What the benchmark's programs share: the models file bench_families.py
// writes, and the loop that answers the harness's requests one line at a
// time, so that it can take turns between programs and time each solve
// inside the program that runs it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

enum class kind_code { levels = 0, amplitudes = 1, phases = 2, angles = 3, drives = 4 };

inline bool is_lattice(kind_code k) { return k == kind_code::levels || k == kind_code::phases; }
inline bool is_amplitude_kind(kind_code k) { return k == kind_code::levels || k == kind_code::amplitudes; }

struct model_record {
    kind_code kind = kind_code::levels;
    std::int32_t beads = 0;
    std::int32_t constraint_rows = 0;
    double amplitude = 10.0;
    // Stacks in the interpreter's layout: entry (k, i, j) at k + beads (i + 16 j).
    std::vector<double> px, py, fx, fy;
    std::vector<double> A, b;  // A column-major, constraint_rows x 7
};

inline std::vector<model_record> read_models(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    char magic[8];
    in.read(magic, 8);
    if (!in || std::string(magic, 8) != "DFMODEL1") throw std::runtime_error(path + ": not a models file");
    auto read_int = [&] {
        std::int32_t v = 0;
        in.read(reinterpret_cast<char*>(&v), sizeof v);
        return v;
    };
    auto read_doubles = [&](std::size_t n) {
        std::vector<double> v(n);
        in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(n * sizeof(double)));
        return v;
    };
    const std::int32_t count = read_int();
    std::vector<model_record> models(static_cast<std::size_t>(count));
    for (model_record& m : models) {
        m.kind = static_cast<kind_code>(read_int());
        m.beads = read_int();
        m.constraint_rows = read_int();
        in.read(reinterpret_cast<char*>(&m.amplitude), sizeof m.amplitude);
        const std::size_t n = static_cast<std::size_t>(m.beads);
        m.px = read_doubles(n * 256);
        m.py = read_doubles(n * 256);
        m.fx = read_doubles(n);
        m.fy = read_doubles(n);
        const std::size_t rows = static_cast<std::size_t>(m.constraint_rows);
        m.A = read_doubles(rows * 7);
        m.b = read_doubles(rows);
        if (!in) throw std::runtime_error(path + ": truncated");
    }
    return models;
}

// Reads requests "solve <model> <seed> <arguments...>" from standard input
// until "quit" or its end; answers each with the line solve(model, seed,
// arguments) returns, or "error <what>".
template <class Solve>
int serve(const std::vector<model_record>& models, Solve&& solve)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        if (verb == "quit") break;
        std::string answer;
        try {
            std::size_t index = 0;
            std::uint32_t seed = 0;
            if (verb != "solve" || !(words >> index >> seed) || index >= models.size())
                throw std::runtime_error("bad request: " + line);
            answer = solve(models[index], seed, words);
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what();
            for (char& c : answer)
                if (c == '\n') c = ' ';
        }
        std::cout << answer << std::endl;
    }
    return 0;
}

// Eight values and the rest of an answer line, at full precision.
inline std::string format_values(const double* v, int n)
{
    std::string out;
    char buf[32];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %.17g", v[i]);
        out += buf;
    }
    return out;
}

}  // namespace bench
