#pragma once

// The library's own storage behind the PasswordRows handed to the
// completion: it owns every text, and the rows point into it.

#include <string>
#include <vector>

#include "fenlow/password_row.h"

namespace credential_exchange {

class PasswordRowArray {
public:
    void append(std::string url, std::string username, std::string password);
    size_t size() const { return values_.size(); }

    // The rows in the order they were appended, with an empty note and
    // useAccountStore false. Valid until this array is appended to or
    // destroyed.
    PasswordRows* rows();

private:
    struct RowValues {
        std::string url;
        std::string username;
        std::string password;
    };

    std::vector<RowValues> values_;
    std::vector<PasswordRow> rows_;
    PasswordRows view_{};
};

}  // namespace credential_exchange
