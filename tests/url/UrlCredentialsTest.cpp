// The user information of a URL: split off for the request's login, masked for logs.
#include <gtest/gtest.h>

#include "core/StringBuffer.h"
#include "url/UrlCredentials.h"
#include "url/UrlUtil.h"

using namespace vantry;

TEST(UrlCredentials, SplitLeavesTheUrlWithoutUserInformation) {
    struct Case {
        const char *url, *bare, *user, *password;
        bool found;
    } cases[] = {
        {"http://user:secret@host:81/p?q#f", "http://host:81/p?q#f", "user", "secret", true},
        {"HTTPS://u:p@Host/", "HTTPS://Host/", "u", "p", true},
        {"http://user@host/", "http://host/", "user", "", true},
        {"http://u:p:q@host/", "http://host/", "u", "p:q", true},
        // The last '@' of the authority ends the user information; the host is what follows.
        {"http://u:p@evil@host/", "http://host/", "u", "p@evil", true},
        // An '@' after the authority belongs to the path, query or fragment.
        {"http://host/a@b", "http://host/a@b", "", "", false},
        {"http://host?x=u:p@y", "http://host?x=u:p@y", "", "", false},
        {"http://host\\u:p@y", "http://host\\u:p@y", "", "", false},
        {"u:p@host/x", "host/x", "u", "p", true},
        {"http://host/", "http://host/", "", "", false},
    };
    for (const Case &c : cases) {
        StringBuffer bare, user, password;
        EXPECT_EQ(SplitUrlCredentials(c.url, bare, user, password), c.found) << c.url;
        EXPECT_STREQ(bare.Text(), c.bare) << c.url;
        EXPECT_STREQ(user.Text(), c.user) << c.url;
        EXPECT_STREQ(password.Text(), c.password) << c.url;
    }
}

TEST(UrlCredentials, TheBareUrlNamesTheHostTheCredentialsWereGivenFor) {
    StringBuffer bare, user, password, host;
    SplitUrlCredentials("http://u:p@evil.example@bank.example/", bare, user, password);
    ASSERT_TRUE(GetUrlHost(bare.Text(), host));
    EXPECT_STREQ(host.Text(), "bank.example");
}

TEST(UrlCredentials, MaskHidesThePasswordAndKeepsTheRest) {
    struct Case {
        const char *url, *masked;
    } cases[] = {
        {"http://user:secret@host/p", "http://user:****@host/p"},
        {"https://u:p@evil@host:8443/", "https://u:****@host:8443/"},
        {"http://user@host/", "http://user@host/"},
        {"http://host/a:b@c", "http://host/a:b@c"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"", ""},
    };
    for (const Case &c : cases) {
        StringBuffer out;
        MaskUrlCredentials(c.url, out);
        EXPECT_STREQ(out.Text(), c.masked) << c.url;
    }
    StringBuffer out;
    MaskUrlCredentials(nullptr, out);
    EXPECT_STREQ(out.Text(), "");
}
