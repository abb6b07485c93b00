#include "platform/ErrorReport.h"

#include <cstdio>
#include <dlfcn.h>

namespace halvik {

void ReportError(const std::string& line) {
    // Looked up each time: failures are rare, and a library may be loaded before the
    // program that takes its lines has everything in place.
    auto sink = reinterpret_cast<HalvikErrorSinkFunction>(::dlsym(RTLD_DEFAULT, "HalvikErrorSink"));
    if (sink)
        sink(line.c_str());
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace halvik
