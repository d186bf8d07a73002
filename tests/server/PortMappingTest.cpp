/*
 * Drives the port-mapping client, and the server's calls to it, against TestIgd, a router on
 * loopback that records each SOAP request and the mappings it holds. Each test points
 * ZODAVIZI_UPNP_IGD at a fresh router's description address, so the client fetches that
 * description directly. The first suite checks the client alone: the arguments it sends, refusals,
 * and a missing router. The second runs the main form and checks which adds and deletes come from
 * the option switches, port edits, the ten-minute timer and exit.
 */
#include "server/PortMapping.hpp"

#include "FormFixture.hpp"

#include "../support/PrivateNetwork.hpp"
#include "../support/TestIgd.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace zd::test {
namespace {

using testsupport::TestIgd;

class PortMappingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::EnterPrivateNetwork(); }
    void SetUp() override
    {
        ::setenv("ZODAVIZI_UPNP", "off", 1);
        // ZODAVIZI_UPNP=off keeps discovery off, so only the address set next can give a router; a
        // new router per test starts with empty calls, fetches and mappings.
        igd_ = std::make_unique<TestIgd>();
        ::setenv("ZODAVIZI_UPNP_IGD", igd_->DescriptionUrl().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("ZODAVIZI_UPNP_IGD"); }

    std::unique_ptr<TestIgd> igd_;
};

TEST_F(PortMappingTest, AddAndRemoveReachTheRouterWithTheirValues)
{
    PortMapping mapping;
    EXPECT_TRUE(mapping.SetPortMapping(true, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
    EXPECT_TRUE(mapping.SetPortMapping(false, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
    // kTcpAndUdp sends two adds, TCP then UDP, so three SetPortMapping calls make four router
    // calls.
    EXPECT_TRUE(mapping.SetPortMapping(true, "VRNZODavizi", PortMapping::kTcpAndUdp, "10.0.0.5", 2424));

    const auto calls = igd_->Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].action, "AddPortMapping");
    // Every argument the first add must carry; the internal and external ports are the same.
    const std::map<std::string, std::string> six{
        {"NewExternalPort", "2323"}, {"NewProtocol", "TCP"}, {"NewInternalPort", "2323"},
        {"NewInternalClient", "10.0.0.5"}, {"NewEnabled", "1"}, {"NewPortMappingDescription", "VRNZODavizi"}};
    for (const auto& [name, value] : six)
        EXPECT_EQ(calls[0].args.at(name), value) << name;
    EXPECT_EQ(calls[1].action, "DeletePortMapping");
    EXPECT_EQ(calls[1].args.at("NewExternalPort"), "2323");
    EXPECT_EQ(calls[1].args.at("NewProtocol"), "TCP");
    EXPECT_EQ(calls[2].args.at("NewProtocol"), "TCP");
    EXPECT_EQ(calls[3].args.at("NewProtocol"), "UDP");
    EXPECT_EQ(calls[3].args.at("NewExternalPort"), "2424");
    // The router is looked for once and kept.
    EXPECT_EQ(igd_->DescriptionFetches(), 1);
}

TEST_F(PortMappingTest, ARefusalIsReportedAsFalse)
{
    PortMapping mapping;
    igd_->Refuse(true);
    EXPECT_FALSE(mapping.SetPortMapping(true, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
    igd_->Refuse(false);
    EXPECT_TRUE(mapping.SetPortMapping(true, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
}

TEST_F(PortMappingTest, WithoutARouterEveryCallFailsAndNothingIsAskedAgain)
{
    // A description address where nothing answers, then no router at all.
    const std::string url = igd_->DescriptionUrl();
    // Destroying the router stops its thread and closes its socket, so the kept address has
    // nothing listening.
    igd_.reset();
    ::setenv("ZODAVIZI_UPNP_IGD", url.c_str(), 1);
    PortMapping unreachable;
    EXPECT_FALSE(unreachable.SetPortMapping(true, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
    // The failed lookup still counts as done.
    EXPECT_TRUE(unreachable.Searched());

    igd_ = std::make_unique<TestIgd>(); // a router that appears later is not looked for again
    ::setenv("ZODAVIZI_UPNP_IGD", igd_->DescriptionUrl().c_str(), 1);
    EXPECT_FALSE(unreachable.SetPortMapping(false, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
    // Zero fetches shows the second call relied on the first, failed lookup.
    EXPECT_EQ(igd_->DescriptionFetches(), 0);

    ::unsetenv("ZODAVIZI_UPNP_IGD");
    PortMapping off; // ZODAVIZI_UPNP=off: no discovery, no router
    EXPECT_FALSE(off.SetPortMapping(true, "VRNZODavizi", PortMapping::kTcpOnly, "10.0.0.5", 2323));
    EXPECT_TRUE(igd_->Calls().empty());
}

// The server's call points, against the test router.
class PortMappingCallsTest : public FormFixture {
protected:
    static void SetUpTestSuite() { testsupport::EnterPrivateNetwork(); }
    void SetUp() override
    {
        ::setenv("ZODAVIZI_UPNP_IGD", igd_.DescriptionUrl().c_str(), 1);
        // The variable is set before FormFixture::SetUp, so it is in place from the moment the
        // form exists.
        FormFixture::SetUp();
    }
    void TearDown() override
    {
        // The form closes while the variable still names the router, since exit removes the last
        // mapping.
        FormFixture::TearDown();
        ::unsetenv("ZODAVIZI_UPNP_IGD");
    }

    // "Add 2323", "Delete 2323" ...
    std::vector<std::string> Calls() const
    {
        // Turns an "AddPortMapping" call on port 2323 into "Add 2323".
        std::vector<std::string> texts;
        for (const auto& call : igd_.Calls())
            texts.push_back(call.action.substr(0, call.action.find("PortMapping")) + " "
                            + call.args.at("NewExternalPort"));
        return texts;
    }

    TestIgd igd_;
};

TEST_F(PortMappingCallsTest, TheMappingFollowsTheSwitchesAndThePort)
{
    Start();
    // The delete of the bound port is answered with error 714, as nothing mapped it, yet it is
    // still recorded.
    const std::string bound = std::to_string(form_->BoundPort());
    OptionsPage& page = form_->Page();
    page.SetPortText("2424"); // while listening: the old mapping goes, the new one comes
    // Switching UPnP off deletes 2424, switching it back on adds 2424, and stopping the server
    // deletes it again.
    page.SetUPnPEnabled(false);
    page.SetUPnPEnabled(true);
    page.SetServerEnabled(false);
    page.SetPortText("2525"); // not listening: nothing
    // Once 2424 is mapped, every removal and renewal is of 2424, the mapping
    // the server made last, not of the port the listener still holds.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Delete " + bound, "Add 2424", "Delete 2424",
                                                  "Add 2424", "Delete 2424"}));
    EXPECT_TRUE(igd_.Mappings().empty());
    ASSERT_FALSE(igd_.Calls().empty());
    // Calls()[1] is the add of 2424; it must name the form's own local address as the client.
    EXPECT_EQ(igd_.Calls()[1].args.at("NewInternalClient"), form_->LocalAddress());

    igd_.ClearCalls();
    page.SetUPnPEnabled(false);
    page.SetServerEnabled(true); // UPnP off: the router is not asked
    // With UPnP off, the only call expected is a delete of 2525, the port typed while the server
    // was off; no add follows.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Delete 2525"}));
}

TEST_F(PortMappingCallsTest, APortTypedKeyByKeyLeavesOnlyItsLastMappingAndExitRemovesIt)
{
    Start();
    const std::string bound = std::to_string(form_->BoundPort());
    form_->SetPortMapping(true, form_->MappedPort()); // as at start-up
    EXPECT_EQ(igd_.Mappings(), (std::set<std::string>{bound + "/TCP"}));
    OptionsPage& page = form_->Page();
    for (const char* text : {"2", "24", "242", "2424"}) {
        page.SetPortText(text);
        // Each keystroke replaces the previous mapping, so the router holds just the text typed so
        // far.
        EXPECT_EQ(igd_.Mappings(), (std::set<std::string>{std::string(text) + "/TCP"})) << text;
    }
    page.SetPortText(""); // an empty setting maps nothing
    EXPECT_TRUE(igd_.Mappings().empty());
    page.SetPortText("2424");
    igd_.ClearCalls();
    std::tm clock{};
    clock.tm_min = 20;
    // The hook hands this clock to CheckTime; minute 20 is a multiple of ten, so the renewal runs.
    form_->GetHooks().LocalClock = [&clock] { return clock; };
    form_->CheckTime(); // the renewal keeps the typed port
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Add 2424"}));
    EXPECT_EQ(igd_.Mappings(), (std::set<std::string>{"2424/TCP"}));

    form_->FormClose();
    EXPECT_TRUE(igd_.Mappings().empty()) << "Exit removes the mapping made last";
}

TEST_F(PortMappingCallsTest, EveryTenthMinuteARouterThatForgotGetsItAgain)
{
    std::tm clock{};
    clock.tm_min = 9;
    form_->GetHooks().LocalClock = [&clock] { return clock; };
    Start();
    form_->CheckTime(); // minute 9: nothing
    clock.tm_min = 10;
    // Minute 10 renews the mapping of the bound port.
    form_->CheckTime();
    form_->CheckTime(); // the same minute again: nothing
    // Exactly one add: Start made no mapping, and each tenth minute renews only once.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Add " + std::to_string(form_->BoundPort())}));
}

} // namespace
} // namespace zd::test
