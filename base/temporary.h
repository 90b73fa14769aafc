// Where temporary files go, and one new file there: TMPDIR when it names an absolute folder,
// else /tmp. A relative TMPDIR would put the files wherever the program happens to run, and an
// empty one nowhere, so both count as unset.
#pragma once

#include <string>
#include <string_view>

namespace qzs::base {

// The folder, without a separator at its end ("/" stays "/").
std::string TemporaryFolder();

// A new empty file of this process's own (mode 0600) in the temporary folder, named prefix and
// six characters that make it unique: its path, or empty when none could be made.
std::string NewTemporaryFile(std::string_view prefix);

}  // namespace qzs::base
