#pragma once

// The one way the sidecar talks to a model provider: OpenAI (Responses API),
// Anthropic (Messages API) or Google Gemini (generateContent), as the provider
// table describes them. Base addresses are settings (openaiBaseURL,
// anthropicBaseURL, geminiBaseURL).

#include "host/json_values.h"
#include "platform/url_session.h"
#include "providers/provider_table.h"

#include <optional>
#include <string>

// The request of one call. A completion call (model and prompt both given) is
// validated first; a listing call (anything else) sends nothing of the model.
// With streaming, completion bodies ask for an event stream (Gemini through
// its streamGenerateContent address). With chatgpt, key is a ChatGPT access
// token and an OpenAI question takes the ChatGPT body. Throws HostError
// "Modelo o mensaje no válido.", "Identificador de modelo Gemini no válido.",
// "Dirección no válida." or, for a credential that a header cannot carry, the
// invalid-key sentence of a 401 answer.
sidecar_platform::URLRequest providerRequest(Provider provider, const std::string& key,
                                             const std::optional<std::string>& model,
                                             const std::optional<std::string>& prompt, bool chatgpt, bool streaming);

// Sends the request above and returns the provider's answer object: the
// listing, the unstreamed answer, or the answer rebuilt from its event stream
// (every ChatGPT question, and every question with streaming, the request's
// "streamEvents", which also sends DeltaEvents while the answer arrives). A status
// outside 200..299 throws its sentence; a body that is not JSON throws the
// generic sentence, a JSON array "Respuesta del proveedor no válida."; the
// sentences of the fetch and of the stream rebuild pass through.
Json callProvider(Provider provider, const std::string& key, const std::optional<std::string>& model,
                  const std::optional<std::string>& prompt, bool chatgpt, bool streaming);
