#pragma once
// Libraries show no message boxes. A failure the user should hear about is handed to the
// hosting program's sink when the program has one, else written to standard error.
//
// A program takes these lines by defining, with default visibility,
//     extern "C" void HalvikErrorSink(const char* line);
// and exporting it from its executable (-Wl,--export-dynamic-symbol=HalvikErrorSink).
// Every copy of this layer finds that one sink by name: the program's own and the one in
// each device library it loads, since each library carries its own. The sink may be
// called from any thread.
#include <string>

namespace halvik {

void ReportError(const std::string& line);

}  // namespace halvik

extern "C" {
using HalvikErrorSinkFunction = void (*)(const char* line);
}
