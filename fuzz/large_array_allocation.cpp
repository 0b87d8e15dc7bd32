// Speeds the fuzzers up a hundredfold: every split job allocates its 100 MiB write buffer
// (and, for large files, a second one), and AddressSanitizer poisons and unpoisons the shadow of
// all 100 MiB on each allocation and release, which costs far more than the job itself.
//
// The fuzz executables are linked with --wrap for operator new[] and delete[] (see
// CMakeLists.txt), so array allocations of 64 MiB or more come straight from mmap, with an
// inaccessible guard page after them; all smaller allocations still go through the sanitizer.
// An overrun of such a buffer faults on the guard page instead of being reported by ASan.
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

extern "C" {
void* __real__Znam(std::size_t size);
void __real__ZdaPv(void* pointer) noexcept;
void __real__ZdaPvm(void* pointer, std::size_t size) noexcept;
}

namespace {

constexpr std::size_t large_size = std::size_t{64} << 20;

struct Block {
    void* start = nullptr;
    std::size_t length = 0;
};

// The live large blocks; a job has at most two.
std::mutex blocks_mutex;
std::array<Block, 16> blocks;

void* allocate_large(std::size_t size) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t usable = (size + page - 1) / page * page;
    const std::size_t length = usable + page;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* bytes = static_cast<char*>(start);
    mprotect(bytes + usable, page, PROT_NONE);
    std::lock_guard lock(blocks_mutex);
    for (Block& block : blocks) {
        if (block.start == nullptr) {
            block = {start, length};
            // The buffer ends at the guard page, but for the few bytes that keep it aligned.
            return bytes + ((usable - size) & ~std::size_t{alignof(std::max_align_t) - 1});
        }
    }
    std::abort(); // more live large blocks than any job has
}

// Releases `pointer` when it is a large block; false when it is not one.
bool release_large(void* pointer) {
    std::lock_guard lock(blocks_mutex);
    for (Block& block : blocks) {
        auto* start = static_cast<char*>(block.start);
        if (start != nullptr && pointer >= start && pointer < start + block.length) {
            munmap(block.start, block.length);
            block = {};
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" {

void* __wrap__Znam(std::size_t size) {
    return size >= large_size ? allocate_large(size) : __real__Znam(size);
}

void __wrap__ZdaPv(void* pointer) noexcept {
    if (pointer != nullptr && !release_large(pointer)) {
        __real__ZdaPv(pointer);
    }
}

void __wrap__ZdaPvm(void* pointer, std::size_t size) noexcept {
    if (pointer != nullptr && !release_large(pointer)) {
        __real__ZdaPvm(pointer, size);
    }
}

} // extern "C"
