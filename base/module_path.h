// Where a module of ours lies, for a dlopen by path: a dlopen by name would search the run path
// of whatever object made the call (a sanitizer's interceptor, under the sanitizers), not ours.
#pragma once

#include <string>

namespace qzs::base {

// The first regular file named file, looked for beside the library or program holding ownCode
// (the installed layout, where the program and its libraries share a folder), beside the running
// program, in the build tree's engine folder seen from a tool's folder (tools/ beside engine/),
// and in buildFolder when given (the build tree's folder of the module, for the tests deep
// inside it). Empty when there is none.
std::string FindModuleFile(const char* file, const void* ownCode, const char* buildFolder);

// The module found as above, loaded for good (its code may run as long as the process), and its
// entry named entryName; null with the reason in *error when it is missing, cannot be loaded or
// has no such entry.
void* OpenModuleEntry(const char* file, const void* ownCode, const char* buildFolder,
                      const char* entryName, std::string* error);

}  // namespace qzs::base
