// The one rule for the user's folders: the XDG variable when absolute, else HOME's place when
// HOME is absolute, else none; the same for every folder and every part that asks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "base/user_folders.h"

namespace {

using qzs::base::UserFolder;
using qzs::base::UserFolderPath;

// The environment a row hands the rule: null stands for an unset variable.
struct Environment {
    // Each field is what Lookup answers for one variable. Null is the default, so a row names only
    // the variables it sets and every other one reads as unset.
    const char* xdgConfig = nullptr;
    const char* xdgCache = nullptr;
    const char* xdgRuntime = nullptr;
    const char* home = nullptr;
};
// The row the rule is being run against. Lookup dereferences it without a check, so it must point
// at a live Environment during every call that passes Lookup. The test sets it back to null
// afterwards, so nothing is left pointing into the finished test's rows.
const Environment* current = nullptr;

// Answers the four variables the rule may read from the current row. A name outside these fails
// the test, so a rule that starts consulting another variable is caught rather than quietly handed
// null.
const char* Lookup(const char* name) {
    if (std::strcmp(name, "XDG_CONFIG_HOME") == 0) return current->xdgConfig;
    if (std::strcmp(name, "XDG_CACHE_HOME") == 0) return current->xdgCache;
    if (std::strcmp(name, "XDG_RUNTIME_DIR") == 0) return current->xdgRuntime;
    if (std::strcmp(name, "HOME") == 0) return current->home;
    ADD_FAILURE() << "the rule asked for " << name;
    return nullptr;
}

// Each row is one environment and one folder kind, and the exact path the rule must answer.
// Together the rows cover the variable, the HOME fallback, relative and empty values, trailing
// separators and the runtime folder's lack of a fallback.
TEST(UserFolders, OneRuleForEveryFolder) {
    struct Row {
        const char* why;
        UserFolder kind;
        Environment env;
        // The expected path. An empty string is the rule's answer of none.
        std::string folder;
    };
    const Row rows[] = {
        {.why = "config: the variable wins over HOME",
         .kind = UserFolder::kConfig,
         .env = {.xdgConfig = "/x/conf", .xdgCache = "/x/cache", .home = "/home/u"},
         .folder = "/x/conf"},
        {.why = "config: unset, HOME's .config",
         .kind = UserFolder::kConfig,
         .env = {.xdgCache = "/x/cache", .home = "/home/u"},
         .folder = "/home/u/.config"},
        {.why = "config: a relative variable counts as unset",
         .kind = UserFolder::kConfig,
         .env = {.xdgConfig = "conf", .home = "/home/u"},
         .folder = "/home/u/.config"},
        {.why = "config: an empty variable counts as unset",
         .kind = UserFolder::kConfig,
         .env = {.xdgConfig = "", .home = "/home/u"},
         .folder = "/home/u/.config"},
        {.why = "config: neither absolute, none",
         .kind = UserFolder::kConfig,
         .env = {.xdgConfig = "conf", .home = "home/u"},
         .folder = ""},
        {.why = "config: nothing set, none (never the working folder's .config)",
         .kind = UserFolder::kConfig,
         .env = {},
         .folder = ""},
        {.why = "config: an empty HOME, none",
         .kind = UserFolder::kConfig,
         .env = {.home = ""},
         .folder = ""},
        {.why = "cache: the variable",
         .kind = UserFolder::kCache,
         .env = {.xdgConfig = "/x/conf", .xdgCache = "/x/cache", .home = "/home/u"},
         .folder = "/x/cache"},
        {.why = "cache: unset, HOME's .cache",
         .kind = UserFolder::kCache,
         .env = {.xdgConfig = "/x/conf", .home = "/home/u"},
         .folder = "/home/u/.cache"},
        {.why = "cache: a relative variable and a relative HOME, none",
         .kind = UserFolder::kCache,
         .env = {.xdgCache = "./cache", .home = "."},
         .folder = ""},
        {.why = "separators at the end are dropped",
         .kind = UserFolder::kCache,
         .env = {.xdgCache = "/x/cache//", .home = "/home/u/"},
         .folder = "/x/cache"},
        {.why = "HOME's separator at the end is dropped",
         .kind = UserFolder::kConfig,
         .env = {.home = "/home/u/"},
         .folder = "/home/u/.config"},
        {.why = "HOME the root folder",
         .kind = UserFolder::kConfig,
         .env = {.home = "/"},
         .folder = "/.config"},
        {.why = "runtime: the variable",
         .kind = UserFolder::kRuntime,
         .env = {.xdgRuntime = "/run/user/1000", .home = "/home/u"},
         .folder = "/run/user/1000"},
        {.why = "runtime: unset, none even with HOME",
         .kind = UserFolder::kRuntime,
         .env = {.xdgConfig = "/x/conf", .xdgCache = "/x/cache", .home = "/home/u"},
         .folder = ""},
        {.why = "runtime: relative, none",
         .kind = UserFolder::kRuntime,
         .env = {.xdgRuntime = "run", .home = "/home/u"},
         .folder = ""},
    };
    // Current is re-pointed before each call, so Lookup only ever sees the row being checked. The
    // row's why text labels any mismatch.
    for (const Row& row : rows) {
        current = &row.env;
        EXPECT_EQ(UserFolderPath(row.kind, Lookup), row.folder) << row.why;
    }
    // Cleared because the rows die with this test. A later call through Lookup would then fail at
    // once instead of reading a dead row.
    current = nullptr;
}

// Without a lookup of its own the rule reads the process's environment.
TEST(UserFolders, ReadsTheProcessEnvironment) {
    // Both the value and whether the variable existed at all are kept. An empty value and an unset
    // variable are different states, and the restore below must bring back the right one.
    const std::string saved = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
    const bool had = std::getenv("XDG_CACHE_HOME") != nullptr;
    // The last argument 1 overwrites any value the process already had, so the rule sees this one
    // whatever the test was started with.
    ASSERT_EQ(::setenv("XDG_CACHE_HOME", "/from/the/process", 1), 0);
    EXPECT_EQ(UserFolderPath(UserFolder::kCache), "/from/the/process");
    // Puts the process environment back so that later tests in the same binary see what they
    // started with.
    if (had) {
        ::setenv("XDG_CACHE_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

}  // namespace
