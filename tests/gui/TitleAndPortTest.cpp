// What the window shows of the connections, and the router's mapping as the
// operator types a port, through the real widgets.

#include "WindowFixture.hpp"

#include "../e2e/RawClient.hpp"
#include "../support/TestIgd.hpp"
#include "gui/OptionsTab.hpp"
#include "protocol/CommandSession.hpp"

#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cstdlib>
#include <future>

namespace zd::test {
namespace {

// The tray tooltip carries the connection count, but the window title and Qt's application display
// name must not.
TEST_F(WindowFixture, TheConnectionCountIsInTheTrayTipNotInEveryWindowTitle)
{
    InstallCommandSession(*form_);
    Start();
    form_->Users().Add(NewUser("anna"));
    form_->FindUser("anna")->Password = "pw";
    window_->show();
    // The login runs on another thread because the server's command work runs on the Qt main
    // thread; waiting on the future without pumping events would deadlock.
    auto login = std::async(std::launch::async, [port = form_->BoundPort()] {
        auto client = std::make_unique<e2e::RawClient>(port);
        const std::string reply = client->Login("anna", "pw");
        // The client is handed back with the reply so that its connection stays open and still
        // counts.
        return std::make_pair(reply, std::move(client));
    });
    while (login.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QApplication::processEvents();
    auto [reply, client] = login.get();
    ASSERT_EQ(reply, "OK");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The tooltip changes only on the window's periodic refresh, so the test polls in fifths of
    // kRefreshMs for up to 5 s.
    while (window_->Tray().Icon().toolTip() != "Vornelle ZO Davizi (1)" && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(gui::MainWindow::kRefreshMs / 5);
    EXPECT_EQ(window_->Tray().Icon().toolTip(), "Vornelle ZO Davizi (1)");
    // Qt appends the application's display name to every window and dialog
    // title: it must not carry the count.
    EXPECT_FALSE(QGuiApplication::applicationDisplayName().contains("(1)"))
        << QGuiApplication::applicationDisplayName().toStdString();
    EXPECT_EQ(window_->windowTitle(), "Vornelle ZO Davizi");
}

TEST_F(WindowFixture, APortTypedKeyByKeyLeavesOnlyItsMappingOnTheRouterAndExitRemovesIt)
{
    testsupport::TestIgd igd;
    ::setenv("ZODAVIZI_UPNP_IGD", igd.DescriptionUrl().c_str(), 1);
    Start();
    // This makes the start-up mapping, so exactly one mapping exists before any typing.
    form_->SetPortMapping(true, form_->MappedPort()); // as at start-up
    ASSERT_EQ(igd.Mappings().size(), 1u);
    window_->show();
    auto* port = Find<QLineEdit>("VTPort");
    ASSERT_NE(port, nullptr);
    port->setFocus();
    port->end(false);
    // At most five backspaces are sent, enough for the port field, which holds at most five
    // characters.
    for (int i = 0; i < 5 && !port->text().isEmpty(); ++i)
        QTest::keyClick(port, Qt::Key_Backspace);
    ASSERT_TRUE(port->text().isEmpty());
    EXPECT_TRUE(igd.Mappings().empty()) << "an empty port maps nothing";
    // Each key changes the port in turn ("2", "24", "242", "2424"); only the mapping for the last
    // value may stay on the router.
    QTest::keyClicks(port, "2424");
    EXPECT_EQ(igd.Mappings(), (std::set<std::string>{"2424/TCP"}));
    EXPECT_TRUE(form_->Listening()) << "the listener keeps its socket";

    // With no client connected, Exit asks nothing and closes the listener, which also removes the
    // mapping.
    window_->btExitClick(); // nobody connected: the server closes
    EXPECT_FALSE(form_->Listening());
    EXPECT_TRUE(igd.Mappings().empty()) << "Exit removes the mapping made last";
    ::unsetenv("ZODAVIZI_UPNP_IGD");
}

} // namespace
} // namespace zd::test
