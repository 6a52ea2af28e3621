#include "chatgpt/access_token.h"

#include "host_error.h"

// ChatGPT sign-in is not built yet: no account can hold a token.
std::string chatgptAccessToken() { throw HostError(kGenericFailure); }
