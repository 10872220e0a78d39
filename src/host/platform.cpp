// What the operating system lets this process do: start threads (the checks
// the parallel loop makes before it asks the OpenMP runtime for a team, and
// the record of which process started the runtime's pool) and
// take more memory (whether a packed copy of a model fits); and which vector
// units the processor runs.
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "host/host.hpp"

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_AMD64))
#include <intrin.h>
#define DRIVEFIT_X86_64 1
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define DRIVEFIT_X86_64 1
#endif

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

namespace drivefit {

namespace {

#if !defined(_WIN32)
// The stack size in bytes that an OpenMP stack-size variable asks for: a
// whole number and an optional unit B, K, M or G (K when none), blanks
// around both. Nothing when unset or not of that form, as the runtime then
// keeps its default.
std::optional<std::size_t> requested_stack_size(const char* name)
{
    const char* s = std::getenv(name);
    if (!s) return std::nullopt;
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    if (!std::isdigit(static_cast<unsigned char>(*s))) return std::nullopt;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(s, &end, 10);
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    int shift = 10;
    switch (std::toupper(static_cast<unsigned char>(*end))) {
        case '\0': break;
        case 'B': shift = 0; ++end; break;
        case 'K': ++end; break;
        case 'M': shift = 20; ++end; break;
        case 'G': shift = 30; ++end; break;
        default: return std::nullopt;
    }
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end != '\0' || value > (~0ull >> shift)) return std::nullopt;
    return static_cast<std::size_t>(value << shift);
}

void* idle(void*) { return nullptr; }

// The environment variable that records the thread pool's owner.
constexpr const char* pool_owner_variable = "DRIVEFIT_POOL_OWNER";

// Whether `entry` lies in the environment this program image was started
// with (the block exec() copied in), rather than in one set since. The
// addresses of that block are fields 50 and 51 of /proc/self/stat; where
// they cannot be read the entry counts as set since, so that a forked child
// keeps to one thread rather than risk the runtime waiting forever.
bool from_initial_environment(const char* entry)
{
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) return false;
    char text[2048];
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // Field 2, the command's name, may hold blanks and parentheses: count
    // fields from the last ')', which closes it.
    const char* p = std::strrchr(text, ')');
    if (!p) return false;
    unsigned long long env_start = 0, env_end = 0;
    for (int field = 2; field < 51 && *p; ++p)
        if (*p == ' ' && ++field == 50)
            if (std::sscanf(p + 1, "%llu %llu", &env_start, &env_end) != 2) return false;
    const auto at = reinterpret_cast<std::uintptr_t>(entry);
    return env_start < env_end && at >= env_start && at < env_end;
}
#endif

}  // namespace

std::int64_t process_id()
{
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<std::int64_t>(getpid());
#endif
}

std::int64_t pool_owner_process()
{
#if defined(_WIN32)
    return 0;  // no fork(): each module's own record serves
#else
    const char* value = std::getenv(pool_owner_variable);
    if (!value) return 0;
    char* end = nullptr;
    const long long owner = std::strtoll(value, &end, 10);
    if (end == value || *end != '\0' || owner <= 0) return 0;
    if (owner == process_id()) return owner;
    const char* entry = value - std::strlen(pool_owner_variable) - 1;
    return from_initial_environment(entry) ? 0 : owner;
#endif
}

void record_pool_owner()
{
#if !defined(_WIN32)
    const std::string self = std::to_string(process_id());
    const char* value = std::getenv(pool_owner_variable);
    if (!value || self != value) setenv(pool_owner_variable, self.c_str(), 1);
#endif
}

bool threads_can_start()
{
#if defined(_WIN32)
    return true;
#else
    // The runtime gives its threads the stack the variables ask for (a size
    // below the system's minimum it ignores) and ends the whole process when
    // such a thread cannot be made: one thread made here the same way tells
    // beforehand.
    std::optional<std::size_t> stack = requested_stack_size("OMP_STACKSIZE");
    if (!stack) stack = requested_stack_size("GOMP_STACKSIZE");
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (stack) pthread_attr_setstacksize(&attr, *stack);  // refused below the minimum: default
    pthread_t thread;
    const bool started = pthread_create(&thread, &attr, idle, nullptr) == 0;
    pthread_attr_destroy(&attr);
    if (started) pthread_join(thread, nullptr);
    return started;
#endif
}

std::size_t available_memory()
{
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return 0;
    return static_cast<std::size_t>(status.ullAvailPhys);
#else
    // The kernel's estimate of what can be taken without swapping, where it
    // gives one; else the free pages alone.
    if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        std::fclose(f);
        if (found) return static_cast<std::size_t>(kib) * 1024;
    }
    const long pages = sysconf(_SC_AVPHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages < 0 || page_size < 0) return 0;
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(page_size);
#endif
}

bool processor_has_avx()
{
#if defined(DRIVEFIT_X86_64) && defined(_MSC_VER)
    int regs[4];
    __cpuid(regs, 1);
    const bool osxsave = (regs[2] & (1 << 27)) != 0;
    const bool avx = (regs[2] & (1 << 28)) != 0;
    if (!osxsave || !avx) return false;
    return (_xgetbv(0) & 0x6) == 0x6;
#elif defined(DRIVEFIT_X86_64)
    // Checks the OS support of the wide registers as well.
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

bool processor_has_avx2()
{
#if defined(DRIVEFIT_X86_64) && defined(_MSC_VER)
    if (!processor_has_avx()) return false;
    int regs[4];
    __cpuidex(regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
#elif defined(DRIVEFIT_X86_64)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace drivefit
