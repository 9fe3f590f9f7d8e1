// The cache stores and the cookie store against the sandbox's nginx (nginx-cache.conf, names of
// hosts.list beside this file): revalidation answered 304 by a real server through the ETag and the
// If-Modified-Since road, cookies across the sandbox's sites with paths, host-only cookies, repeated
// names, the refusal of planted and smuggled cookies and entity tags, credentials that stay with their
// origin, and the DNS mark of a name that did not resolve.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "core/StringBuffer.h"
#include "http/CacheClock.h"
#include "http/DateParser.h"
#include "http/HttpMan.h"
#include "support/TestSupport.h"

using namespace vantry;

namespace {

// The cache's clock for these tests: the real time at the start, moved forward by the tests.
double g_now = 0;
double TestNow() {
    return g_now;
}

class CacheSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        const char *dir = std::getenv("VANTRY_SANDBOX_DIR");
        if (!dir)
            GTEST_FAIL() << "run through tests/sandbox/run-in-sandbox with nginx-cache.conf";
        m_nginx = std::string(dir) + "/nginx";
        for (const char *sub : {"/cache-site", "/cache-site/noetag"})
            mkdir((m_nginx + sub).c_str(), 0755);
        CalendarTime t;
        DateParser::CurrentLocalTime(t);
        g_now = DateParser().TimeToDays(t);
        SetCacheClock(&TestNow, DateParser::LocalBiasMinutes());
        man.SetConnectTimeout(3);
        man.SetReadTimeout(5);
    }
    void TearDown() override { SetCacheClock(nullptr, 0); }
    void Put(const std::string &path, const std::string &bytes) {
        std::ofstream(m_nginx + "/cache-site" + path, std::ios::binary) << bytes;
    }
    std::string Get(const std::string &url, bool *ok = nullptr) {
        StringBuffer page;
        bool got = man.QuickGetHtml(url.c_str(), page);
        if (ok)
            *ok = got;
        return std::string(page.Text(), page.Length());
    }
    std::string Log() {
        StringBuffer text;
        man.GetLogText(text);
        return text.Text();
    }
    std::vector<std::string> AccessLog() const {
        std::ifstream in(m_nginx + "/temp/cache-access.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The access-log lines of GET requests for path. nginx writes a line after its answer has gone
    // out, so this waits (at most 5 s) until there are at least `wanted` of them.
    std::vector<std::string> LogLinesFor(const std::string &path, size_t wanted) const {
        std::vector<std::string> found;
        for (int tries = 0; tries < 100; ++tries) {
            found.clear();
            for (const std::string &line : AccessLog())
                if (line.find("\"GET " + path + " ") != std::string::npos)
                    found.push_back(line);
            if (found.size() >= wanted)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }
    // The line of the n-th request (1-based) for path, empty when it never came.
    std::string LogLineFor(const std::string &path, size_t n) const {
        std::vector<std::string> lines = LogLinesFor(path, n);
        return lines.size() >= n ? lines[n - 1] : std::string();
    }

    std::string m_nginx;
    testsupport::TempDir dir;
    HttpMan man;
};

const std::string kHome = "http://www.cookiehome-sandbox.com:8082";
const std::string kShop = "http://shop.cookiehome-sandbox.com:8082";
const std::string kBad = "http://badcookiehome-sandbox.com:8082";
const std::string kOther = "http://www.cookieother-sandbox.org:8082";

} // namespace

TEST_F(CacheSandbox, AnExpiredDatEntryIsRevalidatedWithItsETagAndNginxAnswers304) {
    Put("/etag.html", "<html>etag page</html>");
    man.AddCacheRoot(dir.Path().c_str());
    man.SetCacheLevels(1);
    ASSERT_EQ(Get(kHome + "/etag.html"), "<html>etag page</html>");
    EXPECT_FALSE(man.LastResult().FromCache);
    g_now += 8.0; // past any freshness: a quarter of the page's age, or 7 days for a page of this second
    bool ok = false;
    EXPECT_EQ(Get(kHome + "/etag.html", &ok), "<html>etag page</html>");
    EXPECT_TRUE(ok) << Log();
    EXPECT_TRUE(man.LastResult().FromCache);
    std::string line = LogLineFor("/etag.html", 2);

    EXPECT_NE(line.find(" 304 "), std::string::npos) << line;
    EXPECT_EQ(line.find("inm=\"-\""), std::string::npos) << line;
    EXPECT_NE(Log().find("Updating cache entry with new expiration."), std::string::npos);
}

TEST_F(CacheSandbox, WithoutAnETagTheExpiryGoesOutAsIfModifiedSince) {
    Put("/noetag/lm.html", "<html>lm page</html>");
    man.AddCacheRoot(dir.Path().c_str());
    ASSERT_EQ(Get(kHome + "/noetag/lm.html"), "<html>lm page</html>");
    g_now += 8.0;
    EXPECT_EQ(Get(kHome + "/noetag/lm.html"), "<html>lm page</html>");
    std::string line = LogLineFor("/noetag/lm.html", 2);
    EXPECT_NE(line.find("inm=\"-\""), std::string::npos) << line;
    EXPECT_EQ(line.find("ims=\"-\""), std::string::npos) << line;
    EXPECT_NE(line.find(" 304 "), std::string::npos) << line;
    EXPECT_TRUE(man.LastResult().FromCache);
}

TEST_F(CacheSandbox, TheCafStoreServesARepeatedPageWithoutAsking) {
    Put("/caf.html", "<html>caf page</html>");
    man.AddCacheRoot(dir.Path().c_str());
    man.SetUseHttpCache(true);
    ASSERT_EQ(Get(kHome + "/caf.html"), "<html>caf page</html>");
    ASSERT_EQ(Get(kHome + "/caf.html"), "<html>caf page</html>");
    EXPECT_TRUE(man.LastResult().FromCache);
    // The first request's line, and a moment more for a second one that should not come.
    ASSERT_EQ(LogLinesFor("/caf.html", 1).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(LogLinesFor("/caf.html", 1).size(), 1u);
}

TEST_F(CacheSandbox, ANameThatDidNotResolveIsRefusedFromItsDnsEntry) {
    man.AddCacheRoot(dir.Path().c_str());
    man.SetUseHttpCache(true);
    bool ok = true;
    Get("http://nowhere.cookiehome-none.com/", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(Log().find("Domain name lookup failed."), std::string::npos) << Log();
    Get("http://nowhere.cookiehome-none.com/other", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(Log().find("Domain name is marked as invalid in the cache."), std::string::npos) << Log();
}

TEST_F(CacheSandbox, ACookieWithoutDomainIsSentOnlyToTheHostThatSetIt) {
    man.SetCookieDir(dir.Path().c_str());
    Get(kShop + "/set");
    EXPECT_EQ(Get(kShop + "/echo"), "cookie=[sid=home]\n");
    EXPECT_EQ(Get(kHome + "/echo"), "cookie=[]\n");
    EXPECT_EQ(Get(kBad + "/echo"), "cookie=[]\n");
    EXPECT_EQ(Get(kOther + "/echo"), "cookie=[]\n");
    man.SetSendCookies(false);
    EXPECT_EQ(Get(kShop + "/echo"), "cookie=[]\n");
}

TEST_F(CacheSandbox, APathCookieGoesOnlyUnderItsPathAndARepeatedNameTakesTheNewValue) {
    man.SetCookieDir(dir.Path().c_str());
    Get(kHome + "/shop/set");
    EXPECT_EQ(Get(kHome + "/shop/cart/echo"), "cookie=[cart=1]\n");
    EXPECT_EQ(Get(kHome + "/shopping/echo"), "cookie=[]\n");
    EXPECT_EQ(Get(kHome + "/echo"), "cookie=[]\n");
    Get(kHome + "/set");
    Get(kHome + "/set2");
    EXPECT_EQ(Get(kHome + "/echo"), "cookie=[sid=again]\n");
}

TEST_F(CacheSandbox, ASiteCannotPlantCookiesForAnotherAndSecureOnesStayOffPlainHttp) {
    man.SetCookieDir(dir.Path().c_str());
    Get(kHome + "/plant");
    EXPECT_EQ(Get(kOther + "/echo"), "cookie=[]\n");
    Get(kHome + "/secure");
    EXPECT_EQ(Get(kHome + "/tls/echo"), "cookie=[]\n");
    man.SetSaveCookies(false);
    Get(kHome + "/set");
    EXPECT_EQ(Get(kHome + "/echo"), "cookie=[]\n");
}

TEST_F(CacheSandbox, ARedirectTargetCannotPlantACookieOnTheSiteThatRedirected) {
    man.SetCookieDir(dir.Path().c_str());
    Get(kHome + "/set");
    EXPECT_EQ(Get(kHome + "/to-other"), "evil\n");
    EXPECT_EQ(Get(kHome + "/echo"), "cookie=[sid=home]\n");
    EXPECT_EQ(Get(kOther + "/echo"), "cookie=[sid=evil]\n");
    // The victim's log shows its own cookie and nothing foreign.
    for (const std::string &line : LogLinesFor("/echo", 2)) {
        if (line.rfind("www.cookiehome-sandbox.com ", 0) == 0) {
            EXPECT_EQ(line.find("evil"), std::string::npos) << line;
        }
    }
}

TEST_F(CacheSandbox, AnEncodedWordInASetCookieSmugglesNoRequest) {
    man.SetCookieDir(dir.Path().c_str());
    EXPECT_EQ(Get(kHome + "/set-encoded"), "encoded\n");
    EXPECT_EQ(Get(kHome + "/inj/echo"), "cookie=[inj==?utf-8?Q?x=0D=0A=0D=0AGET_/smuggled_HTTP/"
                                        "1.1=0D=0AHost:_www.cookiehome-sandbox.com?=]\n");
    EXPECT_EQ(Get(kHome + "/inj/echo"), "cookie=[inj==?utf-8?Q?x=0D=0A=0D=0AGET_/smuggled_HTTP/"
                                        "1.1=0D=0AHost:_www.cookiehome-sandbox.com?=]\n");
    ASSERT_EQ(LogLinesFor("/inj/echo", 2).size(), 2u);
    for (const std::string &line : AccessLog())
        EXPECT_EQ(line.find("\"GET /smuggled"), std::string::npos) << line;
}

TEST_F(CacheSandbox, AnEntityTagDecodedToALineBreakSmugglesNoRequest) {
    man.AddCacheRoot(dir.Path().c_str());
    EXPECT_EQ(Get(kHome + "/etag-inject"), "etag\n");
    // Expired at once: the second request revalidates, by date since the tag was not kept.
    EXPECT_EQ(Get(kHome + "/etag-inject"), "etag\n");
    std::vector<std::string> lines = LogLinesFor("/etag-inject", 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("inm=\"-\""), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("ims=\"-\""), std::string::npos) << lines[1];
    for (const std::string &line : AccessLog())
        EXPECT_EQ(line.find("smuggled-etag"), std::string::npos) << line;
}

TEST_F(CacheSandbox, CredentialsReachOnlyTheOriginTheyWereGivenForAndAreKeptNowhere) {
    man.AddCacheRoot(dir.Path().c_str());
    man.SetUseHttpCache(true);
    // From the URL: the bank gets them, the redirect target and later requests do not.
    EXPECT_EQ(Get("http://user:s3cr3t@www.cookiehome-sandbox.com:8082/echo-auth?url"),
              "auth=[Basic dXNlcjpzM2NyM3Q=]\n");
    EXPECT_EQ(Get("http://user:s3cr3t@www.cookiehome-sandbox.com:8082/auth-to-other"), "auth=[]\n");
    EXPECT_EQ(Get(kOther + "/echo-auth?later"), "auth=[]\n");
    EXPECT_EQ(Get(kHome + "/echo-auth?later"), "auth=[]\n");
    // Set by the application: the same.
    man.Control().Login.SetString("user");
    man.Control().Password.SetString("s3cr3t");
    EXPECT_EQ(Get(kHome + "/echo-auth?login"), "auth=[Basic dXNlcjpzM2NyM3Q=]\n");
    EXPECT_EQ(Get(kHome + "/auth-to-other?login"), "auth=[]\n");
    // (The second redirect's target came from the cache.) The victim's log shows no Authorization line.
    ASSERT_EQ(LogLinesFor("/auth-to-other?login", 1).size(), 1u);
    ASSERT_EQ(LogLinesFor("/echo-auth", 1).size(), 1u);
    for (const std::string &line : AccessLog()) {
        if (line.rfind("www.cookieother-sandbox.org ", 0) == 0) {
            EXPECT_NE(line.find("auth=\"-\""), std::string::npos) << line;
        }
    }
    EXPECT_EQ(Log().find("s3cr3t"), std::string::npos);
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(testsupport::ReadFileBytes(entry.path().string()).find("s3cr3t"), std::string::npos)
                << entry.path();
        }
    }
}
