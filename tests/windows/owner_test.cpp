#include <windows.h>
// after windows.h
#include <gtest/gtest.h>
#include <sddl.h>

#include <thread>

#include "platform/error.hpp"
#include "platform/local_socket.hpp"
#include "platform/windows/local_pipe.hpp"
#include "win_test_support.hpp"

using namespace std::chrono_literals;

TEST(OwnerLock, OneHolderAtATimeAndItsPidIsReadable) {
    wintest::TempDir dir;
    auto file = dir.path() / "owner.lock";
    auto first = platform::FileLock::try_take(file);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(platform::FileLock::try_take(file), nullptr) << "a second handle is refused";
    EXPECT_EQ(platform::FileLock::holder_pid(file), static_cast<long>(GetCurrentProcessId()));
    first.reset();
    // The new lock is a temporary, released again at the end of this statement.
    EXPECT_NE(platform::FileLock::try_take(file), nullptr) << "free again once released";
    // Null means only that the lock is held; a file that cannot be created throws.
    EXPECT_THROW(platform::FileLock::try_take(dir.path() / "no such folder" / "owner.lock"),
                 platform::PlatformError);
}

TEST(OwnerPipe, LinesBothWaysTimeOutsAndUnlink) {
    wintest::TempDir dir;
    auto sock = dir.path() / "owner.sock";
    EXPECT_EQ(platform::local_connect(sock), nullptr) << "nothing listens yet";
    auto server = platform::LocalServer::listen(sock);
    EXPECT_EQ(server->accept(50ms), nullptr);

    for (int round = 0; round < 2; ++round) {  // the next client gets a fresh instance
        // The client can connect before accept is called.
        auto client = platform::local_connect(sock);
        ASSERT_NE(client, nullptr);
        auto peer = server->accept(2s);
        ASSERT_NE(peer, nullptr);
        std::string big(100000, 'x');
        // Sent from a second thread because a line this long may fill the pipe, and the send would
        // then wait for a reader that this thread has yet to become.
        std::thread writer([&] { EXPECT_TRUE(client->send_line("call " + big)); });
        EXPECT_EQ(peer->read_line(5s), "call " + big);
        writer.join();
        EXPECT_TRUE(peer->send_line("log 1"));
        EXPECT_TRUE(peer->send_line("result"));
        // Both lines may arrive together, so what follows the first must be kept for the next
        // read.
        EXPECT_EQ(client->read_line(2s), "log 1");
        EXPECT_EQ(client->read_line(2s), "result");
        // A time-out and the end of the stream both give nullopt; only timed_out() separates them.
        EXPECT_EQ(client->read_line(50ms), std::nullopt);
        EXPECT_TRUE(client->timed_out());
        peer.reset();
        EXPECT_EQ(client->read_line(2s), std::nullopt);
        EXPECT_FALSE(client->timed_out()) << "the end of the stream, not a time-out";
    }

    // wake() makes a waiting accept return at once, and every later one too.
    std::thread waker([&] {
        std::this_thread::sleep_for(100ms);
        server->wake();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server->accept(20s), nullptr);
    // Far below the 20 s limit, so the return must come from wake().
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    waker.join();
    EXPECT_EQ(server->accept(20s), nullptr);
    // Measured from the same start, so both accepts together stay under 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    auto waiting = platform::local_connect(sock);
    ASSERT_NE(waiting, nullptr);
    server->unlink();
    // The earlier wake() does not hide a client that is already waiting.
    EXPECT_NE(server->accept(1s), nullptr) << "a client already connected is still served";
    EXPECT_EQ(platform::local_connect(sock), nullptr) << "no new connection after unlink";
}

TEST(OwnerPipe, AccessListAdmitsOnlyThisUser) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // The SID lies in this buffer behind the TOKEN_USER that points to it, so the buffer must
    // outlive the conversion.
    char buf[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &size));
    CloseHandle(token);
    LPWSTR me = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid, &me));
    std::wstring sid = me;
    LocalFree(me);
    // Protected (no inherited entries) and one entry: full access for this user only.
    EXPECT_EQ(platform::win::user_only_sddl(), L"D:P(A;;GA;;;" + sid + L")");

    // Wine does not report a pipe's security descriptor back, so the check above is on the
    // descriptor the pipe is made with; this one shows the pipe takes it.
    wintest::TempDir dir;
    auto server = platform::LocalServer::listen(dir.path() / "owner.sock");
    EXPECT_NE(platform::local_connect(dir.path() / "owner.sock"), nullptr);
}
