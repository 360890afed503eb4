# mattrim_install(COMPONENT DESTINATION [TARGET target] [FILES file...]): installs a
# target's file and files into DESTINATION under the prefix as COMPONENT (part of a
# full install), and again as COMPONENT_folder straight into the prefix, left out of
# a full install. `cmake --install build --component COMPONENT_folder --prefix DIR`
# so fills any folder DIR the user names (the Makefile's install targets) and nothing
# stays in the build's cache.
function(mattrim_install component destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TARGET" "FILES")
  foreach(place "${destination}|${component}|" ".|${component}_folder|EXCLUDE_FROM_ALL")
    string(REPLACE "|" ";" place "${place}")
    list(GET place 0 into)
    list(GET place 1 as)
    list(GET place 2 excluded)
    if(arg_TARGET)
      install(TARGETS ${arg_TARGET} LIBRARY DESTINATION ${into} COMPONENT ${as} ${excluded})
    endif()
    if(arg_FILES)
      install(FILES ${arg_FILES} DESTINATION ${into} COMPONENT ${as} ${excluded})
    endif()
  endforeach()
endfunction()
