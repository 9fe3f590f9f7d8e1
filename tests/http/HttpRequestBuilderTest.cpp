// Tests of the request builders: the bytes of each profile, the request target with and without a
// proxy, percent-encoding of blanks and control bytes, the Host port, conditional lines, authorisation,
// extra lines (never folded, taking the place of the profile's own) and the refusal of unsafe values.
#include <gtest/gtest.h>

#include <string>

#include "core/LogNull.h"
#include "core/StringBuffer.h"
#include "http/CookieMgr.h"
#include "http/DateParser.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "net/RecordingLog.h"
#include "support/TestSupport.h"
#include "url/UrlUtil.h"

using namespace vantry;

namespace {

// The port the engine passes: the URL's own, or the scheme's default.
int PortOf(const char *url) {
    StringBuffer host, user, password, path, query, fragment;
    int32_t port = 80;
    ParseUrl(url, host, port, user, password, path, query, fragment);
    return port;
}

const std::string kDefaultUa = "Vantry/1.0.0 (+http://www.vantry.example/VantryHttpUA.asp)";

std::string Generic(const HttpControl &c, const char *url, const char *host, const char *path,
                    const char *query = nullptr, bool expired = false, const char *etag = nullptr,
                    const CalendarTime *expiry = nullptr, bool secure = false) {
    StringBuffer out("stale");
    LogNull log;
    HttpRequestBuilder::BuildRequest(url, host, PortOf(url), path, query, c, expired, etag, expiry, out, log,
                                     secure);
    return std::string(out.View());
}

std::string Msie(const HttpControl &c, const char *url, const char *host, const char *path,
                 const char *query = nullptr, bool secure = false) {
    StringBuffer out("stale");
    LogNull log;
    HttpRequestBuilder::BuildMsieRequest(url, host, PortOf(url), path, query, c, out, log, secure);
    return std::string(out.View());
}

std::string Firefox(const HttpControl &c, const char *url, const char *host, const char *path,
                    const char *query = nullptr, bool secure = false) {
    StringBuffer out("stale");
    LogNull log;
    HttpRequestBuilder::BuildFirefoxRequest(url, host, PortOf(url), path, query, c, out, log, secure);
    return std::string(out.View());
}

// Stores the cookie of one Set-Cookie value received from www.example.com.
void SaveCookies(const std::string &dir, const std::string &setCookie, bool secure) {
    CookieOrigin origin;
    origin.Host = "www.example.com";
    origin.Path = "/";
    origin.Secure = secure;
    LogNull log;
    CookieMgr::SaveSetCookies(dir.c_str(), {setCookie}, origin, log);
}

std::string FirstLine(const std::string &request) {
    return request.substr(0, request.find("\r\n"));
}

const std::string kMsieDefault =
    "GET /x HTTP/1.1\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/vnd.ms-excel, "
    "application/msword, application/x-shockwave-flash, */*\r\n"
    "Accept-Language: en-us,en;q=0.5\r\n"
    "Accept-Encoding: gzip\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.0.3705; .NET CLR "
    "1.1.4322)\r\n"
    "Connection: Keep-Alive\r\n"
    "Host: host\r\n"
    "\r\n";

const std::string kFirefoxDefault =
    "GET /x HTTP/1.1\r\n"
    "Host: host\r\n"
    "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.7.7) Gecko/20050414 Firefox/1.0.3\r\n"
    "Accept: text/xml,application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,image/png,"
    "* /*;q=0.5\r\n"
    "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
    "Accept-Encoding: gzip\r\n"
    "Accept-Language: en-us,en;q=0.5\r\n"
    "Keep-Alive: 300\r\n"
    "Connection: keep-alive\r\n"
    "\r\n";

} // namespace

TEST(HttpRequestBuilder, GenericProfileWithDefaults) {
    HttpControl c;
    EXPECT_EQ(Generic(c, "http://host/path", "host", "/path"),
              "GET /path HTTP/1.1\r\n"
              "Accept: */*\r\n"
              "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
              "Accept-Language: en-us,en;q=0.5\r\n"
              "User-Agent: " +
                  kDefaultUa +
                  "\r\n"
                  "Host: host\r\n"
                  "Connection: Keep-Alive\r\n"
                  "\r\n");
}

TEST(HttpRequestBuilder, GenericProfileWithEveryLine) {
    HttpControl c;
    c.Referer.SetString("http://ref/");
    c.Login.SetString("user");
    c.Password.SetString("pass");
    c.ExtraHeaders.Append("X-One", "1");
    c.ExtraHeaders.Append("X-Two", "2");
    EXPECT_EQ(Generic(c, "http://host/p?q=1", "host", "/p", "q=1", true, "\"abc\""),
              "GET /p?q=1 HTTP/1.1\r\n"
              "If-None-Match: \"abc\"\r\n"
              "X-One: 1\r\n"
              "X-Two: 2\r\n"
              "Accept: */*\r\n"
              "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
              "Accept-Language: en-us,en;q=0.5\r\n"
              "Referer: http://ref/\r\n"
              "User-Agent: " +
                  kDefaultUa +
                  "\r\n"
                  "Authorization: Basic dXNlcjpwYXNz\r\n"
                  "Host: host\r\n"
                  "Connection: Keep-Alive\r\n"
                  "\r\n");
}

TEST(HttpRequestBuilder, EmptiedGenericProfileSendsOnlyTheRequestLine) {
    HttpControl c;
    c.UserAgent.Clear();
    c.Accept.Clear();
    c.AcceptCharset.Clear();
    c.AcceptLanguage.Clear();
    c.Connection.Clear();
    c.SendHost = false;
    EXPECT_EQ(Generic(c, "http://host/", "host", "/"), "GET / HTTP/1.1\r\n\r\n");
}

TEST(HttpRequestBuilder, ETagBeatsTheExpiryDate) {
    HttpControl c;
    CalendarTime expiry;
    expiry.Year = 2005;
    expiry.Month = 8;
    expiry.Day = 16;
    expiry.DayOfWeek = 2;
    std::string both = Generic(c, "http://h/", "h", "/", nullptr, true, "\"e1\"", &expiry);
    EXPECT_NE(both.find("If-None-Match: \"e1\"\r\n"), std::string::npos);
    EXPECT_EQ(both.find("If-Modified-Since"), std::string::npos);

    StringBuffer date;
    DateParser().FormatHttpDate(expiry, date);
    std::string dateOnly = Generic(c, "http://h/", "h", "/", nullptr, true, "", &expiry);
    EXPECT_NE(dateOnly.find("\r\nIf-Modified-Since: " + std::string(date.View()) + "\r\nAccept: "),
              std::string::npos);

    // Not expired: neither line, whatever the validators.
    std::string fresh = Generic(c, "http://h/", "h", "/", nullptr, false, "\"e1\"", &expiry);
    EXPECT_EQ(fresh.find("If-"), std::string::npos);
    std::string nothing = Generic(c, "http://h/", "h", "/", nullptr, true, nullptr, nullptr);
    EXPECT_EQ(nothing.find("If-"), std::string::npos);
}

TEST(HttpRequestBuilder, AnETagHoldingALineBreakOrNulIsNeverSent) {
    HttpControl c;
    CalendarTime expiry;
    expiry.Year = 2005;
    expiry.Month = 8;
    expiry.Day = 16;
    for (const std::string &tag :
         {std::string("\"a\"\r\nX-Smuggled: 1"), std::string("\"a\"\nX: 1"), std::string("\"a\"\rX: 1")}) {
        std::string request = Generic(c, "http://h/", "h", "/", nullptr, true, tag.c_str(), &expiry);
        EXPECT_EQ(request.find("If-None-Match"), std::string::npos) << request;
        EXPECT_EQ(request.find("X-Smuggled"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nIf-Modified-Since: "), std::string::npos) << request; // the date instead
    }
}

TEST(HttpRequestBuilder, CarriesCredentialsFindsAnAuthorizationOrCookieLine) {
    EXPECT_TRUE(
        HttpRequestBuilder::CarriesCredentials("GET / HTTP/1.1\r\nAuthorization: Basic eA==\r\n\r\n"));
    EXPECT_TRUE(HttpRequestBuilder::CarriesCredentials("GET / HTTP/1.1\r\nHost: h\r\ncookie: a=1\r\n\r\n"));
    EXPECT_FALSE(HttpRequestBuilder::CarriesCredentials("GET /Cookie: HTTP/1.1\r\nX-Cookie: 1\r\n\r\n"));
    EXPECT_FALSE(HttpRequestBuilder::CarriesCredentials("GET / HTTP/1.1\r\nProxy-Authorization: x\r\n\r\n"));
}

TEST(HttpRequestBuilder, MsieProfileByteForByte) {
    HttpControl c;
    EXPECT_EQ(Msie(c, "http://host/x", "host", "/x"), kMsieDefault);
}

TEST(HttpRequestBuilder, MsieProfileWithEmptyLanguageAndAReferer) {
    HttpControl c;
    c.AcceptLanguage.Clear();
    c.Referer.SetString("http://r/");
    std::string r = Msie(c, "http://host/x", "host", "/x");
    EXPECT_NE(r.find("*/*\r\nReferer: http://r/\r\nAccept-Language: en-us\r\nAccept-Encoding: gzip\r\n"),
              std::string::npos);
}

TEST(HttpRequestBuilder, FirefoxProfileByteForByte) {
    HttpControl c;
    EXPECT_EQ(Firefox(c, "http://host/x", "host", "/x"), kFirefoxDefault);
}

TEST(HttpRequestBuilder, FirefoxProfileFallsBackForEmptySettingsAndEndsWithReferer) {
    HttpControl c;
    c.AcceptCharset.Clear();
    c.AcceptLanguage.Clear();
    EXPECT_EQ(Firefox(c, "http://host/x", "host", "/x"), kFirefoxDefault);
    c.AcceptCharset.SetString("utf-8");
    c.AcceptLanguage.SetString("de");
    c.Referer.SetString("http://r/");
    c.Login.SetString("u");
    c.Password.SetString("p");
    std::string r = Firefox(c, "http://host/x", "host", "/x");
    EXPECT_NE(r.find("Accept-Charset: utf-8\r\n"), std::string::npos);
    EXPECT_NE(r.find("Accept-Language: de\r\n"), std::string::npos);
    EXPECT_NE(r.find("Connection: keep-alive\r\nReferer: http://r/\r\nAuthorization: Basic dTpw\r\n\r\n"),
              std::string::npos);
}

TEST(HttpRequestBuilder, BrowserProfilesIgnoreTheGenericSettings) {
    HttpControl c;
    c.UserAgent.SetString("Mine/1");
    c.Accept.SetString("text/html");
    c.Connection.SetString("close");
    c.SendHost = false;
    c.ExtraHeaders.Append("X-Extra", "1");
    EXPECT_EQ(Msie(c, "http://host/x", "host", "/x"), kMsieDefault);
    EXPECT_EQ(Firefox(c, "http://host/x", "host", "/x"), kFirefoxDefault);
}

TEST(HttpRequestBuilder, HostLineCarriesThePortWhenItIsNotTheSchemesDefault) {
    HttpControl c;
    for (const char *url : {"http://host:8080/x", "https://host:80/x"}) {
        std::string port = std::string(":") + (url[4] == 's' ? "80" : "8080");
        for (const std::string &r :
             {Generic(c, url, "host", "/x"), Msie(c, url, "host", "/x"), Firefox(c, url, "host", "/x")})
            EXPECT_NE(r.find("\r\nHost: host" + port + "\r\n"), std::string::npos) << r;
    }
    for (const char *url : {"http://host:80/x", "https://host:443/x", "HTTPS://host/x"}) {
        for (const std::string &r :
             {Generic(c, url, "host", "/x"), Msie(c, url, "host", "/x"), Firefox(c, url, "host", "/x")})
            EXPECT_NE(r.find("\r\nHost: host\r\n"), std::string::npos) << r;
    }
}

TEST(HttpRequestBuilder, ProxyTargetIsTheWholeUrlAsGivenWithoutItsFragment) {
    HttpControl c;
    c.ProxyDomain.SetString("proxy");
    const char *url = "HTTP://Host:8080/a/B?q=1#Frag";
    EXPECT_EQ(FirstLine(Generic(c, url, "host", "/a/B", "q=1")), "GET HTTP://Host:8080/a/B?q=1 HTTP/1.1");
    EXPECT_EQ(FirstLine(Msie(c, url, "host", "/a/B", "q=1")), "GET HTTP://Host:8080/a/B?q=1 HTTP/1.1");
    EXPECT_EQ(FirstLine(Firefox(c, url, "host", "/a/B", "q=1")), "GET HTTP://Host:8080/a/B?q=1 HTTP/1.1");
}

TEST(HttpRequestBuilder, DirectTargetIsPathAndQueryOnly) {
    HttpControl c;
    EXPECT_EQ(FirstLine(Generic(c, "http://host/a?b=c#f", "host", "/a", "b=c")), "GET /a?b=c HTTP/1.1");
    EXPECT_EQ(FirstLine(Generic(c, "http://host/a?", "host", "/a", "")), "GET /a HTTP/1.1");
    EXPECT_EQ(FirstLine(Generic(c, "http://host/a?", "host", "/a", nullptr)), "GET /a HTTP/1.1");
    EXPECT_EQ(FirstLine(Generic(c, "http://host", "host", "")), "GET / HTTP/1.1");
}

TEST(HttpRequestBuilder, BlanksAndControlBytesInTheTargetArePercentEncodedOnce) {
    HttpControl c;
    EXPECT_EQ(FirstLine(Generic(c, "u", "h", "/a b\tc%20d", "x=\x7F\x01 y")),
              "GET /a%20b%09c%20d?x=%7F%01%20y HTTP/1.1");
    EXPECT_EQ(FirstLine(Msie(c, "u", "h", "/a\r\nX: y", nullptr)), "GET /a%0D%0AX:%20y HTTP/1.1");
    // Bytes above 127 and a '%' already there are left alone.
    EXPECT_EQ(FirstLine(Firefox(c, "u", "h", "/caf\xC3\xA9%41", nullptr)), "GET /caf\xC3\xA9%41 HTTP/1.1");
    c.ProxyDomain.SetString("proxy");
    EXPECT_EQ(FirstLine(Generic(c, "http://h/a b", "h", "/a b")), "GET http://h/a%20b HTTP/1.1");
}

TEST(HttpRequestBuilder, AuthorizationNeedsBothLoginAndPassword) {
    HttpControl c;
    StringBuffer out;
    c.Login.SetString("Aladdin");
    HttpRequestBuilder::AddAuthorization(c, out);
    EXPECT_STREQ(out.Text(), "");
    c.Password.SetString("open sesame");
    HttpRequestBuilder::AddAuthorization(c, out);
    EXPECT_STREQ(out.Text(), "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
    c.Login.Clear();
    out.Clear();
    HttpRequestBuilder::AddAuthorization(c, out);
    EXPECT_STREQ(out.Text(), "");
}

TEST(HttpRequestBuilder, ExtraHeadersGoOutAsTheyStandOnOneLineEach) {
    HttpControl c;
    StringBuffer out;
    HttpRequestBuilder::AddExtraHeaders(c, out);
    EXPECT_STREQ(out.Text(), "");
    std::string cookie;
    for (int i = 0; i < 40; ++i)
        cookie += "name" + std::to_string(i) + "=value" + std::to_string(i) + "; ";
    c.ExtraHeaders.Append("X-Name", "J\xC3\xB6rg");
    c.ExtraHeaders.Append("Cookie", cookie.c_str());
    c.ExtraHeaders.Append("X-List", "a@b.example, c@d.example, e@f.example, g@h.example, i@j.example, k@l");
    HttpRequestBuilder::AddExtraHeaders(c, out);
    EXPECT_EQ(std::string(out.View()),
              "X-Name: J\xC3\xB6rg\r\nCookie: " + cookie.substr(0, cookie.size() - 1) +
                  "\r\nX-List: a@b.example, c@d.example, e@f.example, g@h.example, "
                  "i@j.example, k@l\r\n");
}

TEST(HttpRequestBuilder, ExtraHeaderTakesThePlaceOfTheGenericProfilesOwnLine) {
    HttpControl c;
    c.ExtraHeaders.Append("host", "virtual.example");
    c.ExtraHeaders.Append("User-Agent", "Mine/2");
    c.ExtraHeaders.Append("Accept", ""); // an empty value only removes the line
    std::string r = Generic(c, "http://host:8080/p", "host", "/p");
    EXPECT_EQ(r, "GET /p HTTP/1.1\r\n"
                 "host: virtual.example\r\n"
                 "User-Agent: Mine/2\r\n"
                 "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
                 "Accept-Language: en-us,en;q=0.5\r\n"
                 "Connection: Keep-Alive\r\n"
                 "\r\n");
}

TEST(HttpRequestBuilder, ValuesWithLineBreaksOrNulAndNamesThatAreNoTokensAreRefused) {
    HttpControl c;
    RecordingLog log;
    EXPECT_TRUE(HttpRequestBuilder::CheckFieldValues(c, "host", log));
    c.ExtraHeaders.Append("X-Fine", "tab\tand high \xC3\xA9 bytes");
    EXPECT_TRUE(HttpRequestBuilder::CheckFieldValues(c, "host", log));
    EXPECT_TRUE(log.entries.empty());

    for (const char *bad : {"a\rb", "a\nb", "a\r\nInjected: 1"}) {
        HttpControl d;
        d.ExtraHeaders.Append("X-Bad", bad);
        RecordingLog badLog;
        EXPECT_FALSE(HttpRequestBuilder::CheckFieldValues(d, "host", badLog)) << bad;
        EXPECT_TRUE(badLog.HasInOrder(
            {"error: A request header value holds a CR, LF or NUL byte.", "data: header=X-Bad"}));
    }
    HttpControl nul;
    nul.Referer.Append(std::string_view("http://r/\0x", 11));
    RecordingLog nulLog;
    EXPECT_FALSE(HttpRequestBuilder::CheckFieldValues(nul, "host", nulLog));
    EXPECT_TRUE(nulLog.Has("data: header=Referer"));

    HttpControl agent;
    agent.UserAgent.SetString("Agent\r\nX: 1");
    EXPECT_FALSE(HttpRequestBuilder::CheckFieldValues(agent, "host", log));
    EXPECT_FALSE(HttpRequestBuilder::CheckFieldValues(c, "ho\nst", log));

    for (const char *name : {"Bad Name", "Bad:Name", "", "X-\xC3\xA9"}) {
        HttpControl d;
        d.ExtraHeaders.Append(name, "v");
        RecordingLog nameLog;
        EXPECT_FALSE(HttpRequestBuilder::CheckFieldValues(d, "host", nameLog)) << name;
        EXPECT_TRUE(nameLog.Has("error: A request header name is not a valid field name."));
    }
}

TEST(HttpRequestBuilder, NoCookieLineWithoutACookieDirectory) {
    HttpControl c;
    StringBuffer out;
    LogNull log;
    HttpRequestBuilder::AddCookieLine(c, "host", "/", false, out, log);
    EXPECT_STREQ(out.Text(), "");
}

TEST(HttpRequestBuilder, CookieLineFromTheStoreInEveryProfile) {
    testsupport::TempDir dir;
    SaveCookies(dir.Path(), "session=abc123; path=/; domain=.example.com", true);
    HttpControl c;
    c.CookieDir.SetString(dir.Path().c_str());
    std::string generic = Generic(c, "http://www.example.com/a", "www.example.com", "/a");
    EXPECT_NE(generic.find("\r\nCookie: session=abc123\r\nHost: www.example.com\r\n"), std::string::npos)
        << generic;
    EXPECT_NE(
        Msie(c, "u", "www.example.com", "/a").find("\r\nCookie: session=abc123\r\nConnection: Keep-Alive"),
        std::string::npos);
    EXPECT_NE(Firefox(c, "u", "www.example.com", "/a").find("\r\nCookie: session=abc123\r\n\r\n"),
              std::string::npos);
    // Another site, or cookies switched off: no line.
    EXPECT_EQ(Generic(c, "u", "other.org", "/").find("Cookie:"), std::string::npos);
    c.SendCookies = false;
    EXPECT_EQ(Generic(c, "u", "www.example.com", "/a").find("Cookie:"), std::string::npos);
}

TEST(HttpRequestBuilder, ASecureCookieGoesOnlyOverAVerifiedSecureChannel) {
    testsupport::TempDir dir;
    SaveCookies(dir.Path(), "token=s3; path=/; domain=.example.com; secure", true);
    HttpControl c;
    c.CookieDir.SetString(dir.Path().c_str());
    // The URL's scheme alone does not decide: the caller says whether the channel is TLS and verified.
    EXPECT_EQ(Generic(c, "https://www.example.com/a", "www.example.com", "/a").find("Cookie:"),
              std::string::npos);
    EXPECT_NE(Generic(c, "https://www.example.com/a", "www.example.com", "/a", nullptr, false, nullptr,
                      nullptr, true)
                  .find("Cookie: token=s3\r\n"),
              std::string::npos);
    EXPECT_NE(
        Msie(c, "https://www.example.com/a", "www.example.com", "/a", nullptr, true).find("Cookie: token="),
        std::string::npos);
    EXPECT_NE(Firefox(c, "https://www.example.com/a", "www.example.com", "/a", nullptr, true)
                  .find("Cookie: token="),
              std::string::npos);
}
