// drivefit_properties: s = drivefit_properties(NAME) returns the struct that
// the plug-in NAME (level_search, angle_search, ...) in this plug-in's own
// folder reports through its emlrtMexFcnProperties export.
//
// A tool for tests and the curious: it loads the plug-in (dlopen, or
// LoadLibrary on Windows), calls the export, and lets go of the library
// again, so the plug-in need not have been called, and a plug-in the
// interpreter has loaded stays as it is. The plug-in's file ends as this
// helper's own does (.mex, .mexw64, ...).
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

#include "host/mex_api.hpp"

namespace {

using properties_export = mxArray* (*)();

// The plug-in's name: letters, digits and underscores only, so that it can
// only name a file next to this one.
std::string plugin_name(int nrhs, const mxArray* prhs[])
{
    if (nrhs != 1 || !mxIsChar(prhs[0]) || mxGetM(prhs[0]) != 1)
        mexErrMsgIdAndTxt("drivefit:properties:usage",
                          "usage: s = drivefit_properties(\"level_search\")");
    char* text = mxArrayToString(prhs[0]);
    std::string name = text ? text : "";
    mxFree(text);
    bool plain = !name.empty();
    for (char c : name)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_');
    if (!plain)
        mexErrMsgIdAndTxt("drivefit:properties:badName", "\"%s\" is not a plug-in name",
                          name.c_str());
    return name;
}

// The file this helper was loaded from, or "" where it cannot be told.
std::string own_path()
{
#if defined(_WIN32)
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&plugin_name), &self))
        return "";
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    return length == 0 || length == MAX_PATH ? "" : std::string(path, length);
#else
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&plugin_name), &info) || !info.dli_fname) return "";
    return info.dli_fname;
#endif
}

// The plug-in NAME beside this helper, with the helper's own file ending.
std::string plugin_path(const std::string& name)
{
    const std::string own = own_path();
    const auto slash = own.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : own.substr(0, slash + 1);
    const auto dot = own.rfind('.');
    const bool has_ending = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return folder + name + (has_ending ? own.substr(dot) : ".mex");
}

// A loaded library, closed again however the call ends.
struct loaded_library {
#if defined(_WIN32)
    HMODULE handle;
    explicit loaded_library(const std::string& path) : handle(LoadLibraryA(path.c_str())) {}
    ~loaded_library()
    {
        if (handle) FreeLibrary(handle);
    }
    properties_export properties() const
    {
        // Through the generic function type, the one a cast may take a
        // function pointer to and from without a warning.
        using any_function = void (*)();
        return reinterpret_cast<properties_export>(
            reinterpret_cast<any_function>(GetProcAddress(handle, "emlrtMexFcnProperties")));
    }
    static std::string why_not_loaded() { return "error " + std::to_string(GetLastError()); }
#else
    void* handle;
    explicit loaded_library(const std::string& path)
        : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~loaded_library()
    {
        if (handle) dlclose(handle);
    }
    properties_export properties() const
    {
        return reinterpret_cast<properties_export>(dlsym(handle, "emlrtMexFcnProperties"));
    }
    static std::string why_not_loaded()
    {
        const char* why = dlerror();
        return why ? why : "unknown reason";
    }
#endif
    loaded_library(const loaded_library&) = delete;
    loaded_library& operator=(const loaded_library&) = delete;
};

}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nlhs > 1) mexErrMsgIdAndTxt("drivefit:properties:usage", "drivefit_properties has one result");
    const std::string name = plugin_name(nrhs, prhs);
    const std::string path = plugin_path(name);

    const loaded_library library(path);
    if (!library.handle)
        mexErrMsgIdAndTxt("drivefit:properties:notLoaded", "cannot load %s: %s", path.c_str(),
                          loaded_library::why_not_loaded().c_str());
    const properties_export properties = library.properties();
    if (!properties)
        mexErrMsgIdAndTxt("drivefit:properties:noExport", "%s does not export emlrtMexFcnProperties",
                          path.c_str());
    plhs[0] = properties();
}
