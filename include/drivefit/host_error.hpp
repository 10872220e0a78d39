// The error every raising host operation throws. The standalone host lets it
// reach the caller; the mex gateway turns it into the interpreter's error
// after everything the call holds has been released.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace drivefit {

// Identifiers of the host's own errors (the gateway and algorithm errors carry
// the identifiers their raisers pass).
namespace error_id {
inline constexpr const char* type_mismatch = "drivefit:typeMismatch";
inline constexpr const char* index_out_of_bounds = "drivefit:indexOutOfBounds";
inline constexpr const char* non_integer = "drivefit:nonInteger";
inline constexpr const char* out_of_memory = "drivefit:outOfMemory";
inline constexpr const char* size_overflow = "drivefit:sizeOverflow";
inline constexpr const char* interrupted = "drivefit:interrupted";
inline constexpr const char* dead_stream = "drivefit:deadStream";
}  // namespace error_id

struct error_argument {
    bool is_text;
    std::int32_t number;
    std::string text;
};

// Where an error was raised: the record the raiser passed, copied.
struct error_location {
    enum class kind { none, bounds, integer, site } what = kind::none;
    int line = 0;
    int column = 0;
    std::string array_name;     // bounds only
    std::string function_name;
    std::string source_path;
    std::int32_t first = 0;     // bounds: valid range
    std::int32_t last = 0;
};

struct call_frame {
    int line;
    std::string function_name;
};

class host_error : public std::exception {
public:
    host_error(std::string identifier, std::vector<error_argument> arguments,
               error_location location, std::vector<call_frame> call_chain,
               double value = 0.0);

    // The whole message: the caller's sentence, where the raiser's caller
    // gave one (say_first), then the technical text in brackets.
    const char* what() const noexcept override { return what_.c_str(); }
    const std::string& identifier() const noexcept { return identifier_; }
    const std::vector<error_argument>& arguments() const noexcept { return arguments_; }
    const error_location& location() const noexcept { return location_; }
    // Outermost first.
    const std::vector<call_frame>& call_chain() const noexcept { return call_chain_; }
    // The offending index (bounds) or value (integer).
    double value() const noexcept { return value_; }
    // The technical text alone: the array and index the check saw, the
    // valid range, the function, line and column.
    const std::string& message() const noexcept { return message_; }

    // Opens what() with what is wrong in the caller's words:
    // "sentence [technical text]". An empty sentence changes nothing.
    void say_first(const std::string& sentence);

private:
    std::string identifier_;
    std::vector<error_argument> arguments_;
    error_location location_;
    std::vector<call_frame> call_chain_;
    double value_;
    std::string message_;
    std::string what_;
};

}  // namespace drivefit
