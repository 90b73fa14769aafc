// Resolves the faces named on its command line as a short export does, in a process of its own
// (the font layer keeps its answers for the process's life): one line each,
// "answer <file> <1 when the family asked for was found, else 0>".
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/automation/automation.h"
#include "platform/fonts/font_resolver.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        plat::LogicalFont font;
        font.faceName = plat::WideFromUtf8(argv[i]);
        font.height = -1000;
        font.charSet = plat::kShiftJisCharset;
        const auto answer = plat::ResolveFont(font);
        if (!answer) {
            std::printf("answer - 0\n");
            continue;
        }
        std::error_code error;
        const auto file = std::filesystem::canonical(answer->path, error);
        std::printf("answer %s %d\n", error ? answer->path.c_str() : file.c_str(),
                    answer->familyMatched ? 1 : 0);
    }
    return 0;
}
