#pragma once
// The soak programs' command line: [ROUNDS] [--attached|--no-machine].
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

struct SoakArguments {
    int rounds = 1000;
    bool attached = true;  // a machine behind each queue
};

// Nothing, after saying how to call the program, for anything else.
inline std::optional<SoakArguments> ParseSoakArguments(int argc, char** argv) {
    SoakArguments parsed;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--attached") == 0)
            parsed.attached = true;
        else if (std::strcmp(argv[i], "--no-machine") == 0)
            parsed.attached = false;
        else if ((parsed.rounds = std::atoi(argv[i])) <= 0) {
            std::fprintf(stderr, "usage: %s [ROUNDS] [--attached|--no-machine]\n", argv[0]);
            return std::nullopt;
        }
    }
    return parsed;
}
