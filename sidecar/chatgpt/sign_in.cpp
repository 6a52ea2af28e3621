#include "chatgpt/sign_in.h"

#include "host_error.h"

// ChatGPT sign-in is not built yet: every sign-in gets the generic sentence.
Json startChatGPTSignIn(const Json&) { throw HostError(kGenericFailure); }
