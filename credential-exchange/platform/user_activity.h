#pragma once

// A user activity as the application receives it from the system: a type and
// an optional dictionary of user information. The credential-exchange
// handover is an activity of type kCredentialExchangeActivity whose user
// information holds the import token, a UUID, under kCredentialImportToken.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/uuid.h"

namespace exchange_platform {

inline constexpr std::string_view kCredentialExchangeActivity = "credential-exchange";
inline constexpr std::string_view kCredentialImportToken = "credential-import-token";

using UserInfoValue = std::variant<std::string, std::int64_t, UUID>;
using UserInfo = std::map<std::string, UserInfoValue, std::less<>>;

struct UserActivity {
    std::string activityType;
    std::optional<UserInfo> userInfo;
};

}  // namespace exchange_platform
