/*
 * Checks the held bitrate of an input under a simulated clock, and the forwarding of an interface
 * configuration together with its index.
 */
#include "support/FakeClock.h"

#include <vyr/foundation/input/Input.h>
#include <vyr/foundation/input/NetworkInterface.h>

#include <gtest/gtest.h>

namespace Vyr::Test {
namespace {

TEST(Input, HoldsItsBitrateBetweenRecalculations)
{
    struct IdleInput : Input {
        void Start() override {}
        void Stop() override {}
    };
    FakeClock clock;
    IdleInput input;
    input.AddBytes(125'000);
    clock.Advance(1000);
    // Passing false only reads the stored result, which is zero before the first calculation.
    EXPECT_EQ(input.GetCalculatedBitrate(false), 0u);
    EXPECT_EQ(input.GetCalculatedTime(), 0u);

    // 125,000 bytes are 1,000,000 bits, received within 1000 ms.
    EXPECT_EQ(input.GetCalculatedBitrate(true), 1'000'000u);
    uint64_t const calculated = Qen::Time::GetTicks1M();
    clock.Advance(1000);
    EXPECT_EQ(input.GetCalculatedBitrate(false), 1'000'000u);
    EXPECT_EQ(input.GetCalculatedTime(), calculated);
}

TEST(NetworkInterfaceTranslator, AddsItsIndexToTheConfiguration)
{
    std::string received;
    NetworkInterfaceTranslator translator(2);
    translator.Subscribe([&](size_t index, NetworkInterface::Config_t const& config) {
        received = std::to_string(index) + " " + config.address.GetIp();
    });
    // The subscriber runs inside this call, so the result can be read right after it.
    translator.Configure({.address = Qen::CIpAddress("192.0.2.7")});
    EXPECT_EQ(received, "2 192.0.2.7");
}

} // namespace
} // namespace Vyr::Test
