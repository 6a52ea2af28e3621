/*
 * Owns the texts of the rows and builds, on request, the plain C view that points into them.
 */
#include "password_row_array.h"

#include <utility>

namespace credential_exchange {
namespace {

PasswordRowText rowText(const std::string& text) { return {text.c_str(), text.size()}; }

}  // namespace

void PasswordRowArray::append(std::string url, std::string username, std::string password) {
    values_.push_back({std::move(url), std::move(username), std::move(password)});
}

PasswordRows* PasswordRowArray::rows() {
    // Built afresh on each call: append can make values_ reallocate, which moves the strings and
    // may leave earlier pointers dangling, above all for short strings stored inline.
    rows_.clear();
    rows_.reserve(values_.size());
    for (const RowValues& values : values_) {
        rows_.push_back(PasswordRow{
            .url = rowText(values.url),
            .username = rowText(values.username),
            .password = rowText(values.password),
            .note = {"", 0},
            .useAccountStore = false,
        });
    }
    view_ = {rows_.data(), rows_.size()};
    return &view_;
}

}  // namespace credential_exchange
