// The transfer with the main unit against the simulated main unit on loopback: the four
// transfers end to end with every byte the PC sends checked, the faults a main unit can show,
// and the texts of the protocol.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/transfer_session.h"
#include "tests/fixtures/capture_stderr.h"
#include "tests/fixtures/main_unit/sim_main_unit.h"
#include "tests/net/fake_transfer_files.h"
#include "tests/net/net_test_support.h"

namespace qzs::net {
namespace {

namespace fs = std::filesystem;
using testing::FakeTransferFiles;
using testing::SimMainUnit;
using testing::UnitConfig;
using testing::UnitFault;

// Owns a fresh folder under /tmp for one test and removes it with all its contents on destruction,
// so nothing a run writes outlives the test.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/qzs-transfer-XXXXXX";
        // mkdtemp replaces the six X's in the local buffer with a unique suffix and creates the
        // folder; the path is copied out of the buffer before the buffer goes out of scope.
        path_ = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// One transfer: the PC's session with the double of the converters, and a simulated main unit.
struct Transfer {
    // Declared first, so it is destroyed last, after the session and the unit that write into it
    // have gone.
    TempDir dir;
    // Declared before the session, which keeps a pointer to it, so the double outlives the
    // session.
    FakeTransferFiles files;
    // Every text the session asked to show to the user, in order; empty means no error was shown.
    std::vector<std::string> shown;
    // The progress values posted to the transfer window, in order; other captions and messages are
    // dropped.
    std::vector<std::intptr_t> percents;
    // Picked before the constructor body runs, so the same port can be given both to the simulated
    // unit and to the session.
    std::uint16_t pc_port = SimMainUnit::FreePort();
    std::unique_ptr<SimMainUnit> unit;
    std::unique_ptr<CTransferSession> session;

    explicit Transfer(UnitConfig config, TransferTimings timings = TransferTimings::Fast()) {
        // The unit must connect back to the port the session listens on; without this it would
        // dial a port nobody serves.
        config.pc_port = pc_port;
        unit = std::make_unique<SimMainUnit>(std::move(config));
        TransferPorts ports;
        ports.show_error = [this](std::string_view text) { shown.emplace_back(text); };
        ports.post = [this](std::string_view caption, int message, std::intptr_t w) {
            if (caption == kTransferWindowCaption && message == WM_UPDATE_PRG_MESSAGE) {
                percents.push_back(w);
            }
        };
        // The session reaches the simulated unit over loopback and the converters only through the
        // fake, so every conversion shows up in files.calls.
        session = std::make_unique<CTransferSession>(&files, ports, timings);
        session->SetHost("127.0.0.1", unit->port());
        session->set_listening_port(pc_port);
        // The trailing slash is part of the folder string handed to the session.
        session->SetDataFolder(dir.path().string() + "/");
    }
    // Kind 1 uploads the unit's data, 2 downloads it, 3 uploads the speed dials; 4 and any other
    // value download the speed dials.
    int Run(int kind) {
        int result = 0;
        switch (kind) {
            case 1:
                result = session->UploadUnitData(0);
                break;
            case 2:
                result = session->DownloadUnitData(0);
                break;
            case 3:
                result = session->UploadSpeedDial();
                break;
            default:
                result = session->DownloadSpeedDial();
                break;
        }
        // The unit is joined only after the session call has returned and before any test reads
        // its log, received files or errors, so those are complete.
        unit->Join();
        return result;
    }
    // The staged files the run left in its temporary folder.
    std::vector<std::string> Staged() const {
        std::vector<std::string> left;
        const fs::path folder = dir.path() / "Hox2_S";
        // A missing folder counts as nothing staged, which is also what a finished run should
        // leave.
        if (!fs::is_directory(folder)) return left;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) left.push_back(name);
        }
        return left;
    }
    // Counts recorded converter calls by prefix, so "Convert" matches every call whose text begins
    // with that word, of any kind.
    int Count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& call : files.calls) n += call.starts_with(prefix) ? 1 : 0;
        return n;
    }
};

// The 401 the PC answers to a request that carries no credentials: no body, so Content-Length is
// 0.
const std::string kUnauthorized =
    "HTTP/1.1 401 Unauthorized\r\nAccept-Encoding: gzip, deflate\r\nConnection: "
    "Keep-Alive\r\nContent-Length: 0\r\n\r\n";

// Builds the 200 the PC answers with, its Content-Length taken from the body's size; a five-byte
// body gives "Content-Length: 5".
std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nAccept-Encoding: gzip, deflate\r\nConnection: "
           "Keep-Alive\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Writes the document to a file and asks xmllint to parse it with no output; only a zero exit
// counts, so a missing xmllint also makes this false.
bool WellFormed(const std::string& document) {
    TempDir dir;
    const fs::path path = dir.path() / "file_list.xml";
    std::ofstream(path, std::ios::binary) << document;
    const std::string command = "xmllint --noout " + path.string() + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// What the unit saw when the PC served it the files: connection.xml, then for every exchange the
// 401 and the 200 with the body, byte for byte.
std::vector<std::string> ExpectedServedLog(const SimMainUnit& unit) {
    // The first entry is the PC's own request for the unit's connection answer; the next two
    // answer the unit's two requests for the file list, the first one without credentials.
    std::vector<std::string> log = {"GET /connection.xml HTTP/1.1\r\n\r\n", kUnauthorized,
                                    Ok(unit.file_list())};
    // Follows the order of received(), so the expected log only matches if the PC served the files
    // in the order the unit fetched them.
    for (const auto& [name, body] : unit.received()) {
        log.push_back(kUnauthorized);
        log.push_back(Ok(body));
    }
    return log;
}

TEST(TransferSession, WholeDataDownloadServesEveryFileInListOrder) {
    Transfer t({});
    // The data files are written first, so the download has something on disk to serve.
    ASSERT_EQ(t.session->ExportDataFiles(), 0);
    ASSERT_EQ(t.Run(2), 0) << (t.shown.empty() ? "" : t.shown.front());
    // The message is streamed only when the check fails, that is when errors() is not empty, so
    // front() is never taken on an empty vector.
    EXPECT_TRUE(t.unit->errors().empty()) << t.unit->errors().front();
    EXPECT_TRUE(t.shown.empty());

    const std::string address = "127.0.0.1";
    std::string expected_list = "<root>\r\n<UD-TYPE>UPLOAD</UD-TYPE>\r\n";
    // Element names paired with the file each one points to; ONE-TOUCH appears twice, so the list
    // and the served files both carry it twice.
    const char* names[][2] = {{"DSET-000", "dset-000.txt"},  {"DSET-100", "dset-100.txt"},
                              {"DSET-300", "dset-300.txt"},  {"DSET-500", "dset-500.txt"},
                              {"DSET-600", "dset-600.txt"},  {"DSET-700", "dset-700.txt"},
                              {"DSET-800", "dset-800.txt"},  {"DSET-9000", "dset-9000.txt"},
                              {"NANDEMO", "nandemo.txt"},    {"ONE-TOUCH", "one-touch.txt"},
                              {"ONE-TOUCH", "one-touch.txt"}};
    for (const auto& [element, file] : names) {
        expected_list +=
            std::string("<") + element + ">" + address + "/" + file + "</" + element + ">\r\n";
    }
    expected_list += "</root>\r\n";
    EXPECT_EQ(t.unit->file_list(), expected_list);
    EXPECT_TRUE(WellFormed(t.unit->file_list()));

    const auto received = t.unit->received();
    // Eleven files, one per list line, the repeated one-touch line included.
    ASSERT_EQ(received.size(), 11u);
    for (std::size_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i].first, names[i][1]);
        // Each served body must equal the file the export left on disk, byte for byte.
        EXPECT_EQ(received[i].second, ReadFile(t.dir.path() / names[i][1])) << names[i][1];
    }
    EXPECT_EQ(t.unit->log(), ExpectedServedLog(*t.unit));
    // dset-9000 and the key sheets are written when the unit asks for them.
    EXPECT_EQ(t.Count("WriteDataSetFile 9 0 0"), 1);
    EXPECT_EQ(t.Count("MakeKeySheetFiles 0 1 0"), 1);
    // 5, then one step of 95 / 11 per file, then 100.
    ASSERT_FALSE(t.percents.empty());
    EXPECT_EQ(t.percents.back(), 100);
    // 95 / 11 is 8 in integer division, so the value after one file step is 5 + 8 = 13.
    EXPECT_EQ(t.percents[1], 5);
    EXPECT_EQ(t.percents[2], 5);
    EXPECT_EQ(t.percents[3], 13);
}

// Another machine that reaches the PC's port before the main unit connects back is closed
// unanswered, and the transfer with the main unit the PC connected to goes on to its end.
TEST(TransferSession, AConnectionBackFromAnotherAddressIsRefused) {
    int stranger = -1;
    UnitConfig config;
    config.before_connecting_back = [&](std::uint16_t pc_port) {
        // A second socket standing in for another machine, opened while the unit waits to connect
        // back.
        stranger = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(pc_port);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ASSERT_EQ(::bind(stranger, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
        ASSERT_EQ(::connect(stranger, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // The request looks like the unit's own, credentials included, so only the address can
        // tell it apart.
        const std::string request =
            "GET /file_list.xml HTTP/1.1\r\nAuthorization: Basic "
            "OjU4MTc=\r\n\r\n";
        ASSERT_EQ(::send(stranger, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
    };
    Transfer t(config);
    // The speed-dial download serves these two local phone books.
    FakeTransferFiles::Write((t.dir.path() / "sys-tan.txt").string(), "0,123\r\n");
    FakeTransferFiles::Write((t.dir.path() / "tel-tan.txt").string(), "980,456\r\n");
    ASSERT_EQ(t.Run(4), 0) << (t.shown.empty() ? "" : t.shown.front());
    EXPECT_TRUE(t.unit->errors().empty()) << t.unit->errors().front();
    // The run still serves its three files to the real unit after the stranger was turned away.
    EXPECT_EQ(t.unit->received().size(), 3u);
    ASSERT_GE(stranger, 0);
    // Closed without a byte of answer (a reset, as the stranger's request was never read, or
    // the end of the stream).
    char byte = 0;
    pollfd wait{.fd = stranger, .events = POLLIN, .revents = 0};
    // Waits up to two seconds for the stranger's socket to become readable; the closing itself
    // makes it so.
    ASSERT_EQ(::poll(&wait, 1, 2000), 1);
    // recv yields -1 on a reset and 0 at the end of the stream; either way no byte of an answer
    // came.
    EXPECT_LE(::recv(stranger, &byte, 1, 0), 0);
    ::close(stranger);
}

TEST(TransferSession, SpeedDialDownloadConvertsThePhoneBooks) {
    UnitConfig config;
    // This firmware is passed on to the session through the unit's connection answer.
    config.firmware = "1.00";
    Transfer t(config);
    FakeTransferFiles::Write((t.dir.path() / "sys-tan.txt").string(), "0,123\r\n");
    FakeTransferFiles::Write((t.dir.path() / "tel-tan.txt").string(), "980,456\r\n");
    ASSERT_EQ(t.Run(4), 0);
    EXPECT_TRUE(t.unit->errors().empty());
    const auto received = t.unit->received();
    ASSERT_EQ(received.size(), 3u);
    // Each phone book line is wrapped in a root element and an element named after its kind.
    EXPECT_EQ(received[0], (std::pair<std::string, std::string>(
                               "sys-tan.txt", "<root>\n<systan>0,123\r\n</systan>\n</root>\n")));
    // Index 2 is the repeated tel-tan file, so it is converted a second time, which is why
    // MakeTelTanXml is counted twice.
    EXPECT_EQ(received[2].second, "<root>\n<teltan>980,456\r\n</teltan>\n</root>\n");
    EXPECT_EQ(t.Count("MakeSysTanXml 1"), 1);
    EXPECT_EQ(t.Count("MakeTelTanXml 1"), 2);
    EXPECT_EQ(t.unit->log(), ExpectedServedLog(*t.unit));
    EXPECT_EQ(t.percents.back(), 100);
}

// Bodies the simulated unit serves when the PC fetches its files during an upload.
std::map<std::string, std::string> UnitBodies() {
    std::map<std::string, std::string> bodies;
    for (const char* name : {"dset-000.txt", "dset-100.txt", "dset-300.txt", "dset-500.txt",
                             "dset-600.txt", "dset-700.txt", "dset-800.txt"}) {
        // Index 5 of "dset-300.txt" is the '3', so n is the group digit and the elements are h300
        // and h301.
        const std::string n = std::string(name).substr(5, 1);
        // h301 appears twice with different text, which tests which of two elements of the same
        // name is kept.
        bodies[name] = "<?xml version=\"1.0\"?>\n<root><h" + n + "00>*" + n + "00,1</h" + n +
                       "00><h" + n + "01>a</h" + n + "01><h" + n + "01>dup</h" + n + "01></root>\n";
    }
    // h9535 lies outside what this file's range keeps, as the expected dset-9000 output below
    // shows.
    bodies["dset-9000.txt"] = "<root><h9140>x</h9140><h9534>y</h9534><h9535>z</h9535></root>";
    bodies["one-touch.txt"] = "<root><i92>k1</i92><i92>k2</i92></root>";
    bodies["nandemo.txt"] = "<root><i14>n1</i14></root>";
    // The phone book text is given as raw non-ASCII bytes under a declared encoding, to test that
    // the bytes survive conversion unchanged.
    bodies["sys-tan.txt"] =
        std::string("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><root><systan>0,") +
        "\x83\x65\x83\x58\x83\x67" + "</systan></root>";
    bodies["tel-tan.txt"] = "<root><teltan>980,1</teltan></root>";
    return bodies;
}

TEST(TransferSession, WholeDataUploadFetchesAndAppliesEveryFile) {
    UnitConfig config;
    config.bodies = UnitBodies();
    // At this firmware the upload goes through the whole list of dset, one-touch and nandemo
    // files.
    config.firmware = "5.01";
    Transfer t(config);
    ASSERT_EQ(t.Run(1), 0) << (t.shown.empty() ? "" : t.shown.front());
    EXPECT_TRUE(t.unit->errors().empty()) << t.unit->errors().front();
    EXPECT_TRUE(WellFormed(t.unit->file_list()));
    // An upload from the unit is announced to the unit as DOWNLOAD, the reverse of the speed-dial
    // download's UPLOAD.
    EXPECT_NE(t.unit->file_list().find("<UD-TYPE>DOWNLOAD</UD-TYPE>\r\n<DSET-000>127.0.0.1/"
                                       "dset-000.txt</DSET-000>"),
              std::string::npos);
    // The first element of a name counts; numbers outside the file's range are not read.
    EXPECT_EQ(ReadFile(t.dir.path() / "dset-300.txt"), "HEADER\r\n300=*300,1\n301=a\n");
    EXPECT_EQ(ReadFile(t.dir.path() / "dset-9000.txt"), "HEADER\r\n9140=x\n9534=y\n");
    EXPECT_EQ(t.Count("ApplyDsetElement 9140 x 1"), 1);
    EXPECT_EQ(ReadFile(t.dir.path() / "one-touch.txt"), "HEADER\r\nk1\nk2\n");
    EXPECT_EQ(t.Count("ApplyNandemoXml 1 0"), 1);
    EXPECT_EQ(t.percents.back(), 100);
    // The received files (the unit's whole data) do not outlive the run.
    EXPECT_EQ(t.Staged(), std::vector<std::string>{});
    // Every request the PC sent on the unit's connection: the probe and the authorized one.
    const auto log = t.unit->log();
    ASSERT_GE(log.size(), 5u);
    // The first request for a file goes without credentials, expecting the 401.
    EXPECT_EQ(log[3], "GET /dset-000.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // The repeat carries the Base64 of the unit's configured password, as the test helper builds
    // it.
    EXPECT_EQ(log[4], "GET /dset-000.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
                          testing::Base64("5817") + "\r\n\r\n");
}

// The unit's connection answer holds its password: it is read where it was received and never
// put in a file, which a kill would leave for anyone to read; the file an earlier version left
// so goes with the next run.
TEST(TransferSession, TheUnitsPasswordIsNeverLeftInAFile) {
    UnitConfig config;
    config.bodies = UnitBodies();
    Transfer t(config);
    // A stale answer file with a password element is planted before the run, so the test also
    // proves the run removes it.
    const fs::path folder = t.dir.path() / "Hox2_S";
    fs::create_directories(folder);
    std::ofstream(folder / "Ab3dEf.xml") << "<root><password>5817</password></root>\r\n";
    // Non-blocking, so reading the events after the run stops with -1 once the queue is empty
    // instead of waiting.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Records every file created in or moved into the folder during the run, staged files that are
    // removed again included.
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    ASSERT_EQ(t.Run(1), 0) << (t.shown.empty() ? "" : t.shown.front());
    std::vector<std::string> made;
    std::vector<char> events(65536);
    for (ssize_t n = 0; (n = ::read(watch, events.data(), events.size())) > 0;) {
        // Each event is the fixed struct followed by event.len bytes of NUL-padded name; the loop
        // steps over both to reach the next one.
        for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
            inotify_event event{};
            // Copied out rather than cast, since an event inside the byte buffer need not be
            // aligned for the struct.
            std::memcpy(&event, events.data() + at, sizeof event);
            if (event.len > 0) made.emplace_back(events.data() + at + sizeof event);
            at += sizeof event + event.len;
        }
    }
    ::close(watch);
    ASSERT_FALSE(made.empty());  // the staged files were seen
    for (const std::string& name : made) {
        // The only XML file the run may create is its own file list; any other would be the unit's
        // answer put on disk.
        EXPECT_FALSE(name.ends_with(".xml") && name != "file_list.xml") << name;
    }
    // Checks every file left, the planted one included, so the stale password must have gone too.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(ReadFile(entry.path()).find("<password>"), std::string::npos) << entry.path();
    }
}

TEST(TransferSession, SpeedDialUploadReadsShiftJisAsCp932) {
    UnitConfig config;
    config.bodies = UnitBodies();
    Transfer t(config);
    ASSERT_EQ(t.Run(3), 0);
    EXPECT_TRUE(t.unit->errors().empty());
    // The bytes stored are exactly the bytes the unit sent, with no re-encoding.
    EXPECT_EQ(ReadFile(t.dir.path() / "sys-tan.txt"), "HEADER\r\n0,\x83\x65\x83\x58\x83\x67\n");
    EXPECT_EQ(ReadFile(t.dir.path() / "tel-tan.txt"), "HEADER\r\n980,1\n");
}

TEST(TransferSession, FaultsOfTheMainUnit) {
    // One row per fault: which transfer runs, what the unit does wrong and on which file, and what
    // the PC must end with.
    struct Row {
        const char* name;
        int kind;
        UnitFault fault;
        const char* fault_file;
        const char* model;
        const char* unit_password;
        int result;
        const char* message;  // nullptr: none shown
        int applied;          // converter calls that applied received data
    };
    // A row with result -1 must leave both local phone books as they were; applied counts the
    // Convert calls the run made.
    const Row rows[] = {
        {"silence", 4, UnitFault::kSilence, "", "Qz/S", "5817", -1,
         "主装置との接続がタイムアウトしました。", 0},
        {"busy", 4, UnitFault::kBusy404, "", "Qz/S", "5817", -1, "主装置使用中です。", 0},
        {"no reason phrase", 4, UnitFault::kNoReasonPhrase, "", "Qz/S", "5817", -1,
         "受信データのヘッダが異常です。", 0},
        {"other model", 4, UnitFault::kNone, "", "Qz/M", "5817", -1, "主装置種別エラー発生", 0},
        {"password element differs", 4, UnitFault::kNone, "", "Qz/S", "1234", -1,
         "パスワードエラーです。", 0},
        {"wrong credentials", 4, UnitFault::kWrongCredentials, "", "Qz/S", "5817", -1, nullptr, 0},
        {"credentials in the first request", 4, UnitFault::kCredentialsFirst, "", "Qz-1.01", "5817",
         0, nullptr, 0},
        {"connection.xml without Content-Length", 4, UnitFault::kNoContentLength, "", "Qz/S",
         "5817", 0, nullptr, 0},
        {"connection.xml in pieces", 4, UnitFault::kSplitBody, "", "Qz/S", "5817", 0, nullptr, 0},
        {"a 401 with a body", 3, UnitFault::kUnauthorizedBody, "", "Qz/S", "5817", 0, nullptr, 2},
        {"early close before anything applied", 3, UnitFault::kEarlyClose, "sys-tan.txt", "Qz/S",
         "5817", -1, nullptr, 0},
        // The first file arrived whole, but nothing is applied until all have.
        {"busy on the second file applies nothing", 3, UnitFault::kBusy404, "tel-tan.txt", "Qz/S",
         "5817", -1, nullptr, 0},
        {"early close in the second file applies nothing", 3, UnitFault::kEarlyClose, "tel-tan.txt",
         "Qz/S", "5817", -1, nullptr, 0},
        {"silence on a file", 3, UnitFault::kSilence, "sys-tan.txt", "Qz/S", "5817", -1,
         "主装置との接続がタイムアウトしました。", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnitConfig config;
        config.fault = row.fault;
        config.fault_file = row.fault_file;
        config.model = row.model;
        config.password = row.unit_password;
        config.bodies = UnitBodies();
        Transfer t(config);
        // These files serve a download and are checked unchanged after a failed upload, so their
        // contents must match the checks below.
        FakeTransferFiles::Write((t.dir.path() / "sys-tan.txt").string(), "0,1\r\n");
        FakeTransferFiles::Write((t.dir.path() / "tel-tan.txt").string(), "980,2\r\n");
        EXPECT_EQ(t.Run(row.kind), row.result);
        if (row.message == nullptr) {
            // The message is streamed only on failure, when shown is not empty.
            EXPECT_TRUE(t.shown.empty()) << t.shown.front();
        } else {
            EXPECT_EQ(t.shown, std::vector<std::string>{row.message});
        }
        // A value of 2 means both phone books were converted, one call each.
        EXPECT_EQ(t.Count("ConvertSysTanXml") + t.Count("ConvertTelTanXml"), row.applied);
        if (row.result != 0) {
            EXPECT_EQ(ReadFile(t.dir.path() / "sys-tan.txt"), "0,1\r\n");
            EXPECT_EQ(ReadFile(t.dir.path() / "tel-tan.txt"), "980,2\r\n");
        }
        EXPECT_TRUE(t.unit->errors().empty()) << t.unit->errors().front();
        // With credentials the PC rejects, the last thing the PC sent was a 401, not a file.
        if (row.fault == UnitFault::kWrongCredentials) {
            const auto log = t.unit->log();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), kUnauthorized);
        }
    }
}

// A received file that cannot be read, or holds nothing of its kind, fails the upload with the
// reading error; nothing of the run is applied and no local file touched; the parser's own
// messages never reach stderr.
TEST(TransferSession, UnreadableReceivedFileFailsTheRun) {
    // Each case replaces one body the unit serves and names calls that must not happen.
    const struct {
        const char* why;
        int kind;
        const char* file;
        std::string body;
        const char* applied_before;  // a call of a file received whole before it
        const char* not_applied;     // calls of the file itself
    } cases[] = {
        {"a dset file of an external entity", 1, "dset-000.txt",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "\n<root>&x;</root>\n",
         nullptr, "ApplyDsetElement "},
        {"dset elements outside the file's range", 1, "dset-9000.txt",
         "<root><h9535>z</h9535><h000>0</h000></root>", "ApplyDsetElement 800",
         "ApplyDsetElement 9"},
        {"another file's elements", 3, "sys-tan.txt", "<root><teltan>980,1</teltan></root>",
         nullptr, "ConvertSysTanXml"},
        {"an empty root", 3, "tel-tan.txt", "<root/>", "ConvertSysTanXml", "ConvertTelTanXml"},
        {"not well-formed", 1, "one-touch.txt", "<root><i92>k1</root>", "ApplyDsetElement 9140",
         "ApplyOneTouchXml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UnitConfig config;
        config.bodies = UnitBodies();
        // Only this one file differs from the bodies every other case uses.
        config.bodies[c.file] = c.body;
        Transfer t(config);
        // A local copy with known contents, which a failed run must leave unchanged.
        FakeTransferFiles::Write((t.dir.path() / c.file).string(), "OLD");
        int result = 0;
        // Captures everything written to stderr while the run goes on; the run must print nothing
        // there.
        EXPECT_EQ(qzs_test::StderrOf([&] { result = t.Run(c.kind); }), "");
        EXPECT_EQ(result, -1);
        EXPECT_EQ(t.shown, std::vector<std::string>{"受信ファイルの読み込みに失敗しました。"});
        EXPECT_EQ(ReadFile(t.dir.path() / c.file), "OLD");
        // The files that came whole before it are staged, never applied: the run fails whole.
        if (c.applied_before != nullptr) {
            // The named call belongs to a file fetched before the bad one; zero calls shows the
            // earlier file was held back too.
            EXPECT_EQ(t.Count(c.applied_before), 0) << "nothing of the files before it applied";
        }
        EXPECT_EQ(t.Count(c.not_applied), 0) << "nothing of the file applied";
        // The staged copies of a failed run must be removed, not left in the folder.
        EXPECT_EQ(t.Staged(), std::vector<std::string>{}) << "staged files of a failed run";
        EXPECT_TRUE(t.unit->errors().empty()) << t.unit->errors().front();
    }
}

// A file list that cannot be written ends the run before the PC asks the main unit anything: the
// unit would otherwise be sent to fetch a list that is not there. A file in the place of the
// run's temporary folder makes the write fail.
TEST(TransferSession, AFileListThatCannotBeWrittenEndsTheRun) {
    // Each of the four transfers writes its list into the same folder, so all four must stop.
    for (const int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        UnitConfig config;
        config.bodies = UnitBodies();
        Transfer t(config);
        // A regular file under the name the run wants for its folder, so the folder cannot be made
        // and the list cannot be written.
        std::ofstream(t.dir.path() / "Hox2_S") << "not a folder";
        EXPECT_EQ(t.Run(kind), -1);
        for (const std::string& line : t.unit->log()) {
            // The PC's first step toward the unit is the request for connection.xml; its absence
            // shows the unit was never asked.
            EXPECT_FALSE(line.starts_with("GET /connection.xml")) << "the unit was asked";
        }
        EXPECT_EQ(t.Count("Convert") + t.Count("Apply"), 0);
    }
}

TEST(TransferSession, RequestsOutsideTheListOrThePhase) {
    // first is the unit's opening request; requests are those it sends next; served lists the
    // names the unit got bodies for; last_answer starts the PC's final reply.
    struct Row {
        const char* name;
        const char* first;
        std::vector<std::string> requests;
        std::vector<std::string> served;
        const char* last_answer;
    };
    const Row rows[] = {
        {"a data file before the file list", "dset-000.txt", {}, {}, "HTTP/1.1 403 Forbidden"},
        {"a known file outside the list is served, OK.xml is not",
         "file_list.xml",
         {"dset-200.txt", "OK.xml"},
         {"dset-200.txt"},
         "HTTP/1.1 404 Not Found"},
        {"a name outside the folder",
         "file_list.xml",
         {"../etc/passwd"},
         {},
         "HTTP/1.1 404 Not Found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnitConfig config;
        config.first_request = row.first;
        config.requests = row.requests;
        Transfer t(config);
        // dset-200.txt exists locally but is not in the speed-dial list, so the second row shows
        // that a known file outside the list is still served.
        FakeTransferFiles::Write((t.dir.path() / "dset-000.txt").string(), "zero");
        FakeTransferFiles::Write((t.dir.path() / "dset-200.txt").string(), "two");
        // Every row takes something other than the listed files, so the download never completes
        // and fails.
        EXPECT_EQ(t.Run(4), -1);
        // These refusals end the run without a message to the user.
        EXPECT_TRUE(t.shown.empty());
        std::vector<std::string> served;
        for (const auto& [name, body] : t.unit->received()) served.push_back(name);
        EXPECT_EQ(served, row.served);
        const auto log = t.unit->log();
        ASSERT_FALSE(log.empty());
        // The PC's last reply tells which refusal came: 403 for asking out of order, 404 for a
        // name it does not serve.
        EXPECT_TRUE(log.back().starts_with(row.last_answer)) << log.back();
    }
}

// A download is reported a success only when the unit took every listed file, the last one whole:
// as many requests as the list has lines are not enough when some ask for the list or one file
// again, and a unit that resets the connection with the last body unread did not take it.
TEST(TransferSession, ADownloadSucceedsOnlyWhenTheUnitTookEveryFile) {
    struct Row {
        const char* name;
        // A row that asks for the list or one file again sends as many requests as the list has
        // lines and still fails.
        std::vector<std::string> requests;  // in place of the listed ones; empty: as listed
        UnitFault fault;
        int result;
        std::size_t served;  // files the unit got whole
    };
    const Row rows[] = {
        {.name = "every listed file",
         .requests = {},
         .fault = UnitFault::kNone,
         .result = 0,
         .served = 3},
        {.name = "the file list asked for again and again",
         .requests = {"file_list.xml", "file_list.xml", "file_list.xml"},
         .fault = UnitFault::kNone,
         .result = -1,
         .served = 3},
        {.name = "the first file asked for again and again",
         .requests = {"sys-tan.txt", "sys-tan.txt", "sys-tan.txt"},
         .fault = UnitFault::kNone,
         .result = -1,
         .served = 3},
        {.name = "a reset with the last body unread",
         .requests = {},
         .fault = UnitFault::kResetInLastBody,
         .result = -1,
         .served = 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UnitConfig config;
        config.requests = row.requests;
        config.fault = row.fault;
        // Long enough for the unit's reset to come while the PC waits after the last file.
        TransferTimings timings = TransferTimings::Fast();
        // The PC's wait after the last file is long enough for the unit's reset to arrive within
        // it.
        timings.download_end_ms = 2000;
        Transfer t(config, timings);
        FakeTransferFiles::Write((t.dir.path() / "sys-tan.txt").string(), "system");
        // A 3000-byte last body, so the unit can reset with part of it still unread.
        FakeTransferFiles::Write((t.dir.path() / "tel-tan.txt").string(), std::string(3000, 't'));
        EXPECT_EQ(t.Run(4), row.result);
        // served counts the entries in the unit's received list; the reset row gets only 2, the
        // last file not whole.
        EXPECT_EQ(t.unit->received().size(), row.served);
    }
}

TEST(TransferSession, StatusLinesAndRequestLines) {
    // Built with no converter double and default ports, since only the text parsing is used.
    CTransferSession s(nullptr, {});
    struct Status {
        const char* line;
        int answer;
        int code;
    };
    // A status line is accepted only with a reason phrase after the code, even an empty one after
    // the space; without it the answer is 0 and the code -1.
    for (const Status& row : std::initializer_list<Status>{{"HTTP/1.1 200 OK", 1, 200},
                                                           {"HTTP/1.1 200", 0, -1},
                                                           {"HTTP/1.1 401 ", 1, 401},
                                                           {"garbage", 0, -1}}) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(s.ParseStatusLine(row.line), row.answer);
        EXPECT_EQ(s.status_code(), row.code);
    }
    struct Request {
        const char* line;
        int answer;
        const char* path;
        int method;
    };
    // The path comes back with each slash as a backslash and %2F decoded first; the query is
    // dropped and the method word matches in any case.
    for (const Request& row :
         std::initializer_list<Request>{{"GET /dset-000.txt HTTP/1.1", 1, "\\dset-000.txt", 1},
                                        {"get /a%2Fb?x=1 HTTP/1.1", 1, "\\a\\b", 1},
                                        {"POST /file_list.xml HTTP/1.1", 1, "\\file_list.xml", 2},
                                        {"GET  HTTP/1.1", 0, "", 1},
                                        {"GET /x", 0, "", 1},
                                        {"GET", 0, "", 0}}) {
        SCOPED_TRACE(row.line);
        // A new session for each row, so a path left by an earlier row cannot pass for this row's
        // result.
        CTransferSession fresh(nullptr, {});
        EXPECT_EQ(fresh.ParseRequestLine(row.line), row.answer);
        EXPECT_EQ(fresh.requested_path(), row.path);
        // The method is checked only when the line was accepted; GET gives 1 and POST 2.
        if (row.answer == 1) {
            EXPECT_EQ(fresh.request_method(), row.method);
        }
    }
}

TEST(TransferSession, AuthorizationAndResponses) {
    CTransferSession s(nullptr, {});
    s.set_unit_password("5817");
    s.set_phase(TransferPhase::kFileList);
    CHttpFields fields;
    // The header name matches in any case and spaces around the scheme word are skipped; the Basic
    // value is decoded before it is stored.
    EXPECT_EQ(s.ParseHeaderLine("authorization:  Basic   " + testing::Base64(":5817"), fields), 0);
    EXPECT_EQ(fields.authorization, ":5817");
    EXPECT_EQ(s.CheckAuthorization(fields.authorization), 1);
    // Without the scheme word the value stays as it came.
    EXPECT_EQ(s.ParseHeaderLine("Authorization: 58:17", fields), -1);
    EXPECT_EQ(s.CheckAuthorization(fields.authorization), 1);
    // An empty value and one that differs from the unit's password are both refused.
    EXPECT_EQ(s.CheckAuthorization(""), 0);
    EXPECT_EQ(s.CheckAuthorization("5818"), 0);
    // A recognized header returns 0; the test expects only the first nine digits of a longer
    // length kept.
    EXPECT_EQ(s.ParseHeaderLine("Content-Length: 1234567890123", fields), 0);
    EXPECT_EQ(fields.content_length, 123456789);
    // A header the session does not use returns 1, so callers can tell it from the recognized ones
    // and from the -1 of a malformed authorization.
    EXPECT_EQ(s.ParseHeaderLine("X-Other: 1", fields), 1);

    // A length of -1 makes the 200 carry an empty Content-Length value.
    fields.content_length = -1;
    EXPECT_EQ(s.ResponseText(200, fields),
              "HTTP/1.1 200 OK\r\nAccept-Encoding: gzip, deflate\r\nConnection: "
              "Keep-Alive\r\nContent-Length: \r\n");
    EXPECT_EQ(s.ResponseText(404, fields),
              "HTTP/1.1 404 Not Found\r\nAccept-Encoding: gzip, deflate\r\nConnection: "
              "Keep-Alive\r\nContent-Length: 0\r\n");
    // A code the session has no text for answers as a 500.
    EXPECT_EQ(CTransferSession::StatusText(418), "500 Internal Server Error");
    s.ParseRequestLine("GET /ok.XML HTTP/1.1");
    // Once the request was for OK.xml, matched in any case, the 200 is the bare status line with
    // no headers.
    EXPECT_EQ(s.ResponseText(200, fields), "HTTP/1.1 200 OK\r\n");
}

TEST(TransferSession, FileListOfASpeedDialDownload) {
    // PC-to-unit lists are typed UPLOAD; a name without an element of its own is left out, and
    // repeated names are kept.
    const std::string list = CTransferSession::FileListDocument(
        TransferDirection::kPcToUnit, {"sys-tan.txt", "tel-tan.txt", "tel-tan.txt", "zuko.txt"},
        "192.168.0.5");
    EXPECT_EQ(list,
              "<root>\r\n<UD-TYPE>UPLOAD</UD-TYPE>\r\n"
              "<SYS-TAN>192.168.0.5/sys-tan.txt</SYS-TAN>\r\n"
              "<TEL-TAN>192.168.0.5/tel-tan.txt</TEL-TAN>\r\n"
              "<TEL-TAN>192.168.0.5/tel-tan.txt</TEL-TAN>\r\n</root>\r\n");
    EXPECT_TRUE(WellFormed(list));
}

TEST(TransferSession, PasswordFirmwareAndHeader) {
    FakeTransferFiles files;
    CTransferSession s(&files, {});
    // A session with no password set reports the default one.
    EXPECT_EQ(s.password(), "5817");
    EXPECT_EQ(FirmwareFlagsOf("1.00").v100, 1);
    EXPECT_EQ(FirmwareFlagsOf("5.01").v501, 1);
    // below4 marks any firmware under 4.00; 3.99 sets it and 4.00 does not.
    EXPECT_EQ(FirmwareFlagsOf("3.99").below4, 1);
    EXPECT_EQ(FirmwareFlagsOf("4.00").below4, 0);

    UserInformation info;
    // snprintf writes at most size - 1 characters and a NUL, so a longer value is cut to fit the
    // array.
    std::snprintf(info.user_name.data(), info.user_name.size(), "%s", "USER");
    std::snprintf(info.area_code.data(), info.area_code.size(), "%s", "03");
    // Twenty digits go in, but the header keeps only the first sixteen.
    std::snprintf(info.telephone_number.data(), info.telephone_number.size(), "%s",
                  "12345678901234567890");
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from zero, so the stamp's year is 1900 + tm_year and its
    // month tm_mon + 1.
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 10;
    t.tm_hour = 9;
    t.tm_min = 5;
    const std::string header = FormatDataFileHeader(info, t);
    // Text fields are padded with spaces to fixed widths and the line ends with CRLF.
    EXPECT_EQ(header,
              "202612100905,USER                    ,                        ,"
              "1234567890123456"
              "03    "
              "  ,                        ," +
                  std::string(72, ' ') + ",    \r\n");
}

TEST(TransferSession, ExportWritesTheDsetFilesOfGroupsZeroToEight) {
    TempDir dir;
    FakeTransferFiles files;
    std::vector<std::pair<int, std::intptr_t>> posts;
    TransferPorts ports;
    // Only progress posted to the file-creation window is kept; posts to the transfer window are
    // ignored here.
    ports.post = [&](std::string_view caption, int message, std::intptr_t w) {
        if (caption == kFileCreationWindowCaption) posts.emplace_back(message, w);
    };
    CTransferSession s(&files, ports, TransferTimings::Fast());
    // Given without a trailing slash, unlike in Transfer, yet the files still land inside the
    // folder.
    s.SetDataFolder(dir.path().string());
    EXPECT_EQ(s.ExportDataFiles(), 0);
    // Nine calls, one per group from 0 to 8; the last number of each call matches 1, the one that
    // differs from the download's calls.
    ASSERT_EQ(files.calls.size(), 9u);
    EXPECT_EQ(files.calls.front(), "WriteDataSetFile 0 1 0");
    EXPECT_EQ(files.calls.back(), "WriteDataSetFile 8 1 0");
    EXPECT_TRUE(fs::exists(dir.path() / "dset-800.txt"));
    ASSERT_FALSE(posts.empty());
    // The last post to the file-creation window is a progress value of 100.
    EXPECT_EQ(posts.back(), (std::pair<int, std::intptr_t>(WM_UPDATE_PRG_MESSAGE, 100)));
}

}  // namespace
}  // namespace qzs::net
