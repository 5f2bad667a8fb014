# The facts about each gauge module, written once by the native build after the modules are built,
# to ${PP_NATIVE_MODULE_DIR}/modules.json:
#
#   {"modules": [{"module": "SARN.RPM", "file": "SARN.RPM.gau", "gauge": "sarn.rpm",
#                 "directory": "tachometer", "sha256": "<SHA-256 of the .gau in dist/>",
#                 "file_description": "...", "file_version": "1.0.0", "product_name": "...",
#                 "product_version": "1.0.0", "bitmaps": ["0x1000", "0x2000"]}, ...]}
#
# in build order. The previews, the cross-check and the binary tests read it instead of the
# CMake files; panelhost uses the digest to tell our own build of a module from any other file.

# Called by pp_add_gauge in the native build: keeps one module's facts for pp_write_module_facts.
function(pp_record_module_facts)
  cmake_parse_arguments(F "" "MODULE;GAUGE;DIRECTORY;VERSION;DESCRIPTION;PRODUCT" "BITMAPS" ${ARGN})
  set(bitmaps "")
  foreach(bitmap ${F_BITMAPS})
    list(APPEND bitmaps "0x${bitmap}")
  endforeach()
  # Bracket arguments keep any text as it is when the writer script reads these lines back.
  set(lines "list(APPEND PP_FACT_MODULES [==[${F_MODULE}]==])\n")
  macro(keep key value)
    string(APPEND lines "set([==[PP_FACT_${F_MODULE}_${key}]==] [==[${value}]==])\n")
  endmacro()
  keep(gauge "${F_GAUGE}")
  keep(directory "${F_DIRECTORY}")
  keep(file_description "${F_DESCRIPTION}")
  keep(file_version "${F_VERSION}")
  keep(product_name "${F_PRODUCT}")
  keep(product_version "${F_VERSION}")
  keep(bitmaps "${bitmaps}")
  set_property(GLOBAL APPEND_STRING PROPERTY PP_MODULE_FACTS_LINES "${lines}")
endfunction()

# Called once after every gauge is added: the target that writes modules.json after the .gau files
# are built (their digests are only known then).
function(pp_write_module_facts modules_target)
  get_property(lines GLOBAL PROPERTY PP_MODULE_FACTS_LINES)
  set(input ${CMAKE_BINARY_DIR}/module_facts_input.cmake)
  file(WRITE ${input}.new "${lines}")
  file(COPY_FILE ${input}.new ${input} ONLY_IF_DIFFERENT)
  file(REMOVE ${input}.new)
  add_custom_target(module_facts ALL
    COMMAND ${CMAKE_COMMAND} -DPP_FACTS_INPUT=${input} -DPP_DIST_DIR=${PP_DIST_DIR}
            -DPP_FACTS_OUTPUT=${PP_NATIVE_MODULE_DIR}/modules.json
            -P ${PROJECT_SOURCE_DIR}/cmake/write_module_facts.cmake
    COMMENT "Writing the module facts to ${PP_NATIVE_MODULE_DIR}/modules.json"
    VERBATIM)
  add_dependencies(module_facts ${modules_target})
endfunction()
