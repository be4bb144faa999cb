#include "gateway/Configuration.h"
#include "gateway/Findings.h"
#include "tests/gateway/Program.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

// A configuration without a fault, in lines, so that a fault has one.
const std::string LOG_FILES = R"({
  "version": 3,
  "dateFormat": "YYYY-MM-DD",
  "timeFormat": "HH:mm:SS.sss",
  "fileSpecs": [
    { "type": "EFileSpec",
      "name": "Trend",
      "logPath": "logs",
      "fileName": "trend-%i.csv",
      "maxFileSize": 1000,
      "numFiles": 3,
      "fileFormat": 1,
      "unicode": 0,
      "deliveryMode": 2,
      "keepCopy": 1,
      "mailName": "" },
    { "type": "EFileSpec",
      "name": "Alarms@7",
      "logPath": "logs/",
      "fileName": "alarms-%i.html",
      "maxFileSize": 0,
      "numFiles": 1,
      "fileFormat": 2,
      "unicode": 0,
      "deliveryMode": 3,
      "keepCopy": 0,
      "mailName": "daily" }
  ]
}
)";

const std::string GATEWAY = R"({
  "headings": { "date": "Datum" },
  "identifiers": [
    { "id": 7, "url": "ftp://host/seven" }
  ],
  "upload": {
    "url": "sftp://host/logs/", "user": "u", "passwordEnv": "KV_TEST_SECRET",
    "spool": { "directory": "out/u", "limit": 1000, "retryMin": 1, "retryMax": "1m" }
  },
  "mail": {
    "server": "smtps://host", "requireTls": true, "from": "g@example.com",
    "definitions": [
      { "name": "daily@7", "to": ["a@example.com"], "cc": [], "subject": "s",
        "text": "t", "attachments": ["f"] }
    ]
  },
  "schedule": [
    { "log": "Trend", "action": "DoLogDelivery", "every": "15m" },
    { "log": "Alarms@7", "action": "DoRestartLogFile", "at": "06:00" }
  ]
}
)";

struct Fault {
    const char* m_From; // in one of the two texts, the first occurrence
    const char* m_To;   // what stands there instead; "^" marks the place that is to be named, and is left out
    const char* m_Text; // in the message
};

const Fault FAULTS[] = {
    // kvLogFile.json
    {"\"version\": 3", "\"version\": ^4", "from 1 to 3"},
    {"\"version\": 3,\n", "^\"dateFormat\": \"DD\",\n  \"version\": 3,\n", "expected \"version\""},
    {"\"version\": 3", "\"version\": ^\"3\"", "expected an integer"},
    {"\"dateFormat\": \"YYYY-MM-DD\",\n  ", "^", "found \"timeFormat\", expected \"dateFormat\""},
    {"YYYY-MM-DD\"", "YYYY-M-DD\"", "a date pattern"},
    {"\"YYYY-MM-DD\"", "^\"YYY-MM-DD\"", "a date pattern"},
    {"\"HH:mm:SS.sss\"", "^\"HH:mm:ss\"", "a time pattern"},
    {"\"HH:mm:SS.sss\"", "^5", "\"timeFormat\": found 5, expected a text"},
    {"\"fileSpecs\": [", "^\"files\": [", "expected \"fileSpecs\""},
    {"\"type\": \"EFileSpec\",\n      \"name\": \"Trend\"", "\"type\": ^\"EFile\",\n      \"name\": \"Trend\"",
     "found \"EFile\", expected \"EFileSpec\""},
    {"\"type\": \"EFileSpec\",\n      \"name\": \"Trend\"", "^\"name\": \"Trend\"", "expected \"type\""},
    {"\"name\": \"Trend\",\n      \"logPath\": \"logs\"", "^\"logPath\": \"logs\",\n      \"name\": \"Trend\"",
     "found \"logPath\", expected \"name\""},
    {"\"name\": \"Trend\"", "\"name\": ^\"\"", "expected a name"},
    {"\"name\": \"Trend\"", "\"name\": ^\"a\\u0000\"", "null character"},
    {"\"Alarms@7\",\n      \"log", "^\"Trend\",\n      \"log", "found \"Trend\" again"},
    {"\"Alarms@7\",\n      \"log", "^\"Alarms@8\",\n      \"log", "the identifier 8"},
    {"\"trend-%i.csv\"", "^\"\"", "a pattern"},
    {"\"trend-%i.csv\"", "^\"trend-%n.csv\"", "as escapes"},
    {"\"trend-%i.csv\"", "^\"trend-%i.csv%\"", "as escapes"},
    {"\"maxFileSize\": 1000", "\"maxFileSize\": ^3000000000", "from -2147483648"},
    {"\"maxFileSize\": 1000", "\"maxFileSize\": ^1000.5", "expected an integer"},
    {"\"numFiles\": 3", "\"numFiles\": ^-1", "from 0 to 10000"},
    {"\"numFiles\": 3", "\"numFiles\": ^10001", "from 0 to 10000"},
    {"\"fileFormat\": 1", "\"fileFormat\": ^3", "from 0 to 2"},
    {"\"unicode\": 0", "\"unicode\": ^true", "found true"},
    {"\"deliveryMode\": 2", "\"deliveryMode\": ^0", "from 1 to 3"},
    {"\"keepCopy\": 1,", "^\"keepcopy\": 1,", "expected \"keepCopy\""},
    {"\"mailName\": \"\" }", "\"mailName\": \"\", ^\"colour\": 1 }", "expected the end of the object"},
    {",\n      \"mailName\": \"\" }", " ^}", "found the end of the object, expected \"mailName\""},
    {"\"mailName\": \"daily\"", "\"mailName\": ^\"weekly\"", "the definition \"weekly@7\""},
    {"\"name\": \"Alarms@7\",\n      \"logPath\": \"logs/\",\n      \"fileName\": \"alarms-%i.html\"",
     "\"name\": ^\"Alarms@7\",\n      \"logPath\": \"x\",\n      \"fileName\": \"trend-0.csv\"",
     "would write the file \"Spool/trend-0.csv\""},
    {"    { \"type\": \"EFileSpec\",\n      \"name\": \"Alarms@7\"",
     "    ^5, { \"type\": \"EFileSpec\",\n      \"name\": \"Alarms@7\"", "found 5, expected an object"},
    {"\"unicode\": 0,", "\"unicode\": 0,^,", "expected a member name"},
    // gateway.json
    {"\"headings\": { \"date\"", "\"headings\": { ^\"Date\"", "headings: found \"Date\""},
    {"\"Datum\"", "^1", "\"date\": found 1"},
    {"\"headings\"", "^\"heading\"", "gateway: found \"heading\""},
    {"{ \"id\": 7,", "{ \"id\": ^-1,", "from 0"},
    {"\"ftp://host/seven\"", "^\"gopher://host/seven\"", "a URL that begins with"},
    {"\"sftp://host/logs/\"", "^\"sftp://u:secret@host/logs/\"", "found a user in the URL"},
    {"\"passwordEnv\": \"KV", "^\"password\": \"KV", "found \"password\""},
    {"\"KV_TEST_SECRET\"", "^\"KV_TEST_NONE\"", "no environment variable \"KV_TEST_NONE\""},
    {"\"passwordEnv\": \"KV_TEST_SECRET\"", "\"passwordFile\": ^\"/nonexistent/file\"", "no readable file"},
    {"\"limit\": 1000", "\"limit\": ^-1", "from 0"},
    {"\"retryMin\": 1", "\"retryMin\": ^\"soon\"", "a span of time"},
    {"{ \"directory\": \"out/u\", \"limit\": 1000, \"retryMin\": 1,",
     "^{ \"directory\": \"out/u\", \"limit\": 1000, \"retryMin\": \"2m\",", "below \"retryMin\""},
    {"\"smtps://host\"", "^\"http://host\"", "smtp://, smtps://"},
    {"\"requireTls\": true", "\"requireTls\": ^1", "true or false"},
    {"\"g@example.com\"", "^\"gateway\"", "an address"},
    {"[\"a@example.com\"]", "[^\"a@example.com, b\"]", "an address"},
    {"{ \"name\": \"daily@7\", \"to\": [\"a@example.com\"]", "^{ \"name\": \"daily@7\", \"to\": []", "no recipient"},
    {"\"subject\": \"s\"", "\"subject\": ^\"s\\nBcc: x\"", "one line"},
    {"{ \"log\": \"Trend\"", "{ \"log\": ^\"Tren\"", "the name of a log file"},
    {"\"DoLogDelivery\"", "^\"Deliver\"", "the name of an action"},
    {"\"15m\"", "^\"15 minutes\"", "a span of time"},
    {"\"every\": \"15m\"", "\"every\": ^0", "a span of time"},
    {"\"06:00\"", "^\"6:00\"", "a time of day"},
    {"{ \"log\": \"Trend\", \"action\": \"DoLogDelivery\", \"every\": \"15m\" }",
     "^{ \"log\": \"Trend\", \"action\": \"DoLogDelivery\" }", "either \"every\" or \"at\""},
};

// The line and column of an offset.
std::string PlaceOf(const std::string& text, std::size_t offset) {
    const std::size_t line =
        static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
    const std::size_t begin = offset == 0 ? 0 : text.rfind('\n', offset - 1) + 1;
    return std::to_string(line + 1) + ":" + std::to_string(offset - begin + 1) + ": ";
}

class CheckTest : public testing::Test {
protected:
    void SetUp() override {
        if (!WITH_TRANSPORTS) {
            GTEST_SKIP() << "the configurations deliver";
        }
        setenv("KV_TEST_SECRET", "word", 1);
    }

    int Check(const std::string& logFiles, const std::string& gateway) {
        m_Place.Write("config/kvLogFile.json", logFiles);
        m_Place.Write("config/gateway.json", gateway);
        Program program(m_Place, {"check", "--config", m_Place.Path("config")});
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
        std::string text = inGateway ? GATEWAY : LOG_FILES;
        const std::size_t at = text.find(fault.m_From);
        ASSERT_NE(at, std::string::npos) << fault.m_From;
        text.replace(at, std::string(fault.m_From).size(), fault.m_To);
        std::size_t mark = text.find('^');
        if (mark == std::string::npos) {
            mark = text.rfind('"', at); // the text in which the change stands
        } else {
            text.erase(mark, 1);
        }
        m_Place.Write("config/kvLogFile.json", inGateway ? LOG_FILES : text);
        m_Place.Write("config/gateway.json", inGateway ? text : GATEWAY);
        Findings findings;
        Configuration::Load(m_Place.Path("config"), findings);
        EXPECT_TRUE(findings.HasErrors()) << fault.m_To;
        m_Errors.clear();
        for (const Finding& finding : findings.List()) {
            m_Errors += finding.Format() + '\n';
        }
        const std::string file = m_Place.Path(inGateway ? "config/gateway.json" : "config/kvLogFile.json");
        const std::string expected = file + ':' + PlaceOf(text, mark);
        const std::size_t found = m_Errors.find(expected);
        ASSERT_NE(found, std::string::npos) << fault.m_To << "\nexpected at " << expected << "\n" << m_Errors;
        EXPECT_THAT(m_Errors.substr(found, m_Errors.find('\n', found) - found), HasSubstr(fault.m_Text));
        EXPECT_THAT(m_Errors, Not(HasSubstr("secret"))) << "passwords are not repeated";
    }
}

TEST_F(CheckTest, SaysEverythingAtOnce) {
    std::string text = LOG_FILES;
    text.replace(text.find("\"numFiles\": 3"), 13, "\"numFiles\": -3");
    text.replace(text.find("\"unicode\": 0"), 12, "\"unicode\": 5");
    EXPECT_EQ(Check(text, "{ \"schedul\": [] }"), 1);
    EXPECT_THAT(m_Errors, AllOf(HasSubstr("kvLogFile.json:11:"), HasSubstr("kvLogFile.json:13:18: warning: "),
                                HasSubstr("gateway.json:1:3: "), HasSubstr("kvLogFile.json:14:23: "),
                                HasSubstr("kvLogFile.json:25:23: ")));
    EXPECT_EQ(m_Output, "");
}

TEST_F(CheckTest, DescribesEveryLogFileOfAConfigurationWithoutFaults) {
    EXPECT_EQ(Check(LOG_FILES, GATEWAY), 0) << m_Errors;
    EXPECT_EQ(m_Errors, "");
    EXPECT_EQ(m_Output, "KernelLog: Kavro.log, plain text in UTF-16, 1 file of up to 512000 bytes\n"
                        "Trend: ./Spool/trend-%i.csv, comma-separated in 8 bits, 3 files of up to 1000 bytes, "
                        "uploaded on request, then kept in logs\n"
                        "Alarms@7: ./Spool/alarms-%i.html, HTML, 1 file without a size limit, mailed on request\n");
}

TEST_F(CheckTest, WarnsOfWhatIsDoubtfulAndGoesOn) {
    const std::pair<const char*, const char*> doubts[] = {
        {"\"numFiles\": 3", "\"numFiles\": 0"}, {"trend-%i.csv", "trend.csv"},
        {"trend-%i.csv", "trend:%i.csv"},       {"\"unicode\": 0", "\"unicode\": 2"},
        {"\"keepCopy\": 1", "\"keepCopy\": 2"}, {"\"YYYY-MM-DD\"", "\"\""}};
    for (const auto& [from, to] : doubts) {
        std::string text = LOG_FILES;
        text.replace(text.find(from), std::string(from).size(), to);
        EXPECT_EQ(Check(text, GATEWAY), 0) << to << m_Errors;
        EXPECT_THAT(m_Errors, HasSubstr("config/kvLogFile.json:" + PlaceOf(text, text.find(to)).substr(0, 2))) << to;
        EXPECT_THAT(m_Errors, HasSubstr(": warning: "));
        EXPECT_THAT(m_Output, HasSubstr("Alarms@7: "));
    }
}

TEST(CheckWithoutTransportsTest, RefusesWhatItCannotSend) {
    const Place place({}, "{\n\"upload\": {}}");
    Program program(place, {"check", "--config", place.Path("config")});
    EXPECT_EQ(program.Wait(), WITH_TRANSPORTS ? 0 : 1);
    EXPECT_EQ(program.Errors().find("gateway.json:2:1: ") != std::string::npos, !WITH_TRANSPORTS) << program.Errors();
}

TEST_F(CheckTest, RunRefusesWhatCheckRefuses) {
    m_Place.Write("config/kvLogFile.json", "{}");
    Program program = Program::Run(m_Place);
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_THAT(program.Errors(), HasSubstr("kvLogFile.json:1:2: section: found the end of the object"));
    EXPECT_FALSE(m_Place.Has("Kavro.log") || m_Place.Has("config/kvgateway.work"));
}

TEST_F(CheckTest, TakesTheConfigurationThatInitWrites) {
    const std::string directory = m_Place.Path("new/config");
    EXPECT_EQ(Program(m_Place, {"init", directory}).Wait(), 0);
    Program check(m_Place, {"check", "--config", directory});
    EXPECT_EQ(check.Wait(), 0);
    EXPECT_EQ(check.Errors(), "");
    const std::string before = ReadWhole(directory + "/gateway.json");
    std::filesystem::remove(directory + "/kvLogFile.json");
    EXPECT_EQ(Program(m_Place, {"init", directory}).Wait(), 2) << "it would overwrite a file";
    EXPECT_EQ(ReadWhole(directory + "/gateway.json"), before);
    EXPECT_FALSE(std::filesystem::exists(directory + "/kvLogFile.json"));
}
