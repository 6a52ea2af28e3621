/*
 * Tests the prefix, then what follows it, so a longer path sharing the prefix is refused.
 */
#include "chrome_document_url.h"

bool IsChromeDocumentUrl(std::string_view url, std::string_view chrome_document_url) {
  if (!url.starts_with(chrome_document_url)) return false;
  const std::string_view rest = url.substr(chrome_document_url.size());
  // Another query, such as "?tab=1", gives false.
  return rest.empty() || rest.starts_with("?view=") || rest.starts_with("#");
}
