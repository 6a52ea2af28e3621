/*
 * Compares each embedded script byte for byte with its source files, read at run time from
 * CHILDPROC_SCRIPTS_DIR and joined in the listed order.
 */
#include "page_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line endings as they are on disk.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(PageScriptsTest, EmbedsEachScriptAsItsFilesJoined) {
  const struct {
    std::string_view embedded;
    std::vector<const char*> files;
  } scripts[] = {
      {kPageColorScript, {"page-color.js"}},
      {kPageToolsScript, {"report-json.js", "page-tools.js"}},
      {kMediaScript, {"report-json.js", "media.js"}},
  };
  for (const auto& script : scripts) {
    std::string on_disk;
    for (const char* file : script.files) {
      const std::string part = ReadFile(std::string(CHILDPROC_SCRIPTS_DIR) + "/" + file);
      // ReadFile gives an empty string for a file it cannot open, so this names the file at fault
      // before the comparison.
      ASSERT_FALSE(part.empty()) << file;
      on_disk += part;
    }
    EXPECT_EQ(script.embedded, on_disk) << script.files.back();
  }
}

}  // namespace
