/*
 * Compares each embedded page script with its source file, read from the directory that
 * CHILDPROC_SCRIPTS_DIR names.
 */
#include "page_scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ReadFile(const std::string& path) {
  // Binary mode leaves line endings unchanged. A file that cannot be opened gives empty text.
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(PageScriptsTest, EmbedsEachScriptFileByteForByte) {
  const struct {
    std::string_view embedded;
    const char* file;
  } scripts[] = {
      {kPageColorScript, "page-color.js"},
      {kPageToolsScript, "page-tools.js"},
      {kMediaScript, "media.js"},
  };
  for (const auto& script : scripts) {
    const std::string on_disk = ReadFile(std::string(CHILDPROC_SCRIPTS_DIR) + "/" + script.file);
    // Stops at a missing or empty file, which an empty embedded script would otherwise match.
    ASSERT_FALSE(on_disk.empty()) << script.file;
    EXPECT_EQ(script.embedded, on_disk) << script.file;
  }
}

}  // namespace
