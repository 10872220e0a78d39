// A stand-in MEX host, for running the Windows plug-ins under Wine: the mx
// and mex functions they import, on arrays of its own. rand draws from an
// MT19937 stream (the standalone host's draws, so that results compare with
// the C++ build's); errors are thrown to the caller of mexFunction, as a
// host unwinds a failed call. Only what the plug-ins use is served.
#define DRIVEFIT_STANDIN_HOST
#include "standin_host.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drivefit/mt19937.hpp"

namespace {

struct array {
    mxClassID class_id = mxDOUBLE_CLASS;
    std::vector<mwSize> extents;
    void* data = nullptr;                // malloc'd: numeric, logical and char data
    void* imag = nullptr;                // malloc'd: a complex double array's imaginary parts
    std::vector<std::string> fields;     // struct: field names
    std::vector<mxArray*> elements;      // struct: element-major fields; cell: cells
};

array* rep(const mxArray* a) { return static_cast<array*>(const_cast<mxArray*>(a)); }

long live_arrays = 0;
// What the running call made and still holds, apart from what it returns:
// a host frees it when the call ends.
std::set<mxArray*> call_arrays;
std::set<void*> malloc_blocks;  // mxMalloc'd, not yet freed or handed to an array
drivefit::mt19937_state stream;

mwSize element_count(const array& a)
{
    mwSize n = 1;
    for (mwSize e : a.extents) n *= e;
    return n;
}

std::size_t element_size(mxClassID id)
{
    switch (id) {
    case mxDOUBLE_CLASS: case mxINT64_CLASS: case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS: case mxINT32_CLASS: case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS: case mxUINT16_CLASS: return 2;
    default: return 1;
    }
}

mxArray* make(mxClassID id, std::vector<mwSize> extents)
{
    auto* a = new array;
    a->class_id = id;
    a->extents = std::move(extents);
    if (id != mxSTRUCT_CLASS && id != mxCELL_CLASS)
        a->data = std::calloc(element_count(*a) + 1, element_size(id));
    if (id == mxCELL_CLASS) a->elements.assign(element_count(*a), nullptr);
    ++live_arrays;
    call_arrays.insert(a);
    return a;
}

// A failed call: thrown by mexErrMsgIdAndTxt and error(), caught by standin_call.
struct host_failure {
    std::string id;
    std::string text;
};

[[noreturn]] void fail(const std::string& id, const std::string& text) { throw host_failure{id, text}; }

std::string text_of(const mxArray* a)
{
    const array& r = *rep(a);
    return std::string(static_cast<const char*>(r.data), element_count(r));
}

// rand, rand(m, n): uniforms from the stream, column-major.
mxArray* rand_array(int nrhs, mxArray** prhs)
{
    mwSize m = 1, n = 1;
    if (nrhs == 2) {
        m = static_cast<mwSize>(mxGetScalar(prhs[0]));
        n = static_cast<mwSize>(mxGetScalar(prhs[1]));
    } else if (nrhs != 0) {
        fail("standin:rand", "rand takes no or two arguments here");
    }
    mxArray* r = make(mxDOUBLE_CLASS, {m, n});
    double* v = mxGetPr(r);
    for (mwSize i = 0; i < m * n; ++i) v[i] = drivefit::mt_uniform(stream);
    return r;
}

}  // namespace

struct standin_plugin {
    HMODULE library;
    void (*entry)(int, mxArray**, int, const mxArray**);
    void (*at_exit)();
};

namespace {
standin_plugin* running = nullptr;
}

// --- The driver's side ---

mxArray* standin_double_array(int dims, const mwSize* extents, const double* values)
{
    mxArray* a = make(mxDOUBLE_CLASS, std::vector<mwSize>(extents, extents + dims));
    call_arrays.erase(a);  // the driver's
    std::memcpy(mxGetPr(a), values, element_count(*rep(a)) * sizeof(double));
    return a;
}

void standin_seed(std::uint32_t seed) { drivefit::mt_seed(stream, seed); }
long standin_live_arrays() { return live_arrays; }

standin_plugin* standin_load(const char* path)
{
    HMODULE library = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) return nullptr;
    using any_function = void (*)();
    auto* p = new standin_plugin{library, nullptr, nullptr};
    p->entry = reinterpret_cast<decltype(p->entry)>(
        reinterpret_cast<any_function>(GetProcAddress(library, "mexFunction")));
    return p;
}

void standin_unload(standin_plugin* p)
{
    if (p->at_exit) p->at_exit();
    FreeLibrary(p->library);
    delete p;
}

// Frees what the call left behind, as a host does when a call ends, and
// tells how much that was.
int free_left_over(int nlhs, mxArray** plhs)
{
    for (int i = 0; i < nlhs; ++i) call_arrays.erase(plhs[i]);
    const int count = static_cast<int>(call_arrays.size() + malloc_blocks.size());
    while (!call_arrays.empty()) mxDestroyArray(*call_arrays.begin());
    for (void* p : malloc_blocks) std::free(p);
    malloc_blocks.clear();
    return count;
}

int standin_call(standin_plugin* p, int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs,
                 char* id, int id_size, int* left_over)
{
    call_arrays.clear();
    running = p;
    int failed = 0;
    try {
        p->entry(nlhs, plhs, nrhs, prhs);
    } catch (const host_failure& e) {
        std::snprintf(id, static_cast<std::size_t>(id_size), "%s", e.id.c_str());
        failed = 1;
    }
    running = nullptr;
    *left_over = free_left_over(failed ? 0 : (nlhs < 1 ? 1 : nlhs), plhs);
    return failed;
}

// --- The plug-ins' side ---

int mexAtExit(void (*f)(void))
{
    if (running) running->at_exit = f;
    return 0;
}

int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    const std::string fn = name;
    if (fn == "rand") {
        if (nlhs > 0) plhs[0] = rand_array(nrhs, prhs);
        return 0;
    }
    // A message is a struct holding its identifier; error of one raises it.
    if (fn == "message") {
        const char* field = "identifier";
        mxArray* m = mxCreateStructMatrix(1, 1, 1, &field);
        mxSetFieldByNumber(m, 0, 0, mxCreateString(nrhs > 0 ? text_of(prhs[0]).c_str() : ""));
        if (nlhs > 0) plhs[0] = m;
        else mxDestroyArray(m);
        return 0;
    }
    if (fn == "error" && nrhs > 0) {
        if (rep(prhs[0])->class_id == mxSTRUCT_CLASS)
            fail(text_of(rep(prhs[0])->elements[0]), "");
        fail("", text_of(prhs[nrhs - 1]));
    }
    fail("standin:unknownFunction", fn);
}

void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fail(id, text);
}

void* mxMalloc(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    malloc_blocks.insert(p);
    return p;
}

// Also an array's data, which the array is then given new data for.
void mxFree(void* p)
{
    malloc_blocks.erase(p);
    std::free(p);
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity)
{
    mxArray* a = make(mxDOUBLE_CLASS, {m, n});
    if (complexity == mxCOMPLEX) rep(a)->imag = std::calloc(element_count(*rep(a)) + 1, sizeof(double));
    return a;
}

mxArray* mxCreateDoubleScalar(double v)
{
    mxArray* a = make(mxDOUBLE_CLASS, {1, 1});
    *mxGetPr(a) = v;
    return a;
}

mxArray* mxCreateNumericMatrix(mwSize m, mwSize n, mxClassID id, mxComplexity)
{
    return make(id, {m, n});
}

mxArray* mxCreateLogicalMatrix(mwSize m, mwSize n) { return make(mxLOGICAL_CLASS, {m, n}); }

mxArray* mxCreateLogicalScalar(mxLogical v)
{
    mxArray* a = make(mxLOGICAL_CLASS, {1, 1});
    *static_cast<mxLogical*>(rep(a)->data) = v;
    return a;
}
mxArray* mxCreateCellMatrix(mwSize m, mwSize n) { return make(mxCELL_CLASS, {m, n}); }

mxArray* mxCreateString(const char* s)
{
    const mwSize n = std::strlen(s);
    mxArray* a = make(mxCHAR_CLASS, {n ? 1 : 0, n});
    std::memcpy(rep(a)->data, s, n);
    return a;
}

mxArray* mxCreateStructArray(mwSize dims, const mwSize* extents, int field_count,
                             const char** names)
{
    mxArray* a = make(mxSTRUCT_CLASS, std::vector<mwSize>(extents, extents + dims));
    for (int f = 0; f < field_count; ++f) rep(a)->fields.emplace_back(names[f]);
    rep(a)->elements.assign(element_count(*rep(a)) * field_count, nullptr);
    return a;
}

mxArray* mxCreateStructMatrix(mwSize m, mwSize n, int field_count, const char** names)
{
    const mwSize extents[2] = {m, n};
    return mxCreateStructArray(2, extents, field_count, names);
}

void mxDestroyArray(mxArray* a)
{
    if (!a) return;
    array* r = rep(a);
    for (mxArray* e : r->elements) mxDestroyArray(e);
    std::free(r->data);
    std::free(r->imag);
    delete r;
    --live_arrays;
    call_arrays.erase(a);
}

int mxAddField(mxArray* a, const char* name)
{
    array* r = rep(a);
    const std::size_t count = r->fields.size();
    std::vector<mxArray*> grown;
    for (mwSize i = 0; i < element_count(*r); ++i) {
        for (std::size_t f = 0; f < count; ++f) grown.push_back(r->elements[i * count + f]);
        grown.push_back(nullptr);
    }
    r->fields.emplace_back(name);
    r->elements = std::move(grown);
    return static_cast<int>(count);
}

void mxSetFieldByNumber(mxArray* a, mwIndex index, int field, mxArray* value)
{
    array* r = rep(a);
    mxArray*& slot = r->elements[index * r->fields.size() + field];
    mxDestroyArray(slot);
    slot = value;
    call_arrays.erase(value);  // the struct holds it now
}

int mxGetFieldNumber(const mxArray* a, const char* name)
{
    const array* r = rep(a);
    for (std::size_t f = 0; f < r->fields.size(); ++f)
        if (r->fields[f] == name) return static_cast<int>(f);
    return -1;
}

// A field the struct does not have yet is added first.
void mxSetField(mxArray* a, mwIndex index, const char* name, mxArray* value)
{
    int field = mxGetFieldNumber(a, name);
    if (field < 0) field = mxAddField(a, name);
    mxSetFieldByNumber(a, index, field, value);
}

char* mxArrayToString(const mxArray* a)
{
    const std::string s = text_of(a);
    char* out = static_cast<char*>(mxMalloc(s.size() + 1));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// Characters are kept one byte each, as Octave keeps them.
mxChar* mxGetChars(const mxArray* a) { return static_cast<mxChar*>(rep(a)->data); }

const char* mxGetClassName(const mxArray* a)
{
    switch (rep(a)->class_id) {
    case mxDOUBLE_CLASS: return "double";
    case mxCHAR_CLASS: return "char";
    case mxLOGICAL_CLASS: return "logical";
    case mxSTRUCT_CLASS: return "struct";
    case mxCELL_CLASS: return "cell";
    default: return "numeric";
    }
}

void* mxGetData(const mxArray* a) { return rep(a)->data; }
double* mxGetPr(const mxArray* a) { return static_cast<double*>(rep(a)->data); }
double mxGetScalar(const mxArray* a) { return *mxGetPr(a); }
const mwSize* mxGetDimensions(const mxArray* a) { return rep(a)->extents.data(); }
mwSize mxGetNumberOfDimensions(const mxArray* a) { return static_cast<mwSize>(rep(a)->extents.size()); }
size_t mxGetM(const mxArray* a) { return static_cast<size_t>(rep(a)->extents[0]); }

// The columns: every extent after the first.
size_t mxGetN(const mxArray* a)
{
    const std::vector<mwSize>& e = rep(a)->extents;
    mwSize n = 1;
    for (std::size_t d = 1; d < e.size(); ++d) n *= e[d];
    return static_cast<size_t>(n);
}
size_t mxGetNumberOfElements(const mxArray* a) { return static_cast<size_t>(element_count(*rep(a))); }
bool mxIsChar(const mxArray* a) { return rep(a)->class_id == mxCHAR_CLASS; }
bool mxIsDouble(const mxArray* a) { return rep(a)->class_id == mxDOUBLE_CLASS; }
bool mxIsLogical(const mxArray* a) { return rep(a)->class_id == mxLOGICAL_CLASS; }
mxLogical* mxGetLogicals(const mxArray* a) { return static_cast<mxLogical*>(rep(a)->data); }
bool mxIsComplex(const mxArray* a) { return rep(a)->imag != nullptr; }
double* mxGetPi(const mxArray* a) { return static_cast<double*>(rep(a)->imag); }
bool mxIsSparse(const mxArray*) { return false; }

bool mxIsNumeric(const mxArray* a)
{
    const mxClassID id = rep(a)->class_id;
    return id >= mxDOUBLE_CLASS && id <= mxUINT64_CLASS;
}

void mxSetData(mxArray* a, void* data)
{
    rep(a)->data = data;
    malloc_blocks.erase(data);  // the array owns the block now
}

void mxSetM(mxArray* a, mwSize m) { rep(a)->extents[0] = m; }
void mxSetN(mxArray* a, mwSize n) { rep(a)->extents[1] = n; }
