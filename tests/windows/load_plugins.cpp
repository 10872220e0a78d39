// Loads each plug-in DLL named on the command line the way a host does,
// finds its exports and unloads it again: its imports resolve, nothing it
// runs at load or unload calls the host (the stand-in host aborts), and the
// OpenMP run-time linked into it lets the library go.
//   load_plugins HOST_DIR PLUGIN.mexw64 [EXPORT ...] [-- PLUGIN.mexw64 ...]
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct plugin_check {
    std::string path;
    std::vector<std::string> exports;
};

std::vector<plugin_check> parse(int argc, char** argv)
{
    std::vector<plugin_check> checks;
    bool next_is_path = true;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            next_is_path = true;
        } else if (next_is_path) {
            checks.push_back({arg, {}});
            next_is_path = false;
        } else {
            checks.back().exports.push_back(arg);
        }
    }
    return checks;
}

// Loads, looks up and unloads twice, as a host does across `clear`.
bool check(const plugin_check& c)
{
    for (int cycle = 0; cycle < 2; ++cycle) {
        HMODULE library = LoadLibraryExA(c.path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!library) {
            std::printf("%s: cannot load (error %lu)\n", c.path.c_str(), GetLastError());
            return false;
        }
        bool found = true;
        for (const std::string& name : c.exports) {
            if (!GetProcAddress(library, name.c_str())) {
                std::printf("%s: no export %s\n", c.path.c_str(), name.c_str());
                found = false;
            }
        }
        if (!FreeLibrary(library)) {
            std::printf("%s: cannot unload (error %lu)\n", c.path.c_str(), GetLastError());
            return false;
        }
        if (GetModuleHandleA(c.path.c_str())) {
            std::printf("%s: still loaded after FreeLibrary\n", c.path.c_str());
            return false;
        }
        if (!found) return false;
    }
    std::printf("%s: loads, exports %zu entry points, unloads\n", c.path.c_str(), c.exports.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: load_plugins HOST_DIR PLUGIN [EXPORT ...] [-- PLUGIN ...]\n");
        return 2;
    }
    // The stand-in host is found where the real one would be on the path.
    SetDllDirectoryA(argv[1]);
    bool all = true;
    for (const plugin_check& c : parse(argc, argv)) all = check(c) && all;
    return all ? 0 : 1;
}
