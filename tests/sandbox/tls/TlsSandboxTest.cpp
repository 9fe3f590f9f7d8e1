// Sandbox tests of HTTPS against nginx (tests/sandbox/tls/tls-sandbox: TLS on 443 for made-up names, with
// certificates made at test time): verification required by default and made to succeed with the added
// CA, the pages behind failing certificates once verification is off, a redirect from http to https, long
// bodies, keep-alive over one session, close_notify, Secure cookies (set and sent only over a verified
// channel, never overwritten from plain http), and a login that an unverified channel never carries.
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "http/HttpClient.h"
#include "http/HttpConnPool.h"
#include "http/HttpControl.h"
#include "http/HttpMan.h"
#include "http/HttpResult.h"
#include "support/TestSupport.h"

using namespace vantry;

namespace {

// Keeps every entry as "error: text", "info: text", "data: name=value".
class EntryLog : public LogBase {
public:
    bool LogError(const char *t) override { return Add("error: " + std::string(t)); }
    bool LogInfo(const char *t) override { return Add("info: " + std::string(t)); }
    bool LogData(const char *n, const char *v) override { return Add("data: " + std::string(n) + "=" + v); }
    bool LogDataInt(const char *n, int32_t v) override {
        return Add("data: " + std::string(n) + "=" + std::to_string(v));
    }
    bool Has(const std::string &e) const {
        for (const std::string &x : entries)
            if (x == e)
                return true;
        return false;
    }
    std::string Dump() const {
        std::string all;
        for (const std::string &e : entries)
            all += e + "\n";
        return all;
    }
    std::vector<std::string> entries;

private:
    bool Add(std::string e) {
        entries.push_back(std::move(e));
        return true;
    }
};

class TlsSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        const char *dir = std::getenv("VANTRY_TLS_DIR");
        if (!std::getenv("VANTRY_SANDBOX") || !dir)
            GTEST_FAIL() << "run through tests/sandbox/tls/tls-sandbox";
        m_dir = dir;
        control.ConnectTimeout = 5;
        control.ReadTimeout = 10;
    }
    void AddCa() { control.TlsCaFile.SetString((m_dir + "/ca.crt").c_str()); }
    std::string Site(const std::string &file) const {
        return testsupport::ReadFileBytes(m_dir + "/site/" + file);
    }
    bool Get(const std::string &url) {
        HttpClient client;
        result.Reset();
        return client.HttpGet(url.c_str(), 0, true, control, body, result, log);
    }
    std::string Body() const {
        return std::string(reinterpret_cast<const char *>(body.Data()), body.Length());
    }
    // nginx's access log: "connection-serial requests-on-it uri protocol" per request.
    std::vector<std::string> AccessLog() const {
        std::istringstream in(testsupport::ReadFileBytes(m_dir + "/tls_access.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::string m_dir;
    HttpControl control;
    HttpResult result;
    DataBuffer body;
    EntryLog log;
};

} // namespace

TEST_F(TlsSandbox, GoodChainVerifiesWithTheCaAdded) {
    AddCa();
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/page.html")) << log.Dump();
    EXPECT_EQ(200, result.Header.StatusCode);
    EXPECT_EQ(Site("page.html"), Body());
    EXPECT_TRUE(log.Has("info: Secure Channel Established.")) << log.Dump();
    EXPECT_FALSE(log.Has("error: Error authenticating server credentials!")) << log.Dump();
    EXPECT_TRUE(log.Has("data: protocol=TLS1.3")) << log.Dump();
}

TEST_F(TlsSandbox, ASelfSignedServerIsRefusedByDefaultAndAcceptedWithItsCertificateAsCaFile) {
    HttpMan man;
    man.SetConnectTimeout(5);
    man.SetReadTimeout(10);
    StringBuffer page;
    EXPECT_FALSE(man.QuickGetHtml("https://self.tls-sandbox.test/page.html", page));
    StringBuffer text;
    man.GetLogText(text);
    EXPECT_NE(std::string(text.Text()).find("Error authenticating server credentials!"), std::string::npos)
        << text.Text();
    EXPECT_EQ(page.Length(), 0);
    man.SetTlsCaFile((m_dir + "/self.crt").c_str());
    ASSERT_TRUE(man.QuickGetHtml("https://self.tls-sandbox.test/page.html", page));
    EXPECT_EQ(Site("page.html"), std::string(page.Text()));
    // The sandbox CA's servers are refused too until their CA is named.
    EXPECT_FALSE(man.QuickGetHtml("https://good.tls-sandbox.test/page.html", page));
}

TEST_F(TlsSandbox, WithVerificationOffAnUntrustedRootIsLoggedAndThePageStillRead) {
    control.RequireVerifiedServer = false;
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/page.html")) << log.Dump();
    EXPECT_EQ(Site("page.html"), Body());
    EXPECT_TRUE(log.Has("data: WinVerifyTrustError=CERT_E_UNTRUSTEDROOT")) << log.Dump();
}

TEST_F(TlsSandbox, WithVerificationOffExpiredAndWrongNameServersGivePagesWithTheEntries) {
    AddCa();
    control.RequireVerifiedServer = false;
    const std::map<std::string, std::string> cases = {{"expired", "CERT_E_EXPIRED"},
                                                      {"wrong", "CERT_E_CN_NO_MATCH"}};
    for (const auto &[name, error] : cases) {
        log.entries.clear();
        ASSERT_TRUE(Get("https://" + name + ".tls-sandbox.test/page.html")) << log.Dump();
        EXPECT_EQ(Site("page.html"), Body()) << name;
        EXPECT_TRUE(log.Has("data: WinVerifyTrustError=" + error)) << log.Dump();
        EXPECT_TRUE(log.Has("error: Error authenticating server credentials!")) << log.Dump();
    }
}

TEST_F(TlsSandbox, RequireVerifiedServerRefusesExpiredAndWrongName) {
    AddCa();
    control.RequireVerifiedServer = true;
    for (const char *name : {"expired", "wrong"}) {
        log.entries.clear();
        EXPECT_FALSE(Get(std::string("https://") + name + ".tls-sandbox.test/page.html")) << name;
        EXPECT_TRUE(log.Has("error: Error authenticating server credentials!")) << log.Dump();
        EXPECT_EQ(0u, body.Length());
    }
    EXPECT_TRUE(Get("https://good.tls-sandbox.test/page.html")) << log.Dump();
}

TEST_F(TlsSandbox, HttpPageRedirectingToHttpsIsFollowed) {
    AddCa();
    ASSERT_TRUE(Get("http://good.tls-sandbox.test:8080/old")) << log.Dump();
    EXPECT_TRUE(result.WasRedirected);
    EXPECT_EQ(std::string("https://good.tls-sandbox.test/page.html"), result.FinalUrl.Text());
    EXPECT_EQ(Site("page.html"), Body());
    EXPECT_TRUE(log.Has("info: Using HTTPS.")) << log.Dump();
}

TEST_F(TlsSandbox, CountedAndChunkedBodiesSpanningManyRecords) {
    AddCa();
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/big.html")) << log.Dump();
    EXPECT_TRUE(result.Header.ContentLengthPresent);
    EXPECT_EQ(Site("big.html"), Body());

    ASSERT_TRUE(Get("https://good.tls-sandbox.test/chunked/big.html")) << log.Dump();
    StringBuffer te;
    result.Header.GetField("Transfer-Encoding", te);
    EXPECT_TRUE(te.EqualsNoCase("chunked")) << te.Text();
    EXPECT_EQ(Site("chunked/big.html"), Body());
}

TEST_F(TlsSandbox, TwoRequestsShareOneKeptAliveTlsConnection) {
    AddCa();
    HttpConnPool pool;
    for (const char *url : {"https://good.tls-sandbox.test/page.html?keep=1",
                            "https://good.tls-sandbox.test/page.html?keep=2"}) {
        result.Reset();
        ASSERT_TRUE(pool.Fetch(url, control, body, result, log)) << log.Dump();
        EXPECT_EQ(Site("page.html"), Body());
    }
    // nginx writes a request's line after its response: wait (bounded) for the second one.
    for (int i = 0;
         i < 200 && testsupport::ReadFileBytes(m_dir + "/tls_access.log").find("keep=2") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string first, second;
    for (const std::string &line : AccessLog()) {
        std::istringstream fields(line);
        std::string conn, requests, uri;
        fields >> conn >> requests >> uri;
        if (uri == "/page.html?keep=1")
            first = conn + " " + requests;
        if (uri == "/page.html?keep=2")
            second = conn + " " + requests;
    }
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.substr(0, first.find(' ')) + " 2", second) << first;
}

TEST_F(TlsSandbox, ServersCloseNotifyEndsABodyWithoutLength) {
    AddCa();
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/toclose/big.html")) << log.Dump();
    EXPECT_FALSE(result.Header.ContentLengthPresent);
    EXPECT_FALSE(result.Header.HasField("Transfer-Encoding"));
    EXPECT_EQ(Site("toclose/big.html"), Body());
    EXPECT_TRUE(log.Has("info: End of session has been signalled.")) << log.Dump();
}

TEST_F(TlsSandbox, PlainHttpCannotOverwriteASecureCookieAndAnUnverifiedChannelGetsNone) {
    AddCa();
    testsupport::TempDir cookies;
    control.CookieDir.SetString(cookies.Path().c_str());
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/set-secure")) << log.Dump();
    ASSERT_TRUE(Get("http://good.tls-sandbox.test:8081/set-evil")) << log.Dump();
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/echo")) << log.Dump();
    EXPECT_EQ(Body(), "cookie=[sid=good]\n");
    ASSERT_TRUE(Get("http://good.tls-sandbox.test:8081/echo")) << log.Dump();
    EXPECT_EQ(Body(), "cookie=[]\n");
    // Without the CA the server is not verified: the Secure cookie stays home.
    control.TlsCaFile.SetString("");
    control.RequireVerifiedServer = false;
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/echo")) << log.Dump();
    EXPECT_EQ(Body(), "cookie=[]\n");
}

TEST_F(TlsSandbox, AnUnverifiedServerNeverSeesTheLoginWhetherSetOrInTheUrl) {
    control.RequireVerifiedServer = false;
    control.Login.SetString("user");
    control.Password.SetString("s3cr3t");
    HttpConnPool pool;
    for (const char *url : {"https://good.tls-sandbox.test/page.html?login=settings",
                            "https://user:s3cr3t@wrong.tls-sandbox.test/page.html?login=url"}) {
        result.Reset();
        ASSERT_TRUE(pool.Fetch(url, control, body, result, log)) << log.Dump();
        EXPECT_EQ(Site("page.html"), Body());
    }
    // Verified, the same login goes out.
    AddCa();
    ASSERT_TRUE(Get("https://good.tls-sandbox.test/page.html?login=verified")) << log.Dump();
    for (int i = 0; i < 200 && testsupport::ReadFileBytes(m_dir + "/tls_access.log").find("login=verified") ==
                                   std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int seen = 0;
    for (const std::string &line : AccessLog()) {
        if (line.find("login=") == std::string::npos)
            continue;
        ++seen;
        // nginx logs an absent field as "-".
        bool verified = line.find("login=verified") != std::string::npos;
        EXPECT_EQ(line.find(verified ? "auth=[Basic dXNlcjpzM2NyM3Q=]" : "auth=[-]") != std::string::npos,
                  true)
            << line;
    }
    EXPECT_EQ(seen, 3);
}

TEST_F(TlsSandbox, APageCachedFromAnUnverifiedServerIsNotServedOnceVerificationIsRequired) {
    testsupport::TempDir cache;
    HttpMan man;
    man.SetConnectTimeout(5);
    man.SetReadTimeout(10);
    man.AddCacheRoot(cache.Path().c_str());
    man.SetRequireVerifiedServer(false);
    const char *url = "https://good.tls-sandbox.test/page.html?cached";
    StringBuffer page;
    ASSERT_TRUE(man.QuickGetHtml(url, page));
    ASSERT_TRUE(man.QuickGetHtml(url, page));
    EXPECT_TRUE(man.LastResult().FromCache);
    man.SetRequireVerifiedServer(true);
    EXPECT_FALSE(man.QuickGetHtml(url, page)); // not from the cache; the server itself fails
    EXPECT_EQ(page.Length(), 0);
    man.SetTlsCaFile((m_dir + "/ca.crt").c_str());
    ASSERT_TRUE(man.QuickGetHtml(url, page));
    EXPECT_FALSE(man.LastResult().FromCache);
    ASSERT_TRUE(man.QuickGetHtml(url, page));
    EXPECT_TRUE(man.LastResult().FromCache);
    EXPECT_EQ(Site("page.html"), std::string(page.Text()));
}
