#pragma once

/* The password rows that FenlowCredentialExchange hands to its completion.
 *
 * Each row stands for one web address of one imported user-name-and-password
 * credential and has exactly five keys, one member each. The array and every
 * text in it belong to the library: they are valid only while the completion
 * runs and are released when it returns, so the application copies what it
 * keeps. */

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* UTF-8 text of `length` bytes, followed by a NUL byte that `length` does not
 * count. The text itself may hold NUL bytes, so `length` is what counts. */
typedef struct PasswordRowText {
    const char* bytes;
    size_t length;
} PasswordRowText;

typedef struct PasswordRow {
    /* "url": scheme "://" host [":" port] "/", at most 4096 bytes. */
    PasswordRowText url;
    /* "username": empty when the credential has none; at most 4096 bytes. */
    PasswordRowText username;
    /* "password": never empty; at most 8192 bytes. */
    PasswordRowText password;
    /* "note": always empty. */
    PasswordRowText note;
    /* "useAccountStore": always false. */
    bool useAccountStore;
} PasswordRow;

/* At most 2000 rows, in the order of the exported data. `rows` may be null
 * when `count` is 0. */
typedef struct PasswordRows {
    const PasswordRow* rows;
    size_t count;
} PasswordRows;

#ifdef __cplusplus
}
#endif
