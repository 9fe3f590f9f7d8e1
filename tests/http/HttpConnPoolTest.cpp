// The connection pool: one client per endpoint, most recently used last, eviction exactly at the limit,
// the proxy endpoint, URL credentials and the reconnect after a dropped keep-alive connection.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "http/EngineTestSupport.h"
#include "http/HttpClient.h"
#include "http/HttpConnPool.h"
#include "http/HttpControl.h"
#include "http/HttpResult.h"
#include "net/RecordingLog.h"
#include "platform/Clock.h"

using namespace vantry;

using namespace enginetest;
using testsupport::ConnectionScript;
using testsupport::ScriptedServer;

namespace {

ConnectionScript KeepAnswering(const std::string &body) {
    return ConnectionScript().AnswerEach("\r\n\r\n", [body](const std::string &) { return Ok(body); });
}

struct PoolFixture {
    HttpConnPool pool;
    HttpControl control;
    HttpResult result;
    DataBuffer body;
    RecordingLog log;
    PoolFixture() {
        control.ConnectTimeout = 2;
        control.ReadTimeout = 3;
    }
    bool Fetch(const std::string &url) { return pool.Fetch(url.c_str(), control, body, result, log); }
    std::vector<int> Ports() const {
        std::vector<int> ports;
        for (int i = 0; i < pool.ClientCount(); ++i)
            ports.push_back(pool.ClientAt(i)->Port());
        return ports;
    }
};

} // namespace

TEST(HttpConnPool, SixthEndpointEvictsTheLeastRecentlyUsedAndAReuseMovesToTheEnd) {
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 0; i < 6; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>());
        servers.back()->SetDefaultScript(KeepAnswering("s" + std::to_string(i)));
    }
    PoolFixture f;
    f.pool.SetMaxConnections(5);
    for (auto &s : servers)
        ASSERT_TRUE(f.Fetch(Url(*s, "/"))) << f.log.Dump();
    ASSERT_EQ(f.pool.ClientCount(), 5);
    EXPECT_EQ(f.Ports()[0], servers[1]->Port()); // the first host's client is gone
    ASSERT_TRUE(f.Fetch(Url(*servers[1], "/")));
    EXPECT_EQ(Text(f.body), "s1");
    EXPECT_EQ(servers[1]->Accepted(), 1); // its kept connection was reused
    EXPECT_EQ(f.Ports().back(), servers[1]->Port());
    EXPECT_EQ(f.Ports()[0], servers[2]->Port());
}

TEST(HttpConnPool, LoweredLimitEvictsNothingAndZeroMeansUnboundedWithoutReordering) {
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>());
        servers.back()->SetDefaultScript(KeepAnswering("x"));
    }
    PoolFixture f;
    f.pool.SetMaxConnections(0);
    for (auto &s : servers)
        ASSERT_TRUE(f.Fetch(Url(*s, "/")));
    ASSERT_TRUE(f.Fetch(Url(*servers[0], "/")));
    EXPECT_EQ(f.Ports(), (std::vector<int>{servers[0]->Port(), servers[1]->Port(), servers[2]->Port()}));
    f.pool.SetMaxConnections(2);
    ASSERT_TRUE(f.Fetch(Url(*servers[2], "/")));
    EXPECT_EQ(f.pool.ClientCount(), 3); // more than the new limit, yet nothing evicted
}

TEST(HttpConnPool, WithAProxyEveryUrlMapsToTheProxyClientAndTheRequestCarriesTheWholeUrl) {
    ScriptedServer proxy;
    proxy.SetDefaultScript(KeepAnswering("via proxy"));
    PoolFixture f;
    f.control.ProxyDomain.SetString("127.0.0.1");
    f.control.ProxyPort = proxy.Port();
    ASSERT_TRUE(f.Fetch("http://one.test/a")) << f.log.Dump();
    ASSERT_TRUE(f.Fetch("http://two.test:8080/b"));
    EXPECT_EQ(f.pool.ClientCount(), 1);
    EXPECT_EQ(proxy.Accepted(), 1);
    std::string wire = proxy.Received(0);
    EXPECT_NE(wire.find("GET http://one.test/a HTTP/1.1\r\n"), std::string::npos) << wire;
    EXPECT_NE(wire.find("GET http://two.test:8080/b HTTP/1.1\r\n"), std::string::npos);
}

TEST(HttpConnPool, CredentialsInTheUrlGoWithThatRequestOnlyAndLeaveTheSettingsAlone) {
    ScriptedServer server;
    server.SetDefaultScript(KeepAnswering("in"));
    PoolFixture f;
    std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/";
    ASSERT_TRUE(f.Fetch(url)) << f.log.Dump();
    EXPECT_STREQ(f.control.Login.Text(), "");
    EXPECT_STREQ(f.control.Password.Text(), "");
    ASSERT_TRUE(f.Fetch(Url(server, "/later")));
    std::string wire = server.Received(0);
    size_t first = wire.find("Authorization: Basic dXNlcjpzZWNyZXQ=\r\n");
    ASSERT_NE(first, std::string::npos) << wire;
    EXPECT_EQ(wire.find("Authorization", first + 1), std::string::npos) << wire;
    EXPECT_EQ(f.pool.ClientCount(), 1); // the credentials are not part of the endpoint
}

TEST(HttpConnPool, ResetIdleConnectionIsFoundBeforeTheRequestAndReplacedByANewOne) {
    ScriptedServer server;
    // The first connection answers once and is then reset while idle.
    server.AddScript(ConnectionScript().ReadUntil("\r\n\r\n").Send(Ok("first")).Pause(100).Reset());
    server.AddScript(KeepAnswering("second"));
    PoolFixture f;
    ASSERT_TRUE(f.Fetch(Url(server, "/")));
    ASSERT_TRUE(server.WaitFinished(0, 3000));
    platform::SleepMs(100);
    RecordingLog log;
    f.result.Reset();
    ASSERT_TRUE(f.pool.Fetch(Url(server, "/").c_str(), f.control, f.body, f.result, log)) << log.Dump();
    EXPECT_EQ(Text(f.body), "second");
    EXPECT_TRUE(log.Has("info: The kept-alive connection was closed by the server; opening a new one."))
        << log.Dump();
    EXPECT_EQ(server.Accepted(), 2);
    EXPECT_EQ(server.Received(0).find("GET", 1), std::string::npos); // nothing was sent on the dead one
}

TEST(HttpConnPool, PeerThatClosedTheIdleConnectionIsNotReusedAndTheNextFetchSucceeds) {
    ScriptedServer server;
    server.AddScript(AnswerAndClose(Ok("one")));
    server.AddScript(KeepAnswering("two"));
    PoolFixture f;
    ASSERT_TRUE(f.Fetch(Url(server, "/")));
    ASSERT_TRUE(server.WaitFinished(0, 3000));
    platform::SleepMs(50);
    RecordingLog log;
    ASSERT_TRUE(f.pool.Fetch(Url(server, "/").c_str(), f.control, f.body, f.result, log)) << log.Dump();
    EXPECT_EQ(Text(f.body), "two");
    EXPECT_TRUE(log.Has("info: The kept-alive connection was closed by the server; opening a new one."));
    EXPECT_FALSE(log.Has("error: Failed to get response header"));
    EXPECT_EQ(server.Accepted(), 2);
}

TEST(HttpConnPool, KeptConnectionThatDiesAfterTheRequestIsRetriedOnceOnANewOne) {
    ScriptedServer server;
    // The first connection answers once, then takes the next request and closes without a byte.
    server.AddScript(
        ConnectionScript().ReadUntil("\r\n\r\n").Send(Ok("first")).ReadUntil("\r\n\r\n").Close());
    server.AddScript(KeepAnswering("second"));
    PoolFixture f;
    ASSERT_TRUE(f.Fetch(Url(server, "/")));
    RecordingLog log;
    f.result.Reset();
    ASSERT_TRUE(f.pool.Fetch(Url(server, "/").c_str(), f.control, f.body, f.result, log)) << log.Dump();
    EXPECT_EQ(Text(f.body), "second");
    EXPECT_TRUE(log.HasInOrder({"error: Failed to get response header",
                                "error: Socket not writeable, re-opening connection with HTTP server",
                                "error: New connection established, re-trying GET"}))
        << log.Dump();
    EXPECT_EQ(server.Accepted(), 2);
}

TEST(HttpConnPool, UnparsableUrlFailsBeforeAnyClientIsMade) {
    PoolFixture f;
    EXPECT_FALSE(f.pool.Fetch(nullptr, f.control, f.body, f.result, f.log));
    EXPECT_TRUE(f.log.Has("error: Failed to parse URL"));
    EXPECT_EQ(f.pool.ClientCount(), 0);
}

TEST(HttpConnPool, OpenConnectionWithoutAHostFails) {
    PoolFixture f;
    HttpClient client;
    EXPECT_FALSE(f.pool.OpenConnection(client, f.control, "", 80, f.log));
    EXPECT_TRUE(f.log.Has("error: hostname is NULL"));
}
