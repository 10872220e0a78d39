// The generator's block steps on the AVX2 unit, eight words at a time: the
// same words and uniforms as the SSE2 and scalar steps of mt19937.cpp, which
// finish what these leave. Their unit alone is compiled for AVX2 (never FMA)
// and is called only where the processor runs it.
#pragma once

#include <cstdint>

namespace drivefit {

struct mt19937_blocks;

// Which steps make the blocks: SSE2 (or plain C++ off x86-64), or AVX2.
enum class mt_steps { baseline, wide };

// The widest steps this processor and build run; what the generator uses.
mt_steps mt_steps_in_use();

// mt_regenerate_words and mt_blocks_tabulate on the given steps (wide only
// where mt_steps_in_use() is): the same words and uniforms on each.
void mt_regenerate_words_with(std::uint32_t* words, mt_steps steps);
void mt_blocks_tabulate_with(mt19937_blocks& b, mt_steps steps);

// False when this build has no AVX2 unit (another processor or compiler).
extern const bool mt_avx2_built;

// The regeneration's words[k] for k from first on, eight at a time while
// eight fit before last (k + offset taken mod 2^32): the eight read no word
// that one of them writes before reading it. Returns the first k not made.
std::uint32_t mt_regenerate_run_avx2(std::uint32_t* words, std::uint32_t first, std::uint32_t last,
                                     std::uint32_t offset);

// out[j] for j from first on, four at a time while four fit before end: the
// uniform of the pair w[2j], w[2j + 1]. Returns the first j not made.
std::uint32_t mt_uniforms_of_pairs_avx2(const std::uint32_t* w, std::uint32_t first,
                                        std::uint32_t end, double* out);

}  // namespace drivefit
