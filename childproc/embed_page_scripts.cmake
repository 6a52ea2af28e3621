# Writes OUTPUT, a C++ source defining the page scripts of SCRIPTS_DIR as
# UTF-8 text constants (declared in page_scripts.h). Run with cmake -P.
set(names kPageColorScript kPageToolsScript kMediaScript)
set(files page-color.js page-tools.js media.js)

set(source "// Generated at build time from childproc/scripts/; edits are lost.\n")
string(APPEND source "#include \"page_scripts.h\"\n\nnamespace {\n")
foreach(name file IN ZIP_LISTS names files)
  file(READ "${SCRIPTS_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  string(APPEND source "\n// ${file}\nconstexpr char ${name}Text[] =\n    \"\"")
  set(offset 0)
  while(offset LESS hex_length)
    string(SUBSTRING "${hex}" ${offset} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
    string(APPEND source "\n    \"${chunk}\"")
    math(EXPR offset "${offset} + 64")
  endwhile()
  string(APPEND source ";\n")
endforeach()
string(APPEND source "\n}  // namespace\n\n")
foreach(name IN LISTS names)
  string(APPEND source
    "const std::string_view ${name}(${name}Text, sizeof(${name}Text) - 1);\n")
endforeach()

# Rewrite only on change, so that an unchanged script rebuilds nothing.
set(temporary "${OUTPUT}.tmp")
file(WRITE "${temporary}" "${source}")
file(COPY_FILE "${temporary}" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${temporary}")
