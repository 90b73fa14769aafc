#!/usr/bin/env bash
# The code gates of CI.
#   scripts/lint.sh format           clang-format --dry-run -Werror (.clang-format) on every C and
#                                    C++ file of the clone: a line formatted otherwise fails
#   scripts/lint.sh tidy BUILD_DIR   clang-tidy (.clang-tidy) on every file the clang tree
#                                    BUILD_DIR compiles, headers through them (scripts/tidy.py)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case "${1:-}" in
  format)
    # Files of the clone only (git's list): nothing the build generates or keeps in build/.
    git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run -Werror
    echo "clang-format: every file as .clang-format has it"
    ;;
  tidy)
    exec python3 scripts/tidy.py "${2:?usage: $0 tidy BUILD_DIR}" -j "$(nproc)"
    ;;
  *)
    echo "usage: $0 format | tidy BUILD_DIR" >&2
    exit 2
    ;;
esac
