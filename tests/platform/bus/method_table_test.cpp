// The protocol's methods as the listener dispatches them: each reaches its member of the
// exported object with its arguments, as the call of the current connection, and its
// answer reaches the client; a connection its delegate did not resume serves nothing.
#include "platform/bus/method_table.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "listener_fixture.hpp"

namespace dorvex::platform::test_listener {
namespace {

using MethodTableTest = ListenerTest;

TEST_F(MethodTableTest, EachMethodReachesItsMemberWithItsArguments) {
  start();
  Client client;
  ASSERT_TRUE(client);
  auto status = [&](std::int32_t value) { client.add("status " + std::to_string(value)); };
  client.getVersion();
  client.helper()->executeIrlFile("/s p", "/home/u", "u", status);
  client.helper()->executeIrlFile("/s", "/h", "v", std::vector<std::uint8_t>{1, 2, 3}, status);
  client.helper()->executeIrlFile("/s", "/h", "w", std::nullopt, status);
  client.helper()->killTask();
  client.helper()->quit();
  ASSERT_TRUE(serveUntil([&] { return helper_.calls().size() == 6 && client.answered() == 4; }));

  EXPECT_EQ(helper_.calls(), (std::vector<std::string>{
                                 "getVersion",
                                 "executeIrlFile /s p /home/u u",
                                 "executeIrlFileWithAuthData /s /h v 3 bytes",
                                 // Absent data travels as an empty array.
                                 "executeIrlFileWithAuthData /s /h w no data",
                                 "killTask",
                                 "quit",
                             }));
  EXPECT_EQ(client.outcomes(), (std::vector<std::string>{"version 1.2.3", "status 7", "status 8", "status 8"}));
  EXPECT_EQ(helper_.withoutConnection(), 0) << "a method ran without its connection as the current one";
}

TEST_F(MethodTableTest, AConnectionThatIsNotResumedServesNothing) {
  delegate_.resume = false;
  start();
  Client client;
  client.getVersion();
  client.helper()->quit();
  client.getVersion();
  ASSERT_TRUE(serveUntil([&] { return client.answered() == 2; }));
  for (const std::string& outcome : client.outcomes())
    EXPECT_NE(outcome.find("AccessDenied: The connection is not open."), std::string::npos) << outcome;
  EXPECT_TRUE(helper_.calls().empty());
}

}  // namespace
}  // namespace dorvex::platform::test_listener
