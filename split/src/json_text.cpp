#include "json_text.h"

#include <algorithm>
#include <atomic>

namespace tranchette {

namespace {

InstructionSet newest_the_processor_runs() {
#ifdef TRANCHETTE_AVX2
    // The compiler's checks include the system's support: the wider registers count only where
    // the system saves them when it switches threads.
    if (__builtin_cpu_supports("avx2") == 0 || __builtin_cpu_supports("bmi") == 0 ||
        __builtin_cpu_supports("popcnt") == 0 || __builtin_cpu_supports("pclmul") == 0) {
        return InstructionSet::baseline;
    }
    // Byte compression (VBMI2) came with Ice Lake and Zen 4; the processors before them that
    // have AVX-512 (Skylake to Cooper Lake) slow their clock for it, so they lose little with
    // AVX2.
    if (__builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
        __builtin_cpu_supports("avx512vbmi2") != 0) {
        return InstructionSet::avx512;
    }
    return InstructionSet::avx2;
#else
    return InstructionSet::baseline;
#endif
}

std::atomic<InstructionSet> newest_allowed{InstructionSet::avx512};

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return static_cast<unsigned>(c - 'A' + 10);
}

char unescaped(char c) {
    switch (c) {
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return c; // '"', '\\' and '/' stand for themselves
    }
}

} // namespace

bool json_string_equals(std::string_view raw, std::string_view plain) {
    if (raw.find('\\') == std::string_view::npos) {
        return raw == plain;
    }
    std::size_t matched = 0;
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == '\\') {
            if (raw[i + 1] == 'u') {
                const unsigned code = (hex_value(raw[i + 2]) << 12) | (hex_value(raw[i + 3]) << 8) |
                                      (hex_value(raw[i + 4]) << 4) | hex_value(raw[i + 5]);
                if (code >= 0x80) {
                    return false; // `plain` is ASCII
                }
                c = static_cast<char>(code);
                i += 6;
            } else {
                c = unescaped(raw[i + 1]);
                i += 2;
            }
        } else {
            ++i;
        }
        if (matched == plain.size() || plain[matched] != c) {
            return false;
        }
        ++matched;
    }
    return matched == plain.size();
}

InstructionSet instruction_set() {
    static const InstructionSet newest = newest_the_processor_runs();
    return std::min(newest, newest_allowed.load(std::memory_order_relaxed));
}

void use_instruction_sets_up_to(InstructionSet newest) {
    newest_allowed.store(newest, std::memory_order_relaxed);
}

} // namespace tranchette
