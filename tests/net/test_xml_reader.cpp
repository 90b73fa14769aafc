// The XML reader on the documents a main unit sends: well-formedness, elements wherever they
// stand, the first of duplicates, Shift-JIS with and without a declaration, and entities that
// must not be loaded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "net/xml_reader.h"
#include "tests/fixtures/capture_stderr.h"

namespace qzs::net {
namespace {

TEST(XmlReader, Documents) {
    struct Row {
        const char* name;
        std::string bytes;
        int loaded;
        const char* tag;
        std::vector<std::string> texts;
    };
    const std::string sjis_te_su_to = "\x83\x65\x83\x58\x83\x67";  // テスト in CP932
    const Row rows[] = {
        {"not well-formed", "<root><a>1</root>", 0, "a", {}},
        {"empty", "", 0, "a", {}},
        {"nested element found wherever it stands",
         "<root><info><password>5817</password></info></root>",
         1,
         "password",
         {"5817"}},
        {"duplicates in document order",
         "<root><p>1</p><x><p>2</p></x></root>",
         1,
         "p",
         {"1", "2"}},
        {"text of an element is all its text", "<r><a>x<b>y</b>z</a></r>", 1, "a", {"xyz"}},
        {"no such element", "<r/>", 1, "a", {}},
        {"declared Shift_JIS is read as CP932",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><n>" + sjis_te_su_to +
             "\x87\x40</n></r>",
         1,
         "n",
         {sjis_te_su_to + "\x87\x40"}},
        {"undeclared bytes that are not UTF-8 are CP932",
         "<r><n>" + sjis_te_su_to + "</n></r>",
         1,
         "n",
         {sjis_te_su_to}},
        {"UTF-8 comes out as CP932",
         "<r><n>\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88</n></r>",
         1,
         "n",
         {sjis_te_su_to}},
        {"a character without CP932 form becomes ?",
         "<r><n>a\xF0\x9F\x98\x80"
         "b</n></r>",
         1,
         "n",
         {"a?b"}},
        {"a byte CP932 has no character for costs that character, not the document",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r><n>a\xA0" + sjis_te_su_to +
             "</n><n>\x83\x5F&#38;&#60;&#62;</n></r>",
         1,
         "n",
         {"a?" + sjis_te_su_to, "\x83\x5F&<>"}},
        {"undeclared, a lead byte without its second byte",
         "<r><n>a\x83 " + sjis_te_su_to + "</n><n>z</n></r>",
         1,
         "n",
         {"a? " + sjis_te_su_to, "z"}},
        {"entity references of the document add nothing",
         "<!DOCTYPE r [<!ENTITY e \"expanded\">]><r><n>a&e;b&lt;</n></r>",
         1,
         "n",
         {"ab<"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CXmlReader reader;
        EXPECT_EQ(reader.LoadBytes(row.bytes), row.loaded);
        EXPECT_EQ(reader.SelectNode(row.tag), row.texts);
    }
}

TEST(XmlReader, ExternalEntitiesAndFilesAreNeverLoaded) {
    char dir_name[] = "/tmp/qzs-xml-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dir_name);
    const std::filesystem::path secret = dir / "secret.txt";
    std::ofstream(secret) << "SECRET";
    const std::filesystem::path doc = dir / "doc.xml";
    std::ofstream(doc) << "<?xml version=\"1.0\"?>\n<!DOCTYPE r SYSTEM \""
                       << (dir / "x.dtd").string() << "\" [<!ENTITY s SYSTEM \"file://"
                       << secret.string() << "\">]>\n<r><n>a&s;b</n></r>\n";
    CXmlReader reader;
    EXPECT_EQ(reader.Load(doc.string()), 1);
    EXPECT_EQ(reader.FirstText("n"), "ab");
    EXPECT_EQ(reader.path(), doc.string());
    EXPECT_EQ(reader.Load((dir / "missing.xml").string()), 0);
    EXPECT_TRUE(reader.SelectNode("n").empty());
    std::filesystem::remove_all(dir);
}

// A FIFO, a device node, a socket or a folder where a received document should be is refused at
// once: the reader never waits for a writer that does not come.
TEST(XmlReader, OnlyRegularFilesAreRead) {
    char dir_name[] = "/tmp/qzs-xml-odd-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(dir_name);
    const std::filesystem::path fifo = dir / "fifo.txt";
    const std::filesystem::path device = dir / "device.txt";
    const std::filesystem::path socket = dir / "socket.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A writer holds the FIFO open, so a blocking read would wait for it for ever.
    const int writer_side = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer_side, 0);
    for (const std::filesystem::path& path : {fifo, device, socket, dir}) {
        SCOPED_TRACE(path.string());
        CXmlReader reader;
        EXPECT_EQ(reader.Load(path.string()), 0);
        EXPECT_TRUE(reader.SelectNode("n").empty());
    }
    CXmlReader reader;
    EXPECT_EQ(reader.Load(fifo.string()), 0);
    EXPECT_EQ(reader.error_message(), fifo.string() + ": not a regular file");
    ::close(writer_side);
    ::close(listener);
    std::filesystem::remove_all(dir);
}

// Whatever the parser has to say about a document stays in the reader: nothing reaches stderr,
// and a document that does not load says why.
TEST(XmlReader, ParserMessagesStayInTheReader) {
    const struct {
        const char* why;
        std::string bytes;
        int loaded;
    } cases[] = {
        {"bytes the declared encoding does not have",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><n>\xFF\xFE\x80</n></r>", 0},
        // A byte CP932 does not have costs its character, not the document.
        {"bytes CP932 does not have",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>\x85\x40</r>", 1},
        {"an encoding no converter knows",
         "<?xml version=\"1.0\" encoding=\"x-no-such-code\"?><r/>", 0},
        {"not well-formed", "<r><n>1</r>", 0},
        {"an undeclared entity", "<r>&undeclared;</r>", 0},
        {"an external DTD that is not loaded",
         "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r>&e;</r>", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        CXmlReader reader;
        int loaded = -1;
        EXPECT_EQ(qzs_test::StderrOf([&] { loaded = reader.LoadBytes(c.bytes); }), "");
        EXPECT_EQ(loaded, c.loaded);
        if (c.loaded == 0) {
            EXPECT_FALSE(reader.error_message().empty());
        }
    }
}

}  // namespace
}  // namespace qzs::net
