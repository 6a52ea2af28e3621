#include "chatgpt/sign_out.h"

#include "host_error.h"

// ChatGPT sign-in is not built yet, so there is no session to end.
Json signOutChatGPT(const std::optional<std::string>&) { throw HostError(kGenericFailure); }
