// Entry header of the std-only Vulkan layer the host-engine stand-in's RHI is built on.
#pragma once

#include "VulkanCommandList.h"
#include "VulkanCommon.h"
#include "VulkanDevice.h"
#include "VulkanPipeline.h"
#include "VulkanResources.h"
#include "VulkanShaderCompiler.h"
