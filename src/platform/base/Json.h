#pragma once
// The JSON value used throughout the application (replies of the video
// service, archived records, conversions of containers).
#include <nlohmann/json.hpp>

#include "platform/base/JsonFwd.h"
