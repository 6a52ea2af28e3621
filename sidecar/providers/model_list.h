#pragma once

// The reply that lists a provider's models, made from the object a listing
// call of callProvider returned.

#include "host/json_values.h"

#include <string>
#include <vector>

// With an API key (chatgpt false): {"models": identifiers sorted ascending by
// the code points of their NFC forms}, read from `data` (OpenAI, Anthropic) or
// `models` (provider "google"); each entry's `id`, else its `name`, when text.
// With a ChatGPT token: {"models": slugs of the entries whose `visibility` is
// "list", in the listing's order, "modelLabels": slug -> display name}.
// Never fails: a listing of another shape lists nothing.
Json modelListReply(const Json& listing, bool chatgpt, const std::string& provider = "openai");

// The sorted identifiers of an API-key listing (the `models` of the reply
// above with chatgpt false).
std::vector<std::string> listedModelIdentifiers(const Json& listing, const std::string& provider);
