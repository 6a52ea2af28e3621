# Writes OUTPUT, a C++ source defining the page scripts as UTF-8 text
# constants (declared in page_scripts.h). SCRIPTS_DIR/page-scripts.json names
# the files that make up each script, in order; their bytes are joined as
# they are. Run with cmake -P.
set(names kPageColorScript kPageToolsScript kMediaScript)
set(scripts page-color.js page-tools.js media.js)

file(READ "${SCRIPTS_DIR}/page-scripts.json" manifest)
set(source "// Generated at build time from childproc/scripts/; edits are lost.\n")
string(APPEND source "#include \"page_scripts.h\"\n\nnamespace {\n")
foreach(name script IN ZIP_LISTS names scripts)
  string(JSON part_count LENGTH "${manifest}" "${script}")
  math(EXPR last_part "${part_count} - 1")
  set(hex "")
  set(parts "")
  foreach(index RANGE ${last_part})
    string(JSON part GET "${manifest}" "${script}" ${index})
    file(READ "${SCRIPTS_DIR}/${part}" part_hex HEX)
    string(APPEND hex "${part_hex}")
    list(APPEND parts "${part}")
  endforeach()
  list(JOIN parts " + " parts)
  string(LENGTH "${hex}" hex_length)
  string(APPEND source "\n// ${script}: ${parts}\nconstexpr char ${name}Text[] =\n    \"\"")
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
