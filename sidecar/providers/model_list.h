#pragma once

// The reply that lists a provider's models, made from the object a listing
// call of callProvider returned.

#include "host/json_values.h"
#include "providers/provider_table.h"

#include <string>
#include <vector>

// With an API key (chatgpt false): {"models": identifiers sorted ascending by
// the code points of their NFC forms}, read from the provider's listing member
// (`data` for OpenAI and Anthropic, `models` for Gemini); each entry's `id`,
// else its `name`, when text.
// With a ChatGPT token: {"models": slugs of the entries whose `visibility` is
// "list", in the listing's order, "modelLabels": slug -> display name}.
// Never fails: a listing of another shape lists nothing.
Json modelListReply(const Json& listing, bool chatgpt, Provider provider = Provider::openai);

// The sorted identifiers of an API-key listing (the `models` of the reply
// above with chatgpt false).
std::vector<std::string> listedModelIdentifiers(const Json& listing, Provider provider);
