// libcurl for the programs that seldom reach the web service, loaded at their first call to it. The
// command-line tool reaches it only in the guided set-up; the menu-bar app when it looks for an
// update (at most once a day) or its onboarding signs the person in. Without this they would pay at
// every start (the tool), or from the start on (the app), for libcurl and the two dozen libraries
// behind it: the loader binding them, and their pages mapped in the process, which each wake of a
// program that runs all day pays for. These definitions stand in for libcurl's own at link time
// (the programs link with --as-needed, so libcurl is then not needed at start), and each hands the
// call to the library's function of the same name.
//
// Without the library every call fails as libcurl itself fails: no handle, CURLE_FAILED_INIT, or
// CURLUE_OUT_OF_MEMORY, so the callers say the service could not be reached.

#include <dlfcn.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

// Hidden: the stand-ins answer the program's own calls only, and never the library's calls to
// itself once it is loaded.
#pragma GCC visibility push(hidden)
#include <curl/curl.h>

namespace {

#ifdef __APPLE__
constexpr const char* libraryName = "/usr/lib/libcurl.4.dylib";
#else
constexpr const char* libraryName = "libcurl.so.4";
#endif

void* library() {
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { handle = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL); });
    return handle;
}

/// The library's function named `name`, of the stand-in's own type; null without the library.
template <class Function>
Function* real(const char* name) {
    void* handle = library();
    return handle ? reinterpret_cast<Function*>(::dlsym(handle, name)) : nullptr;
}

#define QUINDLE_REAL(name)                                          \
    static auto* const fn = real<decltype(::name)>(#name);          \
    (void)0

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    QUINDLE_REAL(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    QUINDLE_REAL(curl_easy_init);
    return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    QUINDLE_REAL(curl_easy_cleanup);
    if (fn) fn(curl);
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    QUINDLE_REAL(curl_easy_setopt);
    if (!fn) return CURLE_FAILED_INIT;
    // One argument follows, of the type the option's number range gives (as libcurl reads it).
    va_list args;
    va_start(args, option);
    CURLcode result;
    const int kind = static_cast<int>(option);
    if (kind < CURLOPTTYPE_OBJECTPOINT) {
        result = fn(curl, option, va_arg(args, long));
    } else if (kind < CURLOPTTYPE_FUNCTIONPOINT) {
        result = fn(curl, option, va_arg(args, void*));
    } else if (kind < CURLOPTTYPE_OFF_T) {
        using Callback = void (*)();
        result = fn(curl, option, va_arg(args, Callback));
    } else if (kind < CURLOPTTYPE_BLOB) {
        result = fn(curl, option, va_arg(args, curl_off_t));
    } else {
        result = fn(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

CURLcode curl_easy_perform(CURL* curl) {
    QUINDLE_REAL(curl_easy_perform);
    return fn ? fn(curl) : CURLE_FAILED_INIT;
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    QUINDLE_REAL(curl_easy_getinfo);
    if (!fn) return CURLE_FAILED_INIT;
    // Every query takes one pointer to where the answer goes.
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return fn(curl, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    QUINDLE_REAL(curl_easy_strerror);
    return fn ? fn(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
    QUINDLE_REAL(curl_free);
    if (fn) fn(p);
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
    QUINDLE_REAL(curl_slist_append);
    return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
    QUINDLE_REAL(curl_slist_free_all);
    if (fn) fn(list);
}

CURLU* curl_url(void) {
    QUINDLE_REAL(curl_url);
    return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    QUINDLE_REAL(curl_url_cleanup);
    if (fn) fn(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
    QUINDLE_REAL(curl_url_get);
    return fn ? fn(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    QUINDLE_REAL(curl_url_set);
    return fn ? fn(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"

#pragma GCC visibility pop
