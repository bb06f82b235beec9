// After the last test of a process: nothing may still hold the context, and tearing it down must not upset
// the debug layer (it reports Vulkan objects left alive when the device is destroyed).
#include "VulkanTestSupport.h"

namespace vkrhi::test
{
namespace
{

class ContextTeardownCheck : public ::testing::Environment
{
public:
    void TearDown() override
    {
        std::weak_ptr<Device> context = Device::Existing();
        const uint64_t before = Device::ValidationMessageCount();
        Device::Shutdown();
        EXPECT_TRUE(context.expired()) << "a resource, pipeline or command list outlived the tests";
        EXPECT_EQ(Device::ValidationMessageCount(), before) << "the debug layer objected to the teardown";
    }
};

const ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new ContextTeardownCheck);

} // namespace
} // namespace vkrhi::test
