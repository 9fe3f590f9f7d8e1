// Tests of the URL and domain utilities: URL splitting, known top-level domains, base domains,
// escapes and the outbound test.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "url/KnownTlds.h"
#include "url/UrlUtil.h"

using namespace vantry;

namespace {

struct Parsed {
    bool ok = false;
    StringBuffer host, user, password, path, query, fragment;
    int32_t port = -1;
};

Parsed Parse(const char *url) {
    Parsed p;
    p.ok = ParseUrl(url, p.host, p.port, p.user, p.password, p.path, p.query, p.fragment);
    return p;
}

std::string BaseDomain(const char *host) {
    StringBuffer out;
    GetBaseDomain(host, out);
    return out.Text();
}

} // namespace

TEST(ParseUrl, SplitsEveryPartOfAnHttpsUrlWithCredentials) {
    Parsed p = Parse("https://jo:s3cret@www.example.com:8080/a/b?x=1#frag");
    ASSERT_TRUE(p.ok);
    EXPECT_STREQ(p.host.Text(), "www.example.com");
    EXPECT_EQ(p.port, 8080);
    EXPECT_STREQ(p.user.Text(), "jo");
    EXPECT_STREQ(p.password.Text(), "s3cret");
    EXPECT_STREQ(p.path.Text(), "/a/b");
    EXPECT_STREQ(p.query.Text(), "x=1");
    EXPECT_STREQ(p.fragment.Text(), "frag");
}

TEST(ParseUrl, DefaultsPortByScheme) {
    EXPECT_EQ(Parse("http://www.example.com/").port, 80);
    EXPECT_EQ(Parse("HTTPS://www.example.com/").port, 443);
    EXPECT_EQ(Parse("ftp://ftp.example.com/pub").port, 80);
    Parsed p = Parse("http://www.example.com");
    EXPECT_STREQ(p.path.Text(), "/");
    EXPECT_EQ(p.port, 80);
}

// Mended: the port of a URL with nothing after it used to be ignored (80 instead of 8080).
TEST(ParseUrl, UsesThePortWhenNoSlashFollows) {
    Parsed p = Parse("http://www.example.com:8080");
    EXPECT_STREQ(p.host.Text(), "www.example.com");
    EXPECT_EQ(p.port, 8080);
    EXPECT_STREQ(p.path.Text(), "/");
}

TEST(ParseUrl, KeepsTheDefaultPortWhenThePortIsNotANumber) {
    EXPECT_EQ(Parse("http://www.example.com:abc/x").port, 80);
    EXPECT_EQ(Parse("http://www.example.com:/x").port, 80);
    EXPECT_EQ(Parse("https://www.example.com:99999/x").port, 443);
    EXPECT_EQ(Parse("http://www.example.com:0").port, 80);
    EXPECT_EQ(Parse("http://www.example.com:-5/").port, 80);
    EXPECT_STREQ(Parse("http://www.example.com:abc/x").host.Text(), "www.example.com");
}

// Mended: a ':' or '@' in the path once became part of the host (wiki pages such as Talk:X/Archive).
TEST(ParseUrl, ColonAndAtInThePathDoNotChangeTheHost) {
    Parsed p = Parse("http://en.wikipedia.org/wiki/Talk:Foo/Archive_1");
    EXPECT_STREQ(p.host.Text(), "en.wikipedia.org");
    EXPECT_EQ(p.port, 80);
    EXPECT_STREQ(p.path.Text(), "/wiki/Talk:Foo/Archive_1");
    Parsed q = Parse("http://www.example.com/people/jo@example.org/profile");
    EXPECT_STREQ(q.host.Text(), "www.example.com");
    EXPECT_STREQ(q.user.Text(), "");
    EXPECT_STREQ(q.path.Text(), "/people/jo@example.org/profile");
}

TEST(ParseUrl, LowerCasesAndCleansTheHost) {
    EXPECT_STREQ(Parse("http://WWW.Example.COM/").host.Text(), "www.example.com");
    EXPECT_STREQ(Parse("http://www.example.com&x=1/").host.Text(), "www.example.com");
    EXPECT_STREQ(Parse("http://www.example.com%20/").host.Text(), "www.example.com");
    EXPECT_STREQ(Parse("http:// www.example.com /a").host.Text(), "www.example.com");
}

TEST(ParseUrl, TurnsBackslashesIntoSlashes) {
    Parsed p = Parse("http:\\\\www.example.com\\a");
    EXPECT_STREQ(p.host.Text(), "www.example.com");
    EXPECT_STREQ(p.path.Text(), "/a");
}

TEST(ParseUrl, QueryRightAfterTheHost) {
    Parsed p = Parse("http://host.example?x=1/2");
    EXPECT_STREQ(p.host.Text(), "host.example");
    EXPECT_STREQ(p.path.Text(), "/");
    EXPECT_STREQ(p.query.Text(), "x=1/2");
}

TEST(ParseUrl, TextWithoutSchemeAndAbsentUrl) {
    Parsed p = Parse("www.example.com/index.html");
    EXPECT_TRUE(p.ok);
    EXPECT_STREQ(p.host.Text(), "www.example.com");
    EXPECT_STREQ(p.path.Text(), "/index.html");
    Parsed empty = Parse("");
    EXPECT_TRUE(empty.ok);
    EXPECT_STREQ(empty.host.Text(), "");
    EXPECT_STREQ(empty.path.Text(), "/");
    EXPECT_FALSE(Parse(nullptr).ok);
}

TEST(ParseUrl, FragmentWithoutQueryComesFromThePath) {
    Parsed p = Parse("http://h.example/a/b#top");
    EXPECT_STREQ(p.path.Text(), "/a/b");
    EXPECT_STREQ(p.fragment.Text(), "top");
}

TEST(ParseUrl, LowerCasesOnlyAsciiLettersSoUtf8LeadBytesStay) {
    // 0xC3 is the lead byte of "Ü" and "ü"; a Latin-1 rule would raise it to 0xE3.
    EXPECT_STREQ(Parse("http://B\xC3\xBC"
                       "CHER.De/")
                     .host.Text(),
                 "xn--bcher-kva.de");
    EXPECT_STREQ(Parse("http://WWW.EXAMPLE.com/\xC3\x80").path.Text(), "/\xC3\x80");
}

TEST(ParseUrl, HostBeyondAsciiIsPutInItsAsciiForm) {
    Parsed p = Parse("http://user:pw@b\xC3\xBC"
                     "cher.de:8080/a?b#c");
    EXPECT_TRUE(p.ok);
    EXPECT_STREQ(p.host.Text(), "xn--bcher-kva.de");
    EXPECT_EQ(p.port, 8080);
    EXPECT_STREQ(p.path.Text(), "/a");
    EXPECT_STREQ(p.user.Text(), "user");
    // Capital letters beyond ASCII are mapped too; the sharp s is kept (nontransitional processing).
    EXPECT_STREQ(Parse("http://B\xC3\x9C"
                       "CHER.de/")
                     .host.Text(),
                 "xn--bcher-kva.de");
    EXPECT_STREQ(Parse("http://stra\xC3\x9F"
                       "e.de/")
                     .host.Text(),
                 "xn--strae-oqa.de");
    EXPECT_STREQ(Parse("http://xn--bcher-kva.de/").host.Text(), "xn--bcher-kva.de");
    StringBuffer host;
    EXPECT_TRUE(GetUrlHost("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84", host));
    EXPECT_STREQ(host.Text(), "xn--e1afmkfd.xn--p1ai");
}

TEST(ParseUrl, HostWithoutAsciiFormFailsLikeAnUnusableUrl) {
    // Latin-1 bytes that are not UTF-8; a full-width solidus that would map to a path separator;
    // a label of a disallowed code point.
    for (const char *url : {"http://b\xFC"
                            "cher.de/page",
                            "http://evil.example\xEF\xBC\x8F"
                            "good.example/",
                            "http://a\xE2\x80\xA8"
                            "b.example/"}) {
        Parsed p = Parse(url);
        EXPECT_FALSE(p.ok) << url;
        EXPECT_STREQ(p.host.Text(), "") << url;
        EXPECT_STREQ(p.path.Text(), "") << url;
        EXPECT_EQ(p.port, 80);
        StringBuffer host("old");
        EXPECT_FALSE(GetUrlHost(url, host));
        EXPECT_STREQ(host.Text(), "");
    }
}

TEST(GetUrlHostAndPath, TakeTheirPartOfParseUrl) {
    StringBuffer host, path;
    EXPECT_TRUE(GetUrlHost("http://Sub.Example.org:81/p?q", host));
    EXPECT_STREQ(host.Text(), "sub.example.org");
    EXPECT_TRUE(GetUrlPath("http://Sub.Example.org:81/p?q", path));
    EXPECT_STREQ(path.Text(), "/p");
}

TEST(KnownTlds, TableHasItsLabelsInOrder) {
    ASSERT_EQ(KnownTldCount(), 262);
    EXPECT_STREQ(KnownTldAt(0), "com");
    EXPECT_STREQ(KnownTldAt(14), "xxx");
    EXPECT_STREQ(KnownTldAt(261), "nato");
    EXPECT_EQ(KnownTldAt(262), nullptr);
    for (int32_t i = 0; i < KnownTldCount(); ++i)
        EXPECT_TRUE(IsKnownTld(KnownTldAt(i))) << KnownTldAt(i);
}

TEST(KnownTlds, ComparesExactlyAndCaseSensitively) {
    EXPECT_TRUE(HasKnownTld("www.example.com"));
    EXPECT_TRUE(HasKnownTld("example.museum"));
    EXPECT_FALSE(HasKnownTld("Example.COM"));
    EXPECT_FALSE(HasKnownTld("localhost"));
    EXPECT_FALSE(HasKnownTld("example."));
    EXPECT_FALSE(HasKnownTld("example.co.zz"));
    EXPECT_FALSE(HasKnownTld(nullptr));
    EXPECT_FALSE(IsKnownTld(""));
    EXPECT_FALSE(IsKnownTld("comm"));
    EXPECT_FALSE(IsKnownTld("co "));
}

TEST(GetBaseDomain, RealHostNames) {
    const char *table[][2] = {
        {"www.example.com", "example.com"},
        {"news.bbc.co.uk", "bbc.co.uk"},
        {"www.example.co.uk", "example.co.uk"},
        {"www.abc.net.au", "abc.net.au"},
        {"www.smh.com.au", "smh.com.au"},
        {"www.ox.ac.uk", "ac.uk"}, // "ac" is not among the recognised second levels
        {"www.asahi.com", "asahi.com"},
        {"www.yomiuri.co.jp", "yomiuri.co.jp"},
        {"www.unicamp.edu.br", "unicamp.edu.br"},
        {"www.ird.govt.nz", "govt.nz"},
        {"mail.google.com", "google.com"},
        {"en.wikipedia.org", "wikipedia.org"},
        {"www.mit.edu", "mit.edu"},
        {"www.army.mil", "army.mil"},
        {"www.museum.museum", "museum.museum"},
        {"www.ci.example.ny.us", "ci.example.ny.us"},
        {"www.co.marin.ca.us", "co.marin.ca.us"},
        {"town.ny.us", "town.ny.us"},
        {"www.nasa.dni.us", "nasa.dni.us"},
        {"www.example.us", "example.us"},
        {"www.dmv.ca.gov", "dmv.ca.gov"},
        {"dept.ca.gov", "dept.ca.gov"},
        {"www.whitehouse.gov", "whitehouse.gov"},
        {"www.heise.de", "heise.de"},
        {"www.example.de", "example.de"},
        {"www.lemonde.fr", "lemonde.fr"},
        {"localhost", "localhost"},
        {"WWW.Example.COM", "Example.COM"},
        {"www.example.com:8080", "example.com"},
        {"  www.example.com?x=1", "example.com"},
        {".co.uk", "co.uk"},
        {"a..b", ".b"},
        {"", ""},
    };
    for (auto &row : table)
        EXPECT_EQ(BaseDomain(row[0]), row[1]) << row[0];
}

TEST(AddWwwToBareDomain, OnlyNamesWithOneDot) {
    StringBuffer bare("example.org"), www("www.example.org"), deep("a.b.example.org"), none("localhost");
    EXPECT_TRUE(AddWwwToBareDomain(bare));
    EXPECT_STREQ(bare.Text(), "www.example.org");
    EXPECT_FALSE(AddWwwToBareDomain(www));
    EXPECT_STREQ(www.Text(), "www.example.org");
    EXPECT_FALSE(AddWwwToBareDomain(deep));
    EXPECT_FALSE(AddWwwToBareDomain(none));
}

TEST(UrlDecode, PlusEscapesAndATruncatedEscape) {
    DataBuffer out;
    UrlDecode("a+b%2Fc%2f", out);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.Data()), out.Length()), "a b/c/");
    DataBuffer cut;
    UrlDecode("x%4", cut);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(cut.Data()), cut.Length()), "x");
    DataBuffer lone;
    UrlDecode("%", lone);
    EXPECT_EQ(lone.Length(), 0u);
    DataBuffer high;
    UrlDecode("%C3%A9", high);
    ASSERT_EQ(high.Length(), 2u);
    EXPECT_EQ(high.Data()[0], 0xC3);
    EXPECT_EQ(high.Data()[1], 0xA9);
}

TEST(IsOutbound, ForTheDomainExampleCom) {
    EXPECT_FALSE(IsOutbound("http://www.example.com/x", "example.com"));
    EXPECT_FALSE(IsOutbound("HTTP://WWW.EXAMPLE.COM/x", "example.com"));
    EXPECT_TRUE(IsOutbound("http://example.net/?u=example.com", "example.com"));
    EXPECT_TRUE(IsOutbound("http://www.other.org/x", "example.com"));
    EXPECT_FALSE(IsOutbound("/x", "example.com"));
    EXPECT_FALSE(IsOutbound("mailto:jo@example.org", "example.com"));
    EXPECT_TRUE(IsOutbound("http:example.com/x", "example.com"));
}

// The empty domain occurs in every URL, so nothing with a host is outbound for it.
TEST(IsOutbound, EmptyDomainOccursEverywhere) {
    EXPECT_FALSE(IsOutbound("http://www.example.com/x", ""));
    EXPECT_FALSE(IsOutbound("http://www.example.com", ""));
    EXPECT_FALSE(IsOutbound("http://www.example.com/x", nullptr));
    EXPECT_TRUE(IsOutbound("http:no-slashes", ""));
}

// Mended: a URL with nothing after its host used to count as outbound even for its own domain.
TEST(IsOutbound, HostOnlyUrlIsJudgedByItsHost) {
    EXPECT_FALSE(IsOutbound("http://www.example.com", "example.com"));
    EXPECT_FALSE(IsOutbound("http://www.example.com?a=1", "example.com"));
    EXPECT_TRUE(IsOutbound("http://www.other.org", "example.com"));
    EXPECT_TRUE(IsOutbound("http://example.net?u=example.com", "example.com"));
}
