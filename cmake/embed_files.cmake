# Writes a C++ source that holds files as byte arrays, so a program serves them with nothing to
# install beside it. Run with -DOUTPUT=file.cpp -DHEADER=dir/header.h -DNAMESPACE=ns
# -DFILES=a,b -DBASE_DIR=dir; HEADER declares EmbeddedFile, kEmbeddedFiles and kEmbeddedFileCount.
file(WRITE "${OUTPUT}.tmp" "// Written by the build from ${BASE_DIR}; do not edit.\n#include \"${HEADER}\"\n\nnamespace ${NAMESPACE} {\n")
string(REPLACE "," ";" FILES "${FILES}")
set(table "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${BASE_DIR}/${name}" bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  file(APPEND "${OUTPUT}.tmp" "static const char file${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"/${name}\", std::string_view(file${index}, sizeof file${index} - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(APPEND "${OUTPUT}.tmp" "\nconst EmbeddedFile kEmbeddedFiles[] = {\n${table}};\nconst int kEmbeddedFileCount = ${index};\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
