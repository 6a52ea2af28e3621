#ifndef CHILDPROC_CHROME_DOCUMENT_URL_H_
#define CHILDPROC_CHROME_DOCUMENT_URL_H_

#include <string_view>

// True when url is the chrome document's address chrome_document_url, or
// that address followed by "?view=..." or by "#...". Byte for byte, case
// sensitive.
bool IsChromeDocumentUrl(std::string_view url, std::string_view chrome_document_url);

#endif  // CHILDPROC_CHROME_DOCUMENT_URL_H_
