#pragma once

// The token-endpoint reply of the sign-in and of the refresh, turned into the
// session keys of an account record: access_token, refresh_token,
// expires_at (seconds since 1970, with fraction), scopes and id_token.

#include "host/json_values.h"

// previous with the session keys of response; every other key of previous
// is kept. Throws HostError "ChatGPT no ha devuelto una sesión renovable
// válida." without a non-empty access_token and refresh_token, a "bearer"
// token_type (any letter case) and a number expires_in above 0; "No has
// autorizado el uso de tu plan. Vuelve a continuar con ChatGPT y permite su
// uso en esta aplicación." when the scopes lack chatgpt.tokens.use.direct or
// resource.invoke. Without a `scope` string the previous scopes are kept;
// without an `id_token` string the previous id_token is.
Json sessionFromTokenResponse(const Json& response, const Json& previous);

// Seconds since 1970-01-01 UTC, with fraction.
double wallClockSeconds();
