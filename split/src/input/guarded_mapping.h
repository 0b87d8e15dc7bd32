// Read-only mappings of input files that survive the file being truncated under them.
#pragma once

#include <cstddef>

namespace tranchette {

/// Registers [begin, begin + size), a read-only file mapping, so that a fault on it (the file was
/// truncated by another process) does not kill the program: the pages from the faulting one to
/// the end of the range are replaced by zeros and the range is marked as cut. Returns a slot to
/// pass to the other calls, or -1 when every slot is taken (the mapping then stays unguarded and
/// the caller should read the file instead).
///
/// Faults anywhere else go to whatever handled them before. POSIX only.
int guard_mapping(const char* begin, std::size_t size);

/// True when a fault has hit the slot's range since it was registered.
bool mapping_was_cut(int slot);

/// Forgets the slot's range; call before unmapping it.
void unguard_mapping(int slot);

} // namespace tranchette
