/*
 * Carries the state of a NumPy MT19937 generator into an mt19937_state and back, and fetches plain
 * uniforms from generators of other kinds. A numpy_stream takes the generator's lock, read()
 * copies the state out, the caller draws from that copy, and write() puts it back before the
 * destructor releases the lock. The state travels by a direct memory copy when a one-time probe
 * has recognised NumPy's record, and through the `state` dictionary otherwise. All but
 * stream_of_key, which is plain arithmetic, works on Python objects and needs the GIL.
 */
#include "numpy_stream.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "python_errors.hpp"

namespace drivefit::python {

namespace {

constexpr int word_count = static_cast<int>(mt19937_state::word_count);
constexpr const char* invalid_stream = "Coder:MATLAB:rand_invalidTwisterState";

// NumPy's state record of an MT19937: the words, then the index.
struct numpy_mt19937 {
    std::uint32_t key[word_count];
    int pos;
};

// The head of NumPy's bitgen_t: the generator's state comes first.
struct bit_generator_head {
    void* state;
};

// The reference is released into a static and never given back, so no destructor touches Python
// after the interpreter has shut down. Callers get a borrowed handle.
py::handle numpy_random()
{
    static PyObject* module = py::module_::import("numpy.random").release().ptr();
    return module;
}

void* raw_state(const py::handle bit_generator)
{
    py::object capsule = bit_generator.attr("capsule");
    // The capsule's name is checked here: another name gives null with the Python error already
    // set, which the next line throws. The pointer returned below is good only while the bit
    // generator lives, so its user must hold a reference to that object.
    auto* head = static_cast<bit_generator_head*>(PyCapsule_GetPointer(capsule.ptr(), "BitGenerator"));
    if (!head) throw py::error_already_set();
    return head->state;
}

py::dict state_dict(const mt19937_state& s)
{
    py::array_t<std::uint32_t> key(word_count);
    std::copy(s.words, s.words + word_count, key.mutable_data());
    py::dict inner;
    inner["key"] = key;
    inner["pos"] = static_cast<int>(s.index);
    py::dict outer;
    outer["bit_generator"] = "MT19937";
    outer["state"] = inner;
    return outer;
}

// True when NumPy's record has the layout above: a state set through the
// public interface reads back the same through the record, and one written
// into the record reads back through the interface.
bool record_layout_known()
{
    // Runs once per process on a generator of its own, so no caller's stream is disturbed. If it
    // throws, the static stays unset and the next call probes again.
    static const bool known = [] {
        mt19937_state s{};
        // An odd multiplier keeps all the words distinct, so a shifted record cannot compare
        // equal. The product wraps modulo 2^32: word 0 is 2654435761, word 1 is 1013904226.
        for (int i = 0; i < word_count; ++i) s.words[i] = 2654435761u * (i + 1);
        s.index = 17u;
        py::object bg = numpy_random().attr("MT19937")();
        bg.attr("state") = state_dict(s);
        const auto* rec = static_cast<const numpy_mt19937*>(raw_state(bg));
        if (rec->pos != 17 || std::memcmp(rec->key, s.words, sizeof s.words) != 0)
            return false;
        // The check above shows that the record can be read; this one shows that a write to it
        // reaches the generator, which write() relies on.
        auto* writable = static_cast<numpy_mt19937*>(raw_state(bg));
        writable->pos = 300;
        writable->key[5] = 12345u;
        py::dict back = bg.attr("state")["state"];
        return back["pos"].cast<int>() == 300 &&
               back["key"].cast<py::array_t<std::uint32_t>>().at(5) == 12345u;
    }();
    return known;
}

[[noreturn]] void not_a_generator(py::handle rng)
{
    const std::string got = py::str(py::type::handle_of(rng).attr("__name__"));
    throw_python_error(error_id_type_mismatch,
                       "argument \"rng\" must be a numpy.random.RandomState or a "
                       "numpy.random.Generator over MT19937 (got " + got + ")");
}

// The bit generator behind rng, of any kind; none when rng is no generator.
py::object any_bit_generator(py::handle rng)
{
    const py::handle random = numpy_random();
    if (rng.is_none()) return random.attr("mtrand").attr("_rand").attr("_bit_generator");
    if (py::isinstance(rng, random.attr("RandomState"))) return rng.attr("_bit_generator");
    if (py::isinstance(rng, random.attr("Generator"))) return rng.attr("bit_generator");
    // An empty object rather than an exception, so that each caller words its own error; callers
    // must test for it before use.
    return {};
}

py::object bit_generator_of(py::handle rng)
{
    py::object bg = any_bit_generator(rng);
    // The empty object is tested first, so isinstance never receives a null handle.
    if (!bg || !py::isinstance(bg, numpy_random().attr("MT19937"))) not_a_generator(rng);
    return bg;
}

}  // namespace

numpy_stream::numpy_stream(py::handle rng)
    : bit_generator_(bit_generator_of(rng)), lock_(bit_generator_.attr("lock"))
{
    // When the layout is unknown raw_ stays null, and that alone sends read() and write() through
    // the dictionary.
    if (record_layout_known()) raw_ = raw_state(bit_generator_);
    // Acquired as the last step: if anything earlier throws, the destructor does not run and no
    // lock is left held.
    lock_.attr("acquire")();
}

numpy_stream::~numpy_stream()
{
    // An exception leaving a destructor would end the process, so a failed release is dropped
    // here.
    try {
        lock_.attr("release")();
    } catch (py::error_already_set&) {
        PyErr_Clear();
    }
}

mt19937_state numpy_stream::read() const
{
    mt19937_state s{};
    int pos = 0;
    if (raw_) {
        const auto* rec = static_cast<const numpy_mt19937*>(raw_);
        std::memcpy(s.words, rec->key, sizeof s.words);
        pos = rec->pos;
    } else {
        py::dict inner = bit_generator_.attr("state")["state"];
        // The cast yields contiguous 32-bit words whatever array the dictionary holds, so a plain
        // pointer can walk them.
        const auto key = inner["key"].cast<py::array_t<std::uint32_t, py::array::c_style |
                                                                        py::array::forcecast>>();
        std::copy(key.data(), key.data() + word_count, s.words);
        pos = inner["pos"].cast<int>();
    }
    // A state of zero words yields nothing but zeros for ever. An index of 624 is accepted, since
    // it means that every word is used and the next draw makes a new block; 625 or -1 is refused.
    const bool words_set = std::any_of(s.words, s.words + word_count,
                                       [](std::uint32_t w) { return w != 0; });
    if (pos < 0 || pos > word_count || !words_set)
        throw_python_error(invalid_stream,
                           "the generator's MT19937 state is invalid (index " +
                               std::to_string(pos) + (words_set ? ")" : ", all words zero)"));
    s.index = static_cast<std::uint32_t>(pos);
    return s;
}

void numpy_stream::write(const mt19937_state& s)
{
    if (raw_) {
        auto* rec = static_cast<numpy_mt19937*>(raw_);
        std::memcpy(rec->key, s.words, sizeof s.words);
        // Nothing is checked on the way back: s should be a state that read() would accept, with
        // an index of 0 ... 624.
        rec->pos = static_cast<int>(s.index);
    } else {
        bit_generator_.attr("state") = state_dict(s);
    }
}

bool draws_from_mt19937(py::handle rng)
{
    const py::object bg = any_bit_generator(rng);
    if (!bg)
        throw_python_error(error_id_type_mismatch,
                           "argument \"rng\" must be a numpy.random.Generator or RandomState (got " +
                               std::string(py::str(py::type::handle_of(rng).attr("__name__"))) + ")");
    return py::isinstance(bg, numpy_random().attr("MT19937"));
}

void random_uniforms(py::handle rng, double* out, int count)
{
    const bool generator = py::isinstance(rng, numpy_random().attr("Generator"));
    const auto values = rng.attr(generator ? "random" : "random_sample")(count)
                            .cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    // Checked before the copy, because out has room for count values only and the method belongs
    // to the caller's object.
    if (values.size() != count)
        throw_python_error(error_id_type_mismatch, "the generator gave " + std::to_string(values.size()) +
                                                       " uniforms where " + std::to_string(count) +
                                                       " were asked for");
    std::copy(values.data(), values.data() + count, out);
}

void prepare_numpy_streams()
{
    numpy_random();
    record_layout_known();
}

// The key needs at least one entry: key[0] is read before j is ever compared with length. All
// arithmetic is unsigned and wraps modulo 2^32, which the algorithm requires.
mt19937_state stream_of_key(const std::uint32_t* key, int length)
{
    mt19937_state s;
    mt_seed(s, 19650218u);
    std::uint32_t* mt = s.words;
    int i = 1;
    int j = 0;
    // The longer of the two lengths makes every word mixed and every key entry used. A key of two
    // entries is read as 0, 1, 0, 1 and so on.
    for (int k = std::max(word_count, length); k > 0; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[j] +
                static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= word_count) {
            // Each step reads the word before its own, so word 0 takes the last word's value
            // before i restarts at 1.
            mt[0] = mt[word_count - 1];
            i = 1;
        }
        if (j >= length) j = 0;
    }
    // i carries on from the first loop and must not be reset. With a key of at most 624 entries,
    // that loop's 624 steps go through 1 ... 623 and then 1 again, so this one begins at i = 2.
    for (int k = word_count - 1; k > 0; --k) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) -
                static_cast<std::uint32_t>(i);
        ++i;
        if (i >= word_count) {
            mt[0] = mt[word_count - 1];
            i = 1;
        }
    }
    mt[0] = 0x80000000u;  // the top bit set: never a state of zero words
    // No word of this block counts as unused, so the first draw generates a new one.
    s.index = mt19937_state::word_count;
    return s;
}

}  // namespace drivefit::python
