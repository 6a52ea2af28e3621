#include "platform/uuid.h"

#include <uuid/uuid.h>

namespace exchange_platform {

UUID UUID::random() {
    UUID id;
    static_assert(sizeof(uuid_t) == sizeof(id.bytes_));
    uuid_generate_random(id.bytes_.data());
    return id;
}

}  // namespace exchange_platform
