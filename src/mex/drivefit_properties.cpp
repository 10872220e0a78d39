// drivefit_properties: s = drivefit_properties(NAME) returns the struct that
// the plug-in NAME (level_search, angle_search, ...) in this plug-in's own
// folder reports through its emlrtMexFcnProperties export.
//
// A tool for tests and the curious, POSIX only: it loads the plug-in with
// dlopen, calls the export through dlsym, and lets go of the library again,
// so the plug-in need not have been called, and a plug-in the interpreter
// has loaded stays as it is.
#include <dlfcn.h>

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

// The folder this helper was loaded from, with a trailing slash.
std::string own_folder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&plugin_name), &info) || !info.dli_fname) return "";
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A loaded library, closed again however the call ends.
struct loaded_library {
    void* handle;
    ~loaded_library()
    {
        if (handle) dlclose(handle);
    }
};

}  // namespace

DRIVEFIT_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nlhs > 1) mexErrMsgIdAndTxt("drivefit:properties:usage", "drivefit_properties has one result");
    const std::string name = plugin_name(nrhs, prhs);
    const std::string path = own_folder() + name + ".mex";

    loaded_library library{dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)};
    if (!library.handle) {
        const char* why = dlerror();
        mexErrMsgIdAndTxt("drivefit:properties:notLoaded", "cannot load %s: %s", path.c_str(),
                          why ? why : "unknown reason");
    }
    auto properties = reinterpret_cast<properties_export>(dlsym(library.handle, "emlrtMexFcnProperties"));
    if (!properties)
        mexErrMsgIdAndTxt("drivefit:properties:noExport", "%s does not export emlrtMexFcnProperties",
                          path.c_str());
    plhs[0] = properties();
}
