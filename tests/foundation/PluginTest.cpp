/*
 * Loads plugin libraries by name, creates products through registries shared by host and library,
 * and numbers the modules that the plugins offer. The loader and the factories are process-wide
 * instances, so what one test loads can remain for the next.
 */
#include "plugins/Products.h"
#include "support/LogCapture.h"

#include <vyr/foundation/plugin/Base64Crypto.h>
#include <vyr/foundation/plugin/Plugin.h>
#include <vyr/foundation/plugin/PluginFactory.h>
#include <vyr/foundation/plugin/UniversalModuleFactory.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <future>

namespace Vyr::Test {
namespace {

TEST(Plugins, LoadOnceAndShareOneRegistryWithTheHost)
{
    std::vector<std::future<std::unique_ptr<Probe>>> requests;
    for (int i = 0; i < 8; ++i)
        requests.push_back(std::async(std::launch::async, [] { return CreatePluginProduct<Probe>("probe"); }));

    for (auto& request : requests) {
        auto const probe = request.get();
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->GetEntryCalls(), 1);
        // A library with a registry instance of its own would register products where the host
        // does not look; equal addresses rule that out.
        EXPECT_EQ(probe->GetRegistry(), &PluginFactory<Probe>::Instance());
    }
}

TEST(Plugins, AMissingLibraryIsTriedAgain)
{
    LogCapture log;
    Plugin::Instance().Initialize("absent");
    Plugin::Instance().Initialize("absent");
    EXPECT_EQ(log.Count("dlopen error: libvyr-absent.so"), 2u);
}

TEST(Plugins, ALibraryWithoutEntryPointIsClosedAgain)
{
    LogCapture log;
    Plugin::Instance().Initialize("entryless");
    EXPECT_TRUE(log.Contains("dlsym InitializePlugin error: "));
    // RTLD_NOLOAD yields a handle only for a library that is still loaded, so null proves that it
    // was closed.
    EXPECT_EQ(dlopen("libvyr-entryless.so", RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST(Plugins, AProductThatIsNotOfferedIsReported)
{
    testing::internal::CaptureStdout();
    auto const product = CreatePluginProduct<Base64Crypto>("probe");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No plugin found for probe\n");
    EXPECT_FALSE(product);
}

TEST(UniversalModuleFactory, NumbersTheModulesOfAllPluginsInTheirOrder)
{
    // The capture has to exist before the GetInstance call, which loads the plugins and logs the
    // missing libraries.
    LogCapture log;
    auto& factory = UniversalModuleFactory::GetInstance();
    EXPECT_EQ(log.Count("dlopen error"), 4u);

    std::string modules;
    // The position runs on across plugins while the module's own index restarts with each plugin:
    // position 2 is ddbridge0.
    for (size_t i = 0; i < factory.GetDvbModuleCount(); ++i)
        modules += factory.GetDvbModule(i)->plugin + std::to_string(factory.GetDvbModule(i)->index) + " ";
    EXPECT_EQ(modules, "matrox0 matrox1 ddbridge0 ddbridge1 ddbridge2 ");
    EXPECT_FALSE(factory.GetDvbModule(5));

    EXPECT_EQ(factory.GetAsiSdiModuleCount(), 2u);
    EXPECT_TRUE(factory.GetAsiSdiModule(1));
    EXPECT_FALSE(factory.GetAsiSdiModule(2));
    EXPECT_EQ(factory.GetSmpte2110ModuleCount() + factory.GetAtsc3ModuleCount(), 0u);

    factory.TearDownModules();
    EXPECT_EQ(factory.GetDvbModuleCount(), 0u);
}

} // namespace
} // namespace Vyr::Test
