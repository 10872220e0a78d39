// The record of result bits that every platform's build must reproduce
// (result_record.txt): results as the bit patterns of their doubles, read
// back per C library, and compared.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace drivefit::testing {

#if defined(__MINGW32__)
inline constexpr const char* this_libc = "mingw";
#elif defined(__GLIBC__)
inline constexpr const char* this_libc = "glibc";
#else
inline constexpr const char* this_libc = "other";
#endif

using record = std::map<std::string, std::string>;

// Doubles as their bit patterns; every NaN as "nan" (which NaN an operation
// returns is not part of a result).
inline std::string bits(const double* v, std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        char word[20];
        std::uint64_t b;
        std::memcpy(&b, &v[i], sizeof b);
        if (std::isnan(v[i])) std::snprintf(word, sizeof word, "nan");
        else std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(b));
        if (i) s += ' ';
        s += word;
    }
    return s;
}

template <std::size_t N>
std::string bits(const std::array<double, N>& v) { return bits(v.data(), N); }
inline std::string bits(double v) { return bits(&v, 1); }

// The record's values for this C library: its own lines over "any".
inline bool read_record(const char* path, record& want)
{
    std::ifstream in(path);
    if (!in) return false;
    record specific;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string libc, key, value;
        words >> libc >> key;
        std::getline(words >> std::ws, value);
        if (libc == "any") want[key] = value;
        else if (libc == this_libc) specific[key] = value;
    }
    for (const auto& [key, value] : specific) want[key] = value;
    return true;
}

// Which of the record's keys a run need not compute.
enum class missing_keys { listed, ignored };

// Compares the results with the record at path, printing every difference;
// 0 when all are the record's bits.
inline int check_record(const record& got, const char* path, missing_keys missing)
{
    record want;
    if (!read_record(path, want)) {
        std::printf("cannot read %s\n", path);
        return 2;
    }
    int differ = 0;
    for (const auto& [key, value] : got) {
        const auto w = want.find(key);
        if (w == want.end()) {
            std::printf("%s: not in the record\n  here:   %s\n", key.c_str(), value.c_str());
            ++differ;
        } else if (w->second != value) {
            std::printf("%s differs (this build's C library: %s)\n  record: %s\n  here:   %s\n", key.c_str(),
                        this_libc, w->second.c_str(), value.c_str());
            ++differ;
        }
    }
    if (missing == missing_keys::listed)
        for (const auto& [key, value] : want)
            if (!got.count(key)) std::printf("%s: not computed here\n", key.c_str());
    std::printf("%zu results, %d differ from the record\n", got.size(), differ);
    return differ == 0 ? 0 : 1;
}

}  // namespace drivefit::testing
