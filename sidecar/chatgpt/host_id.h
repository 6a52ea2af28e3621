#pragma once

// The stable host identifier that the sign-in sends as ext_agent_host_id.

#include <string>

// The text of keychain item "chatgpt-host-id" as stored; when it cannot be
// read, a new "urn:uuid:" + random UUID (45 characters) that is saved there
// first. Throws the keychain store's HostError when that save is refused.
std::string chatgptHostID();
