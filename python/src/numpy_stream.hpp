// NumPy's Mersenne Twister as a search's stream.
//
// A RandomState and a Generator over MT19937 hold the interpreter's
// generator: 624 words and the index of the next word, and their uniforms
// are genrand_res53 doubles. A search reads that state once, draws from its
// own copy and writes the advanced state back, so that afterwards the
// generator continues as if it had drawn every uniform itself.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

#include <drivefit/mt19937.hpp>

namespace drivefit::python {

namespace py = pybind11;

// The MT19937 behind `rng` (None: NumPy's global RandomState), held under the
// generator's own lock from construction to destruction so that no other
// user of it draws in between. Construct and destroy with the GIL held.
class numpy_stream {
public:
    explicit numpy_stream(py::handle rng);
    ~numpy_stream();
    numpy_stream(const numpy_stream&) = delete;
    numpy_stream& operator=(const numpy_stream&) = delete;

    // The state now; raises the stream error when it is no valid MT19937
    // state (an index outside 0 ... 624, or 624 zero words).
    mt19937_state read() const;
    void write(const mt19937_state& s);

private:
    py::object bit_generator_;
    py::object lock_;
    void* raw_ = nullptr;  // NumPy's own state record, when its layout is the known one
};

// True when rng (None, a RandomState or a Generator) draws from an MT19937,
// which a search continues bit for bit; false for another bit generator,
// whose uniforms random_uniforms gives. Raises the type error for anything
// that is no NumPy generator.
bool draws_from_mt19937(py::handle rng);

// count uniforms in [0, 1) from rng's own method (Generator.random,
// RandomState.random_sample), into out. With the GIL held.
void random_uniforms(py::handle rng, double* out, int count);

// Looks at NumPy's generator record once, at import: done later, with the
// GIL given up in between, two threads could wait on each other.
void prepare_numpy_streams();

// The stream of init_by_array(key): what RandomState(key) and Octave's
// rand("state", key) start from for a vector key.
mt19937_state stream_of_key(const std::uint32_t* key, int length);

}  // namespace drivefit::python
