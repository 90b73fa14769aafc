// The built engine library as a host sees it: exactly two exported symbols, a control library
// that must be found by name, an application object created and released through the exports,
// and the window library loaded beside it only when a window is asked for.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/engine_class.h"
#include "engine/include/event_sinks.h"
#include "engine/include/exports.h"
#include "engine/include/kpengn_members.h"
#include "engine/include/scriptable.h"

namespace {

using namespace kp;
using namespace plat;

std::string EnginePath() {
    const char* dir = std::getenv("QZS_BINARY_DIR");
    return std::string(dir ? dir : QZS_BINARY_DIR) + "/engine/libkpengn30.so";
}

// Defined symbols of the dynamic symbol table, as nm lists them.
std::set<std::string> DynamicSymbols(const std::string& path) {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return names;
    char line[1024];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name);
    }
    pclose(pipe);
    return names;
}

TEST(EngineLibrary, ExportsExactlyTheTwoEntryPoints) {
    const std::string path = EnginePath();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(DynamicSymbols(path), (std::set<std::string>{"WCreateObject", "WGetClassInfo"}));
}

TEST(EngineLibrary, CreatesAndReleasesTheApplicationThroughTheExports) {
    void* engine = dlopen(EnginePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(engine, nullptr) << dlerror();
    auto getClassInfo = reinterpret_cast<WGetClassInfoFn>(dlsym(engine, "WGetClassInfo"));
    auto createObject = reinterpret_cast<WCreateObjectFn>(dlsym(engine, "WCreateObject"));
    ASSERT_NE(getClassInfo, nullptr);
    ASSERT_NE(createObject, nullptr);
    EXPECT_EQ(dlsym(engine, "_ZN2kp10InitModuleEPv"), nullptr) << "internals stay hidden";

    void* out = reinterpret_cast<void*>(1);
    // Without the control library nothing can be created (unless one is installed where the
    // loader finds it, which this check then leaves alone).
    if (void* installed = dlopen("libkpctrl30.so", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(installed);
    } else if (!std::filesystem::exists(std::filesystem::path(EnginePath()).parent_path() /
                                        "libkpctrl30.so")) {
        EXPECT_EQ(createObject(&kEngineClassId, &iid::kApplication, &out), -10000);
        EXPECT_EQ(out, nullptr);
    }

    // The control library, loaded here first, is found by its name when the engine asks.
    void* control = dlopen(QZS_KPCTRL30_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(control, nullptr) << dlerror();

    void* classList = nullptr;
    ASSERT_EQ(getClassInfo(&classList), 0);
    auto* list = static_cast<EngineClassInfo*>(static_cast<plat::Unknown*>(classList));
    EXPECT_EQ(list->GetClassCount(), 1);
    EXPECT_EQ(list->GetClassAttribute(0), 24);

    const InterfaceId events{0x00010000, 0x00000101};
    EXPECT_EQ(createObject(&events, &iid::kApplication, &out), -3);
    EXPECT_EQ(out, nullptr);

    ASSERT_EQ(createObject(&kEngineClassId, &iid::kApplication, &out), 0);
    ASSERT_NE(out, nullptr);
    auto* app = static_cast<ScriptableObject*>(static_cast<plat::Unknown*>(out));

    Variant result{};
    EXPECT_EQ(app->Invoke(KPM_APPLICATION_CONTROL_LIBRARY_NAME, kInvokeGet, nullptr, &result), -11)
        << "no site yet";
    void* site = nullptr;
    ASSERT_EQ(app->QueryInterface(&iid::kSiteHolder, &site), 0);
    EXPECT_EQ(static_cast<SiteHolder*>(static_cast<plat::Unknown*>(site))->SetSite(1), 0);
    EXPECT_EQ(app->Release(), 1) << "the site holder's reference";
    ASSERT_EQ(app->Invoke(KPM_APPLICATION_CONTROL_LIBRARY_NAME, kInvokeGet, nullptr, &result), 0);
    EXPECT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(BstrView(result.bstrVal), u"libkpctrl30.so");
    VariantClear(&result);
    // The library binds its PDF documents: one is made and released again.
    ASSERT_EQ(app->Invoke(KPM_APPLICATION_CREATE_PDF_DOCUMENT, kInvokeMethod, nullptr, &result), 0);
    ASSERT_EQ(result.vt, VT_DISPATCH);
    ASSERT_NE(result.pdispVal, nullptr);
    auto* document = static_cast<ScriptableObject*>(result.pdispVal);
    Variant state{};
    EXPECT_EQ(document->Invoke(KPM_PDF_DOCUMENT_STATE, kInvokeGet, nullptr, &state), 0);
    EXPECT_EQ(state.iVal, 16);
    EXPECT_EQ(document->Invoke(KPM_PDF_DOCUMENT_PDF_RELEASE, kInvokeMethod, nullptr, &state), 0);
    EXPECT_EQ(app->Release(), 0);

    // An application the host forgets is destroyed when the library is unloaded.
    ASSERT_EQ(createObject(&kEngineClassId, &iid::kScriptable, &out), 0);
    EXPECT_EQ(dlclose(engine), 0);
    EXPECT_EQ(dlclose(control), 0);
}

// A host that knows only the engine's path, loads nothing else first and sets no library path:
// the engine finds the control library beside itself. Run in a process of its own, started
// without LD_LIBRARY_PATH, since this process has the control library loaded already. That
// process is this program again with kChildMark set: it does its part before any test and ends
// with 0 only when every step of it held, so the child's part is no test of its own to skip.
constexpr const char* kChildMark = "QZS_EXPORTS_CHILD";

int ChildCreatesTheApplicationWithoutHelp() {
    void* engine = dlopen(EnginePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (engine == nullptr) {
        std::fprintf(stderr, "child: the engine did not load: %s\n", dlerror());
        return 1;
    }
    if (dlopen("libkpctrl30.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD) != nullptr) {
        std::fprintf(stderr, "child: the control library was loaded before the engine asked\n");
        return 1;
    }
    auto createObject = reinterpret_cast<WCreateObjectFn>(dlsym(engine, "WCreateObject"));
    if (createObject == nullptr) {
        std::fprintf(stderr, "child: the engine exports no WCreateObject\n");
        return 1;
    }
    void* out = nullptr;
    if (createObject(&kEngineClassId, &iid::kApplication, &out) != 0 || out == nullptr) {
        std::fprintf(stderr, "child: the engine created no application\n");
        return 1;
    }
    if (static_cast<plat::Unknown*>(out)->Release() != 0) {
        std::fprintf(stderr, "child: the application outlived its last release\n");
        return 1;
    }
    return 0;
}

// A host with a widgets application opens a preview window: 0 when the window opened, else the
// open's code (the engine's window library missing: "the frame could not be made"). Run as a
// child too, with the engine in a folder of the test's own.
constexpr const char* kWindowChildMark = "QZS_EXPORTS_WINDOW_CHILD";

int ChildOpensAPreviewWindow() {
    static int argc = 1;
    static char name[] = "engine_test_exports";
    static char* argv[] = {name, nullptr};
    QApplication gui(argc, argv);
    void* engine = dlopen(EnginePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (engine == nullptr) {
        std::fprintf(stderr, "child: the engine did not load: %s\n", dlerror());
        return 1;
    }
    auto createObject = reinterpret_cast<WCreateObjectFn>(dlsym(engine, "WCreateObject"));
    void* out = nullptr;
    if (createObject == nullptr || createObject(&kEngineClassId, &iid::kApplication, &out) != 0) {
        std::fprintf(stderr, "child: the engine created no application\n");
        return 1;
    }
    auto* app = static_cast<ScriptableObject*>(static_cast<plat::Unknown*>(out));
    void* site = nullptr;
    if (app->QueryInterface(&iid::kSiteHolder, &site) != 0 ||
        static_cast<SiteHolder*>(static_cast<plat::Unknown*>(site))->SetSite(1) != 0) {
        std::fprintf(stderr, "child: the application took no site\n");
        return 1;
    }
    app->Release();
    Variant result{};
    if (app->Invoke(KPM_APPLICATION_CREATE_PREVIEW, kInvokeMethod, nullptr, &result) != 0 ||
        result.vt != VT_DISPATCH || result.pdispVal == nullptr) {
        std::fprintf(stderr, "child: the application made no preview\n");
        return 1;
    }
    auto* preview = static_cast<ScriptableObject*>(result.pdispVal);
    Variant style = VariantUI4(1);  // top-level
    const InvokeArgs args{&style, 1};
    Variant ignored{};
    const int32_t opened =
        preview->Invoke(KPM_PREVIEW_OPEN_PREVIEW, kInvokeMethod, &args, &ignored);
    if (opened == 0) preview->Invoke(KPM_PREVIEW_CLOSE_PREVIEW, kInvokeMethod, nullptr, &ignored);
    std::printf("opened=%d\n", opened);
    std::fflush(stdout);
    // The application's last release ends its children too.
    return app->Release() == 0 ? 0 : 1;
}

[[maybe_unused]] const bool kChildRan = [] {
    if (std::getenv(kChildMark) != nullptr) std::exit(ChildCreatesTheApplicationWithoutHelp());
    if (std::getenv(kWindowChildMark) != nullptr) std::exit(ChildOpensAPreviewWindow());
    return false;
}();

// Runs this program again as the child named by mark, without LD_LIBRARY_PATH, with the engine of
// binaryDir (a build folder, or one holding engine/): its exit status, and what it wrote on
// stdout and stderr in *output.
int RunChild(const char* mark, const std::filesystem::path& binaryDir, std::string* output) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with("LD_LIBRARY_PATH=")) continue;
        environment.emplace_back(*e);
    }
    environment.push_back(std::string(mark) + "=1");
    environment.push_back("QZS_BINARY_DIR=" + binaryDir.string());
    environment.emplace_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log =
        (std::filesystem::temp_directory_path() / ("exports-" + std::to_string(getpid()))).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data()) == 0 &&
        waitpid(child, &status, 0) == child) {
        status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(log);
    return status;
}

std::filesystem::path BuildFolder() {
    return std::filesystem::path(EnginePath()).parent_path().parent_path();
}

TEST(EngineLibrary, FindsTheControlLibraryBesideItself) {
    std::string output;
    EXPECT_EQ(RunChild(kChildMark, BuildFolder(), &output), 0) << output;
}

TEST(EngineLibrary, TheWindowLibraryExportsItsEntryAlone) {
    const auto path = std::filesystem::path(EnginePath()).parent_path() / "libkpengn30ui.so";
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(DynamicSymbols(path), (std::set<std::string>{"QzsEngineWindows"}));
}

// The window library is loaded from beside the engine when a window is asked for; without it the
// window is refused with its code and the host goes on.
TEST(EngineLibrary, AMissingWindowLibraryRefusesTheWindowWithItsCode) {
    namespace fs = std::filesystem;
    const fs::path alone = fs::temp_directory_path() / ("engine-alone-" + std::to_string(getpid()));
    fs::create_directories(alone / "engine");
    for (const char* file : {"libkpengn30.so", "libkpctrl30.so"}) {
        fs::copy_file(BuildFolder() / "engine" / file, alone / "engine" / file);
    }
    struct Row {
        const char* name;
        fs::path binaryDir;
        const char* opened;  // the open's answer the child prints
        const char* says;    // on its stderr, when not null
    };
    const Row rows[] = {
        {.name = "beside the engine",
         .binaryDir = BuildFolder(),
         .opened = "opened=0\n",
         .says = nullptr},
        {.name = "missing",
         .binaryDir = alone,
         .opened = "opened=-14002\n",
         .says = "libkpengn30.so: no windows: "},
    };
    for (const Row& row : rows) {
        std::string output;
        EXPECT_EQ(RunChild(kWindowChildMark, row.binaryDir, &output), 0) << row.name << output;
        EXPECT_NE(output.find(row.opened), std::string::npos) << row.name << ": " << output;
        if (row.says != nullptr) {
            EXPECT_NE(output.find(std::string(row.says)), std::string::npos) << output;
            EXPECT_NE(output.find("libkpengn30ui.so"), std::string::npos) << output;
        }
    }
    fs::remove_all(alone);
}

}  // namespace
