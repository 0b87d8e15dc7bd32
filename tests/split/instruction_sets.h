// Running the engine's fast paths for each instruction set the machine has, so that one machine
// tests the AVX-512, AVX2 and baseline code alike.
#pragma once

#include "split/src/simd/instruction_set.h"

#include <string>
#include <vector>

namespace tranchette::tests {

/// The instruction sets this machine runs, oldest first.
inline std::vector<InstructionSet> instruction_sets_here() {
    use_instruction_sets_up_to(InstructionSet::avx512);
    const InstructionSet newest = instruction_set();
    std::vector<InstructionSet> sets;
    for (const InstructionSet set :
         {InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512}) {
        if (set <= newest) {
            sets.push_back(set);
        }
    }
    return sets;
}

inline std::string name_of(InstructionSet set) {
    switch (set) {
    case InstructionSet::baseline:
        return "baseline";
    case InstructionSet::avx2:
        return "AVX2";
    case InstructionSet::avx512:
        return "AVX-512";
    }
    return "?";
}

/// While it lives, the fast paths use no instruction set newer than `newest`.
class InstructionSetLimit {
public:
    explicit InstructionSetLimit(InstructionSet newest) { use_instruction_sets_up_to(newest); }
    ~InstructionSetLimit() { use_instruction_sets_up_to(InstructionSet::avx512); }
    InstructionSetLimit(const InstructionSetLimit&) = delete;
    InstructionSetLimit& operator=(const InstructionSetLimit&) = delete;
};

} // namespace tranchette::tests
