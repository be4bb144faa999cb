#include "gateway/Configuration.h"
#include "gateway/JsonObject.h"
#include "tests/gateway/Program.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

// A configuration without a fault, in lines, so that a fault has one. Here and below ' stands for ".
const std::string LOG_FILES = R"({
  'version': 3,
  'dateFormat': 'YYYY-MM-DD', 'timeFormat': 'HH:mm:SS.sss',
  'fileSpecs': [
    { 'type': 'EFileSpec', 'name': 'Trend', 'logPath': 'logs',
      'fileName': 'trend-%i.csv', 'maxFileSize': 1000,
      'numFiles': 3, 'fileFormat': 1, 'unicode': 0,
      'deliveryMode': 2, 'keepCopy': 1, 'mailName': '' },
    { 'type': 'EFileSpec', 'name': 'Alarms@7', 'logPath': 'logs/',
      'fileName': 'alarms-%i.html', 'maxFileSize': 0, 'numFiles': 1, 'fileFormat': 2, 'unicode': 0,
      'deliveryMode': 3, 'keepCopy': 0, 'mailName': 'daily' }
  ]
})";

const std::string GATEWAY = R"({
  'headings': { 'date': 'Datum' },
  'identifiers': [
    { 'id': 7, 'url': 'ftp://host/seven' }
  ],
  'upload': {
    'url': 'sftp://host/logs/', 'user': 'u', 'passwordEnv': 'KV_TEST_SECRET',
    'spool': { 'directory': 'out/u', 'limit': 1000, 'retryMin': 1, 'retryMax': '1m' }
  },
  'mail': {
    'server': 'smtps://host', 'requireTls': true, 'from': 'g@example.com',
    'definitions': [
      { 'name': 'daily@7', 'to': ['a@example.com'], 'cc': [], 'subject': 's',
        'text': 't', 'attachments': ['f'] }
    ]
  },
  'schedule': [
    { 'log': 'Trend', 'action': 'DoLogDelivery', 'every': '15m' },
    { 'log': 'Alarms@7', 'action': 'DoRestartLogFile', 'at': '06:00' }
  ]
})";

struct Fault {
    const char* m_From; // in one of the two texts, the first occurrence
    const char* m_To;   // what stands there instead; "^" marks the place that is to be named, and is left out
    const char* m_Text; // in the message
};

const Fault FAULTS[] = {
    // kvLogFile.json
    {"'version': 3", "'version': ^4", "from 1 to 3"},
    {"'version': 3,", "^'dateFormat': 'DD', 'version': 3,", "expected 'version'"},
    {"'dateFormat': 'YYYY-MM-DD', ", "^", "found 'timeFormat', expected 'dateFormat'"},
    {"'YYYY-MM-DD'", "^'YYY-MM-DD'", "a pattern of YYYY"},
    {"'HH:mm:SS.sss'", "^'HH:mm:ss'", "a pattern of HH"},
    {"'HH:mm:SS.sss'", "^5", "'timeFormat': found 5, expected a text"},
    {"'fileSpecs': [", "^'files': [", "expected 'fileSpecs'"},
    {"'EFileSpec', 'name': 'Trend'", "^'EFile', 'name': 'Trend'", "found 'EFile', expected 'EFileSpec'"},
    {"'type': 'EFileSpec', 'name': 'Trend'", "^'name': 'Trend'", "expected 'type'"},
    {"'name': 'Trend', 'logPath': 'logs'", "^'logPath': 'logs', 'name': 'Trend'", "found 'logPath', expected 'name'"},
    {"'name': 'Trend'", "'name': ^''", "expected a name"},
    {"'name': 'Trend'", "'name': ^'a\\u0000'", "null character"},
    {"'Alarms@7', 'log", "^'KernelLog@7', 'log", "no identifier"},
    {"'Alarms@7', 'log", "^'Trend', 'log", "found 'Trend' again"},
    {"'Alarms@7', 'log", "^'Alarms@8', 'log", "an identifier that gateway.json lists"},
    {"'trend-%i.csv'", "^''", "a pattern"},
    {"'trend-%i.csv'", "^'trend-%n.csv'", "as escapes"},
    {"'maxFileSize': 1000", "'maxFileSize': ^3000000000", "from -2147483648"},
    {"'numFiles': 3", "'numFiles': ^-1", "from 0 to 10000"},
    {"'fileFormat': 1", "'fileFormat': ^3", "from 0 to 2"},
    {"'unicode': 0", "'unicode': ^true", "found true"},
    {"'deliveryMode': 2", "'deliveryMode': ^0", "from 1 to 3"},
    {"'keepCopy': 1,", "^'keepcopy': 1,", "expected 'keepCopy'"},
    {"'mailName': '' }", "'mailName': '', ^'colour': 1 }", "expected the end of the object"},
    {", 'mailName': '' }", " ^}", "found the end of the object, expected 'mailName'"},
    {"'mailName': 'daily'", "'mailName': ^'weekly'", "no definition 'weekly@7'"},
    {"'Alarms@7', 'logPath': 'logs/',\n      'fileName': 'alarms-%i.html'",
     "^'Alarms@7', 'logPath': '', 'fileName': 'trend-0.csv'", "would write the file 'Spool/trend-0.csv'"},
    {"{ 'type': 'EFileSpec', 'name': 'Al", "^5, { 'type': 'EFileSpec', 'name': 'Al", "found 5, expected an object"},
    {"'unicode': 0,", "'unicode': 0,^,", "expected a member name"},
    // gateway.json
    {"'headings'", "^headings", "expected a member name"},
    {"'headings': { 'date'", "'headings': { ^'Date'", "headings: found 'Date'"},
    {"'headings'", "^'heading'", "gateway: found 'heading'"},
    {"{ 'id': 7,", "{ 'id': ^-1,", "from 0"},
    {"'ftp://host/seven'", "^'gopher://host/seven'", "a URL that begins with"},
    {"'ftp://host/seven'", "^'f'", "a URL that begins with"},
    {"'sftp://host/logs/'", "^'sftp://u:secret@host/logs/'", "found a user in the URL"},
    {"'sftp://host/logs/'", "^'u:secret@host'", "found a user in the URL"},
    {"'passwordEnv': 'KV", "^'password': 'KV", "found 'password'"},
    {"'KV_TEST_SECRET'", "^'KV_TEST_NONE'", "environment variable"},
    {"'passwordEnv': 'KV_TEST_SECRET'", "'passwordFile': ^'/nonexistent/file'", "a readable file"},
    {"'limit': 1000", "'limit': ^-1", "from 0"},
    {"'retryMin': 1", "'retryMin': ^'soon'", "a span of time"},
    {"{ 'directory': 'out/u', 'limit': 1000, 'retryMin': 1,", "^{ 'retryMin': '2m',", "below 'retryMin'"},
    {"'smtps://host'", "^'http://host'", "smtp:// smtps://"},
    {"'requireTls': true", "'requireTls': ^1", "true or false"},
    {"'requireTls': true", "'outbox': ^''", "a directory"},
    {"'g@example.com'", "^'gateway'", "an address"},
    {"['a@example.com']", "[^'a@example.com, b']", "an address"},
    {"{ 'name': 'daily@7', 'to': ['a@example.com']", "^{ 'name': 'daily@7', 'to': []", "no recipient"},
    {"'subject': 's'", "'subject': ^'s\\nBcc: x'", "one line"},
    {"{ 'log': 'Trend'", "{ 'log': ^'Tren'", "the name of a log file"},
    {"'DoLogDelivery'", "^'Deliver'", "the name of an action"},
    {"'15m'", "^'15 minutes'", "a span of time"},
    {"'06:00'", "^'6:00'", "a time of day"},
    {"{ 'log': 'Trend', 'action': 'DoLogDelivery', 'every': '15m'", "^{ 'log': 'Trend', 'action': 'DoLogDelivery'",
     "either 'every' or 'at'"},
};

std::string Quoted(std::string text) {
    std::replace(text.begin(), text.end(), '\'', '"');
    return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// The line and column of an offset.
std::string PlaceOf(const std::string& text, std::size_t offset) {
    const auto line = std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n');
    const std::size_t begin = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    return std::to_string(line + 1) + ":" + std::to_string(offset - begin + 1) + ": ";
}

class CheckTest : public testing::Test {
protected:
    void SetUp() override { setenv("KV_TEST_SECRET", "word", 1); }

    void Write(const std::string& logFiles, const std::string& gateway) {
        m_Place.Write("config/kvLogFile.json", Quoted(logFiles));
        m_Place.Write("config/gateway.json", Quoted(gateway));
    }

    int Check(const std::string& directory) {
        Program program(m_Place, {"check", "--config", m_Place.Path(directory)});
        const int status = program.Wait();
        m_Errors = program.Errors();
        m_Output = program.Output();
        return status;
    }

    Place m_Place{{}};
    std::string m_Errors;
    std::string m_Output;
};

} // namespace

TEST_F(CheckTest, NamesTheLineOfEveryFault) {
    for (const Fault& fault : FAULTS) {
        const bool inGateway = LOG_FILES.find(fault.m_From) == std::string::npos;
        std::string text = Replaced(inGateway ? GATEWAY : LOG_FILES, fault.m_From, fault.m_To);
        const std::size_t mark = text.find('^');
        text.erase(mark, 1);
        Write(inGateway ? LOG_FILES : text, inGateway ? text : GATEWAY);
        Findings findings;
        Configuration::Load(m_Place.Path("config"), findings);
        EXPECT_TRUE(findings.HasErrors()) << fault.m_To;
        std::string all;
        for (const std::string& line : findings.Lines()) {
            all += line + '\n';
        }
        const std::string file = m_Place.Path(inGateway ? "config/gateway.json:" : "config/kvLogFile.json:");
        const auto isNamed = AllOf(HasSubstr(file + PlaceOf(text, mark)), HasSubstr(Quoted(fault.m_Text)));
        EXPECT_THAT(findings.Lines(), testing::Contains(isNamed)) << fault.m_To;
        EXPECT_THAT(all, Not(HasSubstr("secret"))) << "passwords are not repeated";
    }
}

TEST_F(CheckTest, SaysEverythingAtOnceAndRunRefusesIt) {
    Write(Replaced(Replaced(LOG_FILES, "'numFiles': 3", "'numFiles': -3"), "'unicode': 0", "'unicode': 5"),
          "{ 'schedul': [] }");
    EXPECT_EQ(Check("config"), 1);
    EXPECT_THAT(m_Errors, AllOf(HasSubstr("kvLogFile.json:7:19: "), HasSubstr("kvLogFile.json:7:51: warning: "),
                                HasSubstr("gateway.json:1:3: "), HasSubstr("kvLogFile.json:8:23: "),
                                HasSubstr("kvLogFile.json:11:23: ")));
    EXPECT_EQ(m_Output, "");
    Program program = Program::Run(m_Place);
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_THAT(program.Errors(), HasSubstr(m_Errors));
    EXPECT_FALSE(m_Place.Has("Kavro.log") || m_Place.Has("config/kvgateway.work"));
}

#ifdef KV_WITHOUT_TRANSPORTS

TEST_F(CheckTest, RefusesWhatItCannotSend) {
    Write("{ 'version': 2, 'fileSpecs': [] }", "{\n'upload': {}}");
    EXPECT_EQ(Check("config"), 1);
    EXPECT_THAT(m_Errors, HasSubstr("gateway.json:2:1: "));
}

#else

TEST_F(CheckTest, DescribesEveryLogFileOfAConfigurationWithoutFaults) {
    Write(LOG_FILES, GATEWAY);
    EXPECT_EQ(Check("config"), 0);
    EXPECT_EQ(m_Errors, "");
    EXPECT_EQ(m_Output, "KernelLog: Kavro.log, plain text in UTF-16, 1 file of up to 512000 bytes\n"
                        "Trend: ./Spool/trend-%i.csv, comma-separated in 8 bits, 3 files of up to 1000 bytes, "
                        "uploaded on request, then kept in logs/\n"
                        "Alarms@7: ./Spool/alarms-%i.html, HTML, 1 file without a size limit, mailed on request\n");
    EXPECT_EQ(Program(m_Place, {"init", m_Place.Path("new/config")}).Wait(), 0);
    EXPECT_EQ(Check("new/config"), 0);
    EXPECT_EQ(m_Errors, "");
    std::filesystem::remove(m_Place.Path("new/config/kvLogFile.json"));
    EXPECT_EQ(Program(m_Place, {"init", m_Place.Path("new/config")}).Wait(), 2) << "it would overwrite a file";
    EXPECT_FALSE(m_Place.Has("new/config/kvLogFile.json"));
}

TEST_F(CheckTest, WarnsOfWhatIsDoubtfulAndGoesOn) {
    const std::pair<const char*, const char*> doubts[] = {
        {"'numFiles': 3", "'numFiles': ^0"}, {"'trend-%i.csv'", "^'trend.csv'"},  {"'trend-%i.csv'", "^'trend:%i.csv'"},
        {"'unicode': 0", "'unicode': ^2"},   {"'keepCopy': 1", "'keepCopy': ^2"}, {"'YYYY-MM-DD'", "^''"}};
    for (const auto& [from, to] : doubts) {
        std::string text = Replaced(LOG_FILES, from, to);
        const std::size_t mark = text.find('^');
        Write(text.erase(mark, 1), GATEWAY);
        EXPECT_EQ(Check("config"), 0) << to << m_Errors;
        EXPECT_THAT(m_Errors, HasSubstr("config/kvLogFile.json:" + PlaceOf(text, mark) + "warning: ")) << to;
        EXPECT_THAT(m_Output, HasSubstr("Alarms@7: "));
    }
}

#endif
