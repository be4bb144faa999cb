#include "tests/gateway/transport/TransportFixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

class Delivery : public TransportFixture {
protected:
    // What another program makes of the mail; its attachments' bytes follow their names.
    json Parse(const std::string& path) {
        const TempDir directory;
        std::string command;
        for (const auto& word : ServerCommand({"parse", path, directory.Path()})) {
            command += word + ' ';
        }
        json mail = json::parse(Output(command));
        for (std::size_t i = 0; i < mail["attachments"].size(); ++i) {
            m_Attachments[mail["attachments"][i]] = ReadWhole(directory.Path(std::to_string(i)));
        }
        return mail;
    }

    std::map<std::string, std::string> m_Attachments;
};

class MailDelivery : public Delivery, public testing::WithParamInterface<bool> {};

TEST_P(MailDelivery, EveryByteArrives) {
    const TestServer server("smtp");
    MailSettings settings = MailTo(GetParam() ? "smtp://127.0.0.1:" + std::to_string(server.Port()) : "");
    WriteWhole(m_Directory.Path("legend.txt"), "fixed");
    settings.m_Definitions = {{"Störung@7",
                               {"Jürgen Größe <to@example.com>", "second@example.com"},
                               {"cc@example.com"},
                               {"hidden@example.com"},
                               "Störung – Überlauf 数据: " + std::string(100, 'x') + " Ende",
                               "Füllstand\n.\n..\n.begins with a dot\n\nEnde" + std::string(2000, 'y'),
                               {m_Directory.Path("legend.txt"), m_Directory.Path("missing.txt")}}};
    Open(settings);
    const std::string bytes = BinaryBytes(300'000);
    ASSERT_EQ(SendMail({"Ärger – \"数\".csv", "a;b.csv", "empty\tname.csv"}, bytes, L"Störung@7"), RC_OK);
    ASSERT_TRUE(Drain());

    const std::string file =
        GetParam() ? server.Path("1.eml") : m_Directory.Path("outbox/" + EntriesOf(m_Directory.Path("outbox")).at(0));
    const MailDefinition& sent = settings.m_Definitions[0];
    const json mail = Parse(file);
    EXPECT_EQ(mail["headings"]["Subject"], sent.m_Subject);
    EXPECT_EQ(mail["headings"]["To"], "Jürgen Größe <to@example.com>, second@example.com");
    EXPECT_EQ(mail["headings"]["Cc"], "cc@example.com");
    EXPECT_EQ(mail["text"].get<std::string>(), sent.m_Text);
    EXPECT_THAT(mail["attachments"], ElementsAre("legend.txt", "Ärger – \"数\".csv", "a;b.csv", "empty_name.csv"));
    EXPECT_EQ(m_Attachments["legend.txt"], "fixed");
    EXPECT_EQ(m_Attachments["Ärger – \"数\".csv"], bytes);
    EXPECT_EQ(m_Attachments["a;b.csv"], bytes);
    EXPECT_TRUE(Reported("left out: " + m_Directory.Path("missing.txt")));
    EXPECT_THAT(ReadWhole(file), Not(HasSubstr("hidden")));
    if (GetParam()) {
        EXPECT_EQ(ReadWhole(server.Path("1.envelope")), "gateway@example.com\nto@example.com\nsecond@example.com\n"
                                                        "cc@example.com\nhidden@example.com");
    }
    EXPECT_THAT(SpoolEntries("mail"), ElementsAre("lock"));
}

INSTANTIATE_TEST_SUITE_P(Ways, MailDelivery, testing::Bool(),
                         [](const auto& way) { return way.param ? "server" : "outbox"; });

// Where an upload goes, by the settings' URL or by the call's own.
struct UploadCase {
    const char* m_Name;
    const char* m_Server; // "": a local directory
    const char* m_Url;    // %: the server's port, or the path of the directory
    bool m_bOfCall;       // the URL is the call's; the settings name another place
};

class UploadDelivery : public Delivery, public testing::WithParamInterface<UploadCase> {};

TEST_P(UploadDelivery, EveryByteArrivesAndReplacesAnOlderFile) {
    const auto [name, kind, pattern, ofCall] = GetParam();
    const auto server = *kind != '\0' ? std::make_unique<TestServer>(kind) : nullptr;
    std::string url = pattern;
    if (const auto place = url.find('%'); place != std::string::npos) {
        url.replace(place, 1, server != nullptr ? std::to_string(server->Port()) : m_Directory.Path("up%20loads"));
    }
    Open(UploadTo(ofCall ? "ftp://127.0.0.1:1/" : url));
    const std::string bytes = BinaryBytes(300'000);
    const std::vector<std::string> files{"Ärger – 数 100%;a#b?.csv", "second.csv"};
    ASSERT_EQ(Upload(files, "older and short", ofCall ? url : ""), RC_OK);
    ASSERT_EQ(Upload(files, bytes, ofCall ? url : ""), RC_OK);
    ASSERT_TRUE(Drain());

    const std::string place = server == nullptr ? m_Directory.Path(*pattern == '\0' ? "uploads" : "up loads")
                              : ofCall          ? server->Path("own")
                                                : server->Path("");
    EXPECT_THAT(EntriesOf(place), ElementsAre("second.csv", files[0]));
    EXPECT_EQ(ReadWhole(place + '/' + files[0]), bytes);
    EXPECT_EQ(ReadWhole(place + "/second.csv"), bytes);
    EXPECT_THAT(SpoolEntries("upload"), ElementsAre("lock"));
    EXPECT_EQ(m_pTransports->Counters().m_nFilesSent, 4U);
}

INSTANTIATE_TEST_SUITE_P(Ways, UploadDelivery,
                         testing::Values(UploadCase{"directory", "", "", false},
                                         UploadCase{"file", "", "file://%/", false},
                                         UploadCase{"ftp", "ftp", "ftp://127.0.0.1:%/", false},
                                         UploadCase{"ftpOfCall", "ftp", "ftp://127.0.0.1:%/own", true},
                                         UploadCase{"http", "http", "http://127.0.0.1:%/", false}),
                         [](const auto& way) { return way.param.m_Name; });

TEST_F(Delivery, MailsGoOnlyToTrustedServersAndSecretsAreNotShown) {
    const std::string certificate = m_Directory.Path("certificate.pem");
    const std::string key = m_Directory.Path("key.pem");
    Output("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test -addext subjectAltName=IP:127.0.0.1 "
           "-keyout " +
           key + " -out " + certificate + " 2>&1");
    const TestServer secured("smtp", {certificate, key});
    const TestServer open("smtp");
    const struct {
        const TestServer& m_Server;
        const char* m_Password;
        std::string m_CaFile;
        const char* m_Report; // empty: the mail arrives
    } cases[] = {
        {secured, PASSWORD, "", "certificate"},
        {secured, "s3cret-wrong", certificate, "535"},
        {open, PASSWORD, certificate, "STARTTLS"},
        {secured, PASSWORD, certificate, ""},
    };
    for (const auto& [server, password, caFile, report] : cases) {
        MailSettings settings = MailTo("smtp://u:s3cret-url@127.0.0.1:" + std::to_string(server.Port()));
        settings.m_bRequireTls = true;
        settings.m_User = USER;
        settings.m_Password = password;
        settings.m_CaFile = caFile;
        fs::remove_all(SpoolPath("mail"));
        Open(settings);
        ASSERT_EQ(SendMail({"a.csv"}, "a"), RC_OK);
        if (*report == '\0') {
            EXPECT_TRUE(Drain());
        } else {
            EXPECT_TRUE(WaitUntilReported(report));
        }
    }
    EXPECT_THAT(secured.Arrivals(), ElementsAre("1"));
    EXPECT_THAT(open.Arrivals(), ElementsAre());
    EXPECT_FALSE(Reported("s3cret"));
}

} // namespace
