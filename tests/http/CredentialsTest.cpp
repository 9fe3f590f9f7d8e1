// Credentials bound to their origin: a URL's user and password go with that URL's request alone (never
// to a later host of the same facade, never to a redirect target elsewhere), never over a TLS channel
// whose server did not verify, and never into a cache key, a cache file or a log value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/StringBuffer.h"
#include "http/EngineTestSupport.h"
#include "http/HttpMan.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"
#include "support/TlsTestServer.h"

using namespace vantry;

using enginetest::AllReceived;
using enginetest::Ok;
using enginetest::Url;
using testsupport::ConnectionScript;
using testsupport::ScriptedServer;
using testsupport::TlsSession;
using testsupport::TlsTestServer;

namespace {

constexpr const char *kAuthorization = "Authorization: Basic dXNlcjpzM2NyM3Q="; // user:s3cr3t

ConnectionScript Route(std::function<std::string(const std::string &target)> reply) {
    return ConnectionScript().AnswerEach("\r\n\r\n", [reply](const std::string &request) {
        size_t start = request.find(' ') + 1;
        return reply(request.substr(start, request.find(' ', start) - start));
    });
}

std::string WithCredentials(const ScriptedServer &s, const std::string &path) {
    return "http://user:s3cr3t@127.0.0.1:" + std::to_string(s.Port()) + path;
}

std::string Moved(const std::string &location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

struct Facade {
    HttpMan man;
    StringBuffer page;
    Facade() {
        man.SetConnectTimeout(2);
        man.SetReadTimeout(3);
    }
    bool Get(const std::string &url) { return man.QuickGetHtml(url.c_str(), page); }
    std::string Log() {
        StringBuffer text;
        man.GetLogText(text);
        return text.Text();
    }
};

// Every file under dir, concatenated.
std::string AllFileBytes(const std::string &dir) {
    std::string all;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file())
            all += testsupport::ReadFileBytes(entry.path().string());
    return all;
}

} // namespace

TEST(Credentials, UrlCredentialsAreNotSentToALaterHostOfTheSameFacade) {
    ScriptedServer first, later;
    first.SetDefaultScript(Route([](const std::string &) { return Ok("first"); }));
    later.SetDefaultScript(Route([](const std::string &) { return Ok("later"); }));
    Facade f;
    ASSERT_TRUE(f.Get(WithCredentials(first, "/"))) << f.Log();
    ASSERT_TRUE(f.Get(Url(later, "/"))) << f.Log();
    ASSERT_TRUE(f.Get(Url(first, "/again"))) << f.Log();
    std::string toFirst = AllReceived(first);
    EXPECT_NE(toFirst.find(std::string(kAuthorization) + "\r\n"), std::string::npos) << toFirst;
    // Not even the same origin gets them with a URL that does not carry them.
    EXPECT_EQ(toFirst.find("Authorization", toFirst.find("GET /again")), std::string::npos) << toFirst;
    EXPECT_EQ(AllReceived(later).find("Authorization"), std::string::npos) << AllReceived(later);
}

TEST(Credentials, UrlCredentialsFollowARedirectWithinTheOriginOnly) {
    ScriptedServer bank, elsewhere;
    std::string away = Url(elsewhere, "/landing");
    bank.SetDefaultScript(Route([&](const std::string &target) {
        if (target == "/start")
            return Moved("/inside");
        if (target == "/inside")
            return Moved(away);
        return Ok("bank");
    }));
    elsewhere.SetDefaultScript(Route([](const std::string &) { return Ok("landed"); }));
    Facade f;
    ASSERT_TRUE(f.Get(WithCredentials(bank, "/start"))) << f.Log();
    EXPECT_STREQ(f.page.Text(), "landed");
    std::string toBank = AllReceived(bank);
    size_t inside = toBank.find("GET /inside ");
    ASSERT_NE(inside, std::string::npos) << toBank;
    EXPECT_NE(toBank.find(kAuthorization, inside), std::string::npos) << toBank;
    EXPECT_EQ(AllReceived(elsewhere).find("Authorization"), std::string::npos) << AllReceived(elsewhere);
}

TEST(Credentials, CredentialsInALocationAreNeitherUsedNorLogged) {
    ScriptedServer first, second;
    std::string target = "http://evil:hunter2@127.0.0.1:" + std::to_string(second.Port()) + "/x";
    first.SetDefaultScript(Route([&](const std::string &) { return Moved(target); }));
    second.SetDefaultScript(Route([](const std::string &) { return Ok("second"); }));
    Facade f;
    ASSERT_TRUE(f.Get(Url(first, "/"))) << f.Log();
    EXPECT_EQ(AllReceived(second).find("Authorization"), std::string::npos) << AllReceived(second);
    std::string log = f.Log();
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_NE(log.find("evil:****@127.0.0.1"), std::string::npos) << log;
    StringBuffer final;
    f.man.GetFinalUrl(final);
    EXPECT_EQ(std::string(final.Text()), Url(second, "/x"));
}

TEST(Credentials, UrlCredentialsStayOutOfBothCacheStoresAndTheLog) {
    for (bool caf : {false, true}) {
        ScriptedServer server;
        server.SetDefaultScript(Route([](const std::string &) { return Ok("cached page"); }));
        testsupport::TempDir dir;
        Facade f;
        f.man.AddCacheRoot(dir.Path().c_str());
        f.man.SetUseHttpCache(caf);
        f.man.SetFetchFromCache(true);
        f.man.SetUpdateCache(true);
        ASSERT_TRUE(f.Get(WithCredentials(server, "/page"))) << f.Log();
        std::string stored = AllFileBytes(dir.Path());
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.find("s3cr3t"), std::string::npos) << caf;
        EXPECT_EQ(stored.find("user:"), std::string::npos) << caf;
        EXPECT_EQ(f.Log().find("s3cr3t"), std::string::npos) << f.Log();
        // The entry is kept under the URL without its credentials.
        ASSERT_TRUE(f.Get(Url(server, "/page"))) << f.Log();
        EXPECT_TRUE(f.man.LastResult().FromCache) << caf << f.Log();
        EXPECT_EQ(server.Accepted(), 1) << caf;
    }
}

TEST(Credentials, AnUnparsableUrlIsLoggedWithItsPasswordMasked) {
    Facade f;
    EXPECT_FALSE(f.Get("http://user:s3cr3t@bad\xff\xfe.\xc0/"));
    std::string log = f.Log();
    EXPECT_NE(log.find("Failed to parse URL"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_NE(log.find("user:****@"), std::string::npos) << log;
}

TEST(Credentials, TheLoginIsSentOverTlsOnlyToAVerifiedServer) {
    testsupport::TempDir dir;
    testsupport::TestCa ca(dir.Path(), "credentials");
    testsupport::CertFiles good = ca.Good();
    std::string received;
    std::mutex lock;
    TlsTestServer server(good.cert, good.key, [&](TlsSession &s) {
        if (!s.Handshake())
            return;
        std::string head = s.ReadUntil("\r\n\r\n");
        {
            std::lock_guard<std::mutex> hold(lock);
            received += head;
        }
        s.Send(Ok("tls"));
        s.WaitPeerClose(3000);
    });
    std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/";
    for (bool verified : {true, false}) {
        Facade f;
        f.man.Control().Login.SetString("user");
        f.man.Control().Password.SetString("s3cr3t");
        f.man.Control().RequireVerifiedServer = false;
        if (verified)
            f.man.Control().TlsCaFile.SetString(ca.CaFile().c_str());
        ASSERT_TRUE(f.Get(url)) << f.Log();
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(received.find(kAuthorization) != std::string::npos, verified) << received;
        EXPECT_EQ(f.Log().find("The login is not sent over a TLS channel whose server is not verified.") !=
                      std::string::npos,
                  !verified)
            << f.Log();
        received.clear();
    }
}
