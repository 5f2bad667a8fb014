# One library per source folder, each with the folders it may use declared:
#
#   pp_folder(TARGET FOLDER [FOLDER...] [USES TARGET...])
#
# TARGET is the folder's library (already added), FOLDER the folder (or folders) it is built from,
# relative to the source root, USES the libraries of the folders its files may include; they link
# to it. A library may only use libraries declared before it, so the folders form layers and no
# arrow can point back: configuring fails when a file includes a header of a folder its library
# does not declare, and names the file, the header and the arrow.
define_property(GLOBAL PROPERTY PP_FOLDER_TARGETS BRIEF_DOCS "every folder and its library, FOLDER=TARGET")

function(pp_folder target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  set(folders ${arg_UNPARSED_ARGUMENTS})
  get_property(known GLOBAL PROPERTY PP_FOLDER_TARGETS)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()

  # The folders this library may include from: its own and those of the libraries it uses.
  set(allowed ${folders})
  foreach(used ${arg_USES})
    set(found "")
    foreach(entry ${known})
      string(REPLACE "=" ";" pair "${entry}")
      list(GET pair 0 folder)
      list(GET pair 1 owner)
      if(owner STREQUAL used)
        list(APPEND allowed ${folder})
        set(found 1)
      endif()
    endforeach()
    if(NOT found)
      message(FATAL_ERROR "${target} uses ${used}, which is no folder's library declared before it "
        "(pp_folder): a library uses only the layers below it")
    endif()
  endforeach()
  if(arg_USES)
    target_link_libraries(${target} ${scope} ${arg_USES})
  endif()

  foreach(folder ${folders})
    file(GLOB sources LIST_DIRECTORIES false ${PROJECT_SOURCE_DIR}/${folder}/*.h
      ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    foreach(source ${sources})
      file(STRINGS ${source} includes REGEX "^#include \"(host|tools|frame)/")
      foreach(line ${includes})
        string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" header "${line}")
        get_filename_component(header_folder ${header} DIRECTORY)
        if(NOT header_folder IN_LIST allowed)
          set(owner "no library yet")
          foreach(entry ${known})
            string(REPLACE "=" ";" pair "${entry}")
            list(GET pair 0 folder_of_entry)
            if(folder_of_entry STREQUAL header_folder)
              list(GET pair 1 owner)
            endif()
          endforeach()
          file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
          message(FATAL_ERROR "${shown} includes ${header}: ${folder} (${target}) does not use "
            "${header_folder} (${owner}). Declare it in ${target}'s USES if ${header_folder} is a layer "
            "below; if it is above (it uses ${folder}), the arrow points back: move the code to the "
            "layer where both can reach it.")
        endif()
      endforeach()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY PP_FOLDER_TARGETS "${folder}=${target}")
  endforeach()
endfunction()
